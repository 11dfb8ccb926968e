// Rules of reading that hold a documented limit or layout: pictures
// refused by the size their header announces, BMP rows in either order,
// and which tape blocks are screens.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "convert_fixtures.h"
#include "read.h"
#include "render.h"

using namespace vkc;
using fixtures::bytes;

namespace {

void put_le(bytes &b, size_t at, unsigned long v, int n)
{
    for (int i = 0; i < n; i++)
        b[at + i] = (unsigned char)(v >> (8 * i));
}

void append_be32(bytes &b, unsigned long v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        b.push_back((unsigned char)(v >> shift));
}

// The signature and the header chunk of a PNG announcing width x height,
// with its CRC-32 as the PNG standard defines it; no picture data.
bytes png_header(unsigned long width, unsigned long height)
{
    bytes chunk = {'I', 'H', 'D', 'R'};
    append_be32(chunk, width);
    append_be32(chunk, height);
    for (unsigned char b : {8, 2, 0, 0, 0})
        chunk.push_back(b);
    unsigned long crc = 0xffffffff;
    for (unsigned char b : chunk) {
        crc ^= b;
        for (int k = 0; k < 8; k++)
            crc = crc & 1 ? (crc >> 1) ^ 0xedb88320 : crc >> 1;
    }
    bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    append_be32(png, 13);
    for (unsigned char b : chunk)
        png.push_back(b);
    append_be32(png, crc ^ 0xffffffff);
    return png;
}

// A 24-bit BMP (BITMAPINFOHEADER). `height` negative: rows stored top
// first; else bottom first. `pixels` are RGB rows, top to bottom; null
// for a header alone.
bytes bmp(long width, long height, const unsigned char *pixels)
{
    const long rows = height < 0 ? -height : height;
    const size_t stride = ((size_t)width * 3 + 3) & ~(size_t)3;
    const size_t data = pixels ? stride * rows : 0;
    bytes b(54 + data, 0);
    b[0] = 'B';
    b[1] = 'M';
    put_le(b, 2, 54 + stride * rows, 4);
    put_le(b, 10, 54, 4);
    put_le(b, 14, 40, 4);
    put_le(b, 18, (unsigned long)width, 4);
    put_le(b, 22, (unsigned long)height, 4);
    put_le(b, 26, 1, 2);
    put_le(b, 28, 24, 2);
    put_le(b, 34, stride * rows, 4);
    if (!pixels)
        return b;
    for (long r = 0; r < rows; r++) {
        const long y = height < 0 ? r : rows - 1 - r; // the picture row stored r-th
        for (long x = 0; x < width; x++) {
            const unsigned char *p = pixels + ((size_t)y * width + x) * 3;
            unsigned char *q = &b[54 + r * stride + x * 3];
            q[0] = p[2]; // BGR
            q[1] = p[1];
            q[2] = p[0];
        }
    }
    return b;
}

// A GIF whose logical screen is width x height, holding one image of a
// single pixel (LZW codes clear, 0, end at 3 bits).
bytes gif_header(unsigned width, unsigned height)
{
    bytes g = {'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0, 0, 0, 0};
    put_le(g, 6, width, 2);
    put_le(g, 8, height, 2);
    for (unsigned char b : {0x2c, 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 2, 0x44, 0x01, 0, 0x3b})
        g.push_back(b);
    return g;
}

} // namespace

TEST(PictureLimits, RefusedByTheSizeTheHeaderAnnounces)
{
    // Headers with next to no picture, a few dozen bytes: a refusal for the
    // size comes from the header, before anything is decoded. Allowed sizes
    // fail later, on the missing picture data, or read (the GIF's one pixel).
    struct row {
        const char *what;
        bytes file;
        const char *name;
        bool refused_for_size;
    } rows[] = {
        {"PNG 16383 wide", png_header(16383, 1), "p.png", false},
        {"PNG 16384 wide", png_header(16384, 1), "p.png", true},
        {"PNG 16384 high", png_header(1, 16384), "p.png", true},
        {"PNG of 40,000,000 pixels", png_header(8000, 5000), "p.png", false},
        {"PNG of 40,008,000 pixels", png_header(8000, 5001), "p.png", true},
        {"BMP 16383 wide", bmp(16383, 1, nullptr), "p.bmp", false},
        {"BMP 16384 wide", bmp(16384, 1, nullptr), "p.bmp", true},
        {"BMP of 40,000,000 pixels, top-down", bmp(8000, -5000, nullptr), "p.bmp", false},
        {"BMP of 40,008,000 pixels, top-down", bmp(8000, -5001, nullptr), "p.bmp", true},
        {"GIF of 40,000,000 pixels", gif_header(8000, 5000), "p.gif", false},
        {"GIF of 40,008,000 pixels", gif_header(8000, 5001), "p.gif", true},
        {"GIF 16384 high", gif_header(2, 16384), "p.gif", true},
    };
    for (const row &r : rows) {
        result<screen> s = read_input(r.file.data(), r.file.size(), r.name, read_options{});
        const bool too_large = !s && s.message.find("too large") != std::string::npos;
        EXPECT_EQ(too_large, r.refused_for_size) << r.what << ": " << (s ? "read" : s.message);
    }
}

TEST(PictureLayout, BmpRowsReadTheRightWayUpInEitherOrder)
{
    // Top half white, bottom half black, and a red band in the top cell
    // row: exact palette colours, so the import gives them back.
    const rgb white = palette_colour(palette_id::c0, 7), black = palette_colour(palette_id::c0, 0),
              red = palette_colour(palette_id::c0, 2);
    bytes pixels((size_t)256 * 192 * 3);
    for (int y = 0; y < 192; y++)
        for (int x = 0; x < 256; x++) {
            const rgb c = y < 4 ? red : y < 96 ? white : black;
            unsigned char *p = &pixels[((size_t)y * 256 + x) * 3];
            p[0] = c.r;
            p[1] = c.g;
            p[2] = c.b;
        }
    for (long height : {192L, -192L}) {
        SCOPED_TRACE(height);
        const bytes file = bmp(256, height, pixels.data());
        result<screen> s = read_input(file.data(), file.size(), "p.bmp", read_options{});
        ASSERT_TRUE(s) << s.message;
        render_options o;
        o.palette = palette_id::c0;
        const rgb_image back = render_screen(*s, o);
        EXPECT_EQ(back.rgb, bytes(pixels.begin(), pixels.end()));
    }
}

TEST(TapeScreens, TheLengthsOfABlockThatHoldsAScreen)
{
    using fixtures::tap_block;
    using fixtures::tap_header;
    const bytes payload = fixtures::screen_payload(fixtures::random_screen(31));
    auto sized = [&](size_t n) {
        bytes b = payload;
        b.resize(n, 0x5a);
        return b;
    };
    struct row {
        const char *what;
        bytes tape;
        bool screen;
    } rows[] = {
        {"6912 bytes, headerless", tap_block(0xff, sized(6912)), true},
        {"6911 bytes, headerless", tap_block(0xff, sized(6911)), false},
        {"6913 bytes, headerless", tap_block(0xff, sized(6913)), true},
        {"6942 bytes, headerless", tap_block(0xff, sized(6942)), true},
        {"6943 bytes, headerless", tap_block(0xff, sized(6943)), false},
        {"13824 bytes, headerless", tap_block(0xff, sized(13824)), false},
        {"49152 bytes, headerless", tap_block(0xff, sized(49152)), true},
        {"49153 bytes, headerless", tap_block(0xff, sized(49153)), false},
        {"6912 bytes after a CODE header of 6912",
         fixtures::cat({tap_header(3, "pic", 6912, 16384), tap_block(0xff, sized(6912))}), true},
        {"6942 bytes after a CODE header of 6912",
         fixtures::cat({tap_header(3, "pic", 6912, 16384), tap_block(0xff, sized(6942))}), true},
        {"6943 bytes after a CODE header of 6912",
         fixtures::cat({tap_header(3, "pic", 6912, 16384), tap_block(0xff, sized(6943))}), false},
        {"7000 bytes after a CODE header of 7000 at 16384",
         fixtures::cat({tap_header(3, "pic", 7000, 16384), tap_block(0xff, sized(7000))}), true},
        {"6999 bytes after a CODE header of 7000 at 16384",
         fixtures::cat({tap_header(3, "pic", 7000, 16384), tap_block(0xff, sized(6999))}), false},
        {"7000 bytes after a CODE header of 7000 at 16383",
         fixtures::cat({tap_header(3, "pic", 7000, 16383), tap_block(0xff, sized(7000))}), false},
        {"6912 bytes after a CODE header of 6911",
         fixtures::cat({tap_header(3, "pic", 6911, 16384), tap_block(0xff, sized(6912))}), false},
    };
    for (const row &r : rows) {
        result<std::vector<tape_screen>> got = list_screens(r.tape.data(), r.tape.size(), "t.tap");
        ASSERT_EQ((bool)got, r.screen) << r.what << ": " << got.message;
        if (r.screen) {
            EXPECT_EQ(got->size(), 1u) << r.what;
        }
        result<screen> s = read_input(r.tape.data(), r.tape.size(), "t.tap", read_options{});
        ASSERT_EQ((bool)s, r.screen) << r.what << ": " << s.message;
        if (r.screen) {
            EXPECT_EQ(memcmp(s->bytes, payload.data(), screen_size), 0) << r.what;
        }
    }
}
