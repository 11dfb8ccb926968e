#!/usr/bin/env bash
# KDE's thumbnails as Dolphin gets them: KIO's preview job (kio_preview)
# runs KIO's thumbnail worker, which finds our plugin where it is installed
# and writes each preview into the freedesktop cache of a scratch home.
# Every cached picture must be the one `vellumkit-convert --thumbnail`
# makes at that size, with the file types from our MIME package alone and
# beside Fuse's; a file with no screen gets none.
# Usage: check_kde.sh CMAKE BUILD_DIR SOURCE_DIR CONVERTER KIO_PREVIEW QMAKE5
set -uo pipefail

if [ $# -ne 6 ]; then
    echo "usage: $0 CMAKE BUILD_DIR SOURCE_DIR CONVERTER KIO_PREVIEW QMAKE5" >&2
    exit 2
fi
cmake=$1 build=$2 src=$3 converter=$4 kio_preview=$5 qmake=$6
fuse_xml=${FUSE_MIME_XML:-/usr/share/mime/packages/fuse.xml}
freedesktop_xml=/usr/share/mime/packages/freedesktop.org.xml

. "$(dirname "$0")/../checks.sh"
require "$converter" "$kio_preview" "$qmake" "$fuse_xml" "$freedesktop_xml" update-mime-database compare identify \
    python3 zmakebas snapconv scl2trd

tmp=$(mktemp -d "${TMPDIR:-/tmp}/vellumkit-kde.XXXXXX")
trap 'rm -rf "$tmp"; echo "$passed passed, $failed failed"' EXIT
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0}:exitcode=86
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1}:exitcode=86

# ---------------------------------------------------------------- install

prefix=$tmp/prefix
install_into "$cmake" "$build" "$prefix"
plugins=$("$qmake" -query QT_INSTALL_PLUGINS)
plugin_dir=$prefix/${plugins#/usr/}
if [ -f "$plugin_dir/kf5/thumbcreator/vellumkitthumbnail.so" ]; then
    ok "the plugin goes into $plugins/kf5/thumbcreator under the prefix"
else
    bad "the plugin goes into $plugins/kf5/thumbcreator under the prefix" "not there"
    exit 1
fi

# ---------------------------------------------------------------- files

f=$tmp/files
mkdir -p "$f"
(
    cd "$f" || exit 1
    PYTHONPATH="$src/tests/fixtures" python3 - "$src/samples/vellumkit.scr" <<'EOF'
import disks, random, snapshots, sys
scr = open(sys.argv[1], "rb").read()
open("art.scr", "wb").write(scr)
r = random.Random(5)
noise = bytes(r.randrange(256) for _ in range(6912))
open("noise.scr", "wb").write(noise)
# A 48K snapshot of the noise with a red BORDER.
open("game.sna", "wb").write(snapshots.sna48(noise, 2))
files = [("boot", "B", 10, bytes(100)), ("art", "C", 16384, scr)]
open("game.scl", "wb").write(disks.scl(files))
open("art.$C", "wb").write(disks.hobeta(files[1]))
open("boot.$B", "wb").write(disks.hobeta(files[0]))
EOF
    "$converter" art.scr game.tap && "$converter" noise.scr game.tzx &&
        "$converter" noise.scr art.mlt && "$converter" art.scr art.mc && "$converter" art.scr art.bsc &&
        snapconv game.sna game.z80 && snapconv game.sna game.szx && scl2trd game.scl game.trd &&
        printf '10 LOAD ""SCREEN$\n' >loader.bas && zmakebas -a 10 -n art -o basic.tap loader.bas
) >"$tmp/fixtures.log" 2>&1 || {
    bad "fixtures" "$(cat "$tmp/fixtures.log")"
    exit 1
}
# The files with a screen, one of each type the plugin takes that a test
# here can make, and those with none.
screens=(art.scr noise.scr art.mlt art.mc art.bsc game.tap game.tzx game.sna game.z80 game.szx game.trd game.scl
    'art.$C')
none=(basic.tap 'boot.$B')

# The file types: a MIME database of freedesktop's types and ours, with
# Fuse's or without.
for db in ours fuse; do
    mkdir -p "$tmp/$db/mime/packages"
    cp "$freedesktop_xml" "$src/desktop/vellumkit.xml" "$tmp/$db/mime/packages/"
    [ $db = fuse ] && cp "$fuse_xml" "$tmp/$db/mime/packages/"
    update-mime-database "$tmp/$db/mime" >/dev/null 2>&1
done

# ---------------------------------------------------------------- previews

# The cached picture of a file: the one whose Thumb::URI is the file's, in
# the cache folder of the size.
cached() { # FOLDER PATH
    local png
    for png in "$1"/*.png; do
        [ -f "$png" ] || continue
        if [ "$(identify -format '%[Thumb::URI]' "$png" 2>/dev/null)" = "file://$2" ]; then
            echo "$png"
            return
        fi
    done
}

# The freedesktop cache's name for a file: the MD5 of its URI.
uri_md5() {
    python3 -c 'import hashlib, sys; print(hashlib.md5(sys.argv[1].encode()).hexdigest())' "$1"
}

for db in ours fuse; do
    # The cache's folders of 128, 256 and 1024 pixels: 1/2, 1x and 4x.
    for size in 128 256 1024; do
        folder=$(case $size in 128) echo normal ;; 256) echo large ;; 1024) echo xx-large ;; esac)
        home=$tmp/home-$db-$size
        desc="at $size, $([ $db = ours ] && echo "our file types alone" || echo "our file types beside Fuse's")"
        mkdir -p "$home"
        chmod 700 "$home"
        paths=()
        for name in "${screens[@]}" "${none[@]}"; do paths+=("$f/$name"); done
        out=$(env -i PATH="$PATH" HOME="$home" XDG_CACHE_HOME="$home/.cache" XDG_CONFIG_HOME="$home/.config" \
            XDG_DATA_HOME="$home/.local/share" XDG_RUNTIME_DIR="$home" XDG_DATA_DIRS="$tmp/$db" \
            QT_QPA_PLATFORM=offscreen QT_PLUGIN_PATH="$plugin_dir" ASAN_OPTIONS="$ASAN_OPTIONS" \
            UBSAN_OPTIONS="$UBSAN_OPTIONS" LD_PRELOAD="${KIO_PRELOAD:-}" \
            "$kio_preview" "$size" "${paths[@]}" 2>"$tmp/preview.log")
        status=$?
        if [ $status -ne 0 ] || grep -q -E 'Sanitizer|runtime error' "$tmp/preview.log"; then
            bad "KIO previews $desc" "exit $status: $(grep -m 5 -E 'error|Sanitizer|runtime error' "$tmp/preview.log" | tr '\n' ' ')"
            continue
        fi
        cache=$home/.cache/thumbnails/$folder
        for name in "${screens[@]}"; do
            answer=$(grep -F "$f/$name " <<<"$out" | sed 's/.* //')
            png=$(cached "$cache" "$f/$name")
            if [ -z "$png" ]; then
                bad "$name $desc: a cached preview" "preview job said '$answer'; none in $cache"
                continue
            fi
            want=$tmp/want-$name-$size.png
            if ! "$converter" --thumbnail "$size" "$f/$name" "$want" >/dev/null 2>&1; then
                bad "$name $desc: --thumbnail $size" "the converter made none"
                continue
            fi
            diff=$(compare -metric AE "$want" "$png" null: 2>&1)
            if [ "$diff" = 0 ]; then
                ok "$name $desc: the cached preview is --thumbnail $size ($(identify -format '%wx%h' "$png"))"
            else
                bad "$name $desc: the cached preview is --thumbnail $size" "differing pixels: $diff"
            fi
            uri=$(identify -format '%[Thumb::URI]' "$png")
            [ "$(basename "$png" .png)" = "$(uri_md5 "$uri")" ] ||
                bad "$name $desc: the cache file is named by its URI's MD5" "$(basename "$png")"
        done
        for name in "${none[@]}"; do
            answer=$(grep -F "$f/$name " <<<"$out" | sed 's/.* //')
            png=$(cached "$cache" "$f/$name")
            if [ "$answer" = failed ] && [ -z "$png" ]; then
                ok "$name $desc: no screen, no preview"
            else
                bad "$name $desc: no screen, no preview" "preview job said '$answer', cached '${png:-nothing}'"
            fi
        done
    done
done

[ "$failed" -eq 0 ]
