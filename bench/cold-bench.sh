#!/usr/bin/env bash
# cold-bench.sh
#
# Times the headless search with a cold cache before every command: the
# first search after a reboot, or over a tree bigger than the memory. Each
# table gives every command's wall time and its CPU time (user + system, all
# threads, from hyperfine's JSON), and needs root: run as anyone else, the
# script says so and skips.
#
# Two searches, each at its default threads and with --helpers 0 (the walk
# alone), against its peer at 1 thread, at its default threads and at 8:
#   names:   *.h in /usr, against fd (fdfind, its Debian name);
#   content: *.h holding std::vector in /usr/include, against rg.
# Then a loaded run: one busy process per CPU (yes >/dev/null), the same two
# searches at the search's default threads against --helpers 0.
#
# How the cache is made cold:
#   - by default the page cache is dropped (`sync; echo 3 >
#     /proc/sys/vm/drop_caches`, through hyperfine --prepare), which slows
#     every other program on the machine for a moment too;
#   - with FINDER_COLD_IMAGE=FILE, both searches run in an ext4 image
#     instead: it is attached read-only with `losetup --direct-io=on` (so
#     the reads of the image file bypass the page cache) and unmounted and
#     mounted again before every command, which forgets all it had read.
#     A FILE that does not exist is built first (once) from a copy of
#     FINDER_COLD_IMAGE_FROM (default /usr/include; a tree of make-tree.sh
#     also serves) with its links resolved, so every program meets the same
#     files. E.g.
#       sudo FINDER_COLD_IMAGE=/var/tmp/include.ext4 bench/cold-bench.sh
#
# With FINDER_COLD_SYSCALLS=1, a last table counts system calls (openat,
# getdents64, newfstatat, futex; perf stat's tracepoints, all threads) in
# one cold run of each search at its default threads and with --helpers 0,
# and of fd -j8 and rg -j8; where perf cannot count those tracepoints, the
# script says so and skips the table.
#
# Every command runs once per round and the rounds alternate, so a drift of
# the machine's load touches every command alike; each command's times are
# given as a range and a median, with the ratio of the medians to the
# fastest peer's (or, loaded, to --helpers 0).
#
# The search follows links to folders and searches each folder once; fd and
# rg follow no links. Before timing, the script checks that every program
# finds the same files (compared by their real paths), naming to rg the one
# linked folder whose headers lie outside /usr/include (an image that the
# script builds holds no links).
#
# Environment: FINDER_BUILD_DIR (default the repository's build folder),
# FINDER_COLD_ROUNDS (default 5), FINDER_COLD_OUT (the folder for the
# tables, default /tmp/finder-cold), FINDER_COLD_BASELINE (another build's
# headless_search, timed in the same rounds as "baseline": a change
# measured against the code before it), and the three above.
set -euo pipefail
HERE=$(cd "$(dirname "$0")" && pwd)
REPO=$(dirname "$HERE")
BUILD=${FINDER_BUILD_DIR:-$REPO/build}
ROUNDS=${FINDER_COLD_ROUNDS:-5}
OUT=${FINDER_COLD_OUT:-/tmp/finder-cold}
IMAGE=${FINDER_COLD_IMAGE:-}
IMAGE_FROM=${FINDER_COLD_IMAGE_FROM:-/usr/include}
SYSCALLS=${FINDER_COLD_SYSCALLS:-0}
DROP=/proc/sys/vm/drop_caches

if [ "$(id -u)" != 0 ] || { [ -z "$IMAGE" ] && ! [ -w "$DROP" ]; }; then
  echo "cold-bench.sh drops the page cache, or mounts an image, before every command," \
    "which needs root (and a writable $DROP without an image): skipped."
  exit 0
fi
command -v fdfind >/dev/null && command -v rg >/dev/null && command -v hyperfine >/dev/null ||
  { echo "cold-bench.sh needs fdfind, rg and hyperfine" >&2; exit 2; }

# A folder holding only a built bench/headless_search is timed as it is.
[ -f "$BUILD/CMakeCache.txt" ] && cmake --build "$BUILD" --target headless_search >/dev/null
HARNESS=$BUILD/bench/headless_search
NEEDLE=std::vector

mkdir -p "$OUT"
OUT=$(cd "$OUT" && pwd)
# The harness writes its result files into the current folder: one in
# memory keeps the disk's writeback out of the timings.
if [ -d /dev/shm ] && [ -w /dev/shm ]; then RUN=$(mktemp -d /dev/shm/finder-cold.XXXXXX)
else RUN=$(mktemp -d); fi
BUSY=() LOOP="" MNT=""
stop_busy() {
  local Pid
  for Pid in "${BUSY[@]}"; do kill "$Pid" 2>/dev/null || true; done
  BUSY=()
}
clean_up() {
  stop_busy
  [ -z "$MNT" ] || { umount "$MNT" && rmdir "$MNT"; }
  [ -z "$LOOP" ] || losetup -d "$LOOP"
  rm -rf "$RUN"
}
trap clean_up EXIT

# An ext4 image of a copy of the folder $2, links resolved, in the file $1.
make_image() {
  local Image=$1 Source=$2 Into
  echo "Building $Image from $Source (once) ..."
  truncate -s "$(($(du -smL "$Source" | cut -f1) * 5 / 4 + 64))M" "$Image.part"
  mkfs.ext4 -q -i 4096 "$Image.part"
  Into=$(mktemp -d)
  mount -o loop "$Image.part" "$Into"
  cp -rL "$Source/." "$Into/"
  umount "$Into"
  rmdir "$Into"
  mv "$Image.part" "$Image"
}

if [ -n "$IMAGE" ]; then
  [ -f "$IMAGE" ] || make_image "$IMAGE" "$IMAGE_FROM"
  LOOP=$(losetup --direct-io=on --read-only --find --show "$IMAGE")
  MNT=$(mktemp -d /tmp/finder-cold-image.XXXXXX)
  mount -o ro "$LOOP" "$MNT"
  COLD="umount $MNT && mount -o ro $LOOP $MNT"
  NAMES_ROOT=$MNT CONTENT_ROOT=$MNT CONTENT_LINKED=
else
  COLD="sync; echo 3 > $DROP"
  NAMES_ROOT=/usr CONTENT_ROOT=/usr/include CONTENT_LINKED=/usr/include/clang/14.0.6/include/
fi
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

# One hyperfine run per round, every command once with a cold cache; the
# order turns by one each round.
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
    hyperfine -N --output=pipe --runs 1 --style none --prepare "sh -c '$COLD'" \
      --export-json "$RUN/$Task.$Round.json" "${Args[@]}" >/dev/null
  done
}

# Range and median of the wall times, median of the CPU times (one run per
# round, so each round's user + system is that run's) and ratio of the wall
# medians to the named base (or the fastest median among the commands whose
# names start with the base) as a table.
table() {
  python3 - "$1" "$2" "$RUN/$1".*.json <<'EOF'
import json, statistics, sys
task, base, files = sys.argv[1], sys.argv[2], sys.argv[3:]
times, cpu = {}, {}
for f in files:
    for r in json.load(open(f))["results"]:
        times.setdefault(r["command"], []).extend(r["times"])
        cpu.setdefault(r["command"], []).append(r["user"] + r["system"])
med = {c: statistics.median(t) for c, t in times.items()}
ref = min(med[c] for c in med if c.startswith(base))
print(f"| {task} | wall range (s) | wall median (s) | CPU median (s) | wall to {base} (fastest) |")
print("|---|---|---|---|---|")
for c in sorted(times):
    t = times[c]
    print(f"| {c} | {min(t):.3f}-{max(t):.3f} | {med[c]:.3f} | {statistics.median(cpu[c]):.3f} | {med[c] / ref:.2f}x |")
EOF
}

echo "cold ($([ -n "$IMAGE" ] && echo "image $IMAGE, remounted" || echo "page cache dropped")), $ROUNDS interleaved rounds; load before: $(uptime)"
rounds names "${base_names[@]}" \
  "search (default threads)" "$ours_names" \
  "search --helpers 0" "$ours_names --helpers 0" \
  "fd -j1" "$(fd_names -j1)" \
  "fd (default threads)" "$(fd_names '')" \
  "fd -j8" "$(fd_names -j8)"
rounds content "${base_content[@]}" \
  "search (default threads)" "$ours_content" \
  "search --helpers 0" "$ours_content --helpers 0" \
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

# One cold run of the command under perf stat: a table row of its counts.
EVENTS=syscalls:sys_enter_openat,syscalls:sys_enter_getdents64,syscalls:sys_enter_newfstatat,syscalls:sys_enter_futex
syscall_row() {
  local Name=$1
  shift
  sh -c "$COLD"
  perf stat -x, -e "$EVENTS" -o "$RUN/perf.csv" -- "$@" >/dev/null 2>&1
  awk -F, -v name="$Name" '!/^#/ && NF > 2 { row = row " | " $1 } END { print "| " name row " |" }' "$RUN/perf.csv"
}
syscalls() {
  if ! perf stat -e "$EVENTS" -- true >/dev/null 2>&1; then
    echo "perf cannot count the system-call tracepoints here (no perf, or no tracefs): no system-call table."
    return
  fi
  echo "| system calls, one cold run | openat | getdents64 | newfstatat | futex |"
  echo "|---|---|---|---|---|"
  syscall_row "names: search (default threads)" $ours_names
  syscall_row "names: search --helpers 0" $ours_names --helpers 0
  syscall_row "names: fd -j8" $(fd_names -j8)
  syscall_row "content: search (default threads)" $ours_content
  syscall_row "content: search --helpers 0" $ours_content --helpers 0
  syscall_row "content: rg -j8" $(rg_content -j8)
}

{
  table names "fd"
  echo
  table content "rg"
  echo
  table loaded-names "search --helpers 0"
  echo
  table loaded-content "search --helpers 0"
  if [ "$SYSCALLS" = 1 ]; then
    echo
    syscalls
  fi
} | tee "$OUT/cold.md"
echo "Tables: $OUT/cold.md"
