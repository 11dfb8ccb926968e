// Pictures: their signatures, the size their headers announce, and
// decoding through the format's library.
#ifndef VELLUMKIT_CONVERT_PICTURE_H
#define VELLUMKIT_CONVERT_PICTURE_H

#include <string>

#include "screen.h"

namespace vkc {
namespace readers {

// The picture format a file's signature names: the strong signatures, or
// the weak ones (a few bytes a SCREEN$ may start with by chance, and TGA
// by name). nullptr when none.
const char *picture_type_of(const unsigned char *data, size_t size, const std::string &name, bool strong);

struct dims {
    long long width = -1, height = -1;
    bool whole = true; // false: the header tells the size, then breaks off
};
// The size a picture announces, read from its header without decoding.
dims picture_dims(const char *type, const unsigned char *data, size_t size);
} // namespace readers

// A picture file decoded to RGB, after its announced size was checked.
result<rgb_image> decode_picture(const unsigned char *data, size_t size, const std::string &name);

} // namespace vkc

#endif
