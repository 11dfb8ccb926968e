// The picture decoders, one maintained library a format: libpng, giflib,
// libjpeg-turbo, libtiff, libwebp, and stb_image for BMP, TGA and PNM.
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
// ICO and CUR: the largest entry, PNG or BMP.
result<rgb_image> ico(const unsigned char *data, size_t size);

} // namespace decoders
} // namespace vkc

#endif
