// The import into the modes beyond the standard screen.
#include <algorithm>
#include <cmath>

#include <stb_image_resize.h>

#include "import.h"
#include "oklab.h"

namespace vkc {

namespace {

// The one measure of how far a pixel is from a colour: every search below
// asks only this.
inline float colour_error(const lab &pixel, const lab &colour) { return lab_distance2(pixel, colour); }

// The picture brought to out_w x out_h as fit_picture brings it to
// 256x192, for pixels `aspect` times as tall as wide (hi-res: 2).
rgb_image fit_to(const rgb_image &in, fit_mode mode, int out_w, int out_h, int aspect)
{
    rgb_image out;
    out.width = out_w;
    out.height = out_h;
    out.rgb.assign((size_t)out_w * out_h * 3, 0);
    if (in.width <= 0 || in.height <= 0 || in.rgb.size() != (size_t)in.width * in.height * 3)
        return out;
    if (in.width == out_w && in.height == out_h)
        return in;
    auto resample = [&](float s0, float t0, float s1, float t1, int w, int h, unsigned char *dst) {
        stbir_resize_region(in.rgb.data(), in.width, in.height, in.width * 3, dst, w, h, out_w * 3, STBIR_TYPE_UINT8, 3,
                            STBIR_ALPHA_CHANNEL_NONE, 0, STBIR_EDGE_CLAMP, STBIR_EDGE_CLAMP, STBIR_FILTER_BOX,
                            STBIR_FILTER_BOX, STBIR_COLORSPACE_SRGB, nullptr, s0, t0, s1, t1);
    };
    const double shown_h = (double)out_h * aspect;
    const double sx = out_w / (double)in.width, sy = shown_h / in.height;
    if (mode == fit_mode::stretch) {
        resample(0, 0, 1, 1, out_w, out_h, out.rgb.data());
    } else if (mode == fit_mode::crop) {
        const double s = std::max(sx, sy);
        const float ms = (float)((1 - out_w / (s * in.width)) / 2), mt = (float)((1 - shown_h / (s * in.height)) / 2);
        resample(ms, mt, 1 - ms, 1 - mt, out_w, out_h, out.rgb.data());
    } else {
        const double s = std::min(sx, sy);
        const int w = std::clamp((int)std::lround(in.width * s), 1, out_w);
        const int h = std::clamp((int)std::lround(in.height * s / aspect), 1, out_h);
        resample(0, 0, 1, 1, w, h, &out.rgb[3 * ((size_t)(out_h - h) / 2 * out_w + (out_w - w) / 2)]);
    }
    return out;
}

} // namespace

screen import_hires(const rgb_image &picture, const import_options &options)
{
    constexpr int w = 512, h = 192;
    const rgb_image img = fit_to(picture, options.fit, w, h, 2);
    const palette_id pal = options.palette ? *options.palette : palette_id::c0;
    lab colours[16];
    for (int i = 0; i < 16; i++)
        colours[i] = oklab_from_srgb(palette_colour(pal, i));
    std::vector<lab> px((size_t)w * h);
    for (size_t i = 0; i < px.size(); i++)
        px[i] = oklab_from_srgb({img.rgb[3 * i], img.rgb[3 * i + 1], img.rgb[3 * i + 2]});
    // The whole picture has one pair: INK c and PAPER 7 - c, both BRIGHT.
    // Each pixel takes the nearer; the code of least total error wins,
    // the lower on equal errors.
    int best = 0;
    double best_error = INFINITY;
    for (int c = 0; c < 8; c++) {
        const lab ink = colours[8 + c], paper = colours[8 + 7 - c];
        double e = 0;
        for (const lab &p : px)
            e += std::min(colour_error(p, ink), colour_error(p, paper));
        if (e < best_error) {
            best_error = e;
            best = c;
        }
    }
    const lab ink = colours[8 + best], paper = colours[8 + 7 - best];
    screen_layers l;
    l.width = w;
    l.bitmap[0].assign((size_t)w / 8 * h, 0);
    l.hires_port[0] = best << 3 | 6;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            if (colour_error(px[(size_t)y * w + x], ink) < colour_error(px[(size_t)y * w + x], paper))
                l.bitmap[0][(size_t)y * 64 + x / 8] |= (unsigned char)(0x80 >> (x & 7));
    const std::vector<unsigned char> d = pack_screen(screen_mode::timex_hires, l);
    return make_screen(screen_mode::timex_hires, d.data(), d.size());
}

} // namespace vkc
