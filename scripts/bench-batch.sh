#!/usr/bin/env bash
# Batch conversion timed against ImageMagick: makes COUNT SCREEN$ files in a
# scratch directory and turns them all into PNGs with
#   vellumkit-convert -j 1 --to png --out-dir ...
#   vellumkit-convert -j N --to png --out-dir ...   (N: every core)
#   the same two with --png-compression fast
#   the same two with fsync and syncfs no-ops, to show what flushing costs
#   mogrify -format png -path ...                    (one thread)
# then prints the times, the ratios and the largest resident size.
#
# scripts/bench-batch.sh [--quick] [CONVERTER]
#   --quick: 1,000 files instead of 10,000
#   CONVERTER: the vellumkit-convert to time (default: build-bench's)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
count=10000
if [ "${1:-}" = "--quick" ]; then
  count=1000
  shift
fi
convert="${1:-$root/build-bench/cli/vellumkit-convert}"
[ -x "$convert" ] || { echo "bench-batch.sh: no converter at $convert" >&2; exit 2; }
cores="$(nproc)"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# Screens like the ones people keep (bench/batch_screens.py).
python3 "$root/bench/batch_screens.py" "$work/in" "$count"

# Seconds taken and the largest resident size in kB of one run, into $secs
# and $rss; the output directory starts empty each time.
timed() {
  rm -rf "$work/out"
  mkdir "$work/out"
  local t0 t1
  t0="$(date +%s.%N)"
  /usr/bin/time -f %M -o "$work/rss" "$@" >/dev/null
  t1="$(date +%s.%N)"
  secs="$(awk -v a="$t0" -v b="$t1" 'BEGIN { print b - a }')"
  rss="$(cat "$work/rss")"
  local made
  made="$(find "$work/out" -name '*.png' | wc -l)"
  [ "$made" -eq "$count" ] || { echo "bench-batch.sh: $made of $count PNGs made by: $*" >&2; exit 1; }
}

cd "$work/in"
files=(s*.scr)

# The largest resident size over a tenth of the files, to compare with the
# whole batch's: it stays flat.
tenth=$((count / 10))
rss_at_tenth() {
  rm -rf "$work/out"
  mkdir "$work/out"
  /usr/bin/time -f %M -o "$work/rss" "$convert" -j "$1" --to png --out-dir "$work/out" "${files[@]:0:$tenth}"
  cat "$work/rss"
}
rss_tenth_one="$(rss_at_tenth 1)"
rss_tenth_all="$(rss_at_tenth "$cores")"

timed "$convert" -j 1 --to png --out-dir "$work/out" "${files[@]}"
one="$secs" rss_one="$rss"
size="$(du -sb "$work/out" | cut -f1)"
timed "$convert" -j "$cores" --to png --out-dir "$work/out" "${files[@]}"
all="$secs" rss_all="$rss"
timed "$convert" -j 1 --png-compression fast --to png --out-dir "$work/out" "${files[@]}"
one_fast="$secs" rss_one_fast="$rss" size_fast="$(du -sb "$work/out" | cut -f1)"
timed "$convert" -j "$cores" --png-compression fast --to png --out-dir "$work/out" "${files[@]}"
all_fast="$secs"
# The same with fsync and syncfs made no-ops by a preloaded library: what
# flushing the outputs to disk costs.
printf 'int fsync(int fd) { (void)fd; return 0; }\nint syncfs(int fd) { (void)fd; return 0; }\n' |
  cc -shared -fPIC -o "$work/nosync.so" -x c -
timed env LD_PRELOAD="$work/nosync.so" "$convert" -j 1 --to png --out-dir "$work/out" "${files[@]}"
one_nosync="$secs"
timed env LD_PRELOAD="$work/nosync.so" "$convert" -j "$cores" --to png --out-dir "$work/out" "${files[@]}"
all_nosync="$secs"
# ImageMagick has no signature for SCREEN$ files: SCR: names the format.
timed env MAGICK_THREAD_LIMIT=1 mogrify -limit thread 1 -format png -path "$work/out" "${files[@]/#/SCR:}"
magick="$secs" size_magick="$(du -sb "$work/out" | cut -f1)"

awk -v n="$count" -v one="$one" -v all="$all" -v magick="$magick" -v cores="$cores" \
    -v rss_one="$rss_one" -v rss_all="$rss_all" -v rss_tenth_one="$rss_tenth_one" -v rss_tenth_all="$rss_tenth_all" \
    -v tenth="$tenth" -v one_nosync="$one_nosync" -v all_nosync="$all_nosync" \
    -v one_fast="$one_fast" -v all_fast="$all_fast" -v rss_one_fast="$rss_one_fast" \
    -v size="$size" -v size_fast="$size_fast" -v size_magick="$size_magick" 'BEGIN {
  printf "%d SCREEN$ files to PNG, %d cores\n", n, cores
  printf "  vellumkit-convert -j 1   %7.2f s  %8.0f files/s\n", one, n / one
  printf "  vellumkit-convert -j %-3d %7.2f s  %8.0f files/s\n", cores, all, n / all
  printf "  -j 1, no fsync           %7.2f s  %8.0f files/s\n", one_nosync, n / one_nosync
  printf "  -j %-3d no fsync          %7.2f s  %8.0f files/s\n", cores, all_nosync, n / all_nosync
  printf "  --png-compression fast:\n"
  printf "    -j 1                   %7.2f s  %8.0f files/s\n", one_fast, n / one_fast
  printf "    -j %-3d                 %7.2f s  %8.0f files/s\n", cores, all_fast, n / all_fast
  printf "  mogrify (one thread)     %7.2f s  %8.0f files/s\n", magick, n / magick
  printf "  -j 1 against mogrify:     %6.2fx (target 15)\n", magick / one
  printf "  -j %d against -j 1:       %6.2fx (target 5)\n", cores, one / all
  printf "  fast, -j 1 against mogrify: %6.2fx (target 15)\n", magick / one_fast
  printf "  fast, -j %d against -j 1:   %6.2fx (target 5)\n", cores, one_fast / all_fast
  printf "  bytes a file: %.0f, fast %.0f, mogrify %.0f (%.3f and %.3f of mogrify)\n", size / n, size_fast / n, size_magick / n, size / size_magick, size_fast / size_magick
  printf "  max RSS, -j 1:  %5.1f MB for %d files, %5.1f MB for %d (limit 64)\n", rss_tenth_one / 1024, tenth, rss_one / 1024, n
  printf "  max RSS, -j %-2d: %5.1f MB for %d files, %5.1f MB for %d (limit 64)\n", cores, rss_tenth_all / 1024, tenth, rss_all / 1024, n
  printf "  max RSS, fast -j 1: %5.1f MB for %d (limit 64)\n", rss_one_fast / 1024, n
}'
