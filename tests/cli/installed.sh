#!/usr/bin/env bash
# reelcatch-get as installed: cmake --install into a temporary prefix must place the
# stripped programs, the manual page and the bash and zsh completions, and those must
# work. Usage: installed.sh BUILD_DIR
set -uo pipefail
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

cmake --install "$build" --prefix "$prefix" >/dev/null || { echo "FAIL: cmake --install" >&2; exit 1; }

get=$prefix/bin/reelcatch-get
manual=$prefix/share/man/man1/reelcatch-get.1.gz
bashfile=$prefix/share/bash-completion/completions/reelcatch-get
zshfile=$prefix/share/zsh/vendor-completions/_reelcatch-get
for f in "$get" "$prefix/bin/reelcatch" "$manual" "$bashfile" "$zshfile"; do
  [ -s "$f" ] || fail "not installed: ${f#"$prefix"/}"
done

for program in "$get" "$prefix/bin/reelcatch"; do
  if readelf -S "$program" | grep -qE '\.symtab|\.debug_'; then
    fail "not stripped: ${program#"$prefix"/}"
  fi
done

# Every long option of --help, as the manual and the completions must know them.
mapfile -t options < <("$get" --help | grep -oE '^ +(-[a-zA-Z], )?--[a-z-]+' | grep -oE -- '--[a-z-]+')
[ "${#options[@]}" -ge 10 ] || fail "--help lists only ${#options[@]} long options"

page=$(zcat "$manual" | MANWIDTH=200 man -l - 2>/dev/null)
grep -q 'reelcatch-get \[OPTION\]... URL...' <<<"$page" || fail "manual page has no synopsis"
grep -q "reelcatch-get 2\.\|reelcatch-get [0-9]" <<<"$page" || fail "manual page has no version"
for o in "${options[@]}"; do
  grep -q -- "$o" <<<"$page" || fail "manual page lacks $o"
  grep -q -- "$o" "$zshfile" || fail "zsh completion lacks $o"
done
zsh -n "$zshfile" || fail "zsh completion does not parse"

# Completes the last word as bash does after a <Tab>.
complete_words() {
  PATH=$prefix/bin:$PATH bash -c '
    source /usr/share/bash-completion/bash_completion
    source "$1"; shift
    compopt() { :; }
    COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1))
    COMP_LINE="$*"; COMP_POINT=${#COMP_LINE}
    _reelcatch_get "$1" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD-1]}"
    printf "%s\n" "${COMPREPLY[@]}"' _ "$bashfile" "$@"
}
expect_completion() {
  local want=$1
  shift
  local got
  got=$(complete_words "$@" | tr '\n' ' ')
  [ "$got" = "$want" ] || fail "bash: '$*' completes to '$got', not '$want'"
}
expect_completion "--skip-existing " reelcatch-get --sk
expect_completion "--print-json " reelcatch-get -o out --pri
expect_completion "youtube " reelcatch-get --site you
expect_completion "mp4 " reelcatch-get -f m
expect_completion "mp4 " reelcatch-get --format=m
all=$(complete_words reelcatch-get -- | sort | tr '\n' ' ')
for o in "${options[@]}"; do
  grep -q -- "$o" <<<"$all" || fail "bash completion lacks $o"
done
mkdir -p "$prefix/dirs/folder-a"
(cd "$prefix/dirs" && touch file-b && complete_words reelcatch-get -o '' >"$prefix/out")
grep -qx folder-a "$prefix/out" && ! grep -q file-b "$prefix/out" ||
  fail "bash: -o completes $(tr '\n' ' ' <"$prefix/out"), not only folders"

if [ "$failures" -gt 0 ]; then
  echo "$failures failures" >&2
  exit 1
fi
echo "installed files, manual page and completions are right"
