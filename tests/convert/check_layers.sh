#!/bin/bash
# The converter's layers, by what each file includes: format/ takes nothing
# from above it, convert/ nothing from the programs, and reading never
# reaches the header of the writers' dispatch.
. "$(dirname "$0")/../checks.sh"
root=$(cd "$(dirname "$0")/../.." && pwd)

# own_includes DIR [BELOW_DIR]: every quoted include of DIR names a file of
# DIR or of BELOW_DIR.
own_includes() {
    local dir=$1 below=${2:-} f name wrong=""
    for f in "$root/$dir"/*.cpp "$root/$dir"/*.h; do
        while read -r name; do
            [ -f "$root/$dir/$name" ] || { [ -n "$below" ] && [ -f "$root/$below/$name" ]; } ||
                wrong+=" $(basename "$f"):$name"
        done < <(sed -n 's/^#include "\([^"]*\)".*/\1/p' "$f")
    done
    local what="$dir/ includes only its own headers${below:+ and those of $below/}"
    if [ -z "$wrong" ]; then ok "$what"; else bad "$what" "$wrong"; fi
}
own_includes format
own_includes convert format

sdl=$(grep -l '^#include <SDL' "$root"/format/*.cpp "$root"/format/*.h "$root"/convert/*.cpp "$root"/convert/*.h)
if [ -z "$sdl" ]; then ok "no SDL below the programs"; else bad "no SDL below the programs" "$sdl"; fi

# The readers, and the headers they include.
readers="read recognise picture decoders tape snapshot disk archive_file png_file gif_file"
wrong=""
for r in $readers; do
    for f in "$root/convert/$r.cpp" "$root/convert/$r.h"; do
        [ -f "$f" ] && grep -q '^#include "write.h"' "$f" && wrong+=" $(basename "$f")"
    done
done
if [ -z "$wrong" ]; then ok "no reader includes write.h"; else bad "no reader includes write.h" "$wrong"; fi

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
