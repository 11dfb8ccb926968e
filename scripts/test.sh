#!/usr/bin/env bash
# Install what is missing, build, and run every test: the unit and trace
# tests, the same again under AddressSanitizer and UndefinedBehaviorSanitizer,
# the end-to-end tests against the real program in a real X server, the
# converter built for the browser against the native one and its page in
# headless Chromium, and a short fuzzing run of the converter.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-deps.sh" g++ cmake make pkg-config libsdl1.2-dev \
  libspectrum-dev libpng-dev libgif-dev libstb-dev libjpeg-dev libwebp-dev libtiff-dev zlib1g-dev libdeflate-dev \
  libarchive-dev googletest libgtest-dev libbenchmark-dev clang libclang-rt-14-dev \
  xvfb xdotool x11-utils imagemagick netpbm fuse-emulator-utils zmakebas python3 zip gzip bzip2 \
  shared-mime-info xdg-utils desktop-file-utils librsvg2-bin libglib2.0-bin \
  gtk-update-icon-cache fuse-emulator-common fuse-emulator-sdl opense-basic \
  libgdk-pixbuf-2.0-dev qtbase5-dev qt6-base-dev eog libkf5kio-dev kio-extras chromium
jobs="$(nproc)"

cmake -S "$root" -B "$root/build" -DVELLUMKIT_TESTS=ON -DVELLUMKIT_BENCH=ON >/dev/null
cmake --build "$root/build" -j"$jobs" >/dev/null
(cd "$root/build" && ctest -j"$jobs" --output-on-failure)

# The page (its libraries come from a cache outside the clone, built the
# first time), then its tests against the native converter just built.
"$root/scripts/build-web.sh"
command -v npm >/dev/null || "$root/scripts/install-deps.sh" npm
(cd "$root/tests/web" && npm ci --no-audit --no-fund --loglevel=error)
export VELLUMKIT_CONVERT="$root/build/cli/vellumkit-convert" VELLUMKIT_SITE="$root/build-web/site"
node --no-experimental-fetch --test "$root/tests/web/convert.test.js"
node --test "$root/tests/web/page.test.js"

cmake -S "$root" -B "$root/build-asan" -DVELLUMKIT_TESTS=ON -DVELLUMKIT_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build "$root/build-asan" -j"$jobs" >/dev/null
(cd "$root/build-asan" && ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1 ctest -j"$jobs" --output-on-failure)

# A short fuzzing run of the converter, from the seeds alone (scripts/fuzz.sh
# runs longer ones, keeping what they find).
corpus="$(mktemp -d)"
FUZZ_CORPUS="$corpus" "$root/scripts/fuzz.sh" 20
rm -rf "$corpus"
