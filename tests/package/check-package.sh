#!/usr/bin/env bash
# Builds the Debian package from a finished build folder and checks what it holds:
# check-package.sh BUILD_DIR WORK_DIR
set -euo pipefail
build=$1
work=$2
rm -rf "$work"
mkdir -p "$work"
cd "$work"
cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work" >cpack.log 2>&1 || {
  cat cpack.log
  exit 1
}
deb=$(ls "$work"/reelcatch_*.deb)
listing=$(dpkg-deb -c "$deb")
fail=0
for path in ./usr/bin/reelcatch ./usr/bin/reelcatch-get \
  ./usr/share/applications/reelcatch.desktop \
  ./usr/share/icons/hicolor/scalable/apps/reelcatch.svg \
  ./usr/share/metainfo/io.github.reelcatch.reelcatch.metainfo.xml \
  ./usr/share/man/man1/reelcatch-get.1.gz \
  ./usr/share/bash-completion/completions/reelcatch-get \
  ./usr/share/zsh/vendor-completions/_reelcatch-get; do
  grep -q " $path\$" <<<"$listing" || { echo "missing from the package: $path"; fail=1; }
done
dpkg-deb -x "$deb" root
depends=$(dpkg-deb -f "$deb" Depends)
for dep in libqt6webenginecore6 libqt6webenginecore6-bin libqt6widgets6 libavformat59 libc6; do
  grep -qE "(^|, )$dep( |,|$)" <<<"$depends" || { echo "not among the dependencies: $dep ($depends)"; fail=1; }
done
# The desktop entry with no hint at all, and the metainfo as AppStream reads it.
hints=$(desktop-file-validate root/usr/share/applications/reelcatch.desktop 2>&1 || true)
[ -z "$hints" ] || { echo "desktop-file-validate: $hints"; fail=1; }
appstreamcli validate --no-net root/usr/share/metainfo/io.github.reelcatch.reelcatch.metainfo.xml \
  >appstream.log 2>&1 || { cat appstream.log; fail=1; }
# Installed binaries are stripped.
if file root/usr/bin/reelcatch-get | grep -q "not stripped"; then
  echo "reelcatch-get is not stripped"
  fail=1
fi
exit $fail
