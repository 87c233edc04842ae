#!/usr/bin/env bash
# make-tree.sh OUT N
#
# Generate a deterministic synthetic folder tree with about N files under OUT:
# the tree the benchmarks of bench/ search (engine-bench.sh builds it once).
# Same N  ->  byte-identical tree (names, layout, sizes, contents) on any machine:
# the generator uses its own integer PRNG (splitmix64) and SHAKE-256, no float
# maths and no library RNG, so it does not depend on the Python version.
#
#   * ~N/12 folders, nested with varied depth (max 18) and skewed fan-out,
#     plus one large flat folder holding ~6% of all files;
#   * extensions: .txt .cpp .h .log .bin .json .md .py .xml .o, none, and a few
#     upper/mixed-case ones (.TXT .Txt .CPP .H) to exercise case-insensitive masks;
#   * sizes from 0 bytes to 4 MiB (median ~5 KiB, mean ~50 KiB);
#   * ~1% of non-empty files contain the marker NEEDLE_7f3a, ~0.5% contain the
#     decoy NEEDLE_7f3b; the marker never occurs anywhere else;
#   * ~1% hidden dot-files, ~2% hidden dot-folders, a few names with spaces and
#     non-ASCII UTF-8 characters.
#
# A manifest with the expected counts is written to OUT.manifest (outside OUT).
set -euo pipefail
if [ $# -ne 2 ]; then echo "usage: $0 OUT N" >&2; exit 2; fi
OUT=$1; N=$2
case "$N" in ''|*[!0-9]*) echo "N must be a positive integer" >&2; exit 2;; esac
if [ -e "$OUT" ]; then echo "$OUT already exists; remove it first" >&2; exit 1; fi
PY=$(command -v python3)
"$PY" - "$OUT" "$N" <<'PYEOF'
import hashlib, os, sys

out, n = sys.argv[1], int(sys.argv[2])
MARKER, DECOY = b"NEEDLE_7f3a", b"NEEDLE_7f3b"
M64 = (1 << 64) - 1

class Rng:                                    # splitmix64
    def __init__(self, seed): self.x = seed & M64
    def u64(self):
        self.x = (self.x + 0x9E3779B97F4A7C15) & M64
        z = self.x
        z = ((z ^ (z >> 30)) * 0xBF58476D1CE4E5B9) & M64
        z = ((z ^ (z >> 27)) * 0x94D049BB133111EB) & M64
        return z ^ (z >> 31)
    def below(self, k): return self.u64() % k
    def permille(self): return self.u64() % 1000
    def pick(self, table):                    # table: [(weight_per_mille, value)]
        r = self.permille()
        for w, v in table:
            if r < w: return v
            r -= w
        return table[-1][1]

rng = Rng(0x5EED0000 + n)

# ---- content bases (deterministic) ---------------------------------------
vocab = ("the of and to in is it for on with as at by this that from be are was not "
         "file data value index count size buffer result error warning info debug "
         "return if else while for int char const void static struct class public "
         "private std::vector std::string auto nullptr true false include define "
         "get_value set_value read_file write_file open_dir close_dir next_entry "
         "NULL ERROR WARN INFO DEBUG TODO FIXME OK Config Path Name Size Folder "
         "2023-05-17 12:34:56.789 0x7fff 1024 4096 65536 42 3.14159 [main] (ptr) "
         "{ } ( ) ; = == != -> :: // /* */ # <stdio.h> \"hello\" 'c' a b c x y z "
         "alpha beta gamma delta omega user admin system kernel module thread mutex").split()
trng = Rng(0xC0FFEE)
parts, total = [], 0
while total < (2 << 20):
    k = 4 + trng.below(12)
    line = " ".join(vocab[trng.below(len(vocab))] for _ in range(k))
    if trng.below(8) == 0: line = "    " + line
    parts.append(line); total += len(line) + 1
corpus = ("\n".join(parts) + "\n").encode()[: 2 << 20]
assert MARKER not in corpus and b"NEEDLE" not in corpus
TEXT = memoryview(corpus * 3)                        # 6 MiB, offsets < 2 MiB
BIN = memoryview(hashlib.shake_256(b"bench-anchors-bin").digest(6 << 20))
assert MARKER not in BIN.tobytes()

# ---- folders --------------------------------------------------------------
dir_words = ["src", "lib", "include", "docs", "build", "test", "assets", "data",
             "Projects", "Photos", "Music", "backup", "archive", "logs", "tmp",
             "module", "pkg", "vendor", "util", "core", "My Documents", "old stuff",
             "données", "Überblick", "写真", "notes", "Reports", "cache"]
hidden_dirs = [".cache", ".config", ".local", ".hidden", ".vscode", ".trash"]
MAXDEPTH = 18
ndirs = max(2, n // 12)
dirs = [("", 0)]                                     # (relative path, depth)
for i in range(1, ndirs):
    if rng.below(100) < 35: p = len(dirs) - 1       # continue the latest chain
    else: p = rng.below(len(dirs))
    if dirs[p][1] >= MAXDEPTH: p = rng.below(len(dirs))
    if dirs[p][1] >= MAXDEPTH: p = 0
    if rng.below(100) < 2: name = hidden_dirs[rng.below(len(hidden_dirs))] + "_" + format(i, "x")
    else:
        w = dir_words[rng.below(len(dir_words))]
        name = w + ("_" if rng.below(2) else " ") + str(i) if " " in w else w + "_" + str(i)
    dirs.append((os.path.join(dirs[p][0], name) if dirs[p][0] else name, dirs[p][1] + 1))
flat = 1 + rng.below(ndirs - 1)                      # the large flat folder
# per-folder weight -> skewed fan-out
wtab = [(500, 1), (300, 4), (150, 16), (40, 64), (10, 256)]
cum, acc = [], 0
for i in range(ndirs):
    acc += rng.pick(wtab); cum.append(acc)
import bisect
def pick_dir():
    if rng.below(1000) < 60: return flat
    return bisect.bisect_right(cum, rng.below(acc))

# ---- files ----------------------------------------------------------------
ext_tab = [(180, ".txt"), (150, ".cpp"), (150, ".h"), (100, ".log"), (100, ".bin"),
           (70, ".json"), (60, ".md"), (50, ".py"), (40, ""), (40, ".o"), (35, ".xml"),
           (10, ".TXT"), (5, ".Txt"), (5, ".CPP"), (5, ".H")]
# size buckets: (per mille, lo, hi) bytes, uniform inside a bucket
size_tab = [(20, (0, 0)), (150, (1, 512)), (200, (512, 2048)), (250, (2048, 8192)),
            (216, (8192, 32768)), (110, (32768, 131072)), (35, (131072, 524288)),
            (12, (524288, 1 << 20)), (5, (1 << 20, 2 << 20)), (2, (2 << 20, 4 << 20))]
stems = ["readme", "main", "util", "report", "notes", "config", "data", "image",
         "Invoice", "Summary", "log", "test", "backup", "draft", "todo", "index"]

for path, _ in dirs:
    os.makedirs(os.path.join(out, path), exist_ok=True)

st = dict(files=0, dirs=ndirs, bytes=0, txt=0, txt_marked=0, marked=0, decoy=0,
          hidden_files=0, hidden_dirs=sum(1 for p, _ in dirs if p and os.path.basename(p).startswith(".")),
          empty=0, max_depth=max(d for _, d in dirs))
for i in range(n):
    d = pick_dir()
    ext = rng.pick(ext_tab)
    name = stems[rng.below(len(stems))] + "_" + format(i, "x") + ext
    if rng.below(100) == 0:
        name = "." + name; st["hidden_files"] += 1
    lo, hi = rng.pick(size_tab)
    size = lo + (rng.below(hi - lo) if hi > lo else 0)
    base = BIN if ext in (".bin", ".o") else TEXT
    off = rng.below(2 << 20)
    data = base[off: off + size]
    r = rng.below(1000)
    ins = MARKER if r < 10 else DECOY if r < 15 else None
    if ins is not None and size > 0:
        if size < 64:
            size = 64; data = base[off: off + size]
        pos = rng.below(size - len(ins) + 1)
        data = bytearray(data); data[pos: pos + len(ins)] = ins
        st["marked" if ins is MARKER else "decoy"] += 1
    else:
        ins = None
    with open(os.path.join(out, dirs[d][0], name), "wb") as f:
        f.write(data)
    st["files"] += 1; st["bytes"] += size; st["empty"] += size == 0
    if ext.lower() == ".txt":
        st["txt"] += 1
        if ins is MARKER: st["txt_marked"] += 1

with open(out.rstrip("/") + ".manifest", "w") as f:
    for k, v in st.items(): f.write(f"{k}={v}\n")
for k, v in st.items(): print(f"{k}={v}")
PYEOF
sync
