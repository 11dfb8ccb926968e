#include "thumbnail.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include <stb_image_resize.h>

#include "batch.h"
#include "read.h"
#include "render.h"
#include "write.h"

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
    const int w = render_width(one), h = render_height(one);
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

int run_thumbnail(const std::string &size_arg, const std::string &input, const std::string &output)
{
    char *end = nullptr;
    errno = 0;
    const long size = std::strtol(size_arg.c_str(), &end, 10);
    if (size_arg.empty() || *end || errno || size < 1 || size > max_thumbnail_size) {
        std::fprintf(stderr, "vellumkit-convert: --thumbnail: SIZE must be 1 to %d, not '%s'\n", max_thumbnail_size,
                     size_arg.c_str());
        return 2;
    }
    const std::vector<file_id> in = file_ids({input}), out = file_ids({output});
    if (!out.empty() && !in.empty() && out[0] == in[0]) {
        std::fprintf(stderr, "vellumkit-convert: %s: the output is the input; not overwritten\n", output.c_str());
        return 1;
    }
    result<screen> s = read_input(input, read_options{});
    if (!s) {
        std::fprintf(stderr, "vellumkit-convert: %s: %s\n", input.c_str(), s.message.c_str());
        return 1;
    }
    result<bytes> png = encode_png_image(make_thumbnail(*s, (int)size));
    if (!png) {
        std::fprintf(stderr, "vellumkit-convert: %s: %s\n", output.c_str(), png.message.c_str());
        return 1;
    }
    result<bool> written = write_file_atomic(output, *png);
    if (!written) {
        std::fprintf(stderr, "vellumkit-convert: %s: %s\n", output.c_str(), written.message.c_str());
        return 1;
    }
    return 0;
}

} // namespace vkc
