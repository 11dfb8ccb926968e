#ifndef VELLUMKIT_CONVERT_TIFF_FILE_H
#define VELLUMKIT_CONVERT_TIFF_FILE_H

#include "decoders.h"

namespace vkc {
namespace decoders {

result<rgb_image> tiff(const unsigned char *data, size_t size);
// The picture's size from its first directory; false when it has none.
bool tiff_size(const unsigned char *data, size_t size, long long *width, long long *height);

} // namespace decoders
} // namespace vkc

#endif
