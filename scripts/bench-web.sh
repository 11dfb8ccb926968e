#!/usr/bin/env bash
# The page's import in headless Chromium beside the native one, in the
# same run (bench/bench_web.js); the figures go in doc/web.md.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-deps.sh" chromium imagemagick libbenchmark-dev
"$root/scripts/build-web.sh"
command -v npm >/dev/null || "$root/scripts/install-deps.sh" npm
(cd "$root/tests/web" && npm ci --no-audit --no-fund --loglevel=error)
cmake -S "$root" -B "$root/build-bench" -DCMAKE_BUILD_TYPE=Release -DVELLUMKIT_BENCH=ON >/dev/null
cmake --build "$root/build-bench" --target web_read_native -j"$(nproc)" >/dev/null
node "$root/bench/bench_web.js" "$root/build-web/site" "$root/build-bench/bench/web_read_native"
