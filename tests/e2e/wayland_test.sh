#!/usr/bin/env bash
# End to end on Wayland: the real program, which picks Qt's Wayland
# platform itself, under a headless sway with no X server at all, driven with sway's virtual keyboard
# (wtype) and read through sway's IPC (swaymsg): the window maps with the
# menu entry's app id, Return in the mask box searches, both result files
# hold the hits, the message boxes are children of the window (the
# protocol log shows their parent), Escape aborts a content search, and
# Return on "..." opens the folder dialog, a child of the window too.
# Usage: wayland_test.sh PATH/TO/FileFinder APP_ID
set -euo pipefail

app=$(realpath "$1")
app_id=$2
. "$(dirname "$(realpath "$0")")/common.sh"
compositor_pid=
keyboard_pid=
trap 'cleanup; kill $keyboard_pid $compositor_pid 2>/dev/null; rm -rf "$runtime"' EXIT

# sway refuses to run as root: as root it runs as nobody, and the program
# and the tools, as root, reach its sockets all the same.
runtime=$(mktemp -d)
as_compositor=()
if [ "$(id -u)" -eq 0 ]; then
  chown nobody "$runtime"
  as_compositor=(runuser -u nobody --)
fi
chmod 700 "$runtime"
cat > "$work/sway.conf" <<'CONF'
xwayland disable
output HEADLESS-1 resolution 1024x768
CONF
chmod a+r "$work/sway.conf"
chmod a+x "$work"
"${as_compositor[@]}" env -i PATH=/usr/bin:/bin HOME="$runtime" XDG_RUNTIME_DIR="$runtime" \
  WLR_BACKENDS=headless WLR_RENDERER=pixman sway -c "$work/sway.conf" >"$work/sway.log" 2>&1 &
compositor_pid=$!
for _ in $(seq 300); do
  [ -S "$runtime/wayland-1" ] && ls "$runtime"/sway-ipc.*.sock >/dev/null 2>&1 && break
  sleep 0.1
done
[ -S "$runtime/wayland-1" ] || fail "sway did not start: $(cat "$work/sway.log")"
# No platform asked for: on a Wayland desktop the program picks Wayland
# itself (there is no X server here to fall back on).
export XDG_RUNTIME_DIR=$runtime WAYLAND_DISPLAY=wayland-1
unset QT_QPA_PLATFORM
SWAYSOCK=$(ls "$runtime"/sway-ipc.*.sock)
export SWAYSOCK
unset DISPLAY
# A headless seat has a keyboard only while a virtual one is there, and
# each wtype brings its own for as long as it runs: a program would meet a
# seat that gains and loses its keyboard, and could miss the first keys of
# each. One wtype that waits for a day keeps a keyboard there throughout.
wtype -s 86400000 & keyboard_pid=$!

# The windows sway shows, one a line: sway's id, app id, title. (Read
# whole by every reader: with pipefail, a reader that stops early fails.)
windows() {
  swaymsg -t get_tree | /usr/bin/python3 -c '
import json, sys
def walk(node):
    if node.get("pid"):
        print(node["id"], node.get("app_id"), node.get("name"), sep="\t")
    for child in node.get("nodes", []) + node.get("floating_nodes", []):
        walk(child)
walk(json.load(sys.stdin))'
}

# The id of the window titled $1, waiting up to 30 s for it.
wait_window() {
  local id
  for _ in $(seq 300); do
    id=$(windows | awk -F '\t' -v title="$1" '$3 == title { print $1; exit }')
    [ -n "$id" ] && { echo "$id"; return 0; }
    sleep 0.1
  done
  fail "no window '$1'; windows: $(windows)"
}

# Presses Return in the message box (it has the focus) and waits until it is gone.
answer_message() {
  local box
  box=$(wait_window Filefinder)
  wtype -k Return
  for _ in $(seq 300); do
    windows | cut -f1 | grep -x -- "$box" >/dev/null || return 0
    sleep 0.1
  done
  fail "the message box did not close"
}

mkdir -p "$work/tree/sub" "$work/run" "$work/sparse"
echo one > "$work/tree/a.txt"
echo two > "$work/tree/sub/b.txt"
echo three > "$work/tree/c.doc"
cd "$work/run"
WAYLAND_DEBUG=client "$app" "$work/tree" 2>"$work/protocol.log" & app_pid=$!
main=$(wait_window "File Finder")
windows | grep -xF "$main"$'\t'"$app_id"$'\t'"File Finder" >/dev/null \
  || fail "the window's app id: $(windows)"

# The folder is in the box; Tab Tab reaches the mask box.
wtype -k Tab -k Tab
wtype '*.txt'
wtype -k Return
answer_message
for _ in $(seq 100); do [ -f SearchResultsNoPath.txt ] && break; sleep 0.1; done
[ "$(tr -d '\r' < SearchResults.txt)" = "$work/tree/a.txt" ] || fail "SearchResults.txt: $(cat SearchResults.txt)"
[ "$(tr -d '\r' < SearchResultsNoPath.txt)" = a.txt ] || fail "SearchResultsNoPath.txt: $(cat SearchResultsNoPath.txt)"
grep -E 'xdg_toplevel@[0-9]+\.set_parent\(xdg_toplevel@[0-9]+\)' "$work/protocol.log" >/dev/null \
  || fail "the message box has no parent window"
kill "$app_pid"; wait "$app_pid" 2>/dev/null || true; app_pid=
rm -f SearchResults.txt SearchResultsNoPath.txt

# A content search of a terabyte of holes: Grep is ticked and the text
# typed from the keyboard, Return in the text box starts it, Escape aborts it.
truncate -s 1T "$work/sparse/holes.bin"
"$app" "$work/sparse" 2>"$work/app.log" & app_pid=$!
wait_window "File Finder" >/dev/null
# Folder, "...", masks: type; then Include Sub Folders, Search, the list, Grep.
wtype -k Tab -k Tab
wtype '*.bin'
wtype -k Tab -k Tab -k Tab -k Tab -k space -k Tab
wtype needle
wtype -k Return
for _ in $(seq 300); do windows | cut -f3 | grep '^Searching - ' >/dev/null && break; sleep 0.1; done
windows | cut -f3 | grep '^Searching - ' >/dev/null || fail "no search started: $(windows)"
wtype -k Escape
answer_message                   # "Search aborted."
answer_message                   # the completion message
for _ in $(seq 100); do [ -f SearchResultsNoPath.txt ] && break; sleep 0.1; done
[ -f SearchResults.txt ] && [ ! -s SearchResults.txt ] || fail "the aborted search saved no empty result files"

kill "$app_pid"; wait "$app_pid" 2>/dev/null || true; app_pid=

# Return on "..." opens the folder dialog as a child of the window; Escape
# cancels it.
WAYLAND_DEBUG=client "$app" 2>"$work/protocol.log" & app_pid=$!
wait_window "File Finder" >/dev/null
wtype -k Tab -k Return
dialog=$(wait_window "Browse for Folder")
grep -E 'xdg_toplevel@[0-9]+\.set_parent\(xdg_toplevel@[0-9]+\)' "$work/protocol.log" >/dev/null \
  || fail "the folder dialog has no parent window"
wtype -k Escape
for _ in $(seq 300); do windows | cut -f1 | grep -x -- "$dialog" >/dev/null || break; sleep 0.1; done
windows | cut -f1 | grep -x -- "$dialog" >/dev/null && fail "Escape left the folder dialog open"

echo "wayland: the window mapped as $app_id, a search by Return in the mask box saved its hits," \
  "its message box a child of the window, a content search aborted with Escape, the folder" \
  "dialog opened with Return on \"...\" as a child of the window passed"
