#!/usr/bin/env bash
# The window against the headless harness on trees where every file is a hit
# (10,000 to 1,000,000 hits), with fd -j1 on the million beside them, in one
# hyperfine run; then the window's freeze probe and peak memory on each tree,
# on an empty folder and on one folder of 1,000,000 files; the harness's peak
# memory at a million hits; and the time to a shown window.
# Usage: bench/window-bench.sh [BUILD_FOLDER] [TREE_FOLDER]
# The window runs offscreen unless QT_QPA_PLATFORM says otherwise, e.g.
#   xvfb-run -a env QT_QPA_PLATFORM=xcb bench/window-bench.sh
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build}")
trees=${2:-/tmp/finder-hits}
sizes=(10000 100000 200000 1000000)
cmake --build "$build" --target window_bench headless_search peak-rss >/dev/null
for n in "${sizes[@]}"; do bench/make-hits-tree.sh "$trees/$n" "$n"; done
mkdir -p "$trees/empty"
bench/make-hits-tree.sh --flat "$trees/flat-1000000" 1000000
# The timed runs write their result files to memory where there is some, so
# that the disk's writeback of one run's files stays out of the next run's
# time (fd writes the same paths to a pipe). The probes write to disk, as a
# user's search would.
disk=$(mktemp -d)
run=$disk
if [ -d /dev/shm ] && [ -w /dev/shm ]; then run=$(mktemp -d /dev/shm/finder-window-bench.XXXXXX); fi
trap '[ "$run" = "$disk" ] || rm -rf "$run"' EXIT
cd "$run"
commands=()
for n in "${sizes[@]}"; do
  commands+=(-n "window $n" "$build/bench/window_bench $trees/$n *.txt --recurse")
  commands+=(-n "harness $n" "$build/bench/headless_search $trees/$n *.txt --recurse")
done
commands+=(-n "fd -j1 1000000" "fdfind -u -j1 -g *.txt $trees/1000000")
hyperfine -N --output=pipe --warmup 2 --runs 10 --export-markdown "$disk/window-bench.md" "${commands[@]}"
cd "$disk"
{
  echo "window on ${QT_QPA_PLATFORM:-offscreen}: freeze probe and peak memory"
  for tree in empty "${sizes[@]}" flat-1000000; do
    echo "$tree: $("$build/bench/window_bench" "$trees/$tree" '*.txt' --recurse --probe | tail -1)"
  done
  echo "harness peak memory at 1000000 hits: $("$build/bench/peak-rss" \
    "$build/bench/headless_search" "$trees/1000000" '*.txt' --recurse) KiB"
} | tee probe.txt
hyperfine -N --warmup 2 --runs 20 --export-markdown startup.md -n "start to shown window" \
  "$build/bench/window_bench --startup"
cat window-bench.md probe.txt startup.md
