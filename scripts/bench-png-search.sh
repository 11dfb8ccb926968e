#!/usr/bin/env bash
# Each search a PNG's image data may be compressed with, alone: the time a
# picture and the size against zlib's level 7 (the default's search, and
# ImageMagick's), on the rows of three sets of PNGs written by the
# converter in build-bench:
#   screens:  1,000 of the batch benchmark's screens (bench/batch_screens.py)
#   imported: the quality benchmark's fifteen pictures in every dither
#   random:   ten screens of random bytes
# scripts/bench-png-search.sh [CONVERTER]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
convert="${1:-$root/build-bench/cli/vellumkit-convert}"
[ -x "$convert" ] || { echo "bench-png-search.sh: no converter at $convert" >&2; exit 2; }
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

cc -O2 -o "$work/png_search" "$root/bench/png_search.c" -lz -ldeflate
mkdir -p "$work/screens" "$work/imported" "$work/random"
python3 "$root/bench/batch_screens.py" "$work/screens" 1000
# Debian's Python, which has scikit-image, whatever python3 is first on PATH.
/usr/bin/python3 - "$convert" "$work" "$root/bench" <<'PY'
import os, subprocess, sys
import numpy as np
from PIL import Image
convert, work = sys.argv[1], sys.argv[2]
sys.path.insert(0, sys.argv[3])
import quality
for name in quality.SKIMAGE_PICTURES + quality.MAGICK_PICTURES:
    png = os.path.join(work, "source.png")
    Image.fromarray(quality.prepare(quality.load(name, work))).save(png)
    for mode in quality.MODES:
        scr = os.path.join(work, "imported", name.replace(":", "").replace(".", "_") + "-" + mode + ".scr")
        subprocess.run([convert, "--dither", mode, png, scr], check=True)
rng = np.random.default_rng(1)
for i in range(10):
    with open(os.path.join(work, "random", "r%d.scr" % i), "wb") as f:
        f.write(rng.integers(0, 256, 6912, dtype=np.uint8).tobytes())
PY
for set in screens imported random; do
  "$convert" --to png "$work/$set"/*.scr
  "$work/png_search" "$work/$set"/*.png > "$work/$set.txt"
done
echo "compression of the rows   time a picture (ms, screens)  size against zlib level 7: screens  imported  random"
paste "$work/screens.txt" "$work/imported.txt" "$work/random.txt" |
  awk -F'\t' '{ printf "%-26s %8.3f %38.3f %9.3f %7.3f\n", $1, $2, $4, $8, $12 }'
