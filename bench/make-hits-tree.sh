#!/usr/bin/env bash
# Builds a tree in which every file is a hit for *.txt: N empty files in
# folders of 1000, or with --flat all N in OUT itself. A tree already there
# is kept. Usage: make-hits-tree.sh [--flat] OUT N
set -euo pipefail
flat=0
if [ "$1" = --flat ]; then flat=1; shift; fi
out=$1 count=$2
[ -d "$out" ] && exit 0
rm -rf "$out.part"
mkdir -p "$out.part"
if ((flat)); then
  (cd "$out.part" && seq -f 'f%07.0f.txt' 0 $((count - 1)) | xargs touch)
else
  for ((folder = 0; folder * 1000 < count; folder++)); do
    mkdir "$out.part/d$folder"
    (cd "$out.part/d$folder" && seq -f 'f%04g.txt' 0 $((count - folder * 1000 > 1000 ? 999 : count - folder * 1000 - 1)) | xargs touch)
  done
fi
mv "$out.part" "$out"
