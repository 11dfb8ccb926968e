#!/usr/bin/env bash
# Render the application icon's PNG sizes from desktop/icons/vellumkit.svg.
# Usage: make_app_icons.sh [OUTDIR]   (default desktop/icons; writes
# OUTDIR/NxN/vellumkit.png for each size the hicolor theme is given)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
out="${1:-$root/desktop/icons}"
for size in 16 32 48 128 256; do
  mkdir -p "$out/${size}x${size}"
  rsvg-convert --width "$size" --height "$size" --format png \
    "$root/desktop/icons/vellumkit.svg" -o "$out/${size}x${size}/vellumkit.png"
done
