#!/usr/bin/env bash
# End-to-end checks: the editor in its own Xvfb, driven with real X input,
# checked on screenshots and on the files it writes.
# Usage: run_e2e.sh path/to/vellumkit [path/to/vellumkit-convert]
# (E2E_DEPTH=16 runs the X server at 16 bits; without the converter the
# start-up on tapes, snapshots and pictures is not tried)
set -uo pipefail

if [ $# -lt 1 ] || [ $# -gt 2 ] || [ ! -x "$1" ] || { [ $# -eq 2 ] && [ ! -x "$2" ]; }; then
    echo "usage: $0 path/to/vellumkit [path/to/vellumkit-convert]" >&2
    exit 2
fi
bin=$(realpath "$1")
converter=${2:+$(realpath "$2")}
here=$(cd "$(dirname "$0")" && pwd)
depth=${E2E_DEPTH:-24}

. "$here/../checks.sh"
require Xvfb xdotool xwininfo import convert compare tzxlist listbasic tapeconv snapconv python3 cmp timeout

root=$(mktemp -d "${TMPDIR:-/tmp}/vellumkit-e2e.XXXXXX")
# Rescue copies stay inside the run.
export XDG_STATE_HOME="$root/state"
xvfb_pid=""
app_pid=""
wid=""

# True once the process has ended (gone or a zombie waiting to be reaped).
gone() {
    local state
    state=$(sed 's/^.*) //' "/proc/$1/stat" 2>/dev/null | cut -c1)
    [ -z "$state" ] || [ "$state" = Z ]
}

now_us() { echo "${EPOCHREALTIME/./}"; }

# TERM, then KILL if it is still there after 5 seconds; always reaped.
stop_pid() {
    local pid=$1 end
    [ -n "$pid" ] || return 0
    if ! gone "$pid"; then
        kill "$pid" 2>/dev/null
        end=$(($(now_us) + 5000000))
        while ! gone "$pid" && [ "$(now_us)" -lt "$end" ]; do sleep 0.05; done
        gone "$pid" || kill -9 "$pid" 2>/dev/null
    fi
    wait "$pid" 2>/dev/null
    return 0
}

stop_app() { stop_pid "$app_pid"; app_pid=""; wid=""; }

cleanup() {
    stop_app
    stop_pid "$xvfb_pid"
    xvfb_pid=""
    if [ "$failed" -eq 0 ]; then
        rm -rf "$root"
    else
        echo "# screenshots and working folders kept in $root"
    fi
    echo "$passed passed, $failed failed"
}
trap cleanup EXIT
trap 'bad "run" "interrupted"; exit 130' INT TERM HUP

# Run a check until it passes or `timeout` seconds go by. Checks explain a
# failure in $why, and set $hopeless when waiting longer cannot help.
why=""
hopeless=""
until_ok() {
    local timeout=$1 end
    shift
    end=$(($(now_us) + timeout * 1000000))
    hopeless=""
    while :; do
        why=""
        "$@" && return 0
        [ -z "$hopeless" ] && [ "$(now_us)" -lt "$end" ] || return 1
        sleep 0.05
    done
}

# check DESC TIMEOUT COMMAND...: one result line.
check() {
    local desc=$1 timeout=$2
    shift 2
    if until_ok "$timeout" "$@"; then
        ok "$desc"
        return 0
    fi
    bad "$desc" "$why"
    [ -f "$shot" ] && convert "$shot" "$root/failed-$failed.png" 2>/dev/null
    return 1
}

# ---------------------------------------------------------------- X server

display_file="$root/display"
# No autorepeat: a key held down stays one press.
Xvfb -displayfd 3 -screen 0 "1024x768x$depth" -nolisten tcp -noreset -ardelay 600000 3>"$display_file" \
    >"$root/xvfb.log" 2>&1 &
xvfb_pid=$!
xvfb_up() {
    [ -s "$display_file" ] && return 0
    gone "$xvfb_pid" && why="Xvfb exited: $(tail -n 3 "$root/xvfb.log")"
    return 1
}
check "Xvfb starts at depth $depth" 10 xvfb_up || exit 1
DISPLAY=":$(head -n 1 "$display_file")"
export DISPLAY
unset SDL_VIDEODRIVER

# ---------------------------------------------------------------- colours

palette=("0,0,0" "0,0,192" "192,0,0" "192,0,192" "0,192,0" "0,192,192" "192,192,0" "192,192,192"
    "0,0,0" "0,0,255" "255,0,0" "255,0,255" "0,255,0" "0,255,255" "255,255,0" "255,255,255"
    "110,110,110" "150,200,250" "0,130,0")
names=(black blue red magenta green cyan yellow white
    "bright black" "bright blue" "bright red" "bright magenta" "bright green"
    "bright cyan" "bright yellow" "bright white" background grid frame)
GRIDCOL=17
FRAMECOL=18
pal_bytes=()
for i in "${!palette[@]}"; do
    IFS=, read -r r g b <<<"${palette[$i]}"
    printf -v "pal_bytes[$i]" '\\x%02x\\x%02x\\x%02x' "$r" "$g" "$b"
done
rgb() { echo "rgb(${palette[$1]})"; }

# Colours are exact on a 24-bit visual; below that the server rounds them.
fuzz=0
set_fuzz() {
    local d
    d=$(xwininfo -id "$wid" | awk '/Depth:/ {print $2}')
    # Rounded to depth/3 bits a channel: allow twice the step.
    if [ "${d:-0}" -ge 24 ]; then fuzz=0; else fuzz=$((2 * (256 >> (${d:-16} / 3)) * 100 / 255)); fi
    win_depth=$d
}

# ---------------------------------------------------------------- the picture model

# pic: the 6912 SCREEN$ bytes the program should hold; cur_line/cur_col the
# current cell; grid 1 when the grid is on; sel_ink/sel_paper the selection.
pic=()
cur_line=0 cur_col=0 grid=1 sel_ink=0 sel_paper=0

bitmap_index() { echo $(($1 / 64 * 2048 + $1 % 8 * 256 + $1 / 8 % 8 * 32 + $2)); }

empty_picture() {
    local i
    pic=()
    for ((i = 0; i < 6144; i++)); do pic[i]=0; done
    for ((i = 6144; i < 6912; i++)); do pic[i]=56; done
}

# A pattern that differs on every row and byte column, colours varying cell
# by cell, one BRIGHT cell at (9,21), no FLASH; cells (10,20) and (10,21)
# hold shapes the edits change.
fixture_picture() {
    local y k l c ink paper r
    local x_shape=(0x81 0x42 0x24 0x18 0x18 0x24 0x42 0x81)
    local ring=(0x00 0x3c 0x42 0x42 0x42 0x42 0x3c 0x00)
    pic=()
    for ((y = 0; y < 192; y++)); do
        for ((k = 0; k < 32; k++)); do
            pic[y / 64 * 2048 + y % 8 * 256 + y / 8 % 8 * 32 + k]=$(((y * 29 + k * 71 + y * k) & 255))
        done
    done
    for ((r = 0; r < 8; r++)); do
        pic[$(bitmap_index $((80 + r)) 20)]=$((x_shape[r]))
        pic[$(bitmap_index $((80 + r)) 21)]=$((ring[r]))
    done
    for ((l = 0; l < 24; l++)); do
        for ((c = 0; c < 32; c++)); do
            ink=$(((l + c) % 8))
            paper=$(((ink + 1 + l % 7) % 8))
            pic[6144 + 32 * l + c]=$((ink + 8 * paper))
        done
    done
    ((pic[6144 + 32 * 9 + 21] |= 64))
}

write_picture() { # file
    local s
    printf -v s '\\x%02x' "${pic[@]}"
    printf '%b' "$s" >"$1"
}

attr_of() { echo "${pic[6144 + 32 * $1 + $2]}"; }

# The selection becomes the cell's colours: INK and PAPER numbers, plus 8
# when the cell is BRIGHT.
select_from_cell() {
    local a
    a=$(attr_of "$cur_line" "$cur_col")
    sel_ink=$(((a & 7) + (a & 64 ? 8 : 0)))
    sel_paper=$((((a >> 3) & 7) + (a & 64 ? 8 : 0)))
}

# INK and PAPER share BRIGHT: picking one side's colour brings the other
# into the same half of the palette.
pick_ink() {
    sel_ink=$1
    if ((sel_ink > 7 && sel_paper <= 7)); then sel_paper=$((sel_paper + 8)); fi
    if ((sel_ink <= 7 && sel_paper > 7)); then sel_paper=$((sel_paper - 8)); fi
}
pick_paper() {
    sel_paper=$1
    if ((sel_paper > 7 && sel_ink <= 7)); then sel_ink=$((sel_ink + 8)); fi
    if ((sel_paper <= 7 && sel_ink > 7)); then sel_ink=$((sel_ink - 8)); fi
}

# Pixel (row, column) of the current cell set (1) or cleared (0); the cell
# takes the selected colours and keeps its FLASH bit.
put_pixel() { # row col value
    local i n
    i=$(bitmap_index $((8 * cur_line + $1)) "$cur_col")
    if (($3)); then pic[i]=$((pic[i] | (0x80 >> $2))); else pic[i]=$((pic[i] & ~(0x80 >> $2) & 255)); fi
    n=$((6144 + 32 * cur_line + cur_col))
    pic[n]=$(((sel_ink & 7) + sel_paper * 8 + (pic[n] & 128)))
}

toggle_bright() {
    local n=$((6144 + 32 * cur_line + cur_col))
    pic[n]=$((pic[n] ^ 64))
    select_from_cell
}

toggle_flash() { ((pic[6144 + 32 * cur_line + cur_col] ^= 128)); }

# ---------------------------------------------------------------- expected images

exp="$root/expected"
mkdir -p "$exp"

# draw arguments for a grid of 16-pixel squares: a line left of and above
# every square, and one along the right and bottom edges.
grid_draw() { # x0 y0 columns rows
    local i x y w=$((16 * $3)) h=$((16 * $4))
    for ((i = 0; i < $3; i++)); do
        x=$(($1 + 16 * i))
        echo "rectangle $x,$2 $x,$(($2 + h - 1))"
    done
    echo "rectangle $(($1 + w - 1)),$2 $(($1 + w - 1)),$(($2 + h - 1))"
    for ((i = 0; i < $4; i++)); do
        y=$(($2 + 16 * i))
        echo "rectangle $1,$y $(($1 + w - 1)),$y"
    done
    echo "rectangle $1,$(($2 + h - 1)) $(($1 + w - 1)),$(($2 + h - 1))"
}

draw_args=()
grid_args() { # x0 y0 columns rows colour
    local line
    draw_args=(+antialias -stroke none -fill "$(rgb "$5")")
    while read -r line; do draw_args+=(-draw "$line"); done < <(grid_draw "$1" "$2" "$3" "$4")
}

# The views as the picture should look, from the model alone: preview.ppm
# (256x192), magnified.ppm (512x384) and cell.ppm (128x128). A set bit shows
# INK, a clear one PAPER; BRIGHT picks the 8..15 colours (FLASH is not used).
render_expected() {
    local y k a b rows=() s inks="" papers=""
    for ((y = 0; y < 192; y++)); do
        for ((k = 0; k < 32; k++)); do
            rows+=("${pic[y / 64 * 2048 + y % 8 * 256 + y / 8 % 8 * 32 + k]}")
        done
    done
    printf -v s '\\x%02x' "${rows[@]}"
    { printf 'P4\n256 192\n'; printf '%b' "$s"; } >"$exp/bits.pbm"
    for ((k = 6144; k < 6912; k++)); do
        a=${pic[k]}
        b=$((a & 64 ? 8 : 0))
        inks+=${pal_bytes[(a & 7) + b]}
        papers+=${pal_bytes[((a >> 3) & 7) + b]}
    done
    { printf 'P6\n32 24\n255\n'; printf '%b' "$inks"; } >"$exp/ink.ppm"
    { printf 'P6\n32 24\n255\n'; printf '%b' "$papers"; } >"$exp/paper.ppm"
    # Black in the bit mask (a set bit) keeps the first image, the INK.
    convert \( "$exp/ink.ppm" -scale 800% \) \( "$exp/paper.ppm" -scale 800% \) "$exp/bits.pbm" \
        -composite "$exp/preview.ppm"

    local mag=(convert "$exp/preview.ppm" -scale 200%)
    if ((grid)); then grid_args 0 0 32 24 $GRIDCOL; mag+=("${draw_args[@]}"); fi
    grid_args $((16 * cur_col)) $((16 * cur_line)) 1 1 $FRAMECOL
    "${mag[@]}" "${draw_args[@]}" "$exp/magnified.ppm"

    local cell=(convert "$exp/preview.ppm" -crop "8x8+$((8 * cur_col))+$((8 * cur_line))" +repage -scale 1600%)
    if ((grid)); then grid_args 0 0 8 8 $GRIDCOL; cell+=("${draw_args[@]}"); fi
    "${cell[@]}" "$exp/cell.ppm"
}

# ---------------------------------------------------------------- the program and its window

shot="$root/shot.ppm"

start_app() { # dir [args...]
    local dir=$1
    shift
    (cd "$dir" && exec "$bin" "$@") >"$dir/app.log" 2>&1 &
    app_pid=$!
    wid=""
}

find_window() {
    local ids n
    if gone "$app_pid"; then
        why="the program ended before showing its window: $(tail -n 3 "$run_dir/app.log")"
        hopeless=1
        return 1
    fi
    # The title adds the file's name, '*', the tool and the factor.
    ids=$(xdotool search --onlyvisible --name '^SCREEN\$ editor V0\.9( - |$)' 2>/dev/null)
    n=$(wc -w <<<"$ids")
    if [ "$n" -ne 1 ]; then
        why="$n windows captioned 'SCREEN\$ editor V0.9'"
        return 1
    fi
    wid=$ids
    local geo
    geo=$(xwininfo -id "$wid" | awk '/Width:/ {w=$2} /Height:/ {h=$2} END {print w "x" h}')
    if [ "$geo" != 800x600 ]; then
        why="window is $geo"
        return 1
    fi
    set_fuzz
}

# import waits forever on a window that has gone, hence the timeout.
grab() {
    if gone "$app_pid"; then
        why="the program has ended"
        hopeless=1
        return 1
    fi
    if ! timeout -k 1 5 import -window "$wid" "$shot" 2>"$root/import.log"; then
        why="cannot capture the window: $(head -n 1 "$root/import.log")"
        return 1
    fi
}

# The window area GEOMETRY (WxH+X+Y) equals the expected image.
area_is() { # expected.ppm geometry
    local n box
    grab || return 1
    n=$(compare -metric AE -fuzz "$fuzz%" "$1" "${shot}[$2]" null: 2>&1)
    [ "$n" = 0 ] && return 0
    box=$(convert "${shot}[$2]" "$1" -compose difference -composite -threshold "$fuzz%" \
        -format '%@' info: 2>/dev/null)
    why="$n pixels differ from $(basename "$1"), within ${box:-?} of the area $2"
    return 1
}

# An area of one palette colour.
plain_is() { # geometry colour-index
    local n
    n=$(compare -metric AE -fuzz "$fuzz%" "${shot}[$1]" -size "${1%%+*}" "xc:$(rgb "$2")" null: 2>&1)
    [ "$n" = 0 ] && return 0
    why="area $1 is not all ${names[$2]} ($n other pixels)"
    return 1
}

# How many pixels of an area have a palette colour.
count_colour() { # geometry colour-index
    local size=${1%%+*} other
    other=$(compare -metric AE -fuzz "$fuzz%" "${shot}[$1]" -size "$size" "xc:$(rgb "$2")" null: 2>&1)
    echo $((${size%x*} * ${size#*x} - other))
}

# check_view DESC VIEW [TIMEOUT]: the magnified screen, the preview or the
# cell editor shows what the model says.
check_view() {
    render_expected
    case $2 in
        magnified) check "$1" "${3:-5}" area_is "$exp/magnified.ppm" 512x384+0+0 ;;
        preview) check "$1" "${3:-5}" area_is "$exp/preview.ppm" 256x192+544+0 ;;
        cell) check "$1" "${3:-5}" area_is "$exp/cell.ppm" 128x128+672+214 ;;
    esac
}

# A panel swatch: its colour inside a light blue frame.
swatch_is() { # y colour-index label
    plain_is "14x14+653+$(($1 + 1))" "$2" || { why="$3 swatch: $why"; return 1; }
    local edge
    for edge in "16x1+652+$1" "16x1+652+$(($1 + 15))" "1x16+652+$1" "1x16+667+$1"; do
        plain_is "$edge" $GRIDCOL || { why="$3 swatch frame: $why"; return 1; }
    done
}

panel_ok() {
    grab || return 1
    swatch_is 230 "$sel_ink" INK &&
        swatch_is 250 "$sel_paper" PAPER &&
        swatch_is 270 $((sel_ink > 7 && sel_paper > 7 ? 15 : 0)) BRIGHT &&
        swatch_is 290 $(($(attr_of "$cur_line" "$cur_col") & 128 ? 15 : 0)) FLASH &&
        swatch_is 310 $((grid ? 15 : 0)) GRID
}
panel_desc() {
    local flash=$(($(attr_of "$cur_line" "$cur_col") & 128 ? 1 : 0))
    echo "INK ${names[$sel_ink]}, PAPER ${names[$sel_paper]}, BRIGHT $((sel_ink > 7 && sel_paper > 7 ? 1 : 0)), FLASH $flash, GRID $grid"
}

palette_ok() {
    local i
    grab || return 1
    for ((i = 0; i < 16; i++)); do
        plain_is "14x14+$((545 + 16 * i))+196" "$i" || { why="swatch $i: $why"; return 1; }
    done
}

no_grid_on_magnified() {
    local n
    grab || return 1
    n=$(count_colour 512x384+0+0 $GRIDCOL)
    [ "$n" = 0 ] || { why="$n light blue pixels"; return 1; }
}

# The save prompt covers the preview: grey where the picture was, with the
# OK and Cancel icons drawn.
prompt_ok() {
    local n icon
    grab || return 1
    plain_is 1x1+560+100 7 || return 1
    plain_is 256x50+544+102 7 || { why="between the question and the icons: $why"; return 1; }
    plain_is 256x7+544+185 7 || { why="below the icons: $why"; return 1; }
    plain_is 40x32+640+152 7 || { why="between the icons: $why"; return 1; }
    for icon in 608 704; do
        n=$(count_colour "32x32+$icon+152" 7)
        [ "$n" -lt 1024 ] || { why="no icon at ($icon,152)"; return 1; }
    done
    # "SCREEN$ is not" / "saved..." / "Save now ?": black text on the grey.
    local box black
    for box in 224x16+550+34 128x16+550+52 160x16+600+86; do
        black=$(count_colour "$box" 0)
        n=$(count_colour "$box" 7)
        if [ "$black" -eq 0 ] || [ $((black + n)) -ne $((${box%%x*} * 16)) ]; then
            why="text line $box: $black black and $n grey pixels"
            return 1
        fi
    done
}

exited() {
    gone "$app_pid" && return 0
    why="still running"
    return 1
}

# The program ends within a deadline with this status.
expect_exit() { # status description
    if ! until_ok 10 exited; then
        bad "$2" "still running 10 s later"
        stop_app
        return 1
    fi
    wait "$app_pid"
    local rc=$?
    app_pid=""
    if [ "$rc" -eq "$1" ]; then
        ok "$2"
    else
        bad "$2" "exit status $rc; log: $(tail -n 3 "$run_dir/app.log" | tr '\n' ' ')"
    fi
}

# Real input: the pointer moves into the window, then XTEST presses and
# releases. Keys go to the window under the pointer.
click() { xdotool mousemove --window "$wid" "$2" "$3" click "$1"; }
press() { xdotool mousemove --window "$wid" 400 480 key "$1"; }
cell_editor_click() { click "$1" $((672 + 16 * $3 + 8)) $((214 + 16 * $2 + 8)); } # button row col
palette_click() { click "$1" $((544 + 16 * $2 + 8)) 203; }                      # button index
# A left click on cell (line, col) of the magnified screen, at (dx, dy) in
# its 16x16 block (8, 8 unless given): it becomes the current cell and the
# selection takes its colours.
select_cell() { # line col [dx dy]
    click 1 $((16 * $2 + ${3:-8})) $((16 * $1 + ${4:-8}))
    cur_line=$1 cur_col=$2
    select_from_cell
}

# ---------------------------------------------------------------- files

files_are() { # dir names...: exactly these files (besides the program's log)
    local dir=$1 have want
    shift
    have=$(find "$dir" -mindepth 1 -maxdepth 1 ! -name app.log -printf '%f\n' | sort | tr '\n' ' ')
    want=$(printf '%s\n' "$@" | sort | tr '\n' ' ')
    [ "$have" = "$want" ] && return 0
    why="files: ${have:-none}, expected: ${want:-none}"
    return 1
}

picture_file_is() { # file
    write_picture "$exp/picture.scr"
    [ -f "$1" ] || { why="$(basename "$1") missing"; return 1; }
    cmp -s "$exp/picture.scr" "$1" && return 0
    why="$(basename "$1"): $(cmp "$exp/picture.scr" "$1" 2>&1 | head -n 1)"
    return 1
}

# The tape ends with the picture block: flag 255, the SCREEN$, and the XOR
# of flag and data; its length word 6914 comes first.
tape_tail_is() { # file
    local x=255 v s
    [ -f "$1" ] || { why="$(basename "$1") missing"; return 1; }
    local size
    size=$(stat -c %s "$1")
    [ "$size" -eq 7167 ] || { why="tape is $size bytes"; return 1; }
    for v in "${pic[@]}"; do x=$((x ^ v)); done
    printf -v s '\\x%02x' 2 27 255 "${pic[@]}" "$x"
    printf '%b' "$s" >"$exp/tail.bin"
    tail -c 6916 "$1" | cmp -s - "$exp/tail.bin" && return 0
    why="picture block differs: $(tail -c 6916 "$1" | cmp - "$exp/tail.bin" 2>&1 | head -n 1)"
    return 1
}

new_run_dir() { run_dir=$(mktemp -d "$root/$1.XXXX"); }

# ---------------------------------------------------------------- a. editing a picture

scenario_edit() {
    echo "# editing a picture"
    new_run_dir edit
    fixture_picture
    write_picture "$run_dir/pic.scr"
    cur_line=0 cur_col=0 grid=1
    select_from_cell
    start_app "$run_dir" pic.scr
    check "window appears, 800x600" 10 find_window || return
    echo "# window $wid, depth $win_depth"

    check_view "magnified screen shows the picture, grid and frame at (0,0)" magnified
    check_view "preview shows the picture 1:1" preview
    check_view "cell editor shows cell (0,0)" cell
    check "attribute panel: $(panel_desc)" 5 panel_ok
    check "palette shows the 16 colours" 5 palette_ok

    # Buttons and keys act when released: while one is held, another input
    # shows that the program has seen the press and done nothing.
    xdotool mousemove --window "$wid" $((544 + 16 * 5 + 8)) 203 mousedown 1
    xdotool key g
    grid=0
    check_view "g with the button held on the palette: grid hidden" magnified
    check "button held on cyan: $(panel_desc)" 5 panel_ok
    xdotool mouseup 1
    pick_ink 5
    check "button released on cyan: $(panel_desc)" 5 panel_ok

    # The BRIGHT cell, picked on the magnified screen.
    xdotool keydown g
    select_cell 9 21 9 6
    check_view "click selects cell (9,21) while g is held: frame moves, grid still hidden" magnified
    xdotool keyup g
    grid=1
    check_view "g released: grid shown" magnified
    check_view "cell editor shows cell (9,21)" cell
    check "attribute panel: $(panel_desc)" 5 panel_ok

    press Down
    press Left
    cur_line=10 cur_col=20
    select_from_cell
    check_view "Down, Left: cell (10,20) is current" magnified
    check_view "cell editor shows cell (10,20)" cell
    check "attribute panel: $(panel_desc)" 5 panel_ok

    palette_click 1 1
    pick_ink 1
    check "left click on the palette picks INK: $(panel_desc)" 5 panel_ok
    palette_click 3 6
    pick_paper 6
    check "right click on the palette picks PAPER: $(panel_desc)" 5 panel_ok

    cell_editor_click 1 2 1
    put_pixel 2 1 1
    check_view "set pixel (2,1): cell editor" cell
    check_view "set pixel (2,1): magnified screen" magnified
    check_view "set pixel (2,1): preview" preview

    cell_editor_click 3 5 5
    put_pixel 5 5 0
    check_view "clear pixel (5,5): cell editor" cell
    check_view "clear pixel (5,5): magnified screen" magnified
    check_view "clear pixel (5,5): preview" preview

    click 1 660 278
    toggle_bright
    check "BRIGHT swatch turns the cell bright: $(panel_desc)" 5 panel_ok
    check_view "bright cell on the magnified screen" magnified
    check_view "bright cell in the cell editor" cell

    # A BRIGHT PAPER makes the pixel's cell BRIGHT.
    press Right
    cur_col=21
    select_from_cell
    check_view "Right: cell (10,21) is current" magnified
    check "Right: attribute panel: $(panel_desc)" 5 panel_ok
    palette_click 3 9
    pick_paper 9
    check "right click on bright blue: $(panel_desc)" 5 panel_ok
    cell_editor_click 1 0 7
    put_pixel 0 7 1
    check_view "set pixel (0,7) with a BRIGHT PAPER: magnified screen" magnified
    check_view "set pixel (0,7) with a BRIGHT PAPER: preview" preview
    check_view "set pixel (0,7) with a BRIGHT PAPER: cell editor" cell

    press g
    grid=0
    check_view "g hides the grid: magnified screen" magnified
    check "g hides the grid: no light blue on the magnified screen" 5 no_grid_on_magnified
    check_view "g hides the grid: cell editor" cell
    check "g hides the grid: $(panel_desc)" 5 panel_ok
    click 1 660 318
    grid=1
    check_view "GRID swatch shows the grid again" magnified
    press F5
    grid=0
    check_view "F5 hides the grid" magnified

    press F3
    check "F3 writes the edited picture to pic.scr" 10 picture_file_is "$run_dir/pic.scr"
    check "F3 writes vellmout.tap: 7167 bytes ending in the picture block" 10 tape_tail_is "$run_dir/vellmout.tap"
    check "only pic.scr and vellmout.tap in the folder" 1 files_are "$run_dir" pic.scr vellmout.tap
    press Escape
    expect_exit 0 "ESC after saving ends the program at once, status 0"
    tape_dir=$run_dir
}

# ---------------------------------------------------------------- b. prompt, Cancel

# Ways to ask to leave.
request_exit() {
    case $1 in
        stop-icon) click 1 750 584 ;;
        close) python3 "$here/close_window.py" "$wid" ;;
        *) press "$1" ;;
    esac
}

scenario_cancel() { # how
    echo "# unsaved picture, exit by $1, Cancel"
    new_run_dir "cancel-$1"
    fixture_picture
    write_picture "$run_dir/pic.scr"
    write_picture "$exp/original.scr"
    cur_line=0 cur_col=0 grid=1
    select_from_cell
    start_app "$run_dir" pic.scr
    check "window appears, 800x600" 10 find_window || return
    cell_editor_click 1 0 0
    put_pixel 0 0 1
    check_view "pixel (0,0) set" cell || return
    request_exit "$1"
    check "$1 with unsaved changes: the save prompt covers the preview" 5 prompt_ok
    click 1 716 165
    expect_exit 0 "Cancel ends the program, status 0"
    nothing_saved() {
        files_are "$run_dir" pic.scr || return 1
        cmp -s "$exp/original.scr" "$run_dir/pic.scr" || { why="pic.scr changed"; return 1; }
    }
    check "nothing saved" 1 nothing_saved
}

# ---------------------------------------------------------------- c. prompt, OK

scenario_ok() { # how [start-up file]
    echo "# new picture${2:+ ($2 does not exist)}, exit by $1, OK"
    new_run_dir "ok-$1"
    empty_picture
    cur_line=0 cur_col=0 grid=1
    select_from_cell
    start_app "$run_dir" ${2:+"$2"}
    check "window appears, 800x600" 10 find_window || return
    check_view "starts on an empty picture" preview
    palette_click 1 2
    pick_ink 2
    cell_editor_click 1 3 4
    put_pixel 3 4 1
    check_view "red pixel (3,4) set" cell || return
    request_exit "$1"
    check "$1 with unsaved changes: the save prompt covers the preview" 5 prompt_ok
    click 1 620 165
    expect_exit 0 "OK saves and ends the program, status 0"
    # A start-up name that does not exist is forgotten: the save never creates it.
    check "vellmout.scr holds the picture" 1 picture_file_is "$run_dir/vellmout.scr"
    check "vellmout.tap ends in the picture block" 1 tape_tail_is "$run_dir/vellmout.tap"
    check "only vellmout.scr and vellmout.tap in the folder" 1 files_are "$run_dir" vellmout.scr vellmout.tap
}

# ---------------------------------------------------------------- a save that fails

# The failure panel over the preview: white, the warning sign, "Save failed"
# beside it, then the file name and the reason as black text.
failure_panel_ok() {
    local n box black
    grab || return 1
    n=$(count_colour 32x32+550+2 7)
    [ "$n" -lt 1024 ] || { why="no warning sign"; return 1; }
    plain_is 256x34+544+152 7 || { why="below the text: $why"; return 1; }
    for box in 176x16+590+10 192x16+550+36 160x16+550+54; do
        black=$(count_colour "$box" 0)
        n=$(count_colour "$box" 7)
        if [ "$black" -eq 0 ] || [ $((black + n)) -ne $((${box%%x*} * 16)) ]; then
            why="text line $box: $black black and $n white pixels"
            return 1
        fi
    done
}

# A vellmout.tap FIFO that nobody reads: the save fails at once, says so in
# the window, and the window goes on answering.
scenario_failed_save() {
    echo "# save onto a FIFO that nobody reads"
    new_run_dir failed-save
    fixture_picture
    write_picture "$run_dir/pic.scr"
    mkfifo "$run_dir/vellmout.tap"
    cur_line=0 cur_col=0 grid=1
    select_from_cell
    start_app "$run_dir" pic.scr
    check "window appears, 800x600" 10 find_window || return
    cell_editor_click 1 4 4
    put_pixel 4 4 1
    check_view "pixel (4,4) set" cell || return
    press F3
    check "F3: the failure panel covers the preview" 5 failure_panel_ok
    check "the SCREEN\$ part went to pic.scr" 1 picture_file_is "$run_dir/pic.scr"
    grep -q "cannot save vellmout.tap: nothing reads from it" "$run_dir/app.log" &&
        ok "standard error names the file and the reason" ||
        bad "standard error names the file and the reason" "log: $(cat "$run_dir/app.log")"
    # Still answering: another edit shows, and the preview is back.
    cell_editor_click 1 5 5
    put_pixel 5 5 1
    check_view "then pixel (5,5) set" cell || return
    check_view "the preview is back" preview
    request_exit Escape
    check "ESC: the picture is still unsaved, so the save prompt" 5 prompt_ok
    click 1 716 165
    expect_exit 0 "Cancel ends the program, status 0"
    check "vellmout.tap is still the FIFO" 1 test -p "$run_dir/vellmout.tap"
}

# ---------------------------------------------------------------- hang-up

# The terminal or the session goes: unsaved work is kept in a rescue copy.
scenario_hangup() {
    echo "# unsaved picture, SIGHUP"
    new_run_dir hangup
    fixture_picture
    write_picture "$run_dir/pic.scr"
    write_picture "$exp/original.scr"
    local state="$root/state-hangup"
    cur_line=0 cur_col=0 grid=1
    select_from_cell
    XDG_STATE_HOME="$state" start_app "$run_dir" pic.scr
    check "window appears, 800x600" 10 find_window || return
    cell_editor_click 1 2 5
    put_pixel 2 5 1
    check_view "pixel (2,5) set" cell || return
    kill -HUP "$app_pid"
    if ! until_ok 10 exited; then
        bad "SIGHUP ends the program" "still running 10 s later"
        stop_app
        return 1
    fi
    wait "$app_pid"
    local rc=$?
    app_pid=""
    if [ "$rc" -eq $((128 + 1)) ]; then ok "SIGHUP ends the program by that signal"; else bad "SIGHUP ends the program by that signal" "status $rc"; fi
    rescue_ok() {
        local copies=("$state"/vellumkit/vellumkit-rescue-*.scr)
        [ "${#copies[@]}" -eq 1 ] && [ -f "${copies[0]}" ] || { why="rescue copies: ${copies[*]}"; return 1; }
        picture_file_is "${copies[0]}" || return 1
        grep -q "rescue copy of the picture: ${copies[0]}" "$run_dir/app.log" || { why="log: $(cat "$run_dir/app.log")"; return 1; }
    }
    check "a rescue copy holds the edited picture, its path in the log" 1 rescue_ok
    check "pic.scr is untouched" 1 cmp -s "$exp/original.scr" "$run_dir/pic.scr"
}

# ---------------------------------------------------------------- new file

scenario_new_file() { # how answer
    echo "# unsaved picture, new file by $1, $2"
    new_run_dir "new-$1"
    fixture_picture
    write_picture "$run_dir/pic.scr"
    write_picture "$exp/original.scr"
    cur_line=0 cur_col=0 grid=1
    select_from_cell
    start_app "$run_dir" pic.scr
    check "window appears, 800x600" 10 find_window || return
    select_cell 7 5
    cell_editor_click 3 0 0
    put_pixel 0 0 0
    cell_editor_click 1 7 7
    put_pixel 7 7 1
    check_view "cell (7,5) edited" cell || return
    if [ "$1" = icon ]; then click 1 688 584; else press "$1"; fi
    check "$1 with unsaved changes: the save prompt covers the preview" 5 prompt_ok
    local edited=("${pic[@]}")
    if [ "$2" = OK ]; then click 1 620 165; else click 1 716 165; fi
    empty_picture
    cur_line=0 cur_col=0
    select_from_cell
    check_view "$2: an empty picture on the magnified screen" magnified
    check_view "$2: an empty picture in the preview" preview
    check_view "$2: cell editor on cell (0,0)" cell
    check "$2: attribute panel: $(panel_desc)" 5 panel_ok
    local new=("${pic[@]}")
    pic=("${edited[@]}")
    if [ "$2" = OK ]; then
        check "OK saved the edited picture to pic.scr" 5 picture_file_is "$run_dir/pic.scr"
        check "OK wrote vellmout.tap" 5 tape_tail_is "$run_dir/vellmout.tap"
    else
        pic_unchanged() {
            files_are "$run_dir" pic.scr || return 1
            cmp -s "$exp/original.scr" "$run_dir/pic.scr" || { why="pic.scr changed"; return 1; }
        }
        check "Cancel saved nothing" 1 pic_unchanged
    fi
    pic=("${new[@]}")
    press Escape
    expect_exit 0 "ESC on the untouched new picture ends the program, status 0"
}

# ---------------------------------------------------------------- FLASH

# FLASH cells blink, so only the panel and the saved file are checked here.
scenario_flash() {
    echo "# FLASH kept and toggled"
    new_run_dir flash
    fixture_picture
    ((pic[6144 + 32 * 12 + 3] |= 128))
    write_picture "$run_dir/pic.scr"
    cur_line=0 cur_col=0 grid=1
    start_app "$run_dir" pic.scr
    check "window appears, 800x600" 10 find_window || return

    select_cell 12 3
    check "FLASH cell (12,3) selected: $(panel_desc)" 5 panel_ok
    palette_click 1 4
    pick_ink 4
    cell_editor_click 1 1 1
    put_pixel 1 1 1

    select_cell 12 5
    click 1 660 298
    toggle_flash
    check "FLASH swatch on cell (12,5): $(panel_desc)" 5 panel_ok
    cell_editor_click 3 2 2
    put_pixel 2 2 0

    select_cell 12 3
    click 1 660 298
    toggle_flash
    check "FLASH swatch again on cell (12,3): $(panel_desc)" 5 panel_ok

    press F3
    check "saved picture: pixel edits keep FLASH, the swatch sets and clears it" 10 picture_file_is "$run_dir/pic.scr"
    press Escape
    expect_exit 0 "ESC after saving, status 0"
}

# ---------------------------------------------------------------- d. the tape

scenario_tape() { # dir
    echo "# the tape image in the tape tools"
    local tap="$1/vellmout.tap" out
    if [ ! -f "$tap" ]; then
        bad "tape written" "no $tap"
        return
    fi
    tzx_ok() {
        out=$(tzxlist "$tap" 2>&1) || { why="tzxlist status $?: $(tail -n 2 <<<"$out")"; return 1; }
        grep -qi error <<<"$out" && { why="tzxlist: $(grep -i error <<<"$out" | head -n 1)"; return 1; }
        local blocks pass
        blocks=$(grep -c '^--= Block #' <<<"$out")
        pass=$(grep -c 'Checksum: .*(PASS)' <<<"$out")
        [ "$blocks" -eq 4 ] || { why="$blocks blocks"; return 1; }
        [ "$pass" -eq 4 ] || { why="$pass of 4 checksums pass"; return 1; }
        grep -q '^ *Program: "SCRLOADER *" LINE 0' <<<"$out" || { why="no program header SCRLOADER, LINE 0"; return 1; }
        grep -q '^ *Bytes: "SCREEN *" SCREEN\$  *16384, 6912' <<<"$out" ||
            { why="no bytes header SCREEN at 16384, 6912 long"; return 1; }
        # Header, data, header, data: each data block as long as its header says.
        local lengths declared data
        lengths=$(awk '/Block length:/ {printf "%s ", $3}' <<<"$out")
        declared=$(awk '/zxlength:/ {sub(",", "", $4); printf "%s ", $4}' <<<"$out")
        data=$(awk '/Datablock length:/ {printf "%s ", $3}' <<<"$out")
        [[ "$lengths" =~ ^19\ [0-9]+\ 19\ 6914\ $ ]] || { why="block lengths $lengths"; return 1; }
        [ "$declared" = "$data" ] || { why="headers declare $declared, data blocks hold $data"; return 1; }
    }
    basic_ok() {
        out=$(listbasic "$tap" 2>&1) || { why="listbasic status $?: $(tail -n 2 <<<"$out")"; return 1; }
        grep -qi error <<<"$out" && { why="listbasic: $(grep -i error <<<"$out" | head -n 1)"; return 1; }
        local line
        line=$(grep -E '^ *0 ' <<<"$out")
        [ -n "$line" ] || { why="no line 0 in: $out"; return 1; }
        grep -qE 'LOAD "" *SCREEN\$' <<<"$line" || { why="no LOAD \"\" SCREEN\$ in line 0: $line"; return 1; }
        grep -qF '"Vellumkit ver. 0.9"' <<<"$line" || { why="no \"Vellumkit ver. 0.9\" in line 0: $line"; return 1; }
    }
    check "tzxlist: program header SCRLOADER, data, bytes header SCREEN 16384/6912, data" 1 tzx_ok
    check "listbasic: line 0 prints the version and does LOAD \"\" SCREEN\$" 1 basic_ok
}

# ---------------------------------------------------------------- e. tapes, snapshots, pictures

# The editor started on a file that is not a SCREEN$ shows the screen the
# converter reads from it, and its save goes to vellmout.scr.
scenario_converted() { # file kind
    local file=$1 kind=$2
    echo "# started on a $kind"
    "$converter" "$run_dir/$file" "$exp/converted.png" 2>"$exp/convert.log" &&
        "$converter" "$run_dir/$file" "$exp/converted.scr" 2>>"$exp/convert.log" &&
        convert "$exp/converted.png" "$exp/converted.ppm" ||
        { bad "$file: vellumkit-convert reads it" "$(cat "$exp/convert.log")"; return; }
    cp "$run_dir/$file" "$exp/original"
    start_app "$run_dir" "$file"
    check "$file: window appears" 10 find_window || return
    check "$file: the preview is vellumkit-convert's picture of it" 5 area_is "$exp/converted.ppm" 256x192+544+0
    said() {
        grep -q "$file is a $kind: editing its screen; .* a save writes vellmout.scr" "$run_dir/app.log" && return 0
        why="standard error: $(cat "$run_dir/app.log")"
        return 1
    }
    check "$file: standard error says saves go to vellmout.scr" 1 said
    press F3
    saved() {
        files_are "$run_dir" "$file" vellmout.scr vellmout.tap || return 1
        cmp -s "$exp/converted.scr" "$run_dir/vellmout.scr" || { why="vellmout.scr is not the converter's SCREEN\$"; return 1; }
        cmp -s "$exp/original" "$run_dir/$file" || { why="$file changed"; return 1; }
    }
    check "$file: F3 writes vellmout.scr and leaves the $kind as it was" 10 saved
}

scenario_formats() {
    [ -n "$converter" ] || return 0
    local src="$root/formats"
    mkdir -p "$src"
    # A screen with no FLASH, so that the preview does not depend on the phase.
    python3 -c '
import random, sys
r = random.Random(3)
sys.stdout.buffer.write(bytes(r.randrange(256) if i < 6144 else r.randrange(128) for i in range(6912)))' >"$src/art.scr"
    local tap="$src/art.tap" sna="$src/art.sna"
    {
        "$converter" "$src/art.scr" "$tap" &&
        tapeconv "$tap" "$src/game.tzx" &&
        python3 -c '
import sys
screen = open(sys.argv[1], "rb").read()
head = bytearray(27)
head[23:25] = b"\x00\xff"
head[26] = 1
sys.stdout.buffer.write(bytes(head) + screen + bytes(49152 - len(screen)))' "$src/art.scr" >"$sna" &&
        snapconv "$sna" "$src/game.z80" &&
        convert -size 320x200 gradient:orange-navy -swirl 180 "$src/photo.png"
    } >"$src/fixtures.log" 2>&1 ||
        { bad "fixtures for the start-up on other formats" "$(cat "$src/fixtures.log")"; return; }
    local f
    for f in "game.tzx tape" "game.z80 snapshot" "photo.png picture"; do
        set -- $f
        new_run_dir "start-$2"
        cp "$src/$1" "$run_dir/"
        scenario_converted "$1" "$2"
        stop_app
    done
}

# ---------------------------------------------------------------- f. drawing tools, history, copy, zoom, files

# The model of this scenario is a file, $exp/model.scr, changed by
# picture_model.py as each stroke is made.
model() { python3 "$here/picture_model.py" "$1" "$exp/model.scr" "${@:2}"; }

# The preview shows model.scr as the converter renders it.
preview_is_model() {
    rm -f "$exp/model.png"
    "$converter" "$exp/model.scr" "$exp/model.png" 2>"$exp/model.log" &&
        convert "$exp/model.png" "$exp/model.ppm" || { why="converter: $(cat "$exp/model.log")"; hopeless=1; return 1; }
    area_is "$exp/model.ppm" 256x192+544+0
}

file_is_model() { # file
    [ -f "$1" ] || { why="$(basename "$1") missing"; return 1; }
    cmp -s "$exp/model.scr" "$1" && return 0
    why="$(basename "$1"): $(cmp "$exp/model.scr" "$1" 2>&1 | head -n 1)"
    return 1
}

title_is() { # title
    local name
    name=$(xdotool getwindowname "$wid" 2>&1)
    [ "$name" = "$1" ] && return 0
    why="title '$name'"
    return 1
}

# The magnified screen at 4 or 8 times, grid hidden: the view's pixels
# from (view_x, view_y) squared, and the current cell's frame.
zoomed_is_model() {
    local f=$zoom_f fx=$(((8 * cur_col - view_x) * zoom_f)) fy=$(((8 * cur_line - view_y) * zoom_f))
    preview_is_model || return 1
    convert "$exp/model.ppm" -crop "$((512 / f))x$((384 / f))+$view_x+$view_y" +repage -scale "$((100 * f))%" \
        +antialias -stroke none -fill "$(rgb $FRAMECOL)" \
        -draw "rectangle $fx,$fy $((fx + 8 * f - 1)),$fy" -draw "rectangle $fx,$((fy + 8 * f - 1)) $((fx + 8 * f - 1)),$((fy + 8 * f - 1))" \
        -draw "rectangle $fx,$fy $fx,$((fy + 8 * f - 1))" -draw "rectangle $((fx + 8 * f - 1)),$fy $((fx + 8 * f - 1)),$((fy + 8 * f - 1))" \
        "$exp/zoomed.ppm"
    area_is "$exp/zoomed.ppm" 512x384+0+0
}

# Window coordinates of the middle of screen pixel "x,y" at the factor.
at_pixel() {
    local x=${1%,*} y=${1#*,}
    echo "$(((x - view_x) * zoom_f + zoom_f / 2)) $(((y - view_y) * zoom_f + zoom_f / 2))"
}

# A press on the first point, the pointer moved through the others in one
# jump each, the release on the last.
drag() { # button points...
    local b=$1 args=()
    shift
    args=(mousemove --window "$wid" $(at_pixel "$1") mousedown "$b")
    shift
    while [ $# -gt 0 ]; do
        args+=(mousemove --window "$wid" $(at_pixel "$1"))
        shift
    done
    xdotool "${args[@]}" mouseup "$b"
}

scenario_tools() {
    [ -n "$converter" ] || return 0
    echo "# drawing tools, undo and redo, copy and paste, zoom, save as, PNG export"
    new_run_dir tools
    local title="SCREEN\$ editor V0.9"
    zoom_f=2 view_x=0 view_y=0 cur_line=0 cur_col=0 grid=1
    model new
    start_app "$run_dir"
    check "window appears, 800x600" 10 find_window || return
    check "title names the save target, the tool and the factor" 5 title_is "$title - vellmout.scr - select - 2x"

    # Red INK on white PAPER: each cell a stroke touches becomes 2 + 7 * 8.
    palette_click 1 2
    local red=58
    press d
    drag 1 10,10 40,10 60,30 60,50
    model draw 1 $red 10,10 40,10 60,30 60,50
    check "d: a freehand drag in three jumps, no gaps" 5 preview_is_model || return
    press l
    drag 1 100,20 130,35 160,40
    model draw 1 $red 100,20 160,40
    check "l: a line from the press to the release, nothing left of the drag" 5 preview_is_model
    press r
    drag 1 20,100 50,170 80,150
    model rect 1 $red 20,100 80,150
    check "r: a box outline from the press to the release" 5 preview_is_model
    cp "$exp/model.scr" "$exp/unfilled.scr"
    press f
    click 1 $(at_pixel 50,120)
    model fill 1 $red 50,120
    check "f: a fill inside the box, across its cells" 5 preview_is_model
    check "the title says the fill tool and '*'" 5 title_is "$title - vellmout.scr* - fill - 2x"
    # Ctrl let go after S here; xdotool's chords below let it go first.
    xdotool mousemove --window "$wid" 400 480 keydown ctrl key s keyup ctrl
    check "Ctrl+S writes the strokes to vellmout.scr" 5 file_is_model "$run_dir/vellmout.scr"
    check "after the save, no '*'" 5 title_is "$title - vellmout.scr - fill - 2x"
    cp "$exp/model.scr" "$exp/filled.scr"

    # Each undo key, then each redo key, back to the picture as saved.
    local pair
    for pair in "ctrl+z ctrl+y" "u shift+u" "ctrl+z ctrl+shift+z"; do
        set -- $pair
        press "$1"
        cp "$exp/unfilled.scr" "$exp/model.scr"
        check "$1 undoes the fill" 5 preview_is_model
        check "$1: the picture differs from the saved one, '*'" 5 title_is "$title - vellmout.scr* - fill - 2x"
        press "$2"
        cp "$exp/filled.scr" "$exp/model.scr"
        check "$2 redoes it" 5 preview_is_model
        check "$2: back to the saved picture, no '*'" 5 title_is "$title - vellmout.scr - fill - 2x"
    done

    # Cells (1,4) to (3,6), by Shift+click and Shift+Down, copied, flipped
    # left to right and pasted at (21,30): clipped at the right edge.
    press s
    click 1 $((16 * 4 + 8)) $((16 * 1 + 8))
    xdotool keydown shift mousemove --window "$wid" $((16 * 6 + 8)) $((16 * 2 + 8)) click 1 key Down keyup shift
    press ctrl+c
    press x
    click 1 $((16 * 30 + 8)) $((16 * 21 + 8))
    cur_line=21 cur_col=30
    press ctrl+v
    model paste 1,4 3,6 21,30 x
    check "Shift+click, Shift+Down, Ctrl+C, x, Ctrl+V: the flipped cells pasted, clipped" 5 preview_is_model

    # 4 times, centred on (21,30) and held inside the screen: pixels from (128,96).
    press g
    press plus
    zoom_f=4 view_x=128 view_y=96
    check "+: 4 times, pixels from (128,96), the frame on (21,30)" 5 zoomed_is_model
    check "the title says 4x" 5 title_is "$title - vellmout.scr* - select - 4x"
    palette_click 1 4
    press d
    drag 1 200,180 230,190
    model draw 1 60 200,180 230,190
    check "d at 4 times: the stroke lands on the pixels under the pointer" 5 zoomed_is_model
    check "the preview shows it too" 5 preview_is_model

    press ctrl+shift+s
    xdotool type --delay 20 sunsex
    press BackSpace
    xdotool type --delay 20 t.scr
    press Return
    check "Ctrl+Shift+S, a name typed (one Backspace), Enter: sunset.scr written" 5 file_is_model "$run_dir/sunset.scr"
    pic=($(od -An -v -tu1 "$exp/model.scr"))
    check "and vellmout.tap ends in the picture block" 5 tape_tail_is "$run_dir/vellmout.tap"
    check "the title names sunset.scr, no '*'" 5 title_is "$title - sunset.scr - draw - 4x"
    press ctrl+e
    png_converts_back() {
        [ -f "$run_dir/sunset.png" ] || { why="no sunset.png"; return 1; }
        rm -f "$exp/back.scr"
        "$converter" "$run_dir/sunset.png" "$exp/back.scr" 2>"$exp/back.log" || { why="converter: $(cat "$exp/back.log")"; return 1; }
        cmp -s "$run_dir/sunset.scr" "$exp/back.scr" || { why="$(cmp "$run_dir/sunset.scr" "$exp/back.scr" 2>&1)"; return 1; }
    }
    check "Ctrl+E: sunset.png converts back to sunset.scr's bytes" 5 png_converts_back
    check "vellmout.scr from the first save, sunset.scr, sunset.png and the tape" 1 \
        files_are "$run_dir" vellmout.scr vellmout.tap sunset.scr sunset.png
    press Escape
    expect_exit 0 "ESC with everything saved ends the program, status 0"
    tools_dir=$run_dir
}

# ---------------------------------------------------------------- run

started=$(now_us)
tape_dir=""
scenario_edit
stop_app
scenario_tape "${tape_dir:-$root/none}"
scenario_flash
stop_app
for how in Escape F10 stop-icon; do
    scenario_cancel "$how"
    stop_app
done
scenario_ok close
stop_app
scenario_ok close missing.scr
stop_app
scenario_hangup
stop_app
scenario_failed_save
stop_app
scenario_new_file F2 Cancel
stop_app
scenario_new_file icon OK
stop_app
scenario_formats
stop_app
tools_dir=""
scenario_tools
stop_app
[ -z "$tools_dir" ] || scenario_tape "$tools_dir"
took=$((($(now_us) - started) / 100000))
echo "# took $((took / 10)).$((took % 10)) s"
[ "$failed" -eq 0 ]
