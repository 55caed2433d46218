#!/usr/bin/env bash
# Installs, builds (warnings as errors) and runs every test, headless.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh -DREELCATCH_WERROR=ON -DREELCATCH_TESTS=ON -DREELCATCH_BENCHMARKS=ON
cd build
ctest --output-on-failure --timeout 600 -j2 "$@"
