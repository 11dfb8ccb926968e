#ifndef VELLUMKIT_CONVERT_TIFF_FILE_H
#define VELLUMKIT_CONVERT_TIFF_FILE_H

#include "decoders.h"

namespace vkc {
namespace decoders {

result<rgb_image> tiff(const unsigned char *data, size_t size);

} // namespace decoders
} // namespace vkc

#endif
