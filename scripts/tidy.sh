#!/usr/bin/env bash
# Runs clang-tidy with the committed .clang-tidy over the program's sources, when
# clang-tidy is installed. Needs build/compile_commands.json (scripts/setup.sh makes it).
set -euo pipefail
cd "$(dirname "$0")/.."
if ! command -v clang-tidy >/dev/null; then
  echo "reelcatch: clang-tidy is not installed; skipping its checks" >&2
  exit 0
fi
# Its count of the warnings it hid in Qt's and the system's headers is noise.
git ls-files 'src/*.cpp' | xargs -P "$(nproc)" -n 4 clang-tidy -p build --quiet "$@" \
  2> >(grep -v '^[0-9]* warnings* generated\.$' >&2)
