// What a PNG file's header says, read with libpng without decoding the
// picture: its size and the SCREEN$ chunk if it comes before the pixels.
#ifndef VELLUMKIT_CONVERT_PNGIO_H
#define VELLUMKIT_CONVERT_PNGIO_H

#include <vector>

#include "screen.h"

namespace vkc {

struct png_header {
    int width = 0, height = 0;
    std::vector<unsigned char> chunk; // empty when there is none
    bool whole = true;                // false when the file breaks off or is corrupt before the pixels
};

result<png_header> read_png_header(const unsigned char *data, size_t size);

} // namespace vkc

#endif
