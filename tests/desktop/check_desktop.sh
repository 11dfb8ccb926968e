#!/usr/bin/env bash
# The desktop files, installed by `cmake --install` into a scratch prefix and
# checked with the freedesktop tools themselves: the file types in the
# shared-mime-info database, with the Fuse emulator's types and without,
# the desktop entry as the default application, and the icon in the
# hicolor theme.
# Usage: check_desktop.sh CMAKE BUILD_DIR SOURCE_DIR
set -uo pipefail

if [ $# -ne 3 ]; then
    echo "usage: $0 CMAKE BUILD_DIR SOURCE_DIR" >&2
    exit 2
fi
cmake=$1
build=$2
src=$3
# The Fuse emulator's type definitions, from Debian's fuse-emulator-common.
fuse_xml=${FUSE_MIME_XML:-/usr/share/mime/packages/fuse.xml}
system_xml=/usr/share/mime/packages/freedesktop.org.xml

. "$(dirname "$0")/../checks.sh"
# expect DESC WANT GOT
expect() {
    if [ "$2" = "$3" ]; then ok "$1"; else bad "$1" "want '$2', got '$3'"; fi
}

require update-mime-database update-desktop-database desktop-file-validate \
    gtk-update-icon-cache xdg-mime gio rsvg-convert identify compare "$fuse_xml" "$system_xml"

tmp=$(mktemp -d "${TMPDIR:-/tmp}/vellumkit-desktop.XXXXXX")
trap 'rm -rf "$tmp"; echo "$passed passed, $failed failed"' EXIT
prefix=$tmp/prefix
share=$prefix/share

# ---------------------------------------------------------------- install

install_into "$cmake" "$build" "$prefix"
installed=(
    applications/vellumkit.desktop
    mime/packages/vellumkit.xml
    thumbnailers/vellumkit.thumbnailer
    icons/hicolor/scalable/apps/vellumkit.svg
)
for size in 16 32 48 128 256; do
    installed+=("icons/hicolor/${size}x${size}/apps/vellumkit.png")
done
for f in "${installed[@]}"; do
    if [ -s "$share/$f" ]; then ok "installs share/$f"; else bad "installs share/$f"; fi
done

# A desktop session that sees the scratch prefix only: no user settings, no
# other applications. GNOME, so that xdg-mime asks GIO for a file's type.
mkdir -p "$tmp/home" "$tmp/config"
xdg() {
    env -i PATH="$PATH" HOME="$tmp/home" XDG_DATA_HOME="$tmp/home/.local/share" \
        XDG_DATA_DIRS="${data_dirs:-$share}" XDG_CONFIG_HOME="$tmp/config" XDG_CONFIG_DIRS="$tmp/config" \
        XDG_CURRENT_DESKTOP=GNOME "$@"
}

# ---------------------------------------------------------------- file types

cp "$fuse_xml" "$system_xml" "$share/mime/packages/"
if out=$(update-mime-database "$share/mime" 2>&1); then
    ok "update-mime-database takes our package beside Fuse's"
else
    bad "update-mime-database takes our package beside Fuse's" "$out"
fi

# Our package defines the screen types and Hobeta, which neither the
# standard database nor Fuse's defines, and the tapes, snapshots and disks
# the converter reads as Fuse defines them; no type of the standard's.
types_in() { grep -o '<mime-type type="[^"]*"' "$1" | sed 's/.*type="//; s/"$//' | sort -u; }
screen_types="image/x-spectrum-bmc4 image/x-spectrum-bsc image/x-spectrum-chr image/x-spectrum-hrg image/x-spectrum-ifl image/x-spectrum-mc image/x-spectrum-mlt image/x-spectrum-scr"
fuse_types=$(printf 'application/x-spectrum-%s\n' hobeta pzx scl sna szx tap trd tzx z80 | tr '\n' ' ')
expect "our package defines the screen types, Hobeta and Fuse's tape, snapshot and disk types" \
    "$fuse_types$screen_types" "$(types_in "$src/desktop/vellumkit.xml" | tr '\n' ' ' | sed 's/ $//')"
# Each of Fuse's types as Fuse has it, the same globs and signatures; and
# none of our own types' patterns is one the standard or Fuse's database
# has already.
mapfile -t faults < <(python3 - "$src/desktop/vellumkit.xml" "$fuse_xml" "$system_xml" <<'EOF'
import sys, xml.etree.ElementTree as ET
ns = '{http://www.freedesktop.org/standards/shared-mime-info}'
def types(path):
    out = {}
    for t in ET.parse(path).getroot().iter(ns + 'mime-type'):
        globs = sorted(g.get('pattern').lower() for g in t.iter(ns + 'glob'))
        magic = sorted((m.get('type'), m.get('offset'), m.get('value')) for m in t.iter(ns + 'match'))
        out[t.get('type')] = (globs, magic)
    return out
ours, fuse, system = (types(p) for p in sys.argv[1:])
for name, definition in sorted(ours.items()):
    if name in fuse:
        if definition != fuse[name]:
            print('unlike Fuse:', name, definition, 'Fuse has', fuse[name])
        continue
    for other, (globs, _) in sorted(list(fuse.items()) + list(system.items())):
        for g in set(definition[0]) & set(globs):
            print('a glob of', other, 'in', name + ':', g)
EOF
)
expect "Fuse's types as Fuse has them, and no extension another type owns" "" "${faults[*]}"
expect "no type of the standard database defined again" "" \
    "$(comm -12 <(types_in "$src/desktop/vellumkit.xml") <(types_in "$system_xml"))"
expect "neither Fuse nor freedesktop.org types a disk file" "" \
    "$(grep -il 'hobeta\|plus3dos' "$fuse_xml" "$system_xml")"

# Files recognised as a file manager recognises them. The tapes and snapshots
# carry their formats' signatures where the format has one.
files=$tmp/files
mkdir -p "$files"
cp "$src/samples/vellumkit.scr" "$files/art.scr"
cp "$src/samples/vellumkit.scr" "$files/LOADING.SCR"
printf '\x13\x00\x00\x03art       \x00\x1b\x00\x40\x00\x80\x00' >"$files/game.tap"
printf 'ZXTape!\x1a\x01\x14\x10\x00\x00' >"$files/game.tzx"
printf 'PZXT\x02\x00\x00\x00\x01\x00' >"$files/game.pzx"
printf 'ZXST\x01\x04\x01\x00' >"$files/game.szx"
head -c 49179 /dev/zero >"$files/game.sna"
head -c 30 /dev/zero >"$files/game.z80"
# Disks: an SCL by its signature (which Fuse also gives its TRD type, with
# its own glob), a TRD of track 0 (the catalogue, the TR-DOS id), Hobeta
# files by their names, and a +3DOS SCREEN$ under its +3 name, a SCREEN$
# by that name.
printf 'SINCLAIR\x00\x00\x00\x00\x00' >"$files/game.scl"
{ head -c 2279 /dev/zero; printf '\x10'; head -c 1816 /dev/zero; } >"$files/game.trd"
head -c 6929 /dev/zero >"$files/title.\$C"
head -c 6929 /dev/zero >"$files/TITLE.!C"
{ printf 'PLUS3DOS\x1a\x01\x00'; head -c 7029 /dev/zero; } >"$files/SCREEN.SCR"
cp "$src/doc/screenshot.png" "$files/shot.png"
for ext in mlt mc ifl bmc4 bsc hrg; do head -c 100 /dev/zero >"$files/art.$ext"; done
printf 'chr$\x01\x01\x09\x00\x00\x00\x00\x00\x00\x00\x00\x38' >"$files/cells.ch\$"
printf 'chr$\x01\x01\x09\x00\x00\x00\x00\x00\x00\x00\x00\x38' >"$files/cells"
filetypes=$(cat <<'EOF'
art.scr image/x-spectrum-scr
LOADING.SCR image/x-spectrum-scr
game.tap application/x-spectrum-tap
game.tzx application/x-spectrum-tzx
game.pzx application/x-spectrum-pzx
game.szx application/x-spectrum-szx
game.sna application/x-spectrum-sna
game.z80 application/x-spectrum-z80
game.scl application/x-spectrum-scl
game.trd application/x-spectrum-trd
title.$C application/x-spectrum-hobeta
TITLE.!C application/x-spectrum-hobeta
SCREEN.SCR image/x-spectrum-scr
shot.png image/png
art.mlt image/x-spectrum-mlt
art.mc image/x-spectrum-mc
art.ifl image/x-spectrum-ifl
art.bmc4 image/x-spectrum-bmc4
art.bsc image/x-spectrum-bsc
art.hrg image/x-spectrum-hrg
cells.ch$ image/x-spectrum-chr
cells image/x-spectrum-chr
EOF
)
while read -r name want; do
    expect "xdg-mime query filetype $name" "$want" "$(xdg xdg-mime query filetype "$files/$name" 2>&1)"
done <<<"$filetypes"
# The same without Fuse's package: our types alone.
mkdir -p "$tmp/no-fuse/mime/packages"
cp "$src/desktop/vellumkit.xml" "$system_xml" "$tmp/no-fuse/mime/packages/"
update-mime-database "$tmp/no-fuse/mime" >/dev/null 2>&1
while read -r name want; do
    expect "xdg-mime query filetype $name, without Fuse's types" "$want" \
        "$(data_dirs=$tmp/no-fuse xdg xdg-mime query filetype "$files/$name" 2>&1)"
done <<<"$filetypes"

# Every type the desktop entry and the thumbnailer name is a type the
# database knows under that very name (not an alias, not a typo).
mime_list() { sed -n 's/^MimeType=//p' "$1" | tr ';' '\n' | sed '/^$/d'; }
for f in applications/vellumkit.desktop thumbnailers/vellumkit.thumbnailer; do
    unknown=$(comm -23 <(mime_list "$share/$f" | sort -u) <(sort -u "$share/mime/types"))
    expect "$f names only known types" "" "$unknown"
    unknown=$(comm -23 <(mime_list "$share/$f" | sort -u) <(sort -u "$tmp/no-fuse/mime/types"))
    expect "$f names only types our package defines" "" "$unknown"
done
# The thumbnailer covers every screen type, the six tape and snapshot
# types, Fuse's two TR-DOS disk types and Hobeta files.
spectrum_types=$(printf '%s\n' $screen_types application/x-spectrum-{tap,tzx,pzx,sna,z80,szx,trd,scl,hobeta} |
    sort)
for f in applications/vellumkit.desktop thumbnailers/vellumkit.thumbnailer; do
    expect "$f lists every screen type and every tape, snapshot and disk type" "" \
        "$(comm -23 <(echo "$spectrum_types") <(mime_list "$share/$f" | sort -u))"
done

# ---------------------------------------------------------------- desktop entry

if out=$(desktop-file-validate "$share/applications/vellumkit.desktop" 2>&1) && [ -z "$out" ]; then
    ok "desktop-file-validate"
else
    bad "desktop-file-validate" "$out"
fi
if out=$(update-desktop-database "$share/applications" 2>&1); then
    ok "update-desktop-database"
else
    bad "update-desktop-database" "$out"
fi
for t in image/x-spectrum-scr application/x-spectrum-tzx application/x-spectrum-z80 application/x-spectrum-trd \
    application/x-spectrum-hobeta; do
    expect "xdg-mime query default $t" vellumkit.desktop "$(xdg xdg-mime query default "$t" 2>&1)"
done

# ---------------------------------------------------------------- icon

icon=$(sed -n 's/^Icon=//p' "$share/applications/vellumkit.desktop")
expect "desktop entry's icon is the installed one" vellumkit "$icon"
expect "every file type's icon is the installed one" vellumkit \
    "$(grep -o '<icon name="[^"]*"' "$share/mime/packages/vellumkit.xml" | sed 's/.*name="//; s/"$//' | sort -u)"
for t in image/x-spectrum-scr application/x-spectrum-hobeta; do
    expect "the database gives $t its icon" "$t:vellumkit" "$(grep "^$t:" "$share/mime/icons")"
done

fresh=$tmp/fresh-icons
if out=$("$src/scripts/make_app_icons.sh" "$fresh" 2>&1); then
    ok "scripts/make_app_icons.sh renders the SVG"
else
    bad "scripts/make_app_icons.sh renders the SVG" "$out"
fi
for size in 16 32 48 128 256; do
    png=$share/icons/hicolor/${size}x${size}/apps/vellumkit.png
    expect "${size}x${size} icon has its size" "${size}x${size}" "$(identify -format '%wx%h' "$png" 2>&1)"
    diff=$(compare -metric AE "$png" "$fresh/${size}x${size}/vellumkit.png" null: 2>&1)
    expect "${size}x${size} icon is the SVG's rendering (differing pixels)" 0 "$diff"
done
if out=$(gtk-update-icon-cache --force --ignore-theme-index "$share/icons/hicolor" 2>&1) &&
    [ -s "$share/icons/hicolor/icon-theme.cache" ]; then
    ok "gtk-update-icon-cache indexes the hicolor icons"
else
    bad "gtk-update-icon-cache indexes the hicolor icons" "$out"
fi

[ "$failed" -eq 0 ]
