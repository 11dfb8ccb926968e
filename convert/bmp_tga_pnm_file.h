#ifndef VELLUMKIT_CONVERT_BMP_TGA_PNM_FILE_H
#define VELLUMKIT_CONVERT_BMP_TGA_PNM_FILE_H

#include "decoders.h"

namespace vkc {
namespace decoders {

// BMP, TGA and binary PNM; `format` names it in messages.
result<rgb_image> stb(const unsigned char *data, size_t size, const char *format);
// ASCII PNM (P1-P3), binary PBM (P4) and run-length BMP, by gdk-pixbuf's
// `loader` ("pnm", "bmp").
result<rgb_image> pixbuf(const unsigned char *data, size_t size, const char *loader, const char *format);

} // namespace decoders
} // namespace vkc

#endif
