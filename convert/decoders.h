// What the picture decoders share, each a format's file with its own
// maintained library: png_file, gif_file, jpeg_file (libjpeg-turbo),
// tiff_file (libtiff), webp_file (libwebp), bmp_tga_pnm_file (stb_image,
// and gdk-pixbuf for ASCII PNM, binary PBM and run-length BMP), ico_file.
// Each takes the whole file, refuses a picture that is cut short or
// corrupt with the library's reason (one line, starting with the format's
// name), composes transparent parts over black, and keeps its library's
// complaints to itself.
#ifndef VELLUMKIT_CONVERT_DECODERS_H
#define VELLUMKIT_CONVERT_DECODERS_H

#include <cstddef>

#include <string>

#include "read.h"
#include "screen.h"

namespace vkc {
namespace decoders {

// What every decoder shares: the size limits, a black picture to draw
// into, and alpha composed over black.
inline error too_large(long long w, long long h)
{
    return error{"picture too large (" + std::to_string(w) + "x" + std::to_string(h) + ")", error_kind::too_large};
}

inline bool fits(long long w, long long h)
{
    return w > 0 && h > 0 && w <= max_picture_side && h <= max_picture_side && w * h <= max_picture_pixels;
}

inline rgb_image blank(int w, int h)
{
    rgb_image img;
    img.width = w;
    img.height = h;
    img.rgb.assign((size_t)w * h * 3, 0);
    return img;
}

// A file in memory, read from the front.
struct byte_source {
    const unsigned char *data;
    size_t size, at = 0;
};

// One RGBA pixel over black.
inline void over_black(unsigned char *out, const unsigned char *rgba)
{
    const unsigned a = rgba[3];
    for (int c = 0; c < 3; c++)
        out[c] = (unsigned char)((rgba[c] * a + 127) / 255);
}

} // namespace decoders
} // namespace vkc

#endif
