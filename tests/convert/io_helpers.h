// What the converter's reading and writing tests share.
#ifndef VELLUMKIT_TESTS_CONVERT_IO_HELPERS_H
#define VELLUMKIT_TESTS_CONVERT_IO_HELPERS_H

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "convert_fixtures.h"
#include "read.h"
#include "render.h"

namespace io_helpers {

using namespace vkc;
using fixtures::bytes;

inline bool same(const screen &a, const screen &b) { return memcmp(a.bytes, b.bytes, screen_size) == 0; }

inline result<screen> read_bytes(const bytes &data, const std::string &name, int index = 1)
{
    read_options o;
    o.index = index;
    return read_input(data.data(), data.size(), name, o);
}

inline rgb pixel(const rgb_image &img, int x, int y)
{
    const unsigned char *p = &img.rgb[3 * ((size_t)y * img.width + x)];
    return {p[0], p[1], p[2]};
}

inline void expect_colour(rgb got, rgb want, const std::string &where)
{
    EXPECT_TRUE(got.r == want.r && got.g == want.g && got.b == want.b)
        << where << ": got " << (int)got.r << "," << (int)got.g << "," << (int)got.b;
}

// A temporary directory removed with what is in it.
struct temp_dir {
    std::string path;
    temp_dir()
    {
        char t[] = "/tmp/vkc_test_XXXXXX";
        path = mkdtemp(t);
    }
    ~temp_dir() { (void)!system(("rm -rf '" + path + "'").c_str()); }
};

// A file's bytes; none when it cannot be read.
inline bytes file_bytes(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    return bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// The length of the PNG chunk at `at` (its data's, as its first four bytes say).
inline size_t png_chunk_length(const bytes &png, size_t at)
{
    return (size_t)png[at] << 24 | png[at + 1] << 16 | png[at + 2] << 8 | png[at + 3];
}

inline void put_be32(bytes &b, size_t at, unsigned long v)
{
    for (int i = 0; i < 4; i++)
        b[at + i] = (unsigned char)(v >> (24 - 8 * i));
}

} // namespace io_helpers

#endif
