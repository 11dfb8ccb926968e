// A screen as a picture, as a real machine or an emulator shows it.
#ifndef VELLUMKIT_CONVERT_RENDER_H
#define VELLUMKIT_CONVERT_RENDER_H

#include "palette.h"
#include "screen.h"

namespace vkc {

// The border an emulator shows around the 256x192 picture, before scaling.
constexpr int border_left_right = 32;
constexpr int border_top_bottom = 24;

// How the two frames of a Gigascreen show: averaged in linear light, as
// the eye sees them, or as the average of the 8-bit codes, as other tools
// draw them.
enum class mix_mode { linear, codes };

// How hard the PNG writer compresses: as small as ImageMagick's files or
// smaller, or with the quickest search, five times as quick a batch and
// files 5% to 12% larger.
enum class png_effort { small, fast };

struct render_options {
    int scale = 1;       // 1..8, nearest neighbour
    int border = -1;     // -1: none; 0..7: a border in that colour
    int flash_phase = 1; // 0: FLASH cells show INK and PAPER exchanged; 1: INK as INK
    palette_id palette = palette_id::c0;
    mix_mode mix = mix_mode::linear;
    png_effort png = png_effort::small;
};

// The standard screen's size.
int render_width(const render_options &options);
int render_height(const render_options &options);
// A screen's, in its mode: hi-res 512x384 (its rows shown twice), a
// border screen with its own border (which --border does not replace).
int render_width(const screen &s, const render_options &options);
int render_height(const screen &s, const render_options &options);
// Colour index 0..15 of each pixel of a standard screen, row by row.
void render_indexed(const screen &s, const render_options &options, unsigned char *out);

// Any mode's picture as indices into its own colours (at most 256).
struct indexed_picture {
    int width = 0, height = 0;
    std::vector<unsigned char> index;
    std::vector<rgb> colours;
};
indexed_picture render_picture(const screen &s, const render_options &options);
rgb_image render_screen(const screen &s, const render_options &options);

bool has_flash(const screen &s);
// The picture, and when FLASH is used the other phase's after it: the
// screen unpacked once for both.
std::vector<indexed_picture> render_frames(const screen &s, const render_options &options);

// Two colours seen on alternate frames.
rgb mix_colours(rgb a, rgb b, mix_mode mix);

} // namespace vkc

#endif
