#!/usr/bin/env bash
# Install what is missing, build, and start the editor: scripts/run.sh [file.scr]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-deps.sh" g++ cmake make pkg-config libsdl1.2-dev \
  libspectrum-dev libpng-dev libgif-dev libstb-dev libjpeg-dev libwebp-dev libtiff-dev zlib1g-dev libdeflate-dev \
  libarchive-dev libgdk-pixbuf-2.0-dev
cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$root/build" --target vellumkit -j"$(nproc)" >/dev/null
exec "$root/build/vellumkit" "$@"
