#!/usr/bin/env bash
# A Timex hi-colour and a hi-res screen, shown by the Fuse emulator on a
# TC2048 (loaded through an SZX snapshot with its SCLD chunk) and taken from
# its window under Xvfb, against the converter's PNG of the same file with
# the same border, at 640x480. Fuse draws in 16-bit colour, so our pixels
# are cut to 5-6-5 bits before the comparison.
# Usage: check_fuse_timex.sh VELLUMKIT_CONVERT TIMEX_SZX
set -uo pipefail
convert_tool=$1
timex_szx=$2
. "$(dirname "$0")/../checks.sh"
rom=/usr/share/spectrum-roms/opense.rom
require fuse-sdl Xvfb import python3 "$rom"

tmp=$(mktemp -d "${TMPDIR:-/tmp}/vellumkit-fuse.XXXXXX")
xvfb_pid=
cleanup() {
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
    rm -rf "$tmp"
    echo "$passed passed, $failed failed"
}
trap cleanup EXIT

# A display of our own: Xvfb picks a free number and tells it.
Xvfb -displayfd 3 -screen 0 640x480x24 -nolisten tcp 3>"$tmp/display" >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do
    [ -s "$tmp/display" ] && break
    sleep 0.1
done
display=:$(head -n 1 "$tmp/display")
for _ in $(seq 100); do
    DISPLAY=$display xdpyinfo >/dev/null 2>&1 && break
    sleep 0.1
done

# Random screens: hi-colour without FLASH (Fuse's phase is not ours to
# pick), and hi-res in INK 3 (PAPER 4).
python3 - "$tmp" <<'PY'
import random, sys
r = random.Random(2048)
hc = bytearray(r.randrange(256) for _ in range(12288))
for i in range(6144, 12288):
    hc[i] &= 0x7f
open(sys.argv[1] + "/hicolour.scr", "wb").write(hc)
open(sys.argv[1] + "/hires.scr", "wb").write(bytes(r.randrange(256) for _ in range(12288)) + bytes([6 | 3 << 3]))
PY

# name border scale
while read -r name border scale; do
    "$timex_szx" "$tmp/$name.scr" "$tmp/$name.szx" "$border" || { bad "$name: snapshot"; continue; }
    "$convert_tool" --border "$border" --scale "$scale" "$tmp/$name.scr" "$tmp/$name-ours.png" ||
        { bad "$name: our PNG"; continue; }
    # Fuse now and then fails to start its display when one has just
    # closed: tried again, five times at most.
    for attempt in 1 2 3 4 5; do
        rm -f "$tmp/$name-fuse.png"
        DISPLAY=$display SDL_AUDIODRIVER=dummy HOME=$tmp fuse-sdl --no-sound --no-statusbar --rom-48 "$rom" \
            --rom-tc2048 "$rom" --machine 2048 --snapshot "$tmp/$name.szx" </dev/null >"$tmp/$name-fuse.log" 2>&1 &
        fuse_pid=$!
        # Until the picture has settled: more than one colour, and two
        # grabs a little apart alike.
        prev=
        for _ in $(seq 40); do
            sleep 0.3
            grep -q "giving up" "$tmp/$name-fuse.log" && break
            DISPLAY=$display import -window root "$tmp/$name-fuse.png" 2>/dev/null || continue
            [ "$(identify -format %k "$tmp/$name-fuse.png" 2>/dev/null)" -ge 2 ] || continue
            sum=$(md5sum <"$tmp/$name-fuse.png")
            [ "$sum" = "$prev" ] && break
            prev=$sum
        done
        kill "$fuse_pid" 2>/dev/null
        sleep 0.2
        kill -KILL "$fuse_pid" 2>/dev/null
        wait "$fuse_pid" 2>/dev/null
        grep -q "giving up" "$tmp/$name-fuse.log" || break
        sleep 1
    done
    differ=$(python3 - "$tmp/$name-ours.png" "$tmp/$name-fuse.png" <<'PY'
import subprocess, sys
def raw(path):
    return subprocess.run(["convert", path, "-depth", "8", "rgb:-"], check=True, capture_output=True).stdout
ours, fuse = raw(sys.argv[1]), raw(sys.argv[2])
if len(ours) != len(fuse):
    print("sizes differ:", len(ours) // 3, len(fuse) // 3, "pixels")
    sys.exit()
cut = lambda px, i: px & (0xfc if i % 3 == 1 else 0xf8)
print(sum(1 for i in range(0, len(ours), 3)
          if any(cut(ours[i + k], k) != cut(fuse[i + k], k) for k in range(3))))
PY
)
    [ "$differ" = 0 ] && ok "$name in Fuse on a TC2048: our PNG's pixels" ||
        bad "$name in Fuse on a TC2048" "$differ pixels differ; $(head -c 300 "$tmp/$name-fuse.log")"
done <<'ROWS'
hicolour 1 2
hires 4 1
ROWS

[ "$failed" -eq 0 ]
