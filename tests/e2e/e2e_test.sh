#!/usr/bin/env bash
# End to end: the real program in a real X server (Xvfb) with a session bus
# of its own, driven with xdotool as a person would: type a folder and a
# mask, search, answer the messages, check both result files; open a hit
# with Return and copy another's path from its menu; a long search aborted
# with a click, a path copied while it runs; a content search started with
# Return in the mask box and aborted with Escape; a folder given on the
# command line, and its single hit copied and opened from the keyboard
# alone, then opened by an opener that fails, which is told; a folder
# dragged from another program (DRAG_SOURCE, a stand-in for a file manager)
# onto the folder box, after the folder dialog opened with Return on "..."
# and cancelled with Escape. The first folder is typed as a file URI and Search
# pressed with Return; every message box must be transient for the main
# window.
# Usage: e2e_test.sh PATH/TO/FileFinder SCREENSHOT_FOLDER DRAG_SOURCE
set -euo pipefail

if [ -z "${FINDER_E2E_BUS:-}" ]; then
  FINDER_E2E_BUS=1 exec dbus-run-session -- "$0" "$@"
fi
if [ -z "${DISPLAY:-}" ]; then
  # A server number of its own, so that runs side by side do not race for the
  # first free one; no reset when the last program closes, so that the next
  # one started cannot meet the server in the middle of its reset.
  exec xvfb-run -a -n $((100 + $$ % 500)) -s "-screen 0 1024x768x24 -noreset" "$0" "$@"
fi

app=$(realpath "$1")
# X11 only: on a Wayland desktop the program would show on Wayland first.
unset WAYLAND_DISPLAY
shots=$(realpath -m "$2")
drag_source=$(realpath "$3")
mkdir -p "$shots"
. "$(dirname "$(realpath "$0")")/common.sh"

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

# The window that the window $1 is transient for (xprop's hex id as a
# number, as xdotool gives ids), or nothing.
transient_for() {
  local id
  id=$(xprop -id "$1" WM_TRANSIENT_FOR | grep -o '0x[0-9a-f]*' || true)
  [ -n "$id" ] && printf '%d\n' "$id"
}

# Presses Return in the message box titled with the application's title,
# which must be transient for the main window, and waits until it is gone.
answer_message() {
  local box
  box=$(wait_window '^Filefinder$')
  [ -n "${1:-}" ] && import -window root "$shots/$1"
  [ "$(transient_for "$box")" = "$main" ] \
    || fail "the message box is transient for '$(transient_for "$box")', not the main window $main"
  # Without a window manager the keyboard follows the pointer.
  xdotool mousemove --window "$box" 5 5 sleep 0.2 key Return
  for _ in $(seq 300); do
    xdotool search --onlyvisible --name '^Filefinder$' 2>/dev/null | grep -qx "$box" || return 0
    sleep 0.1
  done
  fail "message box did not close"
}

click() { xdotool mousemove --window "$main" "$1" "$2" click "${3:-1}"; }

# The middle of the list's Nth row (from 1), in window coordinates.
row_y() { echo $((104 + 2 + 13 * ($1 - 1) + 6)); }

# Right-clicks the Nth hit, chooses Copy Path in its menu (Open, Open
# Containing Folder, a separator, Copy Path, Copy Name) and prints what the
# clipboard then holds.
copy_path_of_row() {
  click 100 "$(row_y "$1")" 3
  sleep 0.5
  xdotool key Down Down Down Return
  for _ in $(seq 50); do
    xclip -o -selection clipboard 2>/dev/null && return 0
    sleep 0.1
  done
}

# A stand-in for the desktop's opener, first on the program's PATH, that
# writes down its folder and arguments.
mkdir -p "$work/bin"
cat > "$work/bin/xdg-open" <<'OPENER'
#!/bin/sh
printf '%s\n%s\n' "$PWD" "$*" > "$OPENED.tmp" && mv "$OPENED.tmp" "$OPENED"
OPENER
chmod +x "$work/bin/xdg-open"
export OPENED="$work/opened"

start_app() {
  mkdir -p "$work/run"
  cd "$work/run"
  PATH="$work/bin:$PATH" "$app" "$@" & app_pid=$!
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

# The folder as a file manager's "copy location" gives it; Return on
# Search, reached with Tab, presses it.
start_app
xdotool type --delay 15 "file://$work/tree"
xdotool key Tab Tab
xdotool type --delay 15 '*.txt'
click 20 64                      # Include Sub Folders
import -window "$main" "$shots/window-filled.png"
xdotool key Tab Return           # Search
answer_message search-done.png
for _ in $(seq 100); do [ -f SearchResultsNoPath.txt ] && break; sleep 0.1; done
import -window "$main" "$shots/window-results.png"

names=$(LC_ALL=C sort <(tr -d '\r' < SearchResultsNoPath.txt))
[ "$names" = "$(printf 'a.txt\nb.TXT\nc.txt')" ] || fail "names: $names"
grep -q $'\r$' SearchResultsNoPath.txt || fail "lines must end in CR LF"
[ "$(wc -l < SearchResults.txt)" -eq 3 ] || fail "full paths: $(cat SearchResults.txt)"
grep -qxF "$work/tree/sub/c.txt"$'\r' SearchResults.txt || fail "c.txt missing from full paths"

# The list shows the hits in the order of the result file.
first=$(sed -n 1p SearchResults.txt | tr -d '\r')
second=$(sed -n 2p SearchResults.txt | tr -d '\r')
click 100 "$(row_y 1)"
xdotool key Return
for _ in $(seq 100); do [ -f "$OPENED" ] && break; sleep 0.1; done
[ "$(cat "$OPENED" 2>/dev/null)" = "$(dirname "$first")"$'\n'"$first" ] \
  || fail "Return opened: $(cat "$OPENED" 2>/dev/null)"
copied=$(copy_path_of_row 2)
[ "$copied" = "$second" ] || fail "Copy Path copied '$copied', not '$second'"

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
copied=$(copy_path_of_row 1)     # the menu works while the search runs
case "$copied" in
  "$work"/big/f*/data.txt) ;;
  *) fail "Copy Path during the search copied '$copied'" ;;
esac
click 299 228                    # Abort
answer_message                   # "Search aborted."
answer_message                   # the completion message
for _ in $(seq 100); do [ -f SearchResultsNoPath.txt ] && break; sleep 0.1; done
[ -f SearchResults.txt ] || fail "no result files after an abort"
hits=$(wc -l < SearchResults.txt)
[ "$hits" -ge 1 ] && [ "$hits" -lt 600 ] || fail "an aborted search saved $hits of 600 hits"
kill "$app_pid"; wait "$app_pid" 2>/dev/null || true; app_pid=
rm -f SearchResults.txt SearchResultsNoPath.txt

# The keys of a form: Return in the mask box starts a content search, and
# Escape while it reads a big sparse file aborts it as Abort does. The
# abort's message comes while the window still shows the search in its
# title; the completion message comes after the title is restored. The
# file is a terabyte: reading it takes minutes, but the search leaves it
# at its next block once the abort is answered.
mkdir -p "$work/sparse"
truncate -s 1T "$work/sparse/holes.bin"
start_app "$work/sparse"
click 270 80                     # Grep
click 400 82                     # the text box
xdotool type --delay 15 needle
click 400 34                     # the mask box
xdotool type --delay 15 '*.bin'
xdotool key Return
wait_window '^Searching - ' >/dev/null
xdotool key Escape
wait_window '^Filefinder$' >/dev/null
title=$(xdotool getwindowname "$main")
[[ "$title" == "Searching - "* ]] || fail "Escape brought no abort message (the title was '$title')"
answer_message                   # "Search aborted."
for _ in $(seq 100); do
  [ "$(xdotool getwindowname "$main")" = "File Finder" ] && break
  sleep 0.1
done
[ "$(xdotool getwindowname "$main")" = "File Finder" ] \
  || fail "the search went on reading for 10 s after its abort"
answer_message                   # the completion message
for _ in $(seq 100); do [ -f SearchResultsNoPath.txt ] && break; sleep 0.1; done
[ -f SearchResults.txt ] && [ ! -s SearchResults.txt ] || fail "the aborted search saved no empty result files"
kill "$app_pid"; wait "$app_pid" 2>/dev/null || true; app_pid=
rm -f SearchResults.txt SearchResultsNoPath.txt "$work/sparse/holes.bin"

# The command line: a folder fills the folder box, the rest is as usual.
"$app" --version | grep -q '^FileFinder [0-9]' || fail "--version"
"$app" --help | grep -q 'FOLDER' || fail "--help"
status=0; "$app" --no-such-option 2>"$work/err" || status=$?
[ "$status" -eq 2 ] && grep -q 'no-such-option' "$work/err" || fail "an unknown option gave $status"
start_app "$work/tree"
xdotool key Tab Tab
xdotool type --delay 15 '*.doc'
click 200 228                    # Search
answer_message
for _ in $(seq 100); do [ -f SearchResultsNoPath.txt ] && break; sleep 0.1; done
[ "$(tr -d '\r' < SearchResultsNoPath.txt)" = e.doc ] || fail "FOLDER argument: $(cat SearchResults.txt)"

# The single hit from the keyboard alone: Tab from the mask box through
# "Include Sub Folders" and Search reaches the list with the hit selected,
# Ctrl+C copies its path and Return opens it.
rm -f "$OPENED"
click 400 34                     # the mask box
xdotool sleep 0.2 key Tab Tab Tab ctrl+c
for _ in $(seq 50); do
  copied=$(xclip -o -selection clipboard 2>/dev/null || true)
  [ "$copied" = "$work/tree/e.doc" ] && break
  sleep 0.1
done
[ "$copied" = "$work/tree/e.doc" ] || fail "Ctrl+C on the single hit copied '$copied'"
xdotool key Return
for _ in $(seq 100); do [ -f "$OPENED" ] && break; sleep 0.1; done
[ "$(cat "$OPENED" 2>/dev/null)" = "$work/tree"$'\n'"$work/tree/e.doc" ] \
  || fail "Return on the single hit opened: $(cat "$OPENED" 2>/dev/null)"

# An opener that fails is told: the desktop has no program for the file.
cat > "$work/bin/xdg-open" <<'OPENER'
#!/bin/sh
echo "xdg-open: no method available for opening '$1'" >&2
exit 4
OPENER
xdotool key Return
answer_message opener-failed.png

kill "$app_pid"; wait "$app_pid" 2>/dev/null || true; app_pid=
rm -f SearchResults.txt SearchResultsNoPath.txt

# A folder dragged from a file manager, as a URI list with its text beside,
# fills the box with its path: here a name that is not valid text, which is
# searched by its bytes. The drop is taken as a copy, never a move.
dropped=$work/b$'\xff'
mkdir -p "$dropped"
echo six > "$dropped/f.txt"
start_app
# Return on "..." opens the folder dialog, over the window; Escape cancels it.
xdotool key Tab Return
dialog=$(wait_window '^Browse for Folder$')
[ "$(transient_for "$dialog")" = "$main" ] || fail "the folder dialog is not transient for the main window"
xdotool key Escape
for _ in $(seq 300); do
  xdotool search --onlyvisible --name '^Browse for Folder$' 2>/dev/null | grep -x "$dialog" >/dev/null || break
  sleep 0.1
done
"$drag_source" text/uri-list "file://$work/b%FF"$'\r\n' text/plain "file://$work/b%FF"$'\n' \
  >"$work/dragged" & drag_pid=$!
source_window=$(wait_window '^Drag source$')
xdotool windowmove --sync "$source_window" 0 0
xdotool mousemove --window "$source_window" 50 50 sleep 0.3 mousedown 1 sleep 0.3 \
  mousemove --window "$main" 60 34 sleep 0.3 mousemove --window "$main" 100 34 sleep 0.3 \
  mousemove --window "$main" 120 34 sleep 0.5 mouseup 1
for _ in $(seq 100); do [ -s "$work/dragged" ] && break; sleep 0.1; done
[ "$(cat "$work/dragged")" = copy ] || fail "the dropped folder was taken as '$(cat "$work/dragged")', not copied"
click 400 34                     # the mask box
xdotool type --delay 15 '*.txt'
xdotool key Return
answer_message
for _ in $(seq 100); do [ -f SearchResultsNoPath.txt ] && break; sleep 0.1; done
[ "$(tr -d '\r' < SearchResults.txt)" = "$dropped/f.txt" ] || fail "the dropped folder found: $(cat SearchResults.txt)"
# The drop's data comes from the source when the box asks for it, which may
# be after the source has told its action: it goes only now.
kill "$drag_pid" 2>/dev/null || true

echo "e2e: 1 search, Return and Copy Path on hits, 1 aborted search ($hits of 600 hits kept)" \
  "with Copy Path during it, 1 search started with Return and aborted with Escape," \
  "the command line and the keyboard on a single hit, an opener that failed, a dropped folder," \
  "every message box over the window passed"
