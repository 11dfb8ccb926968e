#include "box_bounds.h"

#include <cstddef>

#include "zxformat.h"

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

namespace vkc {

const unsigned char *box_bounds(palette_id id)
{
    size_t p = 0;
    while (p + 1 < sizeof all_palettes / sizeof all_palettes[0] && all_palettes[p] != id)
        p++;
    return vkc_box_bounds + p * (size_t)box_count * spectrum_colours;
}

} // namespace vkc
