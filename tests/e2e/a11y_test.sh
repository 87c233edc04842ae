#!/usr/bin/env bash
# End to end for screen readers: the real program in a real X server (Xvfb)
# with a session bus and an accessibility bus of its own, read and driven
# through AT-SPI as a screen reader would (a11y_check.py): the controls'
# names, each hit's whole path, the clock's ticking time.
# Usage: a11y_test.sh PATH/TO/FileFinder
set -euo pipefail

if [ -z "${FINDER_E2E_BUS:-}" ]; then
  # A runtime folder of its own: the accessibility bus puts its socket there,
  # else in ~/.cache, where runs side by side would take each other's.
  runtime=$(mktemp -d)
  status=0
  XDG_RUNTIME_DIR=$runtime FINDER_E2E_BUS=1 dbus-run-session -- "$0" "$@" || status=$?
  rm -rf "$runtime"
  exit "$status"
fi
if [ -z "${DISPLAY:-}" ]; then
  # A server number of its own, so that runs side by side do not race for the
  # first free one.
  exec xvfb-run -a -n $((100 + $$ % 500)) -s "-screen 0 1024x768x24 -noreset" "$0" "$@"
fi

app=$(realpath "$1")
# X11 only: on a Wayland desktop the program would show on Wayland first.
unset WAYLAND_DISPLAY
here=$(dirname "$(realpath "$0")")
. "$(dirname "$(realpath "$0")")/common.sh"

# The accessibility bus is started on demand through the session bus; asked
# for here, a missing at-spi2-core fails with its own message.
dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress \
  >/dev/null || fail "no accessibility bus (is at-spi2-core installed?)"

# A small tree: two hits, one of them with a path too long for the list.
long="$work/tree/a folder with a rather long name/and another one inside it/and a third"
mkdir -p "$long"
echo one > "$work/tree/a.txt"
echo two > "$long/b.txt"
echo three > "$work/tree/c.doc"
# A search that runs until it is stopped: the content test reads a terabyte
# of holes.
mkdir -p "$work/long"
truncate -s 1T "$work/long/holes.bin"

mkdir -p "$work/run"
cd "$work/run"
# Screen readers switch Qt's accessibility on through the bus; nobody does here.
QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 "$app" & app_pid=$!
# Debian's own interpreter, which holds pyatspi, whatever python3 comes
# first on the PATH.
/usr/bin/python3 "$here/a11y_check.py" "$work/tree" "$work/long" "$work/tree/a.txt" "$long/b.txt"
