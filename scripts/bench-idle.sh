#!/usr/bin/env bash
# The editor left alone: its CPU time over ten seconds in an Xvfb of its
# own, beside the editor of commit REV (default 9aab7a4, the last whose
# loop polls without waiting) measured in the same run.
# scripts/bench-idle.sh [--against REV] [--seconds N]
# Both are Release builds: this tree's in build-bench, REV's from
# `git archive` in build-bench-REV. The figures go to doc/benchmarks.md.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
rev=9aab7a4 seconds=10
while [ $# -gt 0 ]; do
  case $1 in
    --against) rev=$2; shift 2 ;;
    --seconds) seconds=$2; shift 2 ;;
    *) echo "usage: $0 [--against REV] [--seconds N]" >&2; exit 2 ;;
  esac
done
"$root/scripts/install-deps.sh" g++ cmake make pkg-config libsdl1.2-dev \
  libspectrum-dev libpng-dev libgif-dev libstb-dev libjpeg-dev libwebp-dev libtiff-dev zlib1g-dev libdeflate-dev \
  libarchive-dev xvfb xdotool
jobs=$(($(nproc) < 8 ? $(nproc) : 8))
build() { # source build
  cmake -S "$1" -B "$2" -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$2" --target vellumkit -j"$jobs" >/dev/null
}
build "$root" "$root/build-bench"
rev="$(git -C "$root" rev-parse --short "$rev")"
src="$root/build-bench-$rev/src" bin="$root/build-bench-$rev/build"
if [ ! -x "$bin/vellumkit" ]; then
  rm -rf "$src" && mkdir -p "$src"
  git -C "$root" archive "$rev" | tar -x -C "$src"
  build "$src" "$bin"
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/vellumkit-idle.XXXXXX")
xvfb_pid="" app_pid=""
cleanup() {
  [ -z "$app_pid" ] || { kill "$app_pid" 2>/dev/null; wait "$app_pid" 2>/dev/null; }
  [ -z "$xvfb_pid" ] || { kill "$xvfb_pid" 2>/dev/null; wait "$xvfb_pid" 2>/dev/null; }
  rm -rf "$work"
}
trap cleanup EXIT
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { echo "Xvfb did not start: $(cat "$work/xvfb.log")" >&2; exit 1; }
export DISPLAY=":$(head -n 1 "$work/display")"
unset SDL_VIDEODRIVER
tick=$(getconf CLK_TCK)

# utime + stime of a process, in clock ticks.
cpu_ticks() { sed 's/^.*) //' "/proc/$1/stat" | awk '{print $12 + $13}'; }

# The editor on the sample, left alone from the moment its window shows:
# per cent of one core over `seconds` from 1 s on and from 40 s on (the
# loading replay, the ticker and FLASH going on, no input).
idle_shares() { # editor
  local dir="$work/run.$RANDOM" start c0 c1 t0 t1 from out=()
  mkdir -p "$dir"
  cp "$root/samples/vellumkit.scr" "$dir/"
  (cd "$dir" && XDG_STATE_HOME="$dir/state" exec "$1" vellumkit.scr) >"$dir/app.log" 2>&1 &
  app_pid=$!
  for _ in $(seq 100); do
    xdotool search --onlyvisible --name '^SCREEN\$ editor' >/dev/null 2>&1 && break
    sleep 0.1
  done
  start=${EPOCHREALTIME/./}
  for from in 1 40; do
    sleep "$(awk -v s="$start" -v n="${EPOCHREALTIME/./}" -v f="$from" 'BEGIN {d = f - (n - s) / 1e6; print (d > 0 ? d : 0)}')"
    c0=$(cpu_ticks "$app_pid") t0=$EPOCHREALTIME
    sleep "$seconds"
    c1=$(cpu_ticks "$app_pid") t1=$EPOCHREALTIME
    out+=("$(awk -v c="$((c1 - c0))" -v hz="$tick" -v t0="$t0" -v t1="$t1" 'BEGIN {printf "%.1f", 100 * c / hz / (t1 - t0)}')")
  done
  kill "$app_pid"
  wait "$app_pid" 2>/dev/null || true
  app_pid=""
  echo "${out[*]}"
}

read -r now_replay now_after < <(idle_shares "$root/build-bench/vellumkit")
read -r old_replay old_after < <(idle_shares "$bin/vellumkit")
echo "| editor | % of one core, $seconds s from 1 s | $seconds s from 40 s |"
echo "|---|---|---|"
echo "| this tree ($(git -C "$root" rev-parse --short HEAD)) | $now_replay | $now_after |"
echo "| $rev | $old_replay | $old_after |"
