// A screen as a picture, as a real machine or an emulator shows it.
#ifndef VELLUMKIT_CONVERT_RENDER_H
#define VELLUMKIT_CONVERT_RENDER_H

#include "palette.h"
#include "screen.h"

namespace vkc {

// The border an emulator shows around the 256x192 picture, before scaling.
constexpr int border_left_right = 32;
constexpr int border_top_bottom = 24;

struct render_options {
    int scale = 1;       // 1..8, nearest neighbour
    int border = -1;     // -1: none; 0..7: a border in that colour
    int flash_phase = 1; // 0: FLASH cells show INK and PAPER exchanged; 1: INK as INK
    palette_id palette = palette_id::c0;
};

int render_width(const render_options &options);
int render_height(const render_options &options);
// Colour index 0..15 of each pixel, row by row (for writers with a palette).
void render_indexed(const screen &s, const render_options &options, unsigned char *out);
rgb_image render_screen(const screen &s, const render_options &options);

bool has_flash(const screen &s);

} // namespace vkc

#endif
