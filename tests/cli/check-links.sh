#!/usr/bin/env bash
# reelcatch-get shows no window: it must not load Qt Widgets, directly or through a library.
set -euo pipefail
libs=$(ldd "$1")
grep -q libQt6Core <<<"$libs" || { echo "ldd lists no Qt at all:"; echo "$libs"; exit 1; }
grep -q libQt6WebEngineCore <<<"$libs" || { echo "ldd lists no Qt WebEngine:"; echo "$libs"; exit 1; }
if grep libQt6Widgets <<<"$libs"; then
  echo "reelcatch-get loads Qt Widgets"
  exit 1
fi
