#!/usr/bin/env bash
# Install what is missing, build the benchmarks in Release, and run them:
# the editor's, the converter's, the import's quality (scripts/bench-quality.sh;
# BENCH_QUALITY_AGAINST=REV to show a commit's figures beside, =no to skip),
# then the batch against ImageMagick (scripts/bench-batch.sh;
# BENCH_BATCH=quick for 1,000 files, =no to skip), and each PNG search
# alone (scripts/bench-png-search.sh).
# scripts/bench.sh [benchmark options, e.g. --benchmark_filter=redraw]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-deps.sh" g++ cmake make pkg-config libsdl1.2-dev \
  libspectrum-dev libpng-dev libgif-dev libstb-dev libjpeg-dev libwebp-dev libtiff-dev zlib1g-dev libdeflate-dev \
  libarchive-dev libgdk-pixbuf-2.0-dev libbenchmark-dev imagemagick time python3 python3-skimage
cmake -S "$root" -B "$root/build-bench" -DCMAKE_BUILD_TYPE=Release -DVELLUMKIT_BENCH=ON >/dev/null
cmake --build "$root/build-bench" --target vellumkit_bench convert_bench vellumkit-convert -j"$(nproc)" >/dev/null
"$root/build-bench/bench/vellumkit_bench" "$@"
"$root/build-bench/bench/convert_bench" "$@"
case "${BENCH_QUALITY_AGAINST:-}" in
  no) ;;
  "") "$root/scripts/bench-quality.sh" ;;
  *) "$root/scripts/bench-quality.sh" --against "$BENCH_QUALITY_AGAINST" ;;
esac
case "${BENCH_BATCH:-full}" in
  no) ;;
  quick) "$root/scripts/bench-batch.sh" --quick ;;
  *) "$root/scripts/bench-batch.sh" ;;
esac
"$root/scripts/bench-png-search.sh"
