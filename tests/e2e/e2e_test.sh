#!/usr/bin/env bash
# End to end: the real program in a real X server (Xvfb), driven with
# xdotool as a person would: type a folder and a mask, search, answer the
# messages, check both result files; then a long search aborted with a click.
# Usage: e2e_test.sh PATH/TO/FileFinder SCREENSHOT_FOLDER
set -euo pipefail

if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1024x768x24" "$0" "$@"
fi

app=$(realpath "$1")
shots=$(realpath -m "$2")
mkdir -p "$shots"
work=$(mktemp -d)
app_pid=
cleanup() {
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }

# The id of the first visible window whose title matches, waiting up to 30 s.
wait_window() {
  local id
  for _ in $(seq 300); do
    id=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n1 || true)
    [ -n "$id" ] && { echo "$id"; return 0; }
    sleep 0.1
  done
  fail "no window titled $1"
}

# Presses Return in the message box titled with the application's title and
# waits until it is gone.
answer_message() {
  local box
  box=$(wait_window '^Filefinder$')
  [ -n "${1:-}" ] && import -window root "$shots/$1"
  # Without a window manager the keyboard follows the pointer.
  xdotool mousemove --window "$box" 5 5 sleep 0.2 key Return
  for _ in $(seq 300); do
    xdotool search --onlyvisible --name '^Filefinder$' 2>/dev/null | grep -qx "$box" || return 0
    sleep 0.1
  done
  fail "message box did not close"
}

click() { xdotool mousemove --window "$main" "$1" "$2" click 1; }

start_app() {
  mkdir -p "$work/run"
  cd "$work/run"
  "$app" & app_pid=$!
  main=$(wait_window '^File Finder$')
  xdotool mousemove --window "$main" 100 10
}

# A small tree: two hits at the top, one in a subfolder, one that does not match.
mkdir -p "$work/tree/sub" "$work/tree/.hidden"
echo one > "$work/tree/a.txt"
echo two > "$work/tree/b.TXT"
echo three > "$work/tree/sub/c.txt"
echo four > "$work/tree/.hidden/d.txt"
echo five > "$work/tree/e.doc"

start_app
xdotool type --delay 15 "$work/tree"
xdotool key Tab Tab
xdotool type --delay 15 '*.txt'
click 20 64                      # Include Sub Folders
import -window "$main" "$shots/window-filled.png"
click 200 228                    # Search
answer_message search-done.png
for _ in $(seq 100); do [ -f SearchResultsNoPath.txt ] && break; sleep 0.1; done
import -window "$main" "$shots/window-results.png"

names=$(LC_ALL=C sort <(tr -d '\r' < SearchResultsNoPath.txt))
[ "$names" = "$(printf 'a.txt\nb.TXT\nc.txt')" ] || fail "names: $names"
grep -q $'\r$' SearchResultsNoPath.txt || fail "lines must end in CR LF"
[ "$(wc -l < SearchResults.txt)" -eq 3 ] || fail "full paths: $(cat SearchResults.txt)"
grep -qxF "$work/tree/sub/c.txt"$'\r' SearchResults.txt || fail "c.txt missing from full paths"

kill "$app_pid"; wait "$app_pid" 2>/dev/null || true; app_pid=
rm -f SearchResults.txt SearchResultsNoPath.txt

# A long search: many folders, each with a large sparse file holding the text
# at its very end, so the content test reads every byte.
for i in $(seq -w 1 600); do
  mkdir -p "$work/big/f$i"
  truncate -s 256M "$work/big/f$i/data.txt"
  printf 'needle' | dd of="$work/big/f$i/data.txt" bs=1 seek=$((256 * 1024 * 1024)) conv=notrunc status=none
done

start_app
xdotool type --delay 15 "$work/big"
xdotool key Tab Tab
xdotool type --delay 15 '*.txt'
click 20 64                      # Include Sub Folders
click 270 80                     # Grep
click 400 82                     # the text box
xdotool type --delay 15 needle
click 200 228                    # Search
sleep 2.5                        # let the clock show a running search
import -window "$main" "$shots/window-searching.png"
click 299 228                    # Abort
answer_message                   # "Search aborted."
answer_message                   # the completion message
for _ in $(seq 100); do [ -f SearchResultsNoPath.txt ] && break; sleep 0.1; done
[ -f SearchResults.txt ] || fail "no result files after an abort"
hits=$(wc -l < SearchResults.txt)
[ "$hits" -ge 1 ] && [ "$hits" -lt 600 ] || fail "an aborted search saved $hits of 600 hits"
echo "e2e: 1 search and 1 aborted search ($hits of 600 hits kept) passed"
