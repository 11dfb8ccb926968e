// GIF through giflib: the first picture of a file decoded, and a screen
// written, animated when FLASH is used.
#ifndef VELLUMKIT_CONVERT_GIF_FILE_H
#define VELLUMKIT_CONVERT_GIF_FILE_H

#include "render.h"
#include "screen.h"

namespace vkc {

// A GIF shows each FLASH phase for 16 frames of 50 Hz.
constexpr int gif_flash_delay_cs = 32;

result<bytes> encode_gif(const screen &s, const render_options &options);

namespace decoders {
// The first picture on its logical screen.
result<rgb_image> gif(const unsigned char *data, size_t size);
} // namespace decoders

} // namespace vkc

#endif
