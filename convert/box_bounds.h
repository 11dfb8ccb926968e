// A table of lower bounds of CIEDE2000 for the import's search: for each
// palette, each box of 8x8x8 sRGB byte values and each of the 16 colours,
// the least difference of the box's 512 colours to the colour, as
// ciede2000() works it out from linear_from_srgb() and
// cielab_from_linear(), in quarter units rounded down, at most 255. One
// load gives a pixel's bounds against all 16 colours, most of them tighter
// than any formula a few times cheaper than the difference itself. Made at
// build time by generate/make_box_bounds.cpp.
#ifndef VELLUMKIT_CONVERT_BOX_BOUNDS_H
#define VELLUMKIT_CONVERT_BOX_BOUNDS_H

#include <cstddef>

#include "palette.h"

namespace vkc {

constexpr int box_count = 32 * 32 * 32;
constexpr float box_bound_units = 4; // a step is a quarter

constexpr int box_of(unsigned char r, unsigned char g, unsigned char b)
{
    return (r >> 3) << 10 | (g >> 3) << 5 | b >> 3;
}
constexpr int box_r(int box) { return (box >> 10) << 3; }
constexpr int box_g(int box) { return (box >> 5 & 31) << 3; }
constexpr int box_b(int box) { return (box & 31) << 3; }

// The palette's table: 16 bytes a box, by colour number.
const unsigned char *box_bounds(palette_id id);

#ifdef __EMSCRIPTEN__
// The browser's build holds no table: the generator's output is given
// here, whole, before the first import; false when it is not that size.
bool set_box_bounds(const unsigned char *table, size_t size);
#endif

} // namespace vkc

#endif
