#!/usr/bin/env bash
# Builds a tree in which every file is a hit for *.txt: N empty files in
# folders of 1000. Usage: make-hits-tree.sh OUT N
set -euo pipefail
out=$1 count=$2
[ -d "$out" ] && exit 0
mkdir -p "$out"
for ((folder = 0; folder * 1000 < count; folder++)); do
  mkdir "$out/d$folder"
  (cd "$out/d$folder" && seq -f 'f%04g.txt' 0 $((count - folder * 1000 > 1000 ? 999 : count - folder * 1000 - 1)) | xargs touch)
done
