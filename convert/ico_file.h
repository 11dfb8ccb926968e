#ifndef VELLUMKIT_CONVERT_ICO_FILE_H
#define VELLUMKIT_CONVERT_ICO_FILE_H

#include "decoders.h"

namespace vkc {
namespace decoders {

// ICO and CUR: the largest entry, PNG or BMP.
result<rgb_image> ico(const unsigned char *data, size_t size);

} // namespace decoders
} // namespace vkc

#endif
