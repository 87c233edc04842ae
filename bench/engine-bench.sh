#!/usr/bin/env bash
# engine-bench.sh [WORK_FOLDER]
#
# Times the headless search on one thread (--helpers 0; lookahead-bench.sh
# times its helpers) against find, fd, grep, ripgrep and the floor programs
# of floor.c (a bare single-threaded walk, and the same plus reading and
# searching each matching file) on a tree from make-tree.sh, warm cache,
# side by side in one hyperfine run each; optionally, by name, in one folder
# of a million empty files against the floor; then measures the harness's
# peak memory on that tree and on a 3 GiB sparse file with the text at its
# very end.
#
# The search never enters hidden folders, and about a third of the generated
# tree lies below them, where the other programs do go. So the timings run
# on a copy of the tree without its hidden folders (hard links: no extra
# disk), where every program does the same work.
#
# WORK_FOLDER (default $FINDER_BENCH_DIR or /tmp/finder-bench) holds the tree
# (built once, about 5 GB for 100,000 files), the 3 GiB sparse file and the
# results: engine-names.md, engine-content.md, engine-flat.md and memory.txt.
# Environment: FINDER_BENCH_FILES (default 100000), FINDER_BUILD_DIR (default
# the repository's build folder), FINDER_BENCH_RUNS (default 30),
# FINDER_BENCH_FLAT (the number of files in the one big folder, e.g. 1000000:
# building it takes minutes, once; unset or 0 leaves that case out).
set -euo pipefail
HERE=$(cd "$(dirname "$0")" && pwd)
REPO=$(dirname "$HERE")
WORK=${1:-${FINDER_BENCH_DIR:-/tmp/finder-bench}}
FILES=${FINDER_BENCH_FILES:-100000}
BUILD=${FINDER_BUILD_DIR:-$REPO/build}
RUNS=${FINDER_BENCH_RUNS:-30}
FLAT_FILES=${FINDER_BENCH_FLAT:-0}
NEEDLE=NEEDLE_7f3a
TREE=$WORK/tree

mkdir -p "$WORK/run"
WORK=$(cd "$WORK" && pwd)
TREE=$WORK/tree

if [ ! -d "$TREE" ]; then
  echo "Building a tree of $FILES files in $TREE (once) ..."
  "$HERE/make-tree.sh" "$TREE" "$FILES"
fi
VISIBLE=$WORK/tree-visible
if [ ! -d "$VISIBLE" ]; then
  cp -al "$TREE" "$VISIBLE.part"
  find "$VISIBLE.part" -mindepth 1 -type d -name '.*' -prune -exec rm -rf {} +
  mv "$VISIBLE.part" "$VISIBLE"
fi

cmake --build "$BUILD" --target headless_search peak-rss floor-names floor-content >/dev/null
HARNESS=$BUILD/bench/headless_search

# The harness writes its result files into the current folder. A folder in
# memory, where there is one, keeps the disk's writeback of the previous
# run's files out of the timings: the other programs write the same paths
# to a pipe.
RUN=$WORK/run
if [ -d /dev/shm ] && [ -w /dev/shm ]; then RUN=$(mktemp -d /dev/shm/finder-bench-run.XXXXXX); fi
trap '[ "$RUN" = "$WORK/run" ] || rm -rf "$RUN"' EXIT
cd "$RUN"

hyperfine -N --output=pipe --warmup 3 --runs "$RUNS" \
  --export-markdown "$WORK/engine-names.md" \
  -n headless_search "$HARNESS $VISIBLE *.txt --recurse" \
  -n find "find $VISIBLE -iname *.txt" \
  -n fdfind "fdfind -u -j1 -g *.txt $VISIBLE" \
  -n floor-names "$BUILD/bench/floor-names *.txt $VISIBLE"

hyperfine -N --output=pipe --warmup 3 --runs "$RUNS" \
  --export-markdown "$WORK/engine-content.md" \
  -n headless_search "$HARNESS $VISIBLE *.txt --recurse --grep $NEEDLE --helpers 0" \
  -n grep "grep -rlF $NEEDLE --include=*.[tT][xX][tT] $VISIBLE" \
  -n rg "rg -uuu -l -F -j1 --iglob *.txt $NEEDLE $VISIBLE" \
  -n floor-content "$BUILD/bench/floor-content $NEEDLE *.txt $VISIBLE"

if ((FLAT_FILES > 0)); then
  FLAT=$WORK/flat-$FLAT_FILES
  "$HERE/make-hits-tree.sh" --flat "$FLAT" "$FLAT_FILES"
  hyperfine -N --output=pipe --warmup 3 --runs "$RUNS" \
    --export-markdown "$WORK/engine-flat.md" \
    -n headless_search "$HARNESS $FLAT *.txt" \
    -n floor-names "$BUILD/bench/floor-names *.txt $FLAT"
fi

peak_kib() { "$BUILD/bench/peak-rss" "$@"; }

BIG=$WORK/big
if [ ! -f "$BIG/big.txt" ]; then
  mkdir -p "$BIG"
  truncate -s 3G "$BIG/big.txt"
  printf '%s' "$NEEDLE" | dd of="$BIG/big.txt" bs=1 seek=$((3 * 1024 * 1024 * 1024 - ${#NEEDLE})) \
    conv=notrunc status=none
fi
EMPTY=$WORK/empty
mkdir -p "$EMPTY"

{
  echo "peak memory of headless_search (KiB)"
  echo "empty folder:                $(peak_kib "$HARNESS" "$EMPTY" '*.txt')"
  echo "whole tree, names:           $(peak_kib "$HARNESS" "$TREE" '*.txt' --recurse)"
  echo "whole tree, with content:    $(peak_kib "$HARNESS" "$TREE" '*.txt' --recurse --grep "$NEEDLE")"
  echo "3 GiB file, content:         $(peak_kib "$HARNESS" "$BIG" '*.txt' --grep "$NEEDLE")"
} | tee "$WORK/memory.txt"
echo "Tables: $WORK/engine-*.md"
