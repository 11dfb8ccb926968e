// The screen modes: every mode's render against pixels computed here from
// the modes' byte layouts, round trips through PNG, recognition by size
// and name, conversions between modes and tape output refused.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <cstring>
#include <string>

#include "convert_fixtures.h"
#include "io_helpers.h"
#include "read.h"
#include "render.h"
#include "thumbnail.h"
#include "write.h"

using namespace vkc;
using fixtures::bytes;

namespace {

// Channels are plain ints so that sums in mix() can pass 255 before they are halved. Comparison is
// exact: a difference of 1 in one channel fails a test.
struct colour {
    int r, g, b;
    bool operator==(const colour &o) const { return r == o.r && g == o.g && b == o.b; }
};

// The picture a file shows, worked out from the layout of each mode's file
// one pixel at a time: scale 1, no added border, INK as INK, palette c0
// (192 and 255), Gigascreen mixed in linear light.
struct expected_picture {
    // px holds width * height colours row by row, so pixel (x, y) is px[y * width + x], the same
    // order as the triples in rgb_image::rgb.
    int width = 0, height = 0;
    std::vector<colour> px;
};

// Offset of the 32 bytes of pixel row y in an interleaved 6144-byte bitmap: three thirds of 2048
// bytes, in them the eight lines of a cell 256 bytes apart, in those the cell rows 32 apart. For y
// = 75 that is 1 * 2048 + 3 * 256 + 1 * 32 = 2848.
int display_row(int y) { return (y / 64) * 2048 + (y % 8) * 256 + (y / 8 % 8) * 32; }

// Codes 0 to 7 are normal and 8 to 15 BRIGHT. Bit 0 is blue, bit 1 red and bit 2 green, so code 3
// is magenta {192, 0, 192} and code 11 the same at 255. Codes 0 and 8 are both black.
colour spectrum(int code)
{
    const int level = code >= 8 ? 255 : 192, c = code & 7;
    return {c & 2 ? level : 0, c & 4 ? level : 0, c & 1 ? level : 0};
}

// The sRGB curve from an 8-bit value to linear light, 0 to 1, with its straight piece near black.
double lin(int v)
{
    const double c = v / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

// The inverse of lin(), rounded to the nearest 8-bit value.
int srgb(double l)
{
    const double c = l <= 0.0031308 ? 12.92 * l : 1.055 * std::pow(l, 1 / 2.4) - 0.055;
    return (int)std::lround(c * 255);
}

// How the expected pictures are drawn: the FLASH phase, and the mix of
// two frames in linear light or as the 8-bit average.
int phase = 1;
// Global like phase, because the lambdas in expected() reach mix() and code_of() without passing
// options. A test that changes either must put it back, or the tests after it compare against the
// wrong picture.
bool mix_codes = false;

// The two ways differ plainly: 255 with 0 gives 188 in linear light and 128 as the average of
// codes. Two equal colours come out unchanged when averaged as codes.
colour mix(colour a, colour b)
{
    // The added 1 rounds halves up: (255 + 0 + 1) / 2 is 128, not 127.
    if (mix_codes)
        return {(a.r + b.r + 1) / 2, (a.g + b.g + 1) / 2, (a.b + b.b + 1) / 2};
    return {srgb((lin(a.r) + lin(b.r)) / 2), srgb((lin(a.g) + lin(b.g)) / 2), srgb((lin(a.b) + lin(b.b)) / 2)};
}

// Stretches 0..7 over 0..255 by repeating the bits: 5 is 101, which gives 10110110, or 182; 0
// stays 0 and 7 becomes 255.
int three_bits(int v) { return (v << 5) | (v << 2) | (v >> 1); }

// The byte is GGGRRRBB, so green comes from the top bits though it is second in the result. Blue
// has only two bits; its third is their OR, so 0, 1, 2, 3 become 0, 3, 5, 7 before three_bits(),
// and full blue still reaches 255.
colour ulaplus(int grb)
{
    const int b1 = (grb >> 1) & 1, b0 = grb & 1;
    return {three_bits((grb >> 2) & 7), three_bits(grb >> 5), three_bits(b1 << 2 | b0 << 1 | (b1 | b0))};
}

// INK or PAPER code of a pixel with attribute `a`, bit `ink`; FLASH cells
// exchange them in phase 0.
int code_of(int a, bool ink)
{
    // Swapping the bit rather than the colours leaves the line below the same for both phases.
    if (phase == 0 && (a & 128))
        ink = !ink;
    // Bit 6 is BRIGHT for INK and PAPER alike. Attribute 0x47 gives 15 for a set bit and 8 for a
    // clear one.
    return ((a >> 6) & 1) * 8 + (ink ? a & 7 : (a >> 3) & 7);
}

// A standard-layout screen at `s`: the attribute offset of pixel row y,
// column c given by `attr`.
template <class Attr> colour attribute_pixel(const unsigned char *s, int x, int y, Attr attr, bool linear = false)
{
    // Linear bitmaps keep their rows top to bottom, 32 bytes each; the others go through
    // display_row().
    const int byte = linear ? s[32 * y + x / 8] : s[display_row(y) + x / 8];
    // The leftmost pixel of a byte is bit 7. attr gets the pixel row, not the cell row, so that
    // modes with attributes finer than 8x8 can use this function as well.
    return spectrum(code_of(s[attr(y, x / 8)], byte >> (7 - x % 8) & 1));
}

// b points at the first border byte and x, y count from the corner of the 384x304 picture. A byte
// colours two blocks 8 pixels wide and one pixel row high, with 3 bits each and no BRIGHT. Call it
// only for pixels outside the 256x192 screen, since beside the screen the index knows just the two
// side strips.
colour border_pixel(const unsigned char *b, int x, int y)
{
    // Row by row: 24 bytes a row above and below the screen, 8 beside it.
    int at;
    // The three parts take 64 * 24, 192 * 8 and 48 * 24 bytes, 4224 together. In the middle part
    // bytes 0 to 3 of a row are the left strip and 4 to 7 the right one, which starts at x = 320.
    if (y < 64)
        at = y * 24 + x / 16;
    else if (y < 256)
        at = 1536 + (y - 64) * 8 + (x < 64 ? x / 16 : 4 + (x - 320) / 16);
    else
        at = 1536 + 1536 + (y - 256) * 24 + x / 16;
    // Bits 0 to 2 are the left block and 3 to 5 the right: x = 24 falls in byte 1 of its row and
    // takes the upper three bits.
    return spectrum((b[at] >> ((x / 8) % 2 ? 3 : 0)) & 7);
}

// Takes x from 0 to 511 and y from 0 to 191, so the caller halves the doubled rows.
colour hires_pixel(const unsigned char *s, int x, int y)
{
    // The byte columns alternate between two 6144-byte bitmaps: x = 0..7 is byte 0 of the first,
    // 8..15 byte 0 of the second, 16..23 byte 1 of the first.
    const int n = x / 16, half = x % 16 / 8;
    const int byte = s[half * 6144 + display_row(y) + n];
    // One byte after both bitmaps colours the whole screen. It holds only INK; PAPER is the
    // complement, 7 - ink, and both are BRIGHT.
    const int ink = (s[12288] >> 3) & 7;
    return spectrum(8 + ((byte >> (7 - x % 8)) & 1 ? ink : 7 - ink));
}

// Picks a function from pixel to colour for the mode, then calls it over the whole picture. f must
// be a complete file of mode m, as the offsets are not checked. A mode without a case here would
// leave `at` empty, and calling it throws std::bad_function_call.
expected_picture expected(screen_mode m, const bytes &f)
{
    expected_picture e;
    const unsigned char *d = f.data();
    auto standard_attr = [](int y, int c) { return 6144 + 32 * (y / 8) + c; };
    // The lambdas hold references to d and standard_attr, which is sound because `at` is only
    // called before this function returns.
    std::function<colour(int, int)> at;
    // The size for the modes that do not set their own below.
    e.width = 256;
    e.height = 192;
    switch (m) {
    case screen_mode::standard:
        at = [&](int x, int y) { return attribute_pixel(d, x, y, standard_attr); };
        break;
    case screen_mode::timex_hicolour:
        at = [&](int x, int y) {
            // Attributes one pixel row high, interleaved in the same order as the bitmap.
            return attribute_pixel(d, x, y, [](int y, int c) { return 6144 + display_row(y) + c; });
        };
        break;
    case screen_mode::multicolour_mlt:
        // Also one attribute row per pixel row, but stored top to bottom while the bitmap stays
        // interleaved.
        at = [&](int x, int y) { return attribute_pixel(d, x, y, [](int y, int c) { return 6144 + 32 * y + c; }); };
        break;
    case screen_mode::multicolour_mc:
        at = [&](int x, int y) {
            // Here the bitmap is stored top to bottom as well, hence the final true.
            return attribute_pixel(
                d, x, y, [](int y, int c) { return 6144 + 32 * y + c; }, true);
        };
        break;
    case screen_mode::multicolour_8x2:
        at = [&](int x, int y) {
            // One attribute row for two pixel rows: 96 rows of 32 bytes, so the file is 6144 +
            // 3072 = 9216 bytes.
            return attribute_pixel(d, x, y, [](int y, int c) { return 6144 + 32 * (y / 2) + c; });
        };
        break;
    case screen_mode::multicolour_8x4:
        at = [&](int x, int y) {
            // One attribute row for four pixel rows: 48 rows, 7680 bytes in the file.
            return attribute_pixel(d, x, y, [](int y, int c) { return 6144 + 32 * (y / 4) + c; });
        };
        break;
    case screen_mode::multicolour_bmc4:
    case screen_mode::border_screen:
        // 64 border pixels left and right of the 256; 64 rows above the 192 and 48 below.
        e.width = 384;
        e.height = 304;
        at = [&, m](int x, int y) {
            // The border follows one 768-byte attribute table in a border screen and two in a
            // .bmc4.
            const unsigned char *b = d + (m == screen_mode::border_screen ? 6912 : 6144 + 1536);
            if (x < 64 || x >= 320 || y < 64 || y >= 256)
                return border_pixel(b, x, y);
            if (m == screen_mode::border_screen)
                return attribute_pixel(d, x - 64, y - 64, standard_attr);
            return attribute_pixel(d, x - 64, y - 64,
                                   [](int y, int c) { return 6144 + (y % 8 < 4 ? 0 : 768) + 32 * (y / 8) + c; });
        };
        break;
    case screen_mode::ulaplus:
    case screen_mode::ulaplus_hicolour:
        at = [&, m](int x, int y) {
            const bool hi = m == screen_mode::ulaplus_hicolour;
            // Read here rather than through attribute_pixel(), because bits 7 and 6 choose a
            // palette instead of meaning FLASH and BRIGHT; phase therefore has no effect on these
            // modes.
            const int a = d[hi ? 6144 + display_row(y) + x / 8 : 6144 + 32 * (y / 8) + x / 8];
            const bool ink = d[display_row(y) + x / 8] >> (7 - x % 8) & 1;
            // Four palettes of 16 entries, INK in the first eight and PAPER in the last. Attribute
            // 0xC1 picks palette 3: INK 1 is entry 49 and PAPER 0 entry 56.
            const int entry = ((a >> 7) * 2 + ((a >> 6) & 1)) * 16 + (ink ? a & 7 : 8 + ((a >> 3) & 7));
            // The 64 palette bytes close the file, after the attributes.
            return ulaplus(d[(hi ? 12288 : 6912) + entry]);
        };
        break;
    case screen_mode::gigascreen:
        at = [&](int x, int y) {
            // Two whole 6912-byte screens, each with its own attributes. FLASH is resolved in each
            // frame before they are mixed.
            return mix(attribute_pixel(d, x, y, standard_attr), attribute_pixel(d + 6912, x, y, standard_attr));
        };
        break;
    case screen_mode::attributes:
        // The file has no bitmap, so the cells show a chequerboard with INK where x + y is odd.
        at = [&](int x, int y) { return spectrum(code_of(d[32 * (y / 8) + x / 8], (x ^ y) & 1)); };
        break;
    case screen_mode::chr:
        // Bytes 4 and 5 of the header are the width and height in cells, byte 6 the bytes a cell
        // takes; the cells start at byte 7.
        e.width = 8 * d[4];
        e.height = 8 * d[5];
        at = [&](int x, int y) {
            const int t = d[6];
            // Cells are stored row by row, each as eight pixel bytes and an attribute. At 18 bytes
            // a second such group follows at offset 9, and the two are mixed like Gigascreen
            // frames.
            const unsigned char *cell = d + 7 + (y / 8 * d[4] + x / 8) * t;
            colour c = spectrum(code_of(cell[8], cell[y % 8] >> (7 - x % 8) & 1));
            if (t == 18)
                c = mix(c, spectrum(code_of(cell[17], cell[9 + y % 8] >> (7 - x % 8) & 1)));
            return c;
        };
        break;
    case screen_mode::timex_hires:
    case screen_mode::hires_gigascreen:
        // Each of the 192 lines is drawn twice, which is why y is halved below.
        e.width = 512;
        e.height = 384;
        at = [&, m](int x, int y) {
            colour c = hires_pixel(d, x, y / 2);
            // The second frame starts after 2 * 6144 bitmap bytes and the colour byte, at 12289.
            if (m == screen_mode::hires_gigascreen)
                c = mix(c, hires_pixel(d + 12289, x, y / 2));
            return c;
        };
        break;
    }
    // Row by row, the order px promises.
    for (int y = 0; y < e.height; y++)
        for (int x = 0; x < e.width; x++)
            e.px.push_back(at(x, y));
    return e;
}

// Several modes share a file size, so a test that wants a given mode has to offer its extension
// too.
std::string file_name(screen_mode m) { return std::string("art.") + mode_of(m).extension; }

result<screen> read_bytes(const bytes &data, const std::string &name)
{
    return read_input(data.data(), data.size(), name, {});
}

} // namespace

TEST(Modes, EachRendersThePixelsItsLayoutGives)
{
    for (const mode_info &m : all_modes)
        for (unsigned seed : {1u, 2u}) {
            const bytes f = fixtures::random_mode_file(m.mode, seed);
            // The file goes through the ordinary reader, so a wrong choice of mode is caught here
            // before any pixels are compared.
            result<screen> s = read_bytes(f, file_name(m.mode));
            ASSERT_TRUE(s) << m.name << ": " << s.message;
            ASSERT_EQ(s->mode, m.mode) << m.name;
            // Default options, to match the globals as they stand outside the border test: phase 1
            // and linear mixing.
            const rgb_image img = render_screen(*s, {});
            const expected_picture e = expected(m.mode, f);
            ASSERT_EQ(img.width, e.width) << m.name;
            ASSERT_EQ(img.height, e.height) << m.name;
            // ASSERT ends the test at the first wrong pixel and names its place, instead of
            // printing thousands.
            for (int i = 0; i < e.width * e.height; i++) {
                const colour got{img.rgb[3 * i], img.rgb[3 * i + 1], img.rgb[3 * i + 2]};
                ASSERT_EQ(got, e.px[i]) << m.name << " pixel " << i % e.width << "," << i / e.width;
            }
        }
}

TEST(Modes, EachComesBackFromItsPngByteForByte)
{
    for (const mode_info &m : all_modes) {
        const bytes f = fixtures::random_mode_file(m.mode, 7);
        result<screen> s = read_bytes(f, file_name(m.mode));
        ASSERT_TRUE(s) << m.name << ": " << s.message;
        // Scale, border, FLASH phase, palette, mix and PNG effort change the pixels written, yet
        // the file read back from the PNG must be the same under each set.
        for (render_options o : {render_options{}, render_options{2, 3, 0, palette_id::cd, mix_mode::codes},
                                 render_options{1, -1, 1, palette_id::c0, mix_mode::linear, png_effort::fast}}) {
            result<bytes> png = encode_png(*s, o);
            ASSERT_TRUE(png) << m.name << ": " << png.message;
            result<screen> back = read_bytes(*png, "art.png");
            ASSERT_TRUE(back) << m.name << ": " << back.message;
            EXPECT_EQ(back->mode, m.mode) << m.name;
            // Equal bytes are a stronger demand than equal pixels: different files can draw alike,
            // for instance where a cell has INK equal to PAPER.
            EXPECT_EQ(encode_scr(*back), f) << m.name;
            // And the file itself, written by its own format.
            result<bytes> own = encode_output(output_kind_of_mode(m.mode), *back, o);
            ASSERT_TRUE(own) << m.name;
            EXPECT_EQ(*own, f) << m.name;
        }
    }
}

TEST(Modes, SizeAndNameDecideTheMode)
{
    struct row {
        size_t size;
        const char *name;
        std::optional<screen_mode> mode; // none: refused
    } rows[] = {
        {12288, "a.scr", screen_mode::timex_hicolour},
        {12288, "a.SCR", screen_mode::timex_hicolour},
        {12288, "a.mlt", screen_mode::multicolour_mlt},
        {12288, "a.mc", screen_mode::multicolour_mc},
        {12288, "a.bin", std::nullopt}, // three modes have this size
        {12288, "a.ifl", std::nullopt}, // an .ifl is 9216 bytes
        {12289, "a.scr", screen_mode::timex_hires},
        {12289, "a", screen_mode::timex_hires}, // one mode has this size
        {9216, "a.ifl", screen_mode::multicolour_8x2},
        {9216, "a.mlt", std::nullopt},
        {7680, "a.scr", screen_mode::multicolour_8x4},
        {11904, "a.bmc4", screen_mode::multicolour_bmc4},
        {6976, "a.scr", screen_mode::ulaplus},
        {12352, "a.scr", screen_mode::ulaplus_hicolour},
        {13824, "a.img", screen_mode::gigascreen},
        {11136, "a.bsc", screen_mode::border_screen},
        {768, "a.atr", screen_mode::attributes},
        {768, "a.scr", std::nullopt},
        {768, "a", std::nullopt},
        {24578, "a.hrg", screen_mode::hires_gigascreen},
        {6912, "a.mlt", screen_mode::standard},
        {6912, "a.img", screen_mode::standard},
    };
    for (const row &r : rows) {
        // A constant filler carries no hint of a format, so only the size and the name can decide.
        bytes f(r.size, 0x5a);
        result<screen> s = read_bytes(f, r.name);
        if (!r.mode) {
            EXPECT_FALSE(s) << r.size << " " << r.name;
            continue;
        }
        ASSERT_TRUE(s) << r.size << " " << r.name << ": " << s.message;
        EXPECT_EQ(s->mode, *r.mode) << r.size << " " << r.name;
    }
    // The refusals say why.
    EXPECT_NE(read_bytes(bytes(12288), "a.bin").message.find("name it .scr, .mlt or .mc"), std::string::npos)
        << read_bytes(bytes(12288), "a.bin").message;
    EXPECT_NE(read_bytes(bytes(12288), "a.ifl").message.find("9216 bytes"), std::string::npos)
        << read_bytes(bytes(12288), "a.ifl").message;
    // A .ch$ by its header, whatever its name; one whose size disagrees
    // with its header is refused.
    bytes chr = fixtures::random_mode_file(screen_mode::chr, 4);
    result<screen> c = read_bytes(chr, "cells.bin");
    ASSERT_TRUE(c) << c.message;
    EXPECT_EQ(c->mode, screen_mode::chr);
    // The header fixes the length at 7 + width * height * bytes per cell, so one byte less
    // contradicts it even under the right extension.
    chr.pop_back();
    EXPECT_FALSE(read_bytes(chr, "cells.ch$"));
}

TEST(Modes, ConversionsKeepThePictureWhereTheTargetHoldsIt)
{
    const screen s = fixtures::random_screen(11);
    // The source drawn once; each target below must draw exactly this with the same default
    // options.
    const rgb_image picture = render_screen(s, {});
    for (screen_mode m :
         {screen_mode::timex_hicolour, screen_mode::multicolour_mlt, screen_mode::multicolour_mc,
          screen_mode::multicolour_8x2, screen_mode::multicolour_8x4, screen_mode::gigascreen, screen_mode::chr}) {
        // The listed modes have attributes at least as fine as a standard cell, or store whole
        // cells or two frames, so nothing has to be approximated.
        result<screen> c = convert_screen(s, m);
        ASSERT_TRUE(c) << mode_of(m).name;
        ASSERT_EQ(c->mode, m);
        EXPECT_EQ(render_screen(*c, {}).rgb, picture.rgb) << mode_of(m).name;
        // And back to the very bytes.
        result<screen> back = convert_screen(*c, screen_mode::standard);
        ASSERT_TRUE(back);
        EXPECT_EQ(encode_scr(*back), encode_scr(s)) << mode_of(m).name;
    }
    // A .mlt and a .mc are the Timex hi-colour screen they equal.
    result<screen> mlt = read_bytes(fixtures::random_mode_file(screen_mode::multicolour_mlt, 3), "a.mlt");
    ASSERT_TRUE(mlt);
    // The .scr form interleaves the attribute rows that a .mlt keeps in plain order, so the bytes
    // are rearranged while the pixels must stay equal.
    result<bytes> scr = encode_output(output_kind::scr, *mlt, {});
    ASSERT_TRUE(scr);
    result<screen> hicolour = read_bytes(*scr, "a.scr");
    ASSERT_TRUE(hicolour);
    EXPECT_EQ(hicolour->mode, screen_mode::timex_hicolour);
    EXPECT_EQ(render_screen(*hicolour, {}).rgb, render_screen(*mlt, {}).rgb);
    // A border screen's screen, without its border, into the standard one.
    bytes bsc = fixtures::random_mode_file(screen_mode::border_screen, 5);
    result<screen> b = read_bytes(bsc, "a.bsc");
    ASSERT_TRUE(b);
    result<screen> plain = convert_screen(*b, screen_mode::standard);
    ASSERT_TRUE(plain);
    // Only the leading screen_size bytes are compared, since the border data after them has no
    // place in a standard screen.
    EXPECT_EQ(encode_scr(*plain), bytes(bsc.begin(), bsc.begin() + screen_size));
}

TEST(Modes, OnlyTheStandardScreenGoesToTape)
{
    result<screen> s = read_bytes(fixtures::random_mode_file(screen_mode::timex_hires, 2), "a.scr");
    ASSERT_TRUE(s);
    // Both tape kinds must give the same reason.
    for (output_kind k : {output_kind::tap, output_kind::tzx}) {
        result<bytes> out = encode_output(k, *s, {});
        ASSERT_FALSE(out);
        EXPECT_NE(out.message.find("only the standard screen is written to tape"), std::string::npos);
    }
}

TEST(Modes, FlashAnimatesTheGifsOfModesWithFlash)
{
    for (const mode_info &m : all_modes) {
        bytes f = fixtures::random_mode_file(m.mode, 9);
        result<screen> s = read_bytes(f, file_name(m.mode));
        ASSERT_TRUE(s);
        result<bytes> gif = encode_gif(*s, {});
        ASSERT_TRUE(gif) << m.name << ": " << gif.message;
        // GIF89a when there are two frames.
        const bool animated = memcmp(gif->data(), "GIF89a", 6) == 0;
        // m.flash tells whether the mode can flash, has_flash() whether this screen does; a second
        // frame needs both.
        EXPECT_EQ(animated, m.flash && has_flash(*s)) << m.name;
        // Without this check a fixture with no FLASH cells would let the comparison above pass
        // with nothing animated.
        if (m.flash) {
            EXPECT_TRUE(has_flash(*s)) << m.name << ": random attributes have FLASH somewhere";
        }
    }
}

TEST(Modes, SzxSnapshotsShowTheirTimexModeAndUlaplusPalette)
{
    const bytes hicolour = fixtures::random_mode_file(screen_mode::timex_hicolour, 21);
    bytes hires = fixtures::random_mode_file(screen_mode::timex_hires, 22);
    // The shift binds first, so this is 6 + 40 = 46. The byte is both the last of the file and the
    // port value given to the snapshot below, and the two have to agree for the bytes to match.
    hires.back() = 6 | 5 << 3; // hi-res, INK 5
    const bytes plus = fixtures::random_mode_file(screen_mode::ulaplus, 23);
    const bytes plus_hi = fixtures::random_mode_file(screen_mode::ulaplus_hicolour, 24);
    // page5 is the screen memory put in the snapshot, scld the Timex port value, palette the 64
    // ULAplus entries or null for none, and file the leading bytes the decoded screen must have.
    struct row {
        libspectrum_machine machine;
        bytes page5;
        int scld;
        const unsigned char *palette;
        screen_mode mode;
        bytes file;
    } rows[] = {
        {LIBSPECTRUM_MACHINE_TC2048, fixtures::timex_page5(hicolour), 2, nullptr, screen_mode::timex_hicolour,
         hicolour},
        {LIBSPECTRUM_MACHINE_TC2048, fixtures::timex_page5(hires), hires.back(), nullptr, screen_mode::timex_hires,
         hires},
        {LIBSPECTRUM_MACHINE_48, bytes(plus.begin(), plus.begin() + 6912), 0, plus.data() + 6912, screen_mode::ulaplus,
         plus},
        {LIBSPECTRUM_MACHINE_TC2048, fixtures::timex_page5(plus_hi), 2, plus_hi.data() + 12288,
         screen_mode::ulaplus_hicolour, plus_hi},
        // A Timex machine in its standard mode, and a 48K machine whose
        // port 0xff means nothing.
        {LIBSPECTRUM_MACHINE_TC2048, fixtures::timex_page5(hicolour), 0, nullptr, screen_mode::standard,
         bytes(hicolour.begin(), hicolour.begin() + 6144)},
        {LIBSPECTRUM_MACHINE_48, fixtures::timex_page5(hicolour), 2, nullptr, screen_mode::standard,
         bytes(hicolour.begin(), hicolour.begin() + 6144)},
    };
    // The last two rows list only 6144 bytes in `file`: what follows the bitmap in a hi-colour
    // file is not a standard attribute table, so only the bitmaps can be compared.
    for (const row &r : rows) {
        const bytes szx = fixtures::mode_snapshot(LIBSPECTRUM_ID_SNAPSHOT_SZX, r.machine, r.page5, r.scld, r.palette);
        ASSERT_FALSE(szx.empty());
        result<screen> s = read_bytes(szx, "game.szx");
        ASSERT_TRUE(s) << s.message;
        EXPECT_EQ(s->mode, r.mode) << mode_of(r.mode).name;
        const bytes got = encode_scr(*s);
        // Compares as many bytes as the row lists, so the decoded screen must be at least that
        // long.
        EXPECT_EQ(bytes(got.begin(), got.begin() + r.file.size()), r.file) << mode_of(r.mode).name;
        if (r.mode == screen_mode::timex_hires) {
            // Its thumbnail is the hi-res screen in its border, 640x480.
            const rgb_image thumb = make_thumbnail(*s, 640);
            const render_options framed{1, 0, 1, palette_id::c0};
            EXPECT_EQ(thumb.width, 640);
            EXPECT_EQ(thumb.rgb, render_screen(*s, framed).rgb);
        }
    }
}

TEST(Modes, AHugeChrIsNotDrawnPastTheLimit)
{
    // 255x255 cells: 2040x2040 pixels, drawn at 2 but not at 8.
    bytes f = {'c', 'h', 'r', '$', 255, 255, 9};
    // Exactly the 585225 bytes the header calls for, or the size check would refuse the file
    // before drawing is tried. 0x38 serves as both pixels and attributes.
    f.resize(7 + 255 * 255 * 9, 0x38);
    result<screen> s = read_bytes(f, "big.ch$");
    ASSERT_TRUE(s) << s.message;
    // At 2 the picture is 4080x4080; at 8 it would be 16320x16320, about 266 million pixels.
    EXPECT_TRUE(encode_output(output_kind::png, *s, render_options{2}));
    result<bytes> big = encode_output(output_kind::gif, *s, render_options{8});
    ASSERT_FALSE(big);
    EXPECT_NE(big.message.find("too large to draw"), std::string::npos);
}

// Rows too large to compress in one piece quickly are streamed (libpng
// writes them in many IDAT chunks), and the picture comes back all the same.
TEST(Modes, AHugePngWrittenQuicklyComesBack)
{
    // Walks the chunks after the 8-byte signature. A chunk is a 4-byte length, a 4-byte type, the
    // data and a 4-byte checksum, hence the step of 12 + length.
    auto idat_chunks = [](const bytes &png) {
        int n = 0;
        // Requiring 12 more bytes keeps the length and type reads inside the file.
        for (size_t at = 8; at + 12 <= png.size();) {
            const size_t length = io_helpers::png_chunk_length(png, at);
            n += memcmp(&png[at + 4], "IDAT", 4) == 0;
            at += 12 + length;
        }
        return n;
    };
    bytes f = {'c', 'h', 'r', '$', 255, 255, 9};
    // Noise, so that a lost or misplaced row would show in the bytes read back; the fixed seed
    // makes a failure repeatable.
    std::mt19937 random(5);
    for (int i = 0; i < 255 * 255 * 9; i++)
        f.push_back((unsigned char)random());
    result<screen> s = read_bytes(f, "big.ch$");
    ASSERT_TRUE(s) << s.message;
    for (int scale : {1, 3}) { // rows of 2 MB, in one piece; of 18.7 MB, streamed
        render_options o{scale};
        o.png = png_effort::fast;
        result<bytes> png = encode_png(*s, o);
        ASSERT_TRUE(png) << png.message;
        result<screen> back = read_bytes(*png, "big.png");
        ASSERT_TRUE(back) << back.message;
        // The file has to return unchanged by either way of writing.
        EXPECT_EQ(encode_scr(*back), f) << "scale " << scale;
        if (scale == 1)
            EXPECT_EQ(idat_chunks(*png), 1);
        else
            EXPECT_GT(idat_chunks(*png), 1);
    }
}

TEST(Modes, BorderScaleFlashAndMixInEveryMode)
{
    // Border C, scale 2, FLASH phase 0, Gigascreen mixed by codes: the
    // expected picture framed (32 and 24 pixels, hi-res 64 and 48 in its
    // BRIGHT PAPER; a border screen keeps its own) and doubled.
    for (const mode_info &m : all_modes) {
        const bytes f = fixtures::random_mode_file(m.mode, 41);
        result<screen> s = read_bytes(f, file_name(m.mode));
        ASSERT_TRUE(s);
        // Set only while the expected picture is drawn and restored before the first assertion
        // below, which could leave the test early.
        phase = 0;
        mix_codes = true;
        const expected_picture e = expected(m.mode, f);
        phase = 1;
        mix_codes = false;
        // Must agree with the globals above: scale 2, border 3, phase 0, mixing by codes.
        const render_options o{2, 3, 0, palette_id::c0, mix_mode::codes};
        const rgb_image img = render_screen(*s, o);
        const bool hires = m.width == 512;
        // A mode with its own border gets no frame; hi-res gets one twice as wide and high, in
        // keeping with its 512x384 picture.
        const int lr = m.own_border ? 0 : hires ? 64 : 32, tb = m.own_border ? 0 : hires ? 48 : 24;
        // The frame is scaled with the picture: a 256x192 mode gives 2 * (256 + 64) by 2 * (192 +
        // 48), or 640x480.
        ASSERT_EQ(img.width, 2 * (e.width + 2 * lr)) << m.name;
        ASSERT_EQ(img.height, 2 * (e.height + 2 * tb)) << m.name;
        mix_codes = true;
        colour border = spectrum(3);
        if (hires) {
            // The hi-res frame ignores the border asked for and takes PAPER: INK 5 gives 8 + 2 =
            // 10, bright red.
            const int p1 = 8 + 7 - ((f[12288] >> 3) & 7);
            border = spectrum(p1);
            // The second frame's colour byte is at 12289 + 12288 = 24577; the two PAPERs mix as
            // the pixels do.
            if (m.screens == 2)
                border = mix(spectrum(p1), spectrum(8 + 7 - ((f[24577] >> 3) & 7)));
        }
        // Both frames share one border colour, and averaging it with itself by codes changes
        // nothing: (192 + 192 + 1) / 2 is 192.
        if (m.screens == 2 && !hires)
            border = mix(border, border);
        // ULAplus draws the border in CLUT 0's PAPER entries.
        if (m.ulaplus)
            border = ulaplus(f[(m.mode == screen_mode::ulaplus ? 6912 : 12288) + 8 + 3]);
        mix_codes = false;
        for (int y = 0; y < img.height; y++)
            for (int x = 0; x < img.width; x++) {
                // Back from the output to picture coordinates: undo the scale, then the frame. In
                // the left and top frame this gives negative numbers, which the next line sends to
                // the border colour.
                const int px = x / 2 - lr, py = y / 2 - tb;
                const bool inside = px >= 0 && px < e.width && py >= 0 && py < e.height;
                const colour want = inside ? e.px[(size_t)py * e.width + px] : border;
                const unsigned char *p = &img.rgb[3 * ((size_t)y * img.width + x)];
                ASSERT_EQ((colour{p[0], p[1], p[2]}), want) << m.name << " " << x << "," << y;
            }
    }
}
