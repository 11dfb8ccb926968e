#!/usr/bin/env bash
# Fuzz the converter's recognition and conversion with libFuzzer under
# AddressSanitizer and UndefinedBehaviorSanitizer, for SECONDS (default 60):
#   scripts/fuzz.sh [SECONDS [LIBFUZZER OPTIONS...]]   (e.g. -fork=8)
# Builds in build-fuzz with clang, makes a seed corpus (a SCREEN$, its PNG,
# GIF, TAP and TZX, imported pictures' PNGs and one of chunk version 2, small pictures in every format read, snapshots, disk
# images and disk files, a zip, a gzip and a bzip2 file, a file of every
# screen mode), and runs.
# The corpus grows in build-fuzz/corpus (or in $FUZZ_CORPUS, which
# scripts/test.sh points at an empty directory); an input that fails lands in
# build-fuzz/crashes/: once fixed, keep it in tests/fuzz/crashes/, whose
# files the converter's tests replay.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-60}"
shift || true
"$root/scripts/install-deps.sh" clang libclang-rt-14-dev cmake make pkg-config libsdl1.2-dev \
  libspectrum-dev libpng-dev libgif-dev libstb-dev libjpeg-dev libwebp-dev libtiff-dev \
  zlib1g-dev libdeflate-dev libarchive-dev libgdk-pixbuf-2.0-dev imagemagick fuse-emulator-utils python3 zip gzip bzip2
build="$root/build-fuzz"
cmake -S "$root" -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DVELLUMKIT_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target fuzz_convert vellumkit-convert -j"$(nproc)" >/dev/null

# The sanitizers' leak check stays off: libspectrum leaks inside itself when
# it fails on some tapes.
export ASAN_OPTIONS=detect_leaks=0:allocator_may_return_null=1
export UBSAN_OPTIONS=print_stacktrace=1

seeds="$build/seeds"
rm -rf "$seeds"
corpus="${FUZZ_CORPUS:-$build/corpus}"
mkdir -p "$seeds" "$corpus" "$build/crashes"
made="$(mktemp -d)"
trap 'rm -rf "$made"' EXIT
# A screen with a bit of everything: lines, noise, every attribute, FLASH;
# a bare bitmap; a 48K snapshot of the screen.
python3 - "$made" <<'EOF'
import random, sys
out = sys.argv[1]
rng = random.Random(1)
bitmap = bytes((0xff if y % 8 == 0 else rng.randrange(256) if (x + y) % 5 == 0 else 0)
               for y in range(192) for x in range(32))
attrs = bytes(range(256)) * 3
screen = bitmap + attrs
open(out + "/screen.scr", "wb").write(screen)
open(out + "/bitmap.scr", "wb").write(bitmap)
# SNA: 27 bytes of registers (SP at 0x5800+), then RAM from 0x4000.
regs = bytearray(27)
regs[23], regs[24] = 0x00, 0xff  # SP = 0xff00
regs[25], regs[26] = 1, 2        # IM 1, border 2
ram = bytearray(49152)
ram[0:6912] = screen
open(out + "/screen.sna", "wb").write(bytes(regs) + bytes(ram))
# A file of every other screen mode, of random bytes.
for name, size in [("hicolour.scr", 12288), ("hires.scr", 12289), ("multi8x4.scr", 7680), ("ulaplus.scr", 6976),
                   ("ulaplushi.scr", 12352), ("screen.mlt", 12288), ("screen.mc", 12288), ("screen.ifl", 9216),
                   ("screen.bmc4", 11904), ("screen.img", 13824), ("screen.bsc", 11136), ("screen.atr", 768),
                   ("screen.hrg", 24578)]:
    open(out + "/" + name, "wb").write(bytes(rng.randrange(256) for _ in range(size)))
open(out + "/screen.ch$", "wb").write(b"chr$\x03\x02\x12" + bytes(rng.randrange(256) for _ in range(3 * 2 * 18)))
EOF
convert_tool="$build/cli/vellumkit-convert"
for ext in png gif tap tzx; do
  "$convert_tool" "$made/screen.scr" "$made/screen.$ext"
done
"$convert_tool" --border 5 --scale 2 "$made/screen.scr" "$made/border.png"
"$convert_tool" "$made/hires.scr" "$made/hires.png"
"$convert_tool" "$made/screen.img" "$made/gigascreen.png"
snapconv "$made/screen.sna" "$made/screen.z80" >/dev/null
snapconv "$made/screen.sna" "$made/screen.szx" >/dev/null
for ext in png gif jpg bmp tga pcx tif webp ppm pgm ico; do
  convert -size 24x16 gradient:red-blue "$made/tiny.$ext"
done
# The variants each decoder has its own path for.
convert -size 24x16 gradient:red-blue -interlace PNG "$made/interlaced.png"
convert -size 24x16 gradient:red-blue -alpha set -channel A -fx 'i/w' +channel "$made/alpha.png"
convert -size 24x16 gradient:red-blue -interlace GIF "$made/interlaced.gif"
convert -size 24x16 gradient:red-blue -interlace JPEG "$made/progressive.jpg"
convert -size 24x16 gradient:red-blue -compress lzw "$made/lzw.tif"
convert -size 24x16 gradient:red-blue -define webp:lossless=true "$made/lossless.webp"
convert -size 24x16 gradient:red-blue -alpha set -channel A -fx 'i/w' +channel \
  -define webp:lossless=true "$made/alpha.webp"
convert -size 24x16 gradient:red-blue -compress RLE "$made/rle.tga"
convert -size 24x16 gradient:red-blue -colors 16 -type palette -compress none BMP3:"$made/palette.bmp"
convert -size 256x256 gradient:red-blue -define icon:auto-resize=256,16 "$made/png-entry.ico"
convert "$made/screen.png" -resize 50% "$made/photo.jpg"
# The pictures gdk-pixbuf reads: binary and ASCII PNM, run-length BMPs.
convert -size 24x16 gradient:red-blue -monochrome "$made/bits.pbm"
convert -size 24x16 gradient:red-blue -monochrome -compress none "$made/ascii.pbm"
convert -size 24x16 gradient:red-blue -colorspace gray -compress none "$made/ascii.pgm"
convert -size 24x16 gradient:red-blue -compress none "$made/ascii.ppm"
convert -size 24x16 gradient:red-blue -colors 200 -type palette -compress RLE BMP3:"$made/rle8.bmp"
convert -size 24x16 gradient:red-blue -colors 16 -type palette -compress RLE "$made/rle4.bmp"
# Imported pictures' PNGs, whose chunk holds the one-colour cells as
# foretold, and PNGs of the chunk's version 2.
"$convert_tool" "$made/photo.jpg" "$made/imported.png"
"$convert_tool" --dither floyd "$made/photo.jpg" "$made/floyd.png"
cp "$root/tests/fixtures/png_chunk_v2/screen.png" "$made/version2.png"
# Disks: an SCL and the TRD Fuse's scl2trd makes of it, cut after the
# files' tracks (the fuzzer takes 64 KB at most), a TRD with a deleted file,
# a Hobeta and a +3DOS file.
PYTHONPATH="$root/tests/fixtures" python3 - "$made" <<'EOF'
import sys, disks
out = sys.argv[1]
screen = open(out + "/screen.scr", "rb").read()
bitmap = open(out + "/bitmap.scr", "rb").read()
files = [("boot", "B", 10, bytes(range(200))), ("screen", "C", 16384, screen), ("gone", "C", 16384, screen, True),
         ("bitmap", "C", 32768, bitmap)]
open(out + "/disk.scl", "wb").write(disks.scl([f for f in files if len(f) == 4]))
open(out + "/disk.trd", "wb").write(disks.trd(files, size=24576))
open(out + "/screen.$c", "wb").write(disks.hobeta(files[1], right_checksum=False))
open(out + "/PLUS3", "wb").write(disks.plus3dos(3, 16384, screen))
EOF
# Screens of other TR-DOS type letters.
PYTHONPATH="$root/tests/fixtures" python3 - "$made" <<'EOF'
import sys, disks
out = sys.argv[1]
screen = open(out + "/screen.scr", "rb").read()
open(out + "/letters.scl", "wb").write(disks.scl([("shot", "s", 16384, screen), ("nine", "9", 0, screen)]))
open(out + "/letter.$c", "wb").write(disks.hobeta(("title", "a", 16384, screen)))
EOF
# Tapes with the screen in each layout real ones use: headerless of flag 0,
# a few bytes longer, a whole 48K memory; a CODE file of 48K at 16384.
python3 - "$made" <<'EOF'
import sys
out = sys.argv[1]
screen = open(out + "/screen.scr", "rb").read()
def block(flag, data):
    body = bytes([flag]) + data
    x = 0
    for b in body:
        x ^= b
    return (len(body) + 1).to_bytes(2, "little") + body + bytes([x])
def code(name, length, start):
    return block(0, bytes([3]) + name.ljust(10).encode() + length.to_bytes(2, "little") +
                 start.to_bytes(2, "little") + bytes([0, 0x80]))
memory = screen + bytes(49152 - 6912)
open(out + "/layouts.tap", "wb").write(block(0, screen) + block(0xff, screen + bytes(20)))
open(out + "/memory.tap", "wb").write(block(0xff, memory))
open(out + "/code48.tap", "wb").write(code("all", 49152, 16384) + block(0xff, memory))
# Files refused by their kind: source code named .z80, a RAR archive, a +3 disk.
open(out + "/source.z80", "wb").write(b"\torg 32768\n\tld a,2\n\tout (254),a\n\tret\n")
open(out + "/games.rar", "wb").write(b"Rar!\x1a\x07\x00" + bytes(64))
open(out + "/game.dsk", "wb").write(b"EXTENDED CPC DSK File\r\nDisk-Info\r\n" + bytes(256))
EOF
scl2trd "$made/disk.scl" "$made/whole.trd" >/dev/null
head -c 20480 "$made/whole.trd" >"$made/fuse.trd"
rm "$made/whole.trd"
# Archives: a zip of a tape and a SCREEN$, a gzip tape, a bzip2 SCREEN$.
(cd "$made" && zip -q archive.zip screen.tzx bitmap.scr && gzip -c screen.tzx >screen.gz &&
  bzip2 -c screen.scr >screen.bz2)
# Each seed behind the byte that names it by its extension and picks the
# options (see tests/fuzz/fuzz_body.h).
python3 - "$made" "$seeds" <<'EOF'
import os, sys
made, seeds = sys.argv[1:]
names = ["scr", "png", "gif", "jpg", "bmp", "tga", "pcx", "tap", "tzx", "pzx", "csw", "sna", "z80", "szx", "", "tif",
         "trd", "scl", "$c", "!c", "mlt", "mc", "ifl", "bmc4", "img", "bsc", "atr", "ch$", "hrg"]
for f in sorted(os.listdir(made)):
    ext = f.rsplit(".", 1)[1] if "." in f else ""
    data = open(os.path.join(made, f), "rb").read()
    # WebP, PNM and ICO are told by their content alone: no name.
    open(os.path.join(seeds, f), "wb").write(bytes([names.index(ext) if ext in names else 14]) + data)
EOF

cd "$build"
./tests/fuzz/fuzz_convert -max_total_time="$seconds" -max_len=65536 -timeout=20 -rss_limit_mb=2048 \
  -print_final_stats=1 -artifact_prefix="$build/crashes/" "$@" "$corpus" "$seeds"
