#!/usr/bin/env bash
# Installs, builds (warnings as errors) and runs every test, headless, and the static checks.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh -DREELCATCH_WERROR=ON -DREELCATCH_TESTS=ON -DREELCATCH_BENCHMARKS=ON \
  -DREELCATCH_DEBUG_INFO=OFF
scripts/tidy.sh
cd build
ctest --output-on-failure --timeout 600 -j2 "$@"
