#!/usr/bin/env bash
# A real viewer: Eye of GNOME, in its own Xvfb, opens a SCREEN$ through the
# installed loader and file type, and a screenshot of its window holds the
# picture, pixel for pixel, as the converter's PNG draws it.
# Usage: check_eog.sh CMAKE BUILD_DIR SOURCE_DIR CONVERTER QUERY_LOADERS
set -uo pipefail

if [ $# -ne 5 ]; then
    echo "usage: $0 CMAKE BUILD_DIR SOURCE_DIR CONVERTER QUERY_LOADERS" >&2
    exit 2
fi
cmake=$1 build=$2 src=$3 converter=$4 query_loaders=$5

. "$(dirname "$0")/../checks.sh"
require eog Xvfb xdotool import convert update-mime-database pkg-config python3 "$converter" "$query_loaders"

tmp=$(mktemp -d "${TMPDIR:-/tmp}/vellumkit-eog.XXXXXX")
xvfb_pid=""
eog_pid=""
cleanup() {
    for pid in $eog_pid $xvfb_pid; do
        kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
    done
    if [ "$failed" -eq 0 ]; then rm -rf "$tmp"; else echo "# screenshots kept in $tmp"; fi
    echo "$passed passed, $failed failed"
}
trap cleanup EXIT

prefix=$tmp/prefix
if ! out=$("$cmake" --install "$build" --prefix "$prefix" 2>&1); then
    bad "cmake --install into a scratch prefix" "$out"
    exit 1
fi
update-mime-database "$prefix/share/mime" >/dev/null 2>&1
moduledir=$(pkg-config --variable=gdk_pixbuf_moduledir gdk-pixbuf-2.0)
# The system's loaders (GTK's icons need some) and ours, as installed.
"$query_loaders" "$moduledir"/*.so "$prefix/${moduledir#/usr/}"/*.so >"$tmp/loaders.cache" 2>/dev/null

# A desktop session of its own: the scratch prefix's types before the
# system's, settings in memory, no session bus.
mkdir -p "$tmp/home" "$tmp/config" "$tmp/runtime"
chmod 700 "$tmp/runtime"
session() {
    env -i PATH="$PATH" HOME="$tmp/home" DISPLAY="$DISPLAY" XDG_DATA_DIRS="$prefix/share:/usr/share" \
        XDG_DATA_HOME="$tmp/home/.local/share" XDG_CONFIG_HOME="$tmp/config" XDG_RUNTIME_DIR="$tmp/runtime" \
        XDG_CACHE_HOME="$tmp/home/.cache" GDK_PIXBUF_MODULE_FILE="$tmp/loaders.cache" GSETTINGS_BACKEND=memory \
        NO_AT_BRIDGE=1 GDK_BACKEND=x11 "$@"
}

Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$tmp/display" >"$tmp/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do [ -s "$tmp/display" ] && break; sleep 0.1; done
if [ ! -s "$tmp/display" ]; then
    bad "Xvfb starts" "$(tail -n 3 "$tmp/xvfb.log")"
    exit 1
fi
DISPLAY=":$(head -n 1 "$tmp/display")"

# A screen without FLASH, so that any moment's screenshot shows the same.
python3 - "$tmp/art.scr" <<'EOF'
import random, sys
rng = random.Random(11)
# Bands of lines and noise, and every INK, PAPER and BRIGHT without FLASH.
bitmap = bytes((0xff if y % 8 == 0 else rng.randrange(256) if (x + y) % 3 == 0 else 0x81)
               for y in range(192) for x in range(32))
# The bytes above are in row order; the SCREEN$ keeps the Spectrum's.
scr = bytearray(6912)
for y in range(192):
    addr = ((y & 0xc0) << 5) | ((y & 7) << 8) | ((y & 0x38) << 2)
    scr[addr:addr + 32] = bitmap[y * 32:(y + 1) * 32]
scr[6144:] = bytes(rng.randrange(128) for _ in range(768))
open(sys.argv[1], 'wb').write(bytes(scr))
EOF
"$converter" "$tmp/art.scr" "$tmp/art.png" >/dev/null 2>&1 || bad "the converter draws art.scr"
convert "$tmp/art.png" -depth 8 "rgb:$tmp/art.rgb"

session eog --new-instance "$tmp/art.scr" >"$tmp/eog.log" 2>&1 &
eog_pid=$!
wid=""
for _ in $(seq 150); do
    wid=$(DISPLAY=$DISPLAY xdotool search --onlyvisible --name 'art\.scr' 2>/dev/null | head -n 1)
    [ -n "$wid" ] && break
    kill -0 "$eog_pid" 2>/dev/null || break
    sleep 0.1
done
if [ -z "$wid" ]; then
    bad "eog opens art.scr in a window" "$(tail -n 5 "$tmp/eog.log")"
    exit 1
fi
ok "eog opens art.scr in a window"

# The picture, found in the window's screenshot: at 1:1 or magnified by a
# whole factor, every pixel as the converter draws it.
find_picture() {
    DISPLAY=$DISPLAY import -window "$wid" "$tmp/shot.png" 2>/dev/null || return 1
    convert "$tmp/shot.png" -depth 8 "ppm:$tmp/shot.ppm" || return 1
    python3 - "$tmp/shot.ppm" "$tmp/art.rgb" <<'EOF'
import sys
data = open(sys.argv[1], 'rb').read()
parts = data.split(maxsplit=4)
w, h = int(parts[1]), int(parts[2])
shot = parts[4]
art = open(sys.argv[2], 'rb').read()
rows = [shot[y * w * 3:(y + 1) * w * 3] for y in range(h)]
for scale in (1, 2, 3):
    want = [b''.join(art[(y * 256 + x) * 3:(y * 256 + x) * 3 + 3] * scale for x in range(256)) for y in range(192)]
    if 256 * scale > w or 192 * scale > h:
        break
    for y in range(h - 192 * scale + 1):
        at = rows[y].find(want[0])
        while at >= 0:
            if at % 3 == 0 and all(rows[y + r][at:at + len(want[0])] == want[r // scale] for r in range(192 * scale)):
                print(f'{scale} {at // 3} {y}')
                sys.exit(0)
            at = rows[y].find(want[0], at + 1)
sys.exit(1)
EOF
}
found=""
for _ in $(seq 50); do
    found=$(find_picture) && break
    sleep 0.2
done
if [ -n "$found" ]; then
    read -r scale x y <<<"$found"
    ok "the screenshot of eog's window holds the picture (at ${scale}:1, at $x,$y)"
else
    bad "the screenshot of eog's window holds the picture" "not found in $tmp/shot.png"
fi

[ "$failed" -eq 0 ]
