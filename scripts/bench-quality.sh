#!/usr/bin/env bash
# How close imports come to their sources (bench/quality.py) with the
# converter in build-bench; run by scripts/bench.sh.
# scripts/bench-quality.sh [--against REV]: beside the converter of commit
# REV, built from `git archive` in build-bench-REV.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
against=()
if [ "${1:-}" = "--against" ]; then
  rev="$(git -C "$root" rev-parse --short "$2")"
  src="$root/build-bench-$rev/src" bin="$root/build-bench-$rev/build"
  if [ ! -x "$bin/cli/vellumkit-convert" ]; then
    rm -rf "$src" && mkdir -p "$src"
    git -C "$root" archive "$rev" | tar -x -C "$src"
    cmake -S "$src" -B "$bin" -DCMAKE_BUILD_TYPE=Release >/dev/null
    cmake --build "$bin" --target vellumkit-convert -j"$(nproc)" >/dev/null
  fi
  against=(--against "$bin/cli/vellumkit-convert")
fi
# Debian's Python, which has scikit-image, whatever python3 is first on PATH.
/usr/bin/python3 "$root/bench/quality.py" "$root/build-bench/cli/vellumkit-convert" "${against[@]}"
