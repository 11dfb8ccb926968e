#!/bin/sh
# Compares two builds of vellumkit-convert output by output: every output
# kind of the sample screen, of random screens and of a screen in every
# mode; every such output read back; pictures imported in every mode and
# dither; hostile files' messages and exit codes. Prints the files that
# differ and exits 1 if any does.
#
# compare-outputs.sh OLD_CONVERTER NEW_CONVERTER [WORK_DIR]
set -eu
old=$(realpath "$1")
new=$(realpath "$2")
root=$(cd "$(dirname "$0")/.." && pwd)
work=${3:-$(mktemp -d)}
rm -rf "$work/in" "$work/old" "$work/new"
mkdir -p "$work/in/screens" "$work/in/pictures" "$work/in/hostile"

kinds="scr png gif tap tzx standard hicolour hires mlt mc ifl 8x4 bmc4 ulaplus ulaplus-hicolour gigascreen bsc atr chr hires-gigascreen"
modes="standard hicolour hires mlt mc 8x2 8x4 bmc4 ulaplus ulaplus-hicolour gigascreen bsc atr chr hires-gigascreen"
dithers="none bayer4 bayer8 floyd atkinson"

# Inputs: the sample, random screens (FLASH in some), the PNG fixtures,
# and pictures of ImageMagick's own.
in=$work/in
cp "$root/samples/vellumkit.scr" "$in/screens/sample.scr"
cp "$root/tests/fixtures/png_chunk_v2/screen.png" "$in/screens/chunk.png"
cp "$root/tests/fixtures/png_chunk_v2/screen-x2.png" "$in/screens/chunk-x2.png"
for seed in 1 2 3; do
    head -c 6912 /dev/zero | openssl enc -aes-128-ctr -nosalt -pass "pass:vk$seed" -pbkdf2 2>/dev/null >"$in/screens/random$seed.scr"
done
for p in rose wizard logo granite netscape; do
    convert "$p:" "$in/pictures/$p.png"
done
convert -size 300x200 gradient:red-blue "$in/pictures/gradient.png"
convert -size 256x192 plasma:fractal -seed 7 "$in/pictures/plasma.jpg" 2>/dev/null || convert -size 256x192 gradient:yellow-green "$in/pictures/plasma.jpg"
convert "$in/pictures/rose.png" "$in/pictures/rose-gif.gif"
convert "$in/pictures/wizard.png" -resize 50% "$in/pictures/wizard-bmp.bmp"
convert "$in/pictures/logo.png" -resize 40% "$in/pictures/logo-tiff.tiff"
# Hostile files: empty, text, cut short, a 6912-byte file of one byte.
: >"$in/hostile/empty.scr"
echo "not a screen" >"$in/hostile/text.txt"
head -c 300 "$in/pictures/rose.png" >"$in/hostile/cut.png"
head -c 100 "$in/pictures/rose-gif.gif" >"$in/hostile/cut.gif"
head -c 1000 /dev/zero >"$in/hostile/zeros.tap"
printf 'PK\003\004garbage' >"$in/hostile/bad.zip"

run() { # BINARY SIDE NAME ARGS...
    bin=$1 side=$2 name=$3
    shift 3
    mkdir -p "$work/$side/$name"
    # The output directory named alike on both sides, for the messages;
    # the messages sorted, since the threads finish in any order.
    set +e
    (cd "$work/$side" && "$bin" -j 4 "$@" --out-dir "$name" >"$name.out" 2>"$name.log"; echo "exit $?" >>"$name.out")
    sort "$work/$side/$name.log" >"$work/$side/$name.err" && rm "$work/$side/$name.log"
    set -e
}
both() { # NAME ARGS...
    name=$1
    shift
    run "$old" old "$name" "$@"
    run "$new" new "$name" "$@"
}
list() {
    set +e
    "$old" --list "$@" >"$work/old/list-$name.out" 2>&1
    "$new" --list "$@" >"$work/new/list-$name.out" 2>&1
    set -e
}

# Every kind of the screens, with the options that change a render.
for k in $kinds; do
    both "screens-$k" --to "$k" "$in"/screens/*
    both "screens-$k-scaled" --to "$k" --scale 2 --border 3 --flash 0 --palette cd "$in"/screens/*.scr
done
# Every kind read back, as a screen and as a picture.
for k in $kinds; do
    src="$work/old/screens-$k"
    ls "$src"/* >/dev/null 2>&1 || continue
    both "back-$k-scr" --to scr "$src"/*
    both "back-$k-png" --to png "$src"/*
    both "back-$k-gif" --to gif --scale 3 --border 1 "$src"/*
    both "back-$k-tzx" --to tzx "$src"/*
    name=$k
    list "$src"/*
done
# Pictures imported in every mode and dither.
for m in $modes; do
    for d in $dithers; do
        both "import-$m-$d" --mode "$m" --dither "$d" --to scr "$in"/pictures/*
    done
done
both "import-fit" --fit crop --bright 1 --metric oklab --to png "$in"/pictures/*
# Hostile files, one at a time for their messages.
for f in "$in"/hostile/*; do
    both "hostile-$(basename "$f")" --to png "$f"
    name=$(basename "$f")
    list "$f"
done

if diff -r "$work/old" "$work/new"; then
    echo "no difference: $(find "$work/old" -type f | wc -l) files compared"
else
    echo "DIFFERENCES above"
    exit 1
fi
