#!/usr/bin/env bash
# Installs, builds and starts the desktop program.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  cat >&2 <<MSG
reelcatch: there is no display here (neither DISPLAY nor WAYLAND_DISPLAY is set), so the
desktop window cannot open. Reelcatch is built; save a video from this terminal instead:

  build/src/cli/reelcatch-get 'https://www.youtube.com/watch?v=...'
  build/src/cli/reelcatch-get --help

MSG
  exit 1
fi
exec build/src/app/reelcatch "$@"
