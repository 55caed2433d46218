#!/usr/bin/env bash
# Runs clang-tidy with the committed .clang-tidy over the program's sources, when
# clang-tidy is installed. Needs build/compile_commands.json (scripts/setup.sh makes it).
set -euo pipefail
cd "$(dirname "$0")/.."
if ! command -v clang-tidy >/dev/null; then
  echo "reelcatch: clang-tidy is not installed; skipping its checks" >&2
  exit 0
fi
git ls-files 'src/*.cpp' | xargs -P "$(nproc)" -n 4 clang-tidy -p build --quiet "$@"
