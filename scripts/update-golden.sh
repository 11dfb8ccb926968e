#!/usr/bin/env bash
# Redraw the golden start-up image after an intended change to what the
# window shows (font, icons, layout, sample picture). Look at the result.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cmake -S "$root" -B "$root/build" -DVELLUMKIT_TESTS=ON >/dev/null
cmake --build "$root/build" --target unit_tests -j"$(nproc)" >/dev/null
VELLUMKIT_UPDATE_GOLDEN=1 SDL_VIDEODRIVER=dummy "$root/build/tests/unit_tests" \
  --gtest_filter='GoldenTest.*' >/dev/null
echo "updated tests/golden/startup.png"
