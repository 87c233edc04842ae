#!/usr/bin/env bash
# The window against the headless harness on trees of 10,000, 100,000 and
# 200,000 hits, in one run, plus the time to a shown window.
# Usage: bench/window-bench.sh [BUILD_FOLDER] [TREE_FOLDER]
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build}")
trees=${2:-/tmp/finder-hits}
cmake --build "$build" --target window_bench headless_search >/dev/null
for n in 10000 100000 200000; do bench/make-hits-tree.sh "$trees/$n" "$n"; done
cd "$(mktemp -d)"
commands=()
for n in 10000 100000 200000; do
  commands+=(-n "window $n" "$build/bench/window_bench $trees/$n *.txt --recurse")
  commands+=(-n "harness $n" "$build/bench/headless_search $trees/$n *.txt --recurse")
done
hyperfine -N --warmup 2 --runs 10 --export-markdown window-bench.md "${commands[@]}"
hyperfine -N --warmup 2 --runs 20 --export-markdown startup.md -n "start to shown window" \
  "$build/bench/window_bench --startup"
cat window-bench.md startup.md
