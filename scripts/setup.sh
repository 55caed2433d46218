#!/usr/bin/env bash
# Installs the Debian packages Reelcatch needs (only those missing), then configures and
# builds it into ./build. Sourced by start.sh and test.sh; takes the extra CMake flags.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(build-essential cmake ninja-build pkg-config libbenchmark-dev
          qt6-base-dev qt6-webengine-dev libgl-dev libxcb1-dev
          xvfb xauth xdg-utils fonts-dejavu-core fonts-liberation curl wget
          icewm xdotool wmctrl x11-utils dbus-daemon at-spi2-core python3-pyatspi
          file desktop-file-utils appstream clang-tidy help2man bash-completion zsh
          libavformat-dev libavcodec-dev libavutil-dev ffmpeg libssl-dev)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "reelcatch: installing ${missing[*]}" >&2
  sudo=""
  if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

launcher=()
if command -v ccache >/dev/null; then launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache); fi
cmake -S . -B build -G Ninja "${launcher[@]}" "$@" >/dev/null
cmake --build build
