#!/usr/bin/env bash
# The thumbnailer as a file manager's thumbnail service runs it: the file's
# type from the shared-mime-info database, the thumbnailer entry that lists
# that type, its Exec line with %s, %i, %o (and %u) filled in. The PNGs it
# makes are checked against ImageMagick's own reading of the SCREEN$.
# Usage: check_thumbnailer.sh PATH/TO/vellumkit-convert SOURCE_DIR
set -uo pipefail

if [ $# -ne 2 ] || [ ! -x "$1" ]; then
    echo "usage: $0 PATH/TO/vellumkit-convert SOURCE_DIR" >&2
    exit 2
fi
bin_dir=$(cd "$(dirname "$1")" && pwd)
src=$(cd "$2" && pwd)
entry=$src/desktop/vellumkit.thumbnailer
fuse_xml=${FUSE_MIME_XML:-/usr/share/mime/packages/fuse.xml}

. "$(dirname "$0")/../checks.sh"
require update-mime-database xdg-mime gio python3 zmakebas tapeconv snapconv scl2trd convert compare identify "$fuse_xml"

tmp=$(mktemp -d "${TMPDIR:-/tmp}/vellumkit-thumb.XXXXXX")
trap 'rm -rf "$tmp"; echo "$passed passed, $failed failed"' EXIT
share=$tmp/share
mkdir -p "$share/mime/packages" "$tmp/home"
cp "$src/desktop/vellumkit.xml" "$fuse_xml" "$share/mime/packages/"
update-mime-database "$share/mime" >/dev/null 2>&1
mime_type() {
    env -i PATH="$PATH" HOME="$tmp/home" XDG_DATA_HOME="$tmp/home/.local/share" XDG_DATA_DIRS="$share" \
        XDG_CURRENT_DESKTOP=GNOME xdg-mime query filetype "$1" 2>/dev/null
}

# ---------------------------------------------------------------- the entry

# A key of the [Thumbnailer Entry] group, as GLib's key-file reader takes it.
entry_key() {
    awk -v key="$1" '
        /^\[/ { group = ($0 == "[Thumbnailer Entry]") }
        group && index($0, key "=") == 1 { print substr($0, length(key) + 2); exit }' "$entry"
}
exec_line=$(entry_key Exec)
try_exec=$(entry_key TryExec)
mime_types=";$(entry_key MimeType)"
if [ -n "$exec_line" ] && [ -n "$try_exec" ] && [ "$mime_types" != ";" ]; then
    ok "the entry has Exec, TryExec and MimeType"
else
    bad "the entry has Exec, TryExec and MimeType" "Exec='$exec_line' TryExec='$try_exec'"
fi
export PATH="$bin_dir:$PATH"
if command -v "$try_exec" >/dev/null; then
    ok "TryExec '$try_exec' is the program built"
else
    bad "TryExec '$try_exec' is the program built"
fi

# thumbnail SIZE INPUT OUTPUT: runs the Exec line for INPUT's type; the
# exit status is the thumbnailer's, 3 when no entry takes the type.
thumbnail() {
    local type
    type=$(mime_type "$2")
    case "$mime_types" in
    *";$type;"*) ;;
    *) echo "no thumbnailer for '$type'"; return 3 ;;
    esac
    local args=() word
    read -r -a words <<<"$exec_line"
    for word in "${words[@]}"; do
        word=${word//%%/$'\1'}
        word=${word//%s/$1}
        word=${word//%i/$2}
        word=${word//%u/file://$2}
        word=${word//%o/$3}
        args+=("${word//$'\1'/%}")
    done
    "${args[@]}" 2>&1
}

# ---------------------------------------------------------------- fixtures

f=$tmp/files
mkdir -p "$f"
(
    cd "$f" || exit 1
    # A screen of random bytes, FLASH cells included, and a 48K snapshot of
    # it with a red BORDER; a tape of a BASIC loader then the screen as CODE.
    PYTHONPATH="$src/tests/fixtures" python3 - <<'EOF'
import random, snapshots
r = random.Random(11)
scr = bytes(r.randrange(256) for _ in range(6912))
open("art.scr", "wb").write(scr)
open("game.sna", "wb").write(snapshots.sna48(scr, 2))

def block(data):
    x = 0
    for b in data:
        x ^= b
    data = data + bytes([x])
    return len(data).to_bytes(2, "little") + data

header = bytes([0, 3]) + b"art       " + (6912).to_bytes(2, "little") + (16384).to_bytes(2, "little") + b"\x00\x80"
open("code.tap", "wb").write(block(header) + block(b"\xff" + scr))

# The same two blocks as PZX (which libspectrum reads but does not write):
# each a pilot, sync and data at the ROM's timings.
def pzx(tag, body):
    return tag + len(body).to_bytes(4, "little") + body

def pzx_pair(data):
    x = 0
    for b in data:
        x ^= b
    data = data + bytes([x])
    words = lambda *w: b"".join(v.to_bytes(2, "little") for v in w)
    pilot = 8063 if data[0] < 128 else 3223
    return pzx(b"PULS", words(0x8000 | pilot, 2168, 667, 735)) + pzx(
        b"DATA", (len(data) * 8).to_bytes(4, "little") + words(945) + bytes([2, 2]) + words(855, 855, 1710, 1710) + data)

open("game.pzx", "wb").write(pzx(b"PZXT", bytes([1, 0])) + pzx_pair(header) + pzx_pair(b"\xff" + scr))
# The same picture in other modes, from the layouts of their files: each
# pixel row's attributes in the Timex second display file, linear (.mlt),
# a pair of rows each (.ifl), cells of chr$; a border screen's border.
def row_at(y):
    return (y >> 6) * 2048 + (y & 7) * 256 + ((y >> 3) & 7) * 32
attr = lambda y, c: scr[6144 + 32 * (y // 8) + c]
hicolour = bytearray(scr[:6144]) + bytearray(6144)
for y in range(192):
    for c in range(32):
        hicolour[6144 + row_at(y) + c] = attr(y, c)
open("hicolour.scr", "wb").write(hicolour)
open("art.mlt", "wb").write(scr[:6144] + bytes(attr(y, c) for y in range(192) for c in range(32)))
open("art.ifl", "wb").write(scr[:6144] + bytes(attr(2 * y, c) for y in range(96) for c in range(32)))
cells = b"".join(bytes(scr[row_at(8 * cy + r) + cx] for r in range(8)) + bytes([attr(8 * cy, cx)])
                 for cy in range(24) for cx in range(32))
open("art.ch$", "wb").write(b"chr$" + bytes([32, 24, 9]) + cells)
open("art.bsc", "wb").write(scr + bytes(4224))
open("short.scr", "wb").write(bytes(r.randrange(256) for _ in range(100)))
open("noise.z80", "wb").write(bytes(r.randrange(256) for _ in range(100)))
EOF
    # Disks holding the screen after a BASIC loader: an SCL, the TRD Fuse's
    # scl2trd makes of it, the screen as a Hobeta file and as a +3DOS file
    # under its +3 name, and a Hobeta BASIC program with no screen.
    PYTHONPATH="$src/tests/fixtures" python3 - <<'EOF'
import disks
scr = open("art.scr", "rb").read()
files = [("boot", "B", 10, bytes(100)), ("art", "C", 16384, scr)]
open("game.scl", "wb").write(disks.scl(files))
open("art.$C", "wb").write(disks.hobeta(files[1]))
open("boot.$B", "wb").write(disks.hobeta(files[0]))
open("ART.SCR", "wb").write(disks.plus3dos(3, 16384, scr))
EOF
    scl2trd game.scl game.trd
    printf '10 LOAD ""SCREEN$\n' >loader.bas
    zmakebas -a 10 -n art -o basic.tap loader.bas
    cat basic.tap code.tap >game.tap
    tapeconv game.tap game.tzx
    snapconv game.sna game.z80
    snapconv game.sna game.szx
) >"$tmp/fixtures.log" 2>&1 || { bad "fixtures" "$(cat "$tmp/fixtures.log")"; exit 1; }

# ImageMagick's picture of the screen at a factor, framed in a BORDER colour
# of SIDExTOP pixels at that factor. A FACTOR of -2 or -4 is 1/2 or 1/4:
# the framed screen averaged over 2x2 or 4x4 blocks in linear light, as
# ImageMagick's -scale gives it.
expected() { # SCR COLOUR FACTOR SIDE TOP OUT
    if [ "$3" -gt 0 ]; then
        convert "SCR:$1" -scale "$(($3 * 100))%" -bordercolor "$2" -border "$4x$5" "$6"
    else
        local d=$((-$3))
        convert "SCR:$1" -bordercolor "$2" -border "$(($4 * d))x$(($5 * d))" -colorspace RGB \
            -scale "$((100 / d))%" -colorspace sRGB "$6"
    fi
}
# A border screen: its own border, 64 pixels left, right and above, 48 below.
convert "SCR:$f/art.scr" -background black -gravity northwest -extent 384x304-64-64 -scale 200% "$tmp/bsc-2.png"

# ---------------------------------------------------------------- thumbnails

# input  size  border  width x height  factor (-2: 1/2)  border sides
while read -r name size border w h factor side top; do
    out=$tmp/thumb-$name-$size.png
    desc="$name at $size"
    if ! msg=$(thumbnail "$size" "$f/$name" "$out"); then
        bad "$desc" "$msg"
        continue
    fi
    got=$(identify -format '%wx%h' "$out" 2>&1)
    if [ "$got" != "${w}x$h" ]; then
        bad "$desc" "size $got, want ${w}x$h"
        continue
    fi
    want=$tmp/want-$border-$factor-$side.png
    [ -f "$want" ] || expected "$f/art.scr" "$( [ "$border" = red ] && echo 'rgb(192,0,0)' || echo black)" \
        "$factor" "$side" "$top" "$want"
    if [ "$factor" -gt 0 ]; then
        diff=$(compare -metric AE "$out" "$want" null: 2>&1)
        [ "$diff" = 0 ] && ok "$desc: ${w}x$h at ${factor}x, ImageMagick's pixels" ||
            bad "$desc" "$diff pixels differ from ImageMagick's"
    else
        diff=$(compare -metric AE -fuzz 1% "$out" "$want" null: 2>&1)
        [ "$diff" = 0 ] && ok "$desc: ${w}x$h at 1/$((-factor)), averaged as ImageMagick averages it" ||
            bad "$desc" "$diff pixels differ by more than 1% from ImageMagick's"
    fi
done <<'EOF'
art.scr 1024 black 1024 768 4 0 0
art.scr 640 black 640 480 2 64 48
art.scr 639 black 632 474 2 60 45
art.scr 300 black 296 222 1 20 15
art.scr 256 black 256 192 1 0 0
art.scr 160 black 160 120 -2 16 12
art.scr 128 black 128 96 -2 0 0
art.scr 100 black 80 60 -4 8 6
game.tap 512 black 512 384 2 0 0
game.tzx 1024 black 1024 768 4 0 0
game.pzx 256 black 256 192 1 0 0
game.sna 640 red 640 480 2 64 48
game.sna 160 red 160 120 -2 16 12
game.z80 1279 red 1272 954 4 124 93
game.szx 128 red 128 96 -2 0 0
game.trd 1024 black 1024 768 4 0 0
game.scl 640 black 640 480 2 64 48
art.$C 512 black 512 384 2 0 0
ART.SCR 256 black 256 192 1 0 0
hicolour.scr 1024 black 1024 768 4 0 0
art.mlt 640 black 640 480 2 64 48
art.ifl 300 black 296 222 1 20 15
art.ch$ 160 black 160 120 -2 16 12
EOF

# A border screen in its own border.
if msg=$(thumbnail 1024 "$f/art.bsc" "$tmp/thumb-bsc.png"); then
    diff=$(compare -metric AE "$tmp/thumb-bsc.png" "$tmp/bsc-2.png" null: 2>&1)
    [ "$diff" = 0 ] && ok "art.bsc at 1024: 768x608, ImageMagick's pixels in the file's border" ||
        bad "art.bsc at 1024" "$diff pixels differ"
else
    bad "art.bsc at 1024" "$msg"
fi

# No screen: the service's generic icon. Nothing written, not even a
# temporary file, and a non-zero exit.
before=$(ls -A "$tmp")
for name in short.scr basic.tap noise.z80 'boot.$B'; do
    out=$tmp/none-$name.png
    msg=$(thumbnail 256 "$f/$name" "$out")
    status=$?
    if [ "$status" -ne 0 ] && [ "$status" -ne 3 ] && [ ! -e "$out" ] && [ -n "$msg" ]; then
        ok "$name: no screen, exit $status, nothing written"
    else
        bad "$name: no screen" "exit $status, output $( [ -e "$out" ] && echo written || echo absent), '$msg'"
    fi
done
after=$(ls -A "$tmp")
[ "$before" = "$after" ] && ok "nothing left behind" || bad "nothing left behind" "$(comm -13 <(echo "$before") <(echo "$after"))"

[ "$failed" -eq 0 ]
