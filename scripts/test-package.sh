#!/usr/bin/env bash
# Builds the Debian package in the build folder and checks what it declares
# and holds: the computed library dependencies with fonts-wine and
# xdg-utils, qt6-wayland recommended; the program, its menu entry (which
# claims no file types, so that it never becomes the desktop's folder
# opener), icons, man page,
# AppStream metainfo, copyright and changelog; lintian with no tag at all
# (an override says why, where there is one); the metainfo valid for
# appstreamcli; the man page rendered without a warning.
set -euo pipefail
cd "$(dirname "$0")/../build"

fail() { echo "FAIL: $*" >&2; exit 1; }
for tool in cpack dpkg-deb lintian appstreamcli man; do
  command -v "$tool" >/dev/null || fail "$tool is missing (scripts/setup.sh installs it)"
done

rm -f filefinder_*.deb
cpack -G DEB >/dev/null
deb=$(ls filefinder_*.deb)
depends=$(dpkg-deb -f "$deb" Depends)
echo "$deb depends on: $depends"
for package in libqt6widgets6 libqt6dbus6 libglib2.0-0 libc6 fonts-wine xdg-utils; do
  grep -qE "(^|, )$package( |,|$)" <<<"$depends" || fail "$deb does not depend on $package"
done

app_id=example.c_seed_a8588004.filefinder
[ "$(dpkg-deb -f "$deb" Recommends)" = qt6-wayland ] || fail "$deb does not recommend qt6-wayland"

files=$(dpkg-deb -c "$deb" | awk '{print $NF}')
echo "$files" | grep -v '/$'
for file in ./usr/bin/FileFinder ./usr/share/applications/$app_id.desktop \
            ./usr/share/icons/hicolor/scalable/apps/filefinder.svg \
            ./usr/share/icons/hicolor/48x48/apps/filefinder.png \
            ./usr/share/man/man1/FileFinder.1.gz ./usr/share/metainfo/$app_id.metainfo.xml \
            ./usr/share/doc/filefinder/copyright ./usr/share/doc/filefinder/changelog.Debian.gz; do
  grep -qxF "$file" <<<"$files" || fail "$deb lacks $file"
done

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
dpkg-deb -x "$deb" "$root"
entry=$root/usr/share/applications/$app_id.desktop
for line in 'Exec=FileFinder %f' 'Keywords=find;search;grep;files;' 'Icon=filefinder'; do
  grep -qxF "$line" "$entry" || fail "entry lacks $line"
done
! grep -q '^MimeType=' "$entry" || fail "entry claims file types: $(grep '^MimeType=' "$entry")"

echo "lintian -EvIL +pedantic:"
lintian_output=$({ lintian -EvIL +pedantic "$deb" 2>&1 || true; } | { grep -v '^running with root privileges' || true; })
echo "$lintian_output"
! grep -qE '^[EWIP]: ' <<<"$lintian_output" || fail "lintian tags $deb"

appstreamcli validate --no-net "$root/usr/share/metainfo/$app_id.metainfo.xml" \
  || fail "appstreamcli rejects the metainfo"
grep -qF "<launchable type=\"desktop-id\">$app_id.desktop</launchable>" \
  "$root/usr/share/metainfo/$app_id.metainfo.xml" || fail "metainfo does not launch the entry"

man_page=$root/usr/share/man/man1/FileFinder.1.gz
warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$man_page" 2>&1 >/dev/null)
[ -z "$warnings" ] || fail "man page warnings: $warnings"
text=$(LC_ALL=C.UTF-8 MANWIDTH=80 man -l "$man_page" 2>/dev/null)
for part in SYNOPSIS 'FileFinder [FOLDER]' --help --version SearchResults.txt 'EXIT STATUS'; do
  grep -qF -- "$part" <<<"$text" || fail "man page lacks $part"
done
echo "package: $deb passed"
