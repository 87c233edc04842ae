#!/usr/bin/env bash
# lookahead-bench.sh [WORK_FOLDER]
#
# Times the headless search with the helper threads of its look-ahead
# against the one- and two-thread floors of floor2.c, the same search with
# no helper (--helpers 0) and pinned to one CPU (taskset -c 0), and fd and rg
# at their default threads: one hyperfine run for names and one for names
# and content, on the tree that engine-bench.sh builds (its copy without
# hidden folders). Prints each command's mean time as a ratio to the
# one-thread floor.
#
# Then one folder of 180 files of 3 MiB holding text but never the text
# searched for: one helper (--helpers 1) against the walk alone
# (--helpers 0), with the ratio of their means and the --counts line of
# the search with the helper (content tests worked out ahead and by the
# walk).
#
# WORK_FOLDER (default $FINDER_BENCH_DIR or /tmp/finder-bench) must hold
# tree-visible (run engine-bench.sh once first); the big files are built
# there once (big-180, 540 MiB); the tables go there as lookahead-names.md,
# lookahead-content.md and lookahead-big.md.
# Environment: FINDER_BUILD_DIR (default the repository's build folder),
# FINDER_BENCH_RUNS (default 30).
set -euo pipefail
HERE=$(cd "$(dirname "$0")" && pwd)
REPO=$(dirname "$HERE")
WORK=$(cd "${1:-${FINDER_BENCH_DIR:-/tmp/finder-bench}}" && pwd)
BUILD=${FINDER_BUILD_DIR:-$REPO/build}
RUNS=${FINDER_BENCH_RUNS:-30}
NEEDLE=NEEDLE_7f3a
TREE=$WORK/tree-visible
[ -d "$TREE" ] || { echo "no $TREE: run engine-bench.sh first" >&2; exit 2; }

BIG=$WORK/big-180
if [ ! -d "$BIG" ]; then
  mkdir -p "$BIG.part"
  head -c 3M < <(yes 'the walk reads every line of this file and finds nothing in it') >"$BIG.part/f000.txt"
  for ((i = 1; i < 180; ++i)); do cp "$BIG.part/f000.txt" "$BIG.part/$(printf 'f%03d.txt' "$i")"; done
  mv "$BIG.part" "$BIG"
fi

cmake --build "$BUILD" --target headless_search floor2 >/dev/null
HARNESS=$BUILD/bench/headless_search
FLOOR2=$BUILD/bench/floor2

# The harness writes its result files into the current folder: one in
# memory keeps the disk's writeback out of the timings.
if [ -d /dev/shm ] && [ -w /dev/shm ]; then RUN=$(mktemp -d /dev/shm/finder-lookahead.XXXXXX)
else RUN=$(mktemp -d); fi
trap 'rm -rf "$RUN"' EXIT
cd "$RUN"

# Mean of each command as a ratio to the first one's, from hyperfine's CSV.
ratios() {
  awk -F, 'NR == 2 { base = $2 } NR > 1 { printf "%-40s %7.1f ms  %.2fx\n", $1, $2 * 1000, $2 / base }' "$1"
}

# One hyperfine run over the named commands; TASK names its two tables.
time_commands() {
  local task=$1
  shift
  hyperfine -N --output=pipe --warmup 3 --runs "$RUNS" \
    --export-markdown "$WORK/lookahead-$task.md" --export-csv "$RUN/$task.csv" "$@"
}

echo "load before: $(uptime)"
time_commands names \
  -n "floor2 -t1" "$FLOOR2 -t 1 *.txt $TREE" \
  -n "floor2 -t2" "$FLOOR2 -t 2 *.txt $TREE" \
  -n "headless_search" "$HARNESS $TREE *.txt --recurse" \
  -n "taskset -c 0 headless_search" "taskset -c 0 $HARNESS $TREE *.txt --recurse" \
  -n "fdfind (default threads)" "fdfind -u -g *.txt $TREE"
time_commands content \
  -n "floor2 -t1" "$FLOOR2 -t 1 -g $NEEDLE *.txt $TREE" \
  -n "floor2 -t2" "$FLOOR2 -t 2 -g $NEEDLE *.txt $TREE" \
  -n "headless_search" "$HARNESS $TREE *.txt --recurse --grep $NEEDLE" \
  -n "headless_search --helpers 0" "$HARNESS $TREE *.txt --recurse --grep $NEEDLE --helpers 0" \
  -n "taskset -c 0 headless_search" "taskset -c 0 $HARNESS $TREE *.txt --recurse --grep $NEEDLE" \
  -n "rg (default threads)" "rg -uuu -l -F --iglob *.txt $NEEDLE $TREE"
time_commands big \
  -n "headless_search --helpers 0" "$HARNESS $BIG *.txt --grep $NEEDLE --helpers 0" \
  -n "headless_search --helpers 1" "$HARNESS $BIG *.txt --grep $NEEDLE --helpers 1"
echo "load after: $(uptime)"
echo "names, to floor2 -t1:"
ratios "$RUN/names.csv"
echo "names and content, to floor2 -t1:"
ratios "$RUN/content.csv"
echo "180 files of 3 MiB, no hit, to --helpers 0:"
ratios "$RUN/big.csv"
echo "--helpers 1 --counts: $("$HARNESS" "$BIG" '*.txt' --grep "$NEEDLE" --helpers 1 --counts 2>&1 >/dev/null | head -1)"
echo "Tables: $WORK/lookahead-names.md, $WORK/lookahead-content.md, $WORK/lookahead-big.md"
