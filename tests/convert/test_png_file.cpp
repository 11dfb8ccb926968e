// PNG: the private chunk checked against the pixels and read back in
// every version, and every depth of the pixels showing the render.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gif_lib.h>
#include <stb/stb_image_write.h>
#include <zlib.h>

#include "convert_fixtures.h"
#include "import.h"
#include "picture.h"
#include "png_file.h"
#include "read.h"
#include "render.h"
#include "write.h"

#include "io_helpers.h"

using namespace vkc;
using namespace io_helpers;
using fixtures::bytes;

TEST(ConvertPngChunk, UsedOnlyWhileThePixelsMatch)
{
    screen s = fixtures::random_screen(11);
    const render_options o{2, 3, 0, palette_id::cd};
    result<bytes> png = encode_png(s, o);
    ASSERT_TRUE(png);
    result<rgb_image> pixels = decode_picture(png->data(), png->size(), "x.png");
    ASSERT_TRUE(pixels) << pixels.message;
    std::optional<screen> got = png_chunk_screen(png->data(), png->size(), *pixels);
    ASSERT_TRUE(got);
    EXPECT_TRUE(same(*got, s));
    // One pixel painted over: the chunk no longer describes the picture.
    rgb_image edited = *pixels;
    edited.rgb[3 * (100 * edited.width + 100)] ^= 0xff;
    EXPECT_FALSE(png_chunk_screen(png->data(), png->size(), edited));
    // A picture with the chunk but other pixels is imported instead, and
    // so loses its FLASH.
    result<bytes> edited_png = encode_png_image(edited);
    ASSERT_TRUE(edited_png);
    EXPECT_FALSE(png_chunk_screen(edited_png->data(), edited_png->size(), edited));
}

namespace {

// The PNG with its zxSc chunk's data replaced (the CRC made again).
bytes with_chunk_data(const bytes &png, const bytes &data)
{
    bytes out(png.begin(), png.begin() + 8);
    for (size_t at = 8; at + 12 <= png.size();) {
        const size_t n = png_chunk_length(png, at);
        if (memcmp(&png[at + 4], "zxSc", 4) == 0) {
            bytes c(8 + data.size() + 4);
            put_be32(c, 0, data.size());
            memcpy(&c[4], "zxSc", 4);
            std::copy(data.begin(), data.end(), c.begin() + 8);
            put_be32(c, 8 + data.size(), crc32(0, c.data() + 4, (uInt)(4 + data.size())));
            out.insert(out.end(), c.begin(), c.end());
        } else {
            out.insert(out.end(), png.begin() + at, png.begin() + at + 12 + n);
        }
        at += 12 + n;
    }
    return out;
}

// The screens whose hidden parts are hardest: FLASH shown in phase 0, INK
// equal to PAPER over a full bitmap, BRIGHT on black alone, cells all INK.
std::vector<screen> awkward_screens()
{
    std::vector<screen> out;
    for (unsigned seed = 21; seed <= 23; seed++)
        out.push_back(fixtures::random_screen(seed));
    screen s = fixtures::random_screen(24);
    for (int cell = 0; cell < 768; cell++) {
        int kind = cell % 5;
        unsigned char &a = s.bytes[bitmap_size + cell];
        if (kind == 0)
            a = (unsigned char)make_attr_byte(cell % 8, cell % 8, cell % 2, cell % 3 == 0);
        if (kind == 1)
            a = (unsigned char)make_attr_byte(0, 0, 1, 1);
        for (int row = 0; kind >= 2 && kind <= 3 && row < 8; row++)
            s.bytes[cell_address(cell / 32, cell % 32) + 256 * row] = kind == 2 ? 0xff : 0;
    }
    out.push_back(s);
    out.push_back(screen{});
    return out;
}

} // namespace

TEST(ConvertPngChunk, TheHiddenPartsComeBackExactly)
{
    const render_options variants[] = {{1, -1, 0, palette_id::c0},
                                       {2, 4, 1, palette_id::d7},
                                       {1, 0, 0, palette_id::cd},
                                       {1, -1, 0, palette_id::c0, mix_mode::linear, png_effort::fast},
                                       {3, 1, 1, palette_id::cd, mix_mode::linear, png_effort::fast}};
    for (const screen &s : awkward_screens())
        for (const render_options &o : variants) {
            result<bytes> png = encode_png(s, o);
            ASSERT_TRUE(png) << png.message;
            result<screen> back = read_bytes(*png, "x.png");
            ASSERT_TRUE(back) << back.message;
            EXPECT_TRUE(same(*back, s)) << "scale " << o.scale << " phase " << o.flash_phase;
        }
}

// Files of earlier versions carry the 6912 bytes as they are, after a
// header of version 1, scale, border, FLASH phase and palette.
TEST(ConvertPngChunk, TheOldChunkOfTheBytesStillReads)
{
    const render_options o{2, 5, 0, palette_id::cd};
    for (const screen &s : awkward_screens()) {
        result<bytes> png = encode_png(s, o);
        ASSERT_TRUE(png);
        bytes old = {1, 2, 5, 0, 1};
        old.insert(old.end(), s.bytes, s.bytes + screen_size);
        bytes old_png = with_chunk_data(*png, old);
        ASSERT_NE(old_png, *png);
        result<rgb_image> pixels = decode_picture(old_png.data(), old_png.size(), "x.png");
        ASSERT_TRUE(pixels) << pixels.message;
        std::optional<screen> got = png_chunk_screen(old_png.data(), old_png.size(), *pixels);
        ASSERT_TRUE(got);
        EXPECT_TRUE(same(*got, s));
    }
}

namespace {

// The hidden part a PNG's chunk of version 3 carries, inflated.
bytes hidden_part(const bytes &png)
{
    result<png_header> h = read_png_header(png.data(), png.size());
    if (!h || h->chunk.size() <= 6 || h->chunk[0] != 3)
        return {};
    bytes out(8000);
    uLongf n = out.size();
    if (uncompress(out.data(), &n, &h->chunk[6], h->chunk.size() - 6) != Z_OK)
        return {};
    out.resize(n);
    return out;
}

// A picture as a photograph is: smooth shading, edges, flat areas of one
// colour, some noise.
rgb_image photo_like()
{
    rgb_image img;
    img.width = 256;
    img.height = 192;
    img.rgb.resize(256 * 192 * 3);
    unsigned noise = 12345;
    for (int y = 0; y < 192; y++)
        for (int x = 0; x < 256; x++) {
            unsigned char *p = &img.rgb[3 * (256 * y + x)];
            noise = noise * 1103515245 + 12345;
            const int n = (int)(noise >> 16 & 15) - 8;
            if (y < 64) { // sky: flat blue, then shading to white
                p[0] = p[1] = (unsigned char)std::clamp(x < 128 ? 0 : 2 * (x - 128) + n, 0, 255);
                p[2] = 0xC0;
            } else if ((x - 128) * (x - 128) + (y - 128) * (y - 128) < 40 * 40) { // a red disc
                p[0] = (unsigned char)std::clamp(160 + y - 88 + n, 0, 255);
                p[1] = p[2] = (unsigned char)std::clamp(x / 8 + n, 0, 255);
            } else { // dark ground, black below
                p[0] = 0;
                p[1] = (unsigned char)std::clamp(y < 150 ? 2 * (150 - y) + n : 0, 0, 255);
                p[2] = 0;
            }
        }
    return img;
}

} // namespace

// Imported pictures come back byte for byte from their PNG in every
// dithering mode, and their chunk has next to nothing to say: no FLASH,
// INK and PAPER as the reader's rule has them, and one-colour cells as it
// foretells them.
TEST(ConvertPngChunk, ImportedPicturesCostTheChunkNothing)
{
    const rgb_image picture = photo_like();
    for (dither_mode d :
         {dither_mode::none, dither_mode::bayer4, dither_mode::bayer8, dither_mode::floyd, dither_mode::atkinson})
        for (int bright : {-1, 1}) {
            import_options io;
            io.dither = d;
            io.bright = bright;
            const screen s = import_picture(picture, io);
            for (const render_options &o : {render_options{}, render_options{2, 3, 0, palette_id::cd}}) {
                result<bytes> png = encode_png(s, o);
                ASSERT_TRUE(png) << png.message;
                result<screen> back = read_bytes(*png, "x.png");
                ASSERT_TRUE(back) << back.message;
                EXPECT_TRUE(same(*back, s)) << "dither " << (int)d << " bright " << bright;
                // Only the first cell, with nothing beside it, may keep
                // its own INK (its byte, the first after the planes) and
                // BRIGHT on black (its bit in the second plane).
                const bytes hidden = hidden_part(*png);
                ASSERT_GE(hidden.size(), 3u * 96) << "dither " << (int)d;
                for (size_t i = 0; i < hidden.size(); i++) {
                    if (i != 3 * 96 && !(i == 96 && hidden[i] == 1)) {
                        EXPECT_EQ(hidden[i], 0) << "dither " << (int)d << " bright " << bright << " at " << i;
                    }
                }
            }
        }
}

// PNGs the converter wrote with a chunk of version 2 (tests/fixtures/
// png_chunk_v2: an imported picture with the hidden INK the import wrote
// then, random cells, FLASH, INK equal to PAPER, BRIGHT on black) still
// give their screen back byte for byte.
TEST(ConvertPngChunk, VersionTwoChunksStillRead)
{
    const std::string dir = VELLUMKIT_SOURCE_DIR "/tests/fixtures/png_chunk_v2/";
    const bytes scr = file_bytes(dir + "screen.scr");
    ASSERT_EQ(scr.size(), (size_t)screen_size);
    for (const char *name : {"screen.png", "screen-x2.png"}) {
        const bytes png = file_bytes(dir + name);
        result<png_header> h = read_png_header(png.data(), png.size());
        ASSERT_TRUE(h) << name;
        ASSERT_FALSE(h->chunk.empty()) << name;
        EXPECT_EQ(h->chunk[0], 2) << name;
        result<rgb_image> pixels = decode_picture(png.data(), png.size(), name);
        ASSERT_TRUE(pixels) << pixels.message;
        std::optional<screen> got = png_chunk_screen(png.data(), png.size(), *pixels);
        ASSERT_TRUE(got) << name;
        EXPECT_EQ(memcmp(got->bytes, scr.data(), screen_size), 0) << name;
        // Written again, the same screen in a chunk of version 3.
        render_options o;
        o.scale = h->chunk[2];
        o.border = h->chunk[3] == 255 ? -1 : h->chunk[3];
        o.flash_phase = h->chunk[4];
        o.palette = all_palettes[h->chunk[5]];
        result<bytes> again = encode_png(*got, o);
        ASSERT_TRUE(again);
        result<screen> back = read_bytes(*again, "x.png");
        ASSERT_TRUE(back);
        EXPECT_TRUE(same(*back, *got)) << name;
        EXPECT_EQ(hidden_part(*again).empty(), false) << name;
    }
}

// Whatever the number of colours (so the bits a pixel), the FLASH phase,
// scale and border, the PNG shows exactly the render, and the PNG has as
// many palette entries as the render has colours.
TEST(ConvertPngPixels, EveryDepthShowsTheRender)
{
    struct row {
        const char *name;
        std::vector<int> attrs; // taken in turn by the cells
    } rows[] = {
        {"one colour", {0x3F}},
        {"two", {0x38}},
        {"two, FLASH", {0xB8}},
        {"three", {0x38, 0x39}},
        {"four, FLASH", {0x38, 0x87}},
        {"BRIGHT black and black", {0x40, 0x47, 0x07}},
        {"many", {0x38, 0x0F, 0x51, 0x6A, 0x13, 0xE4}},
    };
    const render_options variants[] = {{1, -1, 1, palette_id::c0},
                                       {1, -1, 0, palette_id::d7},
                                       {2, 3, 0, palette_id::cd},
                                       {1, 2, 1, palette_id::c0},
                                       {1, -1, 1, palette_id::c0, mix_mode::linear, png_effort::fast},
                                       {2, 3, 0, palette_id::cd, mix_mode::linear, png_effort::fast}};
    for (const row &r : rows) {
        screen s = fixtures::random_screen(31, false);
        for (int cell = 0; cell < 768; cell++)
            s.bytes[bitmap_size + cell] = (unsigned char)r.attrs[cell % r.attrs.size()];
        for (int i = 0; i < 2048; i++) // a third of plain rows
            s.bytes[i] = (unsigned char)(i % 3 ? 0 : 0xff);
        for (const render_options &o : variants) {
            result<bytes> png = encode_png(s, o);
            ASSERT_TRUE(png) << png.message;
            result<rgb_image> pixels = decode_picture(png->data(), png->size(), "x.png");
            ASSERT_TRUE(pixels) << pixels.message;
            const rgb_image want = render_screen(s, o);
            EXPECT_EQ(pixels->rgb, want.rgb) << r.name << ", scale " << o.scale << " border " << o.border;
            std::vector<unsigned> colours;
            for (size_t i = 0; i < want.rgb.size(); i += 3) {
                const unsigned c = want.rgb[i] << 16 | want.rgb[i + 1] << 8 | want.rgb[i + 2];
                if (std::find(colours.begin(), colours.end(), c) == colours.end())
                    colours.push_back(c);
            }
            // PLTE right after IHDR: its length over 3.
            const size_t plte = 8 + 25;
            ASSERT_EQ(memcmp(&(*png)[plte + 4], "PLTE", 4), 0);
            const size_t n = (size_t)(*png)[plte + 2] << 8 | (*png)[plte + 3];
            EXPECT_EQ(n / 3, colours.size()) << r.name;
        }
    }
}

// A chunk that does not fit is ignored, and the pixels are imported.
TEST(ConvertPngChunk, BadChunksAreIgnored)
{
    const screen s = fixtures::random_screen(25);
    result<bytes> png = encode_png(s, render_options{});
    ASSERT_TRUE(png);
    result<rgb_image> pixels = decode_picture(png->data(), png->size(), "x.png");
    ASSERT_TRUE(pixels);
    auto deflated = [](size_t n, unsigned char fill) {
        bytes raw(n, fill), z(compressBound(n));
        uLongf size = z.size();
        compress2(z.data(), &size, raw.data(), n, 9);
        z.resize(size);
        return z;
    };
    auto v2 = [](unsigned char mode, const bytes &payload) {
        bytes c = {2, mode, 1, 255, 1, 0};
        c.insert(c.end(), payload.begin(), payload.end());
        return c;
    };
    struct row {
        const char *name;
        bytes data;
    } rows[] = {
        {"a bomb: a megabyte of zeros", v2(0, deflated(1 << 20, 0))},
        {"a byte more than any screen hides", v2(0, deflated(3 * 96 + 768 + 6144 + 1, 0))},
        {"too short", v2(0, deflated(10, 0))},
        {"not zlib", v2(0, bytes(40, 0x55))},
        {"another screen mode", v2(1, deflated(2000, 0))},
        {"an unknown version", {4, 0, 1, 255, 1, 0}},
        {"an old chunk cut short", {1, 1, 255, 1, 0, 0, 0}},
    };
    for (const row &r : rows) {
        bytes bad = with_chunk_data(*png, r.data);
        EXPECT_FALSE(png_chunk_screen(bad.data(), bad.size(), *pixels)) << r.name;
    }
}
