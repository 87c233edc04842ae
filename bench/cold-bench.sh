#!/usr/bin/env bash
# cold-bench.sh
#
# Times the headless search with the page cache dropped before every command
# (`sync; echo 3 > /proc/sys/vm/drop_caches`, through hyperfine --prepare):
# the first search after a reboot, or over a tree bigger than the memory.
# Dropping the cache needs root: run as anyone else, it says so and skips.
# It slows every other program on the machine for a moment, too.
#
# Two searches, each against its peer at 1 thread, at its default threads
# and at 8 threads:
#   names:   *.h in /usr, against fd (fdfind, its Debian name);
#   content: *.h holding std::vector in /usr/include, against rg.
# Then a loaded run: one busy process per CPU (yes >/dev/null), the same two
# searches at the search's default threads against --helpers 0.
#
# Every command runs once per round and the rounds alternate, so a drift of
# the machine's load touches every command alike; each command's times are
# given as a range and a median, with the ratio of the medians to the
# fastest peer's (or, loaded, to --helpers 0).
#
# The search follows links to folders and searches each folder once; fd and
# rg follow no links. Before timing, the script checks that every program
# finds the same files (compared by their real paths), naming to rg the one
# linked folder whose headers lie outside /usr/include.
#
# Environment: FINDER_BUILD_DIR (default the repository's build folder),
# FINDER_COLD_ROUNDS (default 5), FINDER_COLD_OUT (the folder for the
# tables, default /tmp/finder-cold), FINDER_COLD_BASELINE (another build's
# headless_search, timed in the same rounds as "baseline": a change
# measured against the code before it).
set -euo pipefail
HERE=$(cd "$(dirname "$0")" && pwd)
REPO=$(dirname "$HERE")
BUILD=${FINDER_BUILD_DIR:-$REPO/build}
ROUNDS=${FINDER_COLD_ROUNDS:-5}
OUT=${FINDER_COLD_OUT:-/tmp/finder-cold}
DROP=/proc/sys/vm/drop_caches

if [ "$(id -u)" != 0 ] || ! [ -w "$DROP" ]; then
  echo "cold-bench.sh drops the page cache before every command, which needs root" \
    "(and a writable $DROP): skipped."
  exit 0
fi
command -v fdfind >/dev/null && command -v rg >/dev/null && command -v hyperfine >/dev/null ||
  { echo "cold-bench.sh needs fdfind, rg and hyperfine" >&2; exit 2; }

# A folder holding only a built bench/headless_search is timed as it is.
[ -f "$BUILD/CMakeCache.txt" ] && cmake --build "$BUILD" --target headless_search >/dev/null
HARNESS=$BUILD/bench/headless_search
NAMES_ROOT=/usr
CONTENT_ROOT=/usr/include
CONTENT_LINKED=/usr/include/clang/14.0.6/include/
NEEDLE=std::vector

mkdir -p "$OUT"
OUT=$(cd "$OUT" && pwd)
# The harness writes its result files into the current folder: one in
# memory keeps the disk's writeback out of the timings.
if [ -d /dev/shm ] && [ -w /dev/shm ]; then RUN=$(mktemp -d /dev/shm/finder-cold.XXXXXX)
else RUN=$(mktemp -d); fi
BUSY=()
stop_busy() {
  local Pid
  for Pid in "${BUSY[@]}"; do kill "$Pid" 2>/dev/null || true; done
  BUSY=()
}
trap 'stop_busy; rm -rf "$RUN"' EXIT
cd "$RUN"

ours_names="$HARNESS $NAMES_ROOT *.h --recurse"
ours_content="$HARNESS $CONTENT_ROOT *.h --recurse --grep $NEEDLE"
BASE=${FINDER_COLD_BASELINE:-}
base_names=() base_content=()
if [ -n "$BASE" ]; then
  base_names=("baseline (default threads)" "$BASE $NAMES_ROOT *.h --recurse")
  base_content=("baseline (default threads)" "$BASE $CONTENT_ROOT *.h --recurse --grep $NEEDLE")
fi
fd_names() { echo "fdfind -u -g $1 *.h $NAMES_ROOT"; }
rg_content() { echo "rg -uuu -l -F --iglob *.h $1 $NEEDLE $CONTENT_ROOT $CONTENT_LINKED"; }

# The same files, by their real paths.
real_sorted() { tr -d '\r' | xargs -r -d '\n' realpath | sort -u; }
check_same() {
  local What=$1 Ours=$2 Theirs=$3
  if ! cmp -s "$Ours" "$Theirs"; then
    echo "$What: the search found $(wc -l <"$Ours") files, its peer $(wc -l <"$Theirs"): not the same work" >&2
    exit 1
  fi
  echo "$What: $(wc -l <"$Ours") files, the same for every program"
}
$ours_names >/dev/null
real_sorted <SearchResults.txt >ours-names
$(fd_names -j1) | real_sorted >fd-names
check_same "names" ours-names fd-names
$ours_content >/dev/null
real_sorted <SearchResults.txt >ours-content
$(rg_content -j1) | real_sorted >rg-content
check_same "content" ours-content rg-content

# One hyperfine run per round, every command once with the cache dropped;
# the order turns by one each round.
rounds() {
  local Task=$1
  shift
  local -a Commands=("$@")
  local Count=$((${#Commands[@]} / 2)) Round First i
  rm -f "$RUN/$Task".*.json
  for ((Round = 0; Round < ROUNDS; ++Round)); do
    local -a Args=()
    for ((i = 0; i < Count; ++i)); do
      First=$(((i + Round) % Count))
      Args+=(-n "${Commands[2 * First]}" "${Commands[2 * First + 1]}")
    done
    hyperfine -N --output=pipe --runs 1 --style none \
      --prepare "sh -c 'sync; echo 3 > $DROP'" \
      --export-json "$RUN/$Task.$Round.json" "${Args[@]}" >/dev/null
  done
}

# Range, median and ratio of medians to the named base (or the fastest
# median among the commands whose names start with the base) as a table.
table() {
  python3 - "$1" "$2" "$RUN/$1".*.json <<'EOF'
import json, statistics, sys
task, base, files = sys.argv[1], sys.argv[2], sys.argv[3:]
times = {}
order = []
for f in sorted(files):
    for r in json.load(open(f))["results"]:
        if r["command"] not in times:
            order.append(r["command"])
        times.setdefault(r["command"], []).extend(r["times"])
order.sort()
med = {c: statistics.median(t) for c, t in times.items()}
peers = [c for c in order if c.startswith(base)]
ref = min(med[c] for c in peers)
print(f"| {task} | range (s) | median (s) | to {base} (fastest) |")
print("|---|---|---|---|")
for c in order:
    t = times[c]
    print(f"| {c} | {min(t):.2f}-{max(t):.2f} | {med[c]:.2f} | {med[c] / ref:.2f}x |")
EOF
}

echo "cold, $ROUNDS interleaved rounds; load before: $(uptime)"
rounds names "${base_names[@]}" \
  "search (default threads)" "$ours_names" \
  "fd -j1" "$(fd_names -j1)" \
  "fd (default threads)" "$(fd_names '')" \
  "fd -j8" "$(fd_names -j8)"
rounds content "${base_content[@]}" \
  "search (default threads)" "$ours_content" \
  "rg -j1" "$(rg_content -j1)" \
  "rg (default threads)" "$(rg_content '')" \
  "rg -j8" "$(rg_content -j8)"

for ((i = 0; i < $(nproc); ++i)); do
  yes >/dev/null &
  BUSY+=($!)
done
rounds loaded-names \
  "search (default threads)" "$ours_names" \
  "search --helpers 0" "$ours_names --helpers 0"
rounds loaded-content \
  "search (default threads)" "$ours_content" \
  "search --helpers 0" "$ours_content --helpers 0"
stop_busy
echo "load after: $(uptime)"

{
  table names "fd"
  echo
  table content "rg"
  echo
  table loaded-names "search --helpers 0"
  echo
  table loaded-content "search --helpers 0"
} | tee "$OUT/cold.md"
echo "Tables: $OUT/cold.md"
