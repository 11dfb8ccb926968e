#ifndef VELLUMKIT_CONVERT_WEBP_FILE_H
#define VELLUMKIT_CONVERT_WEBP_FILE_H

#include "decoders.h"

namespace vkc {
namespace decoders {

// Lossy, lossless and with alpha; the first frame of an animation.
result<rgb_image> webp(const unsigned char *data, size_t size);

} // namespace decoders
} // namespace vkc

#endif
