#include "render.h"

#include <cstdint>
#include <cstring>

namespace vkc {

int render_width(const render_options &o) { return (256 + (o.border >= 0 ? 2 * border_left_right : 0)) * o.scale; }

int render_height(const render_options &o) { return (192 + (o.border >= 0 ? 2 * border_top_bottom : 0)) * o.scale; }

bool has_flash(const screen &s)
{
    for (int i = bitmap_size; i < screen_size; i++)
        if (attr_flash(s.bytes[i]))
            return true;
    return false;
}

namespace {

// For each bitmap byte, 0xff where a pixel is INK, leftmost pixel first.
struct ink_masks {
    unsigned char m[256][8];
    constexpr ink_masks() : m()
    {
        for (int b = 0; b < 256; b++)
            for (int bit = 0; bit < 8; bit++)
                m[b][bit] = (b & (0x80 >> bit)) ? 0xff : 0;
    }
};
constexpr ink_masks ink_mask;

} // namespace

void render_indexed(const screen &s, const render_options &o, unsigned char *out)
{
    const int scale = o.scale, width = render_width(o), height = render_height(o);
    const int left = o.border >= 0 ? border_left_right * scale : 0;
    const int top = o.border >= 0 ? border_top_bottom * scale : 0;
    if (o.border >= 0)
        memset(out, o.border & 7, (size_t)width * height);
    unsigned char row[256];
    for (int y = 0; y < 192; y++) {
        const unsigned char *bits = s.bytes + row_address(y);
        const unsigned char *attrs = s.bytes + bitmap_size + (y >> 3) * 32;
        for (int col = 0; col < 32; col++) {
            const int a = attrs[col];
            int ink = attr_ink(a) + 8 * attr_bright(a), paper = attr_paper(a) + 8 * attr_bright(a);
            if (attr_flash(a) && o.flash_phase == 0) {
                const int t = ink;
                ink = paper;
                paper = t;
            }
            // Eight pixels at once: INK where the mask is set, else PAPER.
            uint64_t mask;
            memcpy(&mask, ink_mask.m[bits[col]], 8);
            const uint64_t ones = 0x0101010101010101ull;
            const uint64_t eight = (ink * ones & mask) | (paper * ones & ~mask);
            memcpy(row + col * 8, &eight, 8);
        }
        unsigned char *dst = out + (size_t)(top + y * scale) * width + left;
        if (scale == 1) {
            memcpy(dst, row, 256);
            continue;
        }
        for (int x = 0; x < 256; x++)
            memset(dst + x * scale, row[x], scale);
        for (int r = 1; r < scale; r++)
            memcpy(dst + (size_t)r * width, dst, 256 * scale);
    }
}

rgb_image render_screen(const screen &s, const render_options &o)
{
    rgb_image img;
    img.width = render_width(o);
    img.height = render_height(o);
    std::vector<unsigned char> index((size_t)img.width * img.height);
    render_indexed(s, o, index.data());
    rgb colours[16];
    for (int i = 0; i < 16; i++)
        colours[i] = palette_colour(o.palette, i);
    img.rgb.resize(index.size() * 3);
    unsigned char *p = img.rgb.data();
    for (unsigned char i : index) {
        *p++ = colours[i].r;
        *p++ = colours[i].g;
        *p++ = colours[i].b;
    }
    return img;
}

} // namespace vkc
