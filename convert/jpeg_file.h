#ifndef VELLUMKIT_CONVERT_JPEG_FILE_H
#define VELLUMKIT_CONVERT_JPEG_FILE_H

#include "decoders.h"

namespace vkc {
namespace decoders {

// JPEG: a warning that data is missing or damaged refuses the picture.
result<rgb_image> jpeg(const unsigned char *data, size_t size);

} // namespace decoders
} // namespace vkc

#endif
