#!/bin/bash
# package.sh BUILD: builds the Debian package with CPack into a scratch directory and
# checks that it holds both programs with their menu entries and the default site list,
# and that its dependencies were read from the binaries.
set -euo pipefail
build=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

(cd "$work" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work" >cpack.log 2>&1) ||
  { cat "$work/cpack.log" >&2; fail "cpack failed"; }
deb=$(ls "$work"/vamlox_*.deb)
files=$(dpkg-deb -c "$deb" | awk '{print $6}')
for f in ./usr/bin/vamlox ./usr/bin/harvix ./usr/share/harvix/harvix.dat \
         ./usr/share/applications/org.example.vamlox.desktop ./usr/share/applications/org.example.harvix.desktop \
         ./usr/share/metainfo/org.example.vamlox.metainfo.xml ./usr/share/metainfo/org.example.harvix.metainfo.xml \
         ./usr/share/icons/hicolor/scalable/apps/org.example.vamlox.svg \
         ./usr/share/icons/hicolor/scalable/apps/org.example.harvix.svg; do
  grep -qxF "$f" <<<"$files" || fail "the package lacks $f"
done
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
for lib in libqt6widgets6 libqt6dbus6 libcurl4 libc6 qt6-qpa-plugins; do
  grep -q "\b$lib\b" <<<"$depends" || fail "Depends lacks $lib"
done
