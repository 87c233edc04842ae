#!/usr/bin/env bash
# Installs whatever the project needs that is missing (Debian packages only),
# then configures and builds it. A second run installs nothing and rebuilds
# only what changed. Works as root and through sudo.
set -euo pipefail
cd "$(dirname "$0")/.."

# Each line says who needs its packages; drop a package when its last user goes.
PACKAGES=(
  g++ cmake ninja-build qt6-base-dev libgtest-dev  # the build and the tests
  qt6-wayland        # the window on Wayland (the package recommends it), so every test meets it too
  pkg-config libglib2.0-dev  # the opener of hits: GLib's g_spawn_async
  dpkg-dev file librsvg2-bin  # the Debian package (dpkg-shlibdeps) and its icon (rsvg-convert)
  lintian appstream man-db groff-base  # the package's checks: lintian, appstreamcli, man -l
  fonts-wine         # the window's Tahoma and MS Sans Serif
  fonts-dejavu-core  # the desktop's default font, for every widget that sets none
  xdg-utils          # xdg-open: opening a hit with its application
  xvfb xauth xdotool imagemagick  # end-to-end test: xvfb-run, input, screenshots (import)
  xclip dbus x11-utils  # end-to-end test: the clipboard, a private session bus, xprop
  sway wtype         # Wayland end-to-end test: a headless compositor, its virtual keyboard
  at-spi2-core python3-pyatspi gir1.2-atspi-2.0  # accessibility test: the AT-SPI bus and its Python client
  hyperfine fd-find ripgrep linux-perf  # benchmarks: the timer, the tools compared with, system-call counts
)

missing=()
for package in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" \
    || missing+=("$package")
done

if ((${#missing[@]})); then
  sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  echo "Installing: ${missing[*]}"
  "${sudo[@]}" apt-get update -q
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive \
    apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build
