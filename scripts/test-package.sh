#!/usr/bin/env bash
# Builds the Debian package in the build folder and checks what it declares
# and holds: the computed library dependencies with fonts-wine and
# xdg-utils, and the program, its menu entry and its icons.
set -euo pipefail
cd "$(dirname "$0")/../build"

fail() { echo "FAIL: $*" >&2; exit 1; }

rm -f filefinder_*.deb
cpack -G DEB >/dev/null
deb=$(ls filefinder_*.deb)
depends=$(dpkg-deb -f "$deb" Depends)
echo "$deb depends on: $depends"
for package in libqt6widgets6 libqt6dbus6 libc6 fonts-wine xdg-utils; do
  grep -qE "(^|, )$package( |,|$)" <<<"$depends" || fail "$deb does not depend on $package"
done

files=$(dpkg-deb -c "$deb" | awk '{print $NF}')
echo "$files" | grep -v '/$'
for file in ./usr/bin/FileFinder ./usr/share/applications/filefinder.desktop \
            ./usr/share/icons/hicolor/scalable/apps/filefinder.svg \
            ./usr/share/icons/hicolor/48x48/apps/filefinder.png; do
  grep -qxF "$file" <<<"$files" || fail "$deb lacks $file"
done

entry=$(mktemp -d)
trap 'rm -rf "$entry"' EXIT
dpkg-deb -x "$deb" "$entry"
for line in 'Exec=FileFinder %f' 'MimeType=inode/directory;' 'Keywords=find;search;grep;files;' \
            'Icon=filefinder'; do
  grep -qxF "$line" "$entry/usr/share/applications/filefinder.desktop" || fail "entry lacks $line"
done
echo "package: $deb passed"
