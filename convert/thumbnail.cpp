#include "thumbnail.h"

#include <algorithm>

#include <stb_image_resize.h>

#include "read.h"
#include "render.h"

namespace vkc {

namespace {

constexpr int screen_width = 256, screen_height = 192;

// A mode whose picture is not 256x192 (hi-res, a border screen, chr$ of
// another size): in the border the render adds (none for a screen with its
// own), at the largest whole factor up to 8 that fits SIZE x SIZE, else
// shrunk to fit, each pixel the average of the area it covers in linear
// light.
rgb_image other_size_thumbnail(const screen &s, int size)
{
    render_options o;
    o.flash_phase = 1;
    o.border = s.border >= 0 ? s.border : 0;
    const int w = render_width(s, o), h = render_height(s, o);
    const int factor = std::min({size / w, size / h, 8});
    if (factor >= 1) {
        o.scale = factor;
        return render_screen(s, o);
    }
    const rgb_image full = render_screen(s, o);
    rgb_image out;
    out.width = w >= h ? size : std::max(1, (size * w + h / 2) / h);
    out.height = w >= h ? std::max(1, (size * h + w / 2) / w) : size;
    out.rgb.resize((size_t)out.width * out.height * 3);
    stbir_resize(full.rgb.data(), full.width, full.height, full.width * 3, out.rgb.data(), out.width, out.height,
                 out.width * 3, STBIR_TYPE_UINT8, 3, STBIR_ALPHA_CHANNEL_NONE, 0, STBIR_EDGE_CLAMP, STBIR_EDGE_CLAMP,
                 STBIR_FILTER_BOX, STBIR_FILTER_BOX, STBIR_COLORSPACE_SRGB, nullptr);
    return out;
}

} // namespace

bool thumbnailed(input_kind kind)
{
    return kind == input_kind::scr || kind == input_kind::tape || kind == input_kind::snapshot ||
           kind == input_kind::disk || kind == input_kind::disk_file;
}

thumbnail_layout layout_thumbnail(int size)
{
    thumbnail_layout l;
    size = std::max(size, min_thumbnail_size);
    if (size >= screen_width)
        l.times = size / screen_width;
    else
        l.divide = size >= screen_width / 2 ? 2 : 4;
    // The picture's width, and its full border's share in steps of 4x3
    // pixels: 8 steps at 1x.
    const int picture_width = screen_width * l.times / l.divide;
    const int full_steps = 8 * l.times / l.divide;
    l.share_steps = std::min(full_steps, (size - picture_width) / 8);
    l.width = picture_width + 8 * l.share_steps;
    l.height = screen_height * l.times / l.divide + 6 * l.share_steps;
    return l;
}

rgb_image make_thumbnail(const screen &s, int size)
{
    const thumbnail_layout l = layout_thumbnail(size);
    render_options plain;
    plain.flash_phase = 1;
    const rgb_image picture = render_screen(s, plain);
    if (picture.width != screen_width || picture.height != screen_height)
        return other_size_thumbnail(s, size);
    const rgb frame = palette_colour(plain.palette, s.border >= 0 ? s.border : 0);

    // The picture in its border at 1x, or at the whole factor.
    const int side = 4 * l.share_steps * l.divide, top = 3 * l.share_steps * l.divide;
    rgb_image out;
    out.width = l.width * l.divide;
    out.height = l.height * l.divide;
    out.rgb.resize((size_t)out.width * out.height * 3);
    for (size_t i = 0; i < out.rgb.size(); i += 3) {
        out.rgb[i] = frame.r;
        out.rgb[i + 1] = frame.g;
        out.rgb[i + 2] = frame.b;
    }
    const int f = l.times;
    for (int y = 0; y < screen_height * f; y++) {
        const unsigned char *from = &picture.rgb[(size_t)(y / f) * screen_width * 3];
        unsigned char *to = &out.rgb[((size_t)(top + y) * out.width + side) * 3];
        for (int x = 0; x < screen_width * f; x++)
            std::copy(from + x / f * 3, from + x / f * 3 + 3, to + x * 3);
    }
    if (l.divide == 1)
        return out;

    // Smaller than the screen: each pixel the average of its block.
    rgb_image small;
    small.width = l.width;
    small.height = l.height;
    small.rgb.resize((size_t)small.width * small.height * 3);
    stbir_resize(out.rgb.data(), out.width, out.height, out.width * 3, small.rgb.data(), small.width, small.height,
                 small.width * 3, STBIR_TYPE_UINT8, 3, STBIR_ALPHA_CHANNEL_NONE, 0, STBIR_EDGE_CLAMP, STBIR_EDGE_CLAMP,
                 STBIR_FILTER_BOX, STBIR_FILTER_BOX, STBIR_COLORSPACE_SRGB, nullptr);
    return small;
}

} // namespace vkc
