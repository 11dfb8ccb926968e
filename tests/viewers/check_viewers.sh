#!/usr/bin/env bash
# The viewers' plugins through the frameworks themselves: gdk-pixbuf finds
# the loader by its module cache and the shared MIME database, Qt finds the
# plugin by QT_PLUGIN_PATH; the readers (pixbuf_read, qtN_read) know nothing
# of our code. The pixels they get must be the converter's PNG, decoded by
# ImageMagick; hostile files must give an error, never a crash.
# Usage: check_viewers.sh CMAKE BUILD_DIR SOURCE_DIR CONVERTER PIXBUF_READ QUERY_LOADERS [QT_READ QMAKE]...
set -uo pipefail

if [ $# -lt 6 ] || [ $((($# - 6) % 2)) -ne 0 ]; then
    echo "usage: $0 CMAKE BUILD_DIR SOURCE_DIR CONVERTER PIXBUF_READ QUERY_LOADERS [QT_READ QMAKE]..." >&2
    exit 2
fi
cmake=$1 build=$2 src=$3 converter=$4 pixbuf_read=$5 query_loaders=$6
shift 6
qt_pairs=("$@")

. "$(dirname "$0")/../checks.sh"
require "$converter" "$pixbuf_read" "$query_loaders" compare convert update-mime-database pkg-config python3 truncate

tmp=$(mktemp -d "${TMPDIR:-/tmp}/vellumkit-viewers.XXXXXX")
trap 'rm -rf "$tmp"; echo "$passed passed, $failed failed"' EXIT
files=$tmp/files
mkdir -p "$files" "$tmp/home"
# The sanitizers' own exit status, told apart from an error reported.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0}:exitcode=86
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1}:exitcode=86

# run WANT_STATUS COMMAND...: output in $out; false unless the command
# ended with that status and no sanitizer spoke.
out=""
run() {
    local want=$1 status
    shift
    out=$("$@" 2>&1)
    status=$?
    if grep -q -E 'Sanitizer|runtime error' <<<"$out"; then
        out="sanitizer report: $(grep -m 3 -E 'Sanitizer|runtime error|#[0-9] ' <<<"$out" | tr '\n' ' ')"
        return 1
    fi
    if [ "$status" -ne "$want" ]; then
        out="exit status $status, want $want: $(tail -n 3 <<<"$out" | tr '\n' ' ')"
        return 1
    fi
    return 0
}
# same DESC EXPECTED.png GOT.ppm: equal size and no differing pixel.
same() {
    local diff
    diff=$(compare -metric AE "$2" "$3" null: 2>&1)
    if [ "$diff" = 0 ]; then ok "$1"; else bad "$1" "differing pixels: $diff"; fi
}
# reads DESC COMMAND... GOT.ppm EXPECTED.png: the read succeeds with the pixels.
reads() {
    local desc=$1 want=${*: -1} got=${*: -2:1}
    if run 0 "${@:2:$#-3}"; then same "$desc" "$want" "$got"; else bad "$desc" "$out"; fi
}
# refuses DESC COMMAND...: an error, reported as one.
refuses() {
    local desc=$1
    shift
    if run 1 "$@" && grep -q '^error: ' <<<"$out"; then ok "$desc"; else bad "$desc" "${out:-no error reported}"; fi
}

# ---------------------------------------------------------------- install

prefix=$tmp/prefix
# Each plugin where its framework looks, with /usr as the scratch prefix.
system_moduledir=$(pkg-config --variable=gdk_pixbuf_moduledir gdk-pixbuf-2.0)
moduledir=$prefix/${system_moduledir#/usr/}
# The one loader of every type that earlier versions installed.
mkdir -p "$moduledir"
printf 'old' >"$moduledir/libpixbufloader-vellumkit.so"
install_into "$cmake" "$build" "$prefix"
if [ -e "$moduledir/libpixbufloader-vellumkit.so" ]; then
    bad "the install removes the earlier versions' loader of every type" "still there"
else
    ok "the install removes the earlier versions' loader of every type"
fi
for ((i = 0; i < ${#qt_pairs[@]}; i += 2)); do
    qmake=${qt_pairs[i + 1]}
    plugins=$("$qmake" -query QT_INSTALL_PLUGINS)
    if [ -f "$prefix/${plugins#/usr/}/imageformats/libvellumkit.so" ]; then
        ok "the Qt plugin goes into $plugins/imageformats under the prefix ($(basename "${qt_pairs[i]}"))"
    else
        bad "the Qt plugin goes into $plugins/imageformats under the prefix" "not there"
    fi
done
if [ -f "$(dirname "$system_moduledir")/loaders.cache" ] &&
    grep -q vellumkit "$(dirname "$system_moduledir")/loaders.cache"; then
    bad "the system's loader cache is left alone by an install elsewhere" "it lists vellumkit"
else
    ok "the system's loader cache is left alone by an install elsewhere"
fi

# The file types, as the desktop installs them; our types beside the
# system's.
update-mime-database "$prefix/share/mime" >/dev/null 2>&1
export XDG_DATA_DIRS=$prefix/share:/usr/share XDG_DATA_HOME=$tmp/home/.local/share HOME=$tmp/home

# Our image types, read from the definitions with Python's XML parser: each
# type with each of its "*.ext" globs.
mapfile -t type_exts < <(python3 - "$src/desktop/vellumkit.xml" <<'EOF'
import sys, xml.etree.ElementTree as ET
ns = '{http://www.freedesktop.org/standards/shared-mime-info}'
for t in ET.parse(sys.argv[1]).getroot().iter(ns + 'mime-type'):
    if t.get('type').startswith('image/'):
        for g in t.iter(ns + 'glob'):
            p = g.get('pattern')
            if p.startswith('*.'):
                print(t.get('type'), p[2:].lower())
EOF
)
[ ${#type_exts[@]} -gt 0 ] || { bad "desktop/vellumkit.xml has image types"; exit 1; }
types=$(printf '%s\n' "${type_exts[@]}" | cut -d' ' -f1 | sort -u)

# ---------------------------------------------------------------- gdk-pixbuf lists the loader

# QUERY_LOADERS_PRELOAD: the sanitizers' runtime, for a build with them.
query() { LD_PRELOAD=${QUERY_LOADERS_PRELOAD:-} "$query_loaders" "$@"; }
listed=$(GDK_PIXBUF_MODULEDIR=$build/viewers/gdk-pixbuf query 2>&1)
cache=$tmp/loaders.cache
GDK_PIXBUF_MODULEDIR=$moduledir query >"$cache" 2>/dev/null
export GDK_PIXBUF_MODULE_FILE=$cache
run 0 "$pixbuf_read" formats
formats=$out
# A loader a type, each a module of its own that reads that type alone: the
# type gdk-pixbuf gives a file is all that tells a 12288-byte Timex
# hi-colour SCREEN$ from a .mlt or a .mc.
for t in $types; do
    short=${t#image/x-spectrum-}
    module=libpixbufloader-vellumkit-$short.so
    if [ -f "$moduledir/$module" ]; then
        ok "$module goes into gdk-pixbuf's module folder ($system_moduledir under the prefix)"
    else
        bad "$module goes into gdk-pixbuf's module folder" "not in $moduledir"
    fi
    if grep -q "^\"$build/viewers/gdk-pixbuf/$module\"" <<<"$listed"; then
        ok "gdk-pixbuf-query-loaders lists $module of the build"
    else
        bad "gdk-pixbuf-query-loaders lists $module of the build" "$listed"
    fi
    if [ "$(grep "^vellumkit" <<<"$formats" | grep -w -F "$t")" = "vellumkit-$short $t" ]; then
        ok "gdk-pixbuf has one loader for $t, for it alone"
    else
        bad "gdk-pixbuf has one loader for $t, for it alone" "$formats"
    fi
done

# ---------------------------------------------------------------- pictures

# A screen with FLASH, one without, its bare bitmap, a name in capitals,
# one whose bytes libspectrum alone takes for a tape, and one with the
# +3DOS header a +3 saves a SCREEN$ with.
cp "$src/samples/vellumkit.scr" "$files/flash.scr"
PYTHONPATH="$src/tests/fixtures" python3 - "$files" <<'EOF'
import disks, random, sys
rng = random.Random(7)
bitmap = bytes(rng.randrange(256) for _ in range(6144))
attrs = bytes(rng.randrange(128) for _ in range(768))  # bit 7, FLASH, clear
open(sys.argv[1] + '/still.scr', 'wb').write(bitmap + attrs)
open(sys.argv[1] + '/bare.scr', 'wb').write(bitmap)
rng = random.Random(11)
tapelike = bytes((0xff if y % 8 == 0 else rng.randrange(256) if (x + y) % 3 == 0 else 0x81)
                 for y in range(192) for x in range(32)) + bytes(rng.randrange(128) for _ in range(768))
open(sys.argv[1] + '/tapelike.scr', 'wb').write(tapelike)
open(sys.argv[1] + '/plus3.scr', 'wb').write(disks.plus3dos(3, 16384, bitmap + attrs))
# 12288 bytes: a Timex hi-colour SCREEN$ as .scr, a multicolour picture
# as .mlt and as .mc, each its own picture.
rng = random.Random(13)
twelve = bytes(rng.randrange(256) for _ in range(12288))
for ext in ('scr', 'mlt', 'mc'):
    open(sys.argv[1] + '/twelve.' + ext, 'wb').write(twelve)
EOF
cp "$files/still.scr" "$files/LOADING.SCR"
samples=(flash.scr still.scr bare.scr LOADING.SCR tapelike.scr plus3.scr twelve.scr twelve.mlt twelve.mc)
# Every other type: a sample kept in tests/viewers/samples/, or one the
# converter writes.
for te in "${type_exts[@]}"; do
    ext=${te#* }
    [ "$ext" = scr ] && continue
    kept=$(ls "$src/tests/viewers/samples/"*."$ext" 2>/dev/null | head -n 1)
    if [ -n "$kept" ]; then
        cp "$kept" "$files/sample.$ext"
    elif ! "$converter" "$files/flash.scr" "$files/sample.$ext" >/dev/null 2>&1; then
        bad "a sample of ${te% *} to read" "none in tests/viewers/samples/ and the converter writes no .$ext"
        continue
    fi
    samples+=("sample.$ext")
done
typeof() {
    local ext=${1##*.} te
    ext=${ext,,}
    for te in "${type_exts[@]}"; do [ "${te#* }" = "$ext" ] && echo "${te% *}" && return; done
}

for name in "${samples[@]}"; do
    f=$files/$name
    t=$(typeof "$name")
    if ! "$converter" "$f" "$tmp/$name.png" >/dev/null 2>&1 ||
        ! "$converter" --flash 0 "$f" "$tmp/$name-0.png" >/dev/null 2>&1; then
        bad "the converter draws $name"
        continue
    fi
    flashes=0
    [ "$(compare -metric AE "$tmp/$name.png" "$tmp/$name-0.png" null: 2>&1)" != 0 ] && flashes=1
    g=$tmp/$name.gdk
    reads "gdk_pixbuf_new_from_file $name ($t) is the converter's PNG" \
        "$pixbuf_read" file "$f" "$g.ppm" "$g.ppm" "$tmp/$name.png"
    reads "GdkPixbufLoader for $t on $name, in pieces, is the converter's PNG" \
        "$pixbuf_read" loader "$t" "$f" "$g-l.ppm" "$g-l.ppm" "$tmp/$name.png"
    if run 0 "$pixbuf_read" anim "$f" "$g-a"; then
        if [ $flashes = 1 ]; then
            want=$'frame 0 delay 320\nframe 1 delay 320\nframe 2 delay 320'
            if [ "$out" = "$want" ]; then ok "gdk-pixbuf animates $name: two phases of 320 ms, looping"; else
                bad "gdk-pixbuf animates $name: two phases of 320 ms, looping" "$out"; fi
            same "gdk-pixbuf's first frame of $name is FLASH phase 1" "$tmp/$name.png" "$g-a-0.ppm"
            same "gdk-pixbuf's second frame of $name is FLASH phase 0" "$tmp/$name-0.png" "$g-a-1.ppm"
            same "gdk-pixbuf's third frame of $name is phase 1 again" "$tmp/$name.png" "$g-a-2.ppm"
        else
            if [ "$out" = static ]; then ok "gdk-pixbuf shows $name (no FLASH) still"; else
                bad "gdk-pixbuf shows $name (no FLASH) still" "$out"; fi
            same "gdk-pixbuf's still picture of $name" "$tmp/$name.png" "$g-a-0.ppm"
        fi
    else
        bad "gdk_pixbuf_animation_new_from_file $name" "$out"
    fi

    for ((i = 0; i < ${#qt_pairs[@]}; i += 2)); do
        qt_read=${qt_pairs[i]}
        qt=$(basename "$qt_read" _read)
        q=$tmp/$name.$qt
        export QT_PLUGIN_PATH=$build/viewers/$qt
        reads "$qt QImageReader on $name is the converter's PNG" "$qt_read" file "$f" "$q.ppm" "$q.ppm" "$tmp/$name.png"
        ext=${name##*.}
        reads "$qt QImageReader on the bytes of $name, with no name (format ${ext,,})" \
            "$qt_read" bytes "$f" "$q-b.ppm" "${ext,,}" "$q-b.ppm" "$tmp/$name.png"
        # Told by their content alone, as the converter tells bytes with no
        # name: a SCREEN$ by its size, unless libspectrum reads a tape; 12288
        # bytes, of three types, are refused.
        if [ "$(stat -c %s "$f")" = 12288 ]; then
            refuses "$qt QImageReader on the bytes of $name alone: refused" "$qt_read" bytes "$f" "$q-c.ppm"
        elif [ "$name" != tapelike.scr ]; then
            reads "$qt QImageReader on the bytes of $name, told by their content" \
                "$qt_read" bytes "$f" "$q-c.ppm" "$q-c.ppm" "$tmp/$name.png"
        fi
        if run 0 "$qt_read" anim "$f" "$q-a"; then
            if [ $flashes = 1 ]; then
                want=$'animation 1 count 2 delay 320 loops -1\nframe 0\nframe 1'
                if [ "$out" = "$want" ]; then ok "$qt animates $name: two phases of 320 ms, looping"; else
                    bad "$qt animates $name: two phases of 320 ms, looping" "$out"; fi
                same "$qt's first frame of $name is FLASH phase 1" "$tmp/$name.png" "$q-a-0.ppm"
                same "$qt's second frame of $name is FLASH phase 0" "$tmp/$name-0.png" "$q-a-1.ppm"
            else
                want=$'animation 0 count 1 delay 0 loops 0\nframe 0'
                if [ "$out" = "$want" ]; then ok "$qt shows $name (no FLASH) still"; else
                    bad "$qt shows $name (no FLASH) still" "$out"; fi
            fi
        else
            bad "$qt reads the frames of $name" "$out"
        fi
    done
done

# The same 12288 bytes are three pictures, so each reading above was its
# type's.
if [ "$(compare -metric AE "$tmp/twelve.scr.png" "$tmp/twelve.mlt.png" null: 2>&1)" != 0 ] &&
    [ "$(compare -metric AE "$tmp/twelve.mlt.png" "$tmp/twelve.mc.png" null: 2>&1)" != 0 ] &&
    [ "$(compare -metric AE "$tmp/twelve.scr.png" "$tmp/twelve.mc.png" null: 2>&1)" != 0 ]; then
    ok "12288 bytes as .scr, .mlt and .mc: three pictures"
else
    bad "12288 bytes as .scr, .mlt and .mc: three pictures" "the converter draws two of them alike"
fi

# Other pictures still go to their own readers: a PNG told by its content.
for ((i = 0; i < ${#qt_pairs[@]}; i += 2)); do
    qt_read=${qt_pairs[i]}
    qt=$(basename "$qt_read" _read)
    export QT_PLUGIN_PATH=$build/viewers/$qt
    reads "$qt reads a PNG's bytes with its own reader, beside ours" \
        "$qt_read" bytes "$tmp/still.scr.png" "$tmp/png.$qt.ppm" "$tmp/png.$qt.ppm" "$tmp/still.scr.png"
    run 0 "$qt_read" types
    for te in "${type_exts[@]}"; do
        if grep -Fqx "mime ${te% *}" <<<"$out" && grep -Fqx "format ${te#* }" <<<"$out"; then
            ok "$qt QImageReader supports ${te% *} (format ${te#* })"
        else
            bad "$qt QImageReader supports ${te% *} (format ${te#* })" "$(tr '\n' ' ' <<<"$out")"
        fi
    done
done

# ---------------------------------------------------------------- hostile files

hostile=$tmp/hostile
mkdir -p "$hostile"
: >"$hostile/empty.scr"
printf 'hello\n' >"$hostile/text.scr"
head -c 6911 "$files/still.scr" >"$hostile/short.scr"
{ cat "$files/still.scr"; printf 'x'; } >"$hostile/long.scr"
"$converter" "$files/still.scr" "$hostile/tape.tap" >/dev/null 2>&1 && mv "$hostile/tape.tap" "$hostile/tape.scr"
cp "$tmp/still.scr.png" "$hostile/picture.scr"
# A TR-DOS disk holding the screen: a disk, not a picture.
PYTHONPATH="$src/tests/fixtures" python3 -c '
import disks, sys
scr = open(sys.argv[1], "rb").read()
open(sys.argv[2], "wb").write(disks.trd([("still", "C", 16384, scr)], size=32768))' "$files/still.scr" "$hostile/disk.scr"
(cd "$files" && zip -q - still.scr) >"$hostile/archive.scr"
truncate -s 65M "$hostile/huge.scr"
for f in "$src"/tests/fuzz/crashes/*; do cp "$f" "$hostile/crash-$(basename "$f")"; done
scr=$(head -n 1 <<<"$types")
key=$(for te in "${type_exts[@]}"; do [ "${te% *}" = "$scr" ] && echo "${te#* }" && break; done)
for f in "$hostile"/*; do
    name=$(basename "$f")
    refuses "GdkPixbufLoader for $scr refuses $name" "$pixbuf_read" loader "$scr" "$f" "$tmp/x.ppm"
    # Named as a SCREEN$ and not told otherwise by its content, it comes to
    # our loader.
    case $name in
    crash-* | picture.scr) ;;
    *) refuses "gdk_pixbuf_new_from_file refuses $name" "$pixbuf_read" file "$f" "$tmp/x.ppm" ;;
    esac
    for ((i = 0; i < ${#qt_pairs[@]}; i += 2)); do
        qt_read=${qt_pairs[i]}
        qt=$(basename "$qt_read" _read)
        export QT_PLUGIN_PATH=$build/viewers/$qt
        refuses "$qt QImageReader (format $key) refuses $name" "$qt_read" file "$f" "$tmp/x.ppm" "$key"
        refuses "$qt QImageReader (format $key) refuses the bytes of $name" "$qt_read" bytes "$f" "$tmp/x.ppm" "$key"
    done
done

# A stream that never ends is refused at the converter's limit of 64 MiB,
# without reading further.
limit=$((64 << 20))
if run 1 "$pixbuf_read" endless "$scr" && grep -qx "taken $limit" <<<"$out"; then
    ok "GdkPixbufLoader refuses an endless stream at 64 MiB"
else
    bad "GdkPixbufLoader refuses an endless stream at 64 MiB" "$out"
fi
for ((i = 0; i < ${#qt_pairs[@]}; i += 2)); do
    qt_read=${qt_pairs[i]}
    qt=$(basename "$qt_read" _read)
    export QT_PLUGIN_PATH=$build/viewers/$qt
    if run 1 "$qt_read" endless "$key" && grep -qx "taken $limit" <<<"$out"; then
        ok "$qt QImageReader refuses an endless stream after 64 MiB read"
    else
        bad "$qt QImageReader refuses an endless stream after 64 MiB read" "$out"
    fi
done

[ "$failed" -eq 0 ]
