/*
 * Builds a screen from a file's bytes: a standard one zero-padded or cut to 6912, others copied
 * whole.
 */
#include "screen.h"

#include <algorithm>
#include <cstring>

namespace vkc {

screen make_screen(screen_mode m, const unsigned char *data, size_t size)
{
    screen s;
    s.mode = m;
    if (m == screen_mode::standard)
        memcpy(s.bytes, data, std::min(size, (size_t)screen_size));
    else
        s.store.assign(data, data + size);
    return s;
}

} // namespace vkc
