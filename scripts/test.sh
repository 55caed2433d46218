#!/usr/bin/env bash
# Installs, builds (warnings as errors) and runs every test, headless, and the static checks.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh -DREELCATCH_WERROR=ON -DREELCATCH_TESTS=ON -DREELCATCH_BENCHMARKS=ON \
  -DREELCATCH_DEBUG_INFO=OFF

# clang-tidy needs only the compile database. It runs beside the tests at the lowest
# priority, on the CPU the tests leave while they wait for the engine and the fixture
# server; its findings are printed after theirs.
tidy_log=$(mktemp)
trap 'rm -f "$tidy_log"' EXIT
nice -n 19 scripts/tidy.sh >"$tidy_log" 2>&1 &
tidy_pid=$!

tests=0
(cd build && ctest --output-on-failure --timeout 600 -j2 "$@") || tests=$?
tidy=0
wait "$tidy_pid" || tidy=$?
cat "$tidy_log" >&2
if ((tidy != 0)); then echo "reelcatch: clang-tidy found faults (see above)" >&2; fi
if ((tests != 0)); then exit "$tests"; fi
exit "$tidy"
