#include "box_bounds.h"

#include <cstddef>

#include "zxformat.h"

#ifndef __EMSCRIPTEN__
// The generator's output, palette after palette in the order of
// all_palettes, taken in whole by the assembler.
extern "C" const unsigned char vkc_box_bounds[];
asm(".section .rodata\n"
    ".balign 64\n"
    ".type vkc_box_bounds, @object\n"
    "vkc_box_bounds:\n"
    ".incbin \"" VKC_BOX_BOUNDS_FILE "\"\n"
    ".size vkc_box_bounds, . - vkc_box_bounds\n"
    ".previous\n");
#else
// The browser loads the generator's output as a file of its own, which it
// keeps in its cache, and hands it over before the first import.
static const unsigned char *vkc_box_bounds;
#endif

namespace vkc {

const unsigned char *box_bounds(palette_id id)
{
    size_t p = 0;
    while (p + 1 < sizeof all_palettes / sizeof all_palettes[0] && all_palettes[p] != id)
        p++;
    return vkc_box_bounds + p * (size_t)box_count * spectrum_colours;
}

#ifdef __EMSCRIPTEN__
bool set_box_bounds(const unsigned char *table, size_t size)
{
    if (size != sizeof all_palettes / sizeof all_palettes[0] * (size_t)box_count * spectrum_colours)
        return false;
    vkc_box_bounds = table;
    return true;
}
#endif

} // namespace vkc
