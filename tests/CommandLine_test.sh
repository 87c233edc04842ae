#!/usr/bin/env bash
# The command line of the real program where there is no display (as over
# ssh): --help and --version answer on standard output with status 0, a
# command line it does not take fails with status 2, the reason and the
# usage on standard error, and a start that needs the window says in one
# line that there is no display and ends with status 1, never with a core;
# a start that succeeds still shows what the toolkit said on its way.
# Usage: CommandLine_test.sh PATH/TO/FileFinder
set -uo pipefail
app=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
ulimit -c 0
failed=0

# run EXPECTED-STATUS ARGUMENT...: runs the program without a display, its
# output in $out and $err.
run() {
  local expected=$1
  shift
  env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM ${extra_env:-} "$app" "$@" \
    >"$work/out" 2>"$work/err"
  status=$?
  out=$(<"$work/out")
  err=$(<"$work/err")
  if [ "$status" -ne "$expected" ]; then
    echo "FAIL: FileFinder $* ended with $status, not $expected; stderr: $err" >&2
    failed=1
  fi
}
expect() {  # expect DESCRIPTION TEST-COMMAND...
  local description=$1
  shift
  "$@" || { echo "FAIL: $description (stdout: $out; stderr: $err)" >&2; failed=1; }
}

for help in --help -h --help-all; do
  run 0 "$help"
  expect "$help prints the usage" grep -q '^Usage: .*FileFinder \[options\] \[FOLDER\]' <<<"$out"
  expect "$help names --version" grep -q -- '--version' <<<"$out"
  expect "$help says nothing on stderr" test -z "$err"
done
for version in --version -v; do
  run 0 "$version"
  expect "$version prints the version" test "$out" = "FileFinder 1.0.0"
  expect "$version says nothing on stderr" test -z "$err"
done

run 2 --bogus
expect "a bad option is named" grep -qx "Unknown option 'bogus'." <<<"$err"
expect "a bad option shows the usage" grep -q '^Usage: ' <<<"$err"
expect "a bad option prints nothing on stdout" test -z "$out"

run 2 /tmp /usr
expect "two folders are refused" grep -qx 'Only one folder can be given.' <<<"$err"
expect "two folders show the usage" grep -q '^Usage: ' <<<"$err"

for start in "" /tmp "-- -folder"; do
  # shellcheck disable=SC2086 # the words are the arguments
  run 1 $start
  expect "a start without a display says so in one line" \
    test "$err" = "FileFinder: no display to show the window on (DISPLAY is not set)."
done
extra_env=QT_QPA_PLATFORM=xcb run 1
expect "xcb without DISPLAY says so in one line" \
  test "$err" = "FileFinder: no display to show the window on (DISPLAY is not set)."

# A display that does not answer: the X11 platform fails to connect, alone
# or after the Wayland platform (installed by scripts/setup.sh) failed to,
# asked for or chosen for a Wayland display, whatever the platforms'
# libraries print of their own (libwayland tells of a missing
# XDG_RUNTIME_DIR). Only the program's line shows.
display=90
while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do display=$((display + 1)); done
runtime=$work/runtime
mkdir -m 700 "$runtime"
for platforms in "" "QT_QPA_PLATFORM=wayland;xcb" "QT_QPA_PLATFORM=wayland;xcb XDG_RUNTIME_DIR=$runtime" \
                 "QT_QPA_PLATFORM=wayland WAYLAND_DISPLAY=$runtime/none" "WAYLAND_DISPLAY=$runtime/none"; do
  extra_env="-u XDG_RUNTIME_DIR DISPLAY=:$display $platforms" run 1
  expect "a display that does not answer ends with one line of ours (${platforms:-xcb})" \
    test "$err" = "FileFinder: cannot connect to the display."
done

# A platform that is asked for and not installed is named in that line.
for platforms in "no-such-platform" "no-such-platform;xcb"; do
  extra_env="DISPLAY=:$display QT_QPA_PLATFORM=$platforms" run 1
  expect "a missing platform is named ($platforms)" test "$err" = \
    'FileFinder: cannot connect to the display: the Qt platform plugin "no-such-platform" is not installed.'
done

# A start that succeeds passes on what the toolkit said while it started:
# here that a platform before the one that works is not there.
env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM="no-such-platform;offscreen" "$app" \
  >"$work/out" 2>"$work/err" & pid=$!
for _ in $(seq 600); do
  grep -q 'no-such-platform' "$work/err" || ! kill -0 "$pid" 2>/dev/null && break
  sleep 0.1
done
kill "$pid" 2>/dev/null
wait "$pid" 2>/dev/null
out=$(<"$work/out")
err=$(<"$work/err")
expect "a start that succeeds passes the toolkit's messages on" \
  grep -qF 'Could not find the Qt platform plugin "no-such-platform"' <<<"$err"

[ "$failed" -eq 0 ] && echo "command line: passed"
exit "$failed"
