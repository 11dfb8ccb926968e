// The picture decoders, one maintained library a format: libpng, giflib,
// libjpeg-turbo, libtiff, libwebp, stb_image for BMP, TGA and binary PNM,
// and gdk-pixbuf for what stb_image does not read (ASCII PNM, binary PBM,
// run-length BMP).
// Each takes the whole file, refuses a picture that is cut short or
// corrupt with the library's reason (one line, starting with the format's
// name), composes transparent parts over black, and keeps its library's
// complaints to itself.
#ifndef VELLUMKIT_CONVERT_DECODERS_H
#define VELLUMKIT_CONVERT_DECODERS_H

#include <cstddef>

#include "screen.h"

namespace vkc {
namespace decoders {

result<rgb_image> png(const unsigned char *data, size_t size);
result<rgb_image> gif(const unsigned char *data, size_t size);
result<rgb_image> jpeg(const unsigned char *data, size_t size);
result<rgb_image> tiff(const unsigned char *data, size_t size);
result<rgb_image> webp(const unsigned char *data, size_t size);
// BMP, TGA and binary PNM; `format` names it in messages.
result<rgb_image> stb(const unsigned char *data, size_t size, const char *format);
// ASCII PNM (P1-P3), binary PBM (P4) and run-length BMP, by gdk-pixbuf's
// `loader` ("pnm", "bmp").
result<rgb_image> pixbuf(const unsigned char *data, size_t size, const char *loader, const char *format);
// ICO and CUR: the largest entry, PNG or BMP.
result<rgb_image> ico(const unsigned char *data, size_t size);

} // namespace decoders
} // namespace vkc

#endif
