#include "thumbnail.h"

#include <algorithm>

#include <stb_image_resize.h>

#include "render.h"

namespace vkc {

namespace {

constexpr int max_scale = 8; // as --scale

render_options framed(const screen &s, int scale)
{
    render_options o;
    o.scale = scale;
    o.border = s.border >= 0 ? s.border : 0;
    o.flash_phase = 1;
    return o;
}

} // namespace

rgb_image make_thumbnail(const screen &s, int size)
{
    const render_options one = framed(s, 1);
    const int w = render_width(s, one), h = render_height(s, one);
    int scale = std::min(size / w, size / h);
    if (scale >= 1)
        return render_screen(s, framed(s, std::min(scale, max_scale)));

    // Smaller than the screen: the whole frame shrunk, keeping its shape.
    const rgb_image full = render_screen(s, one);
    rgb_image out;
    out.width = size;
    out.height = std::max(1, (size * h + w / 2) / w);
    out.rgb.resize((size_t)out.width * out.height * 3);
    stbir_resize(full.rgb.data(), full.width, full.height, full.width * 3, out.rgb.data(), out.width, out.height,
                 out.width * 3, STBIR_TYPE_UINT8, 3, STBIR_ALPHA_CHANNEL_NONE, 0, STBIR_EDGE_CLAMP, STBIR_EDGE_CLAMP,
                 STBIR_FILTER_BOX, STBIR_FILTER_BOX, STBIR_COLORSPACE_SRGB, nullptr);
    return out;
}

} // namespace vkc
