// Thumbnails: the screen at a whole factor, or at 1/2 or 1/4, in as much of
// its border as fits, never larger than asked.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <unistd.h>
#include <utility>

#include "convert_fixtures.h"
#include "render.h"
#include "thumbnail.h"
#include "thumbnail_command.h"

using namespace vkc;

namespace {

screen random_screen(unsigned seed, int border)
{
    screen s = fixtures::random_screen(seed);
    s.border = border;
    return s;
}

// A screen of one attribute everywhere, every bitmap byte `bits`.
screen flat_screen(unsigned char bits, int attr, int border)
{
    screen s;
    memset(s.bytes, bits, bitmap_size);
    memset(s.bytes + bitmap_size, attr, attrs_size);
    s.border = border;
    return s;
}

rgb pixel(const rgb_image &img, int x, int y)
{
    const unsigned char *p = &img.rgb[((size_t)y * img.width + x) * 3];
    return {p[0], p[1], p[2]};
}

bool same(rgb a, rgb b) { return a.r == b.r && a.g == b.g && a.b == b.b; }

// The screen's own colour at (x, y), from the documented layout: the
// bitmap in display order, the cell's attribute, INK as INK in FLASH cells.
rgb screen_pixel(const screen &s, int x, int y)
{
    const int byte = s.bytes[row_address(y) + x / 8];
    const int attr = s.bytes[bitmap_size + (y / 8) * 32 + x / 8];
    const bool ink = (byte >> (7 - x % 8)) & 1;
    return palette_colour(palette_id::c0, (ink ? attr_ink(attr) : attr_paper(attr)) + 8 * attr_bright(attr));
}

double to_linear(int v)
{
    const double c = v / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

int to_srgb(double l)
{
    const double c = l <= 0.0031308 ? l * 12.92 : 1.055 * std::pow(l, 1 / 2.4) - 0.055;
    return (int)std::lround(std::clamp(c, 0.0, 1.0) * 255);
}

// The border's sides as the picture shows them: the run of border colour
// from each edge through the middle.
struct sides {
    int left = 0, right = 0, top = 0, bottom = 0;
};
sides measure_sides(const rgb_image &t, rgb frame)
{
    sides m;
    while (m.left < t.width && same(pixel(t, m.left, t.height / 2), frame))
        m.left++;
    while (m.right < t.width && same(pixel(t, t.width - 1 - m.right, t.height / 2), frame))
        m.right++;
    while (m.top < t.height && same(pixel(t, t.width / 2, m.top), frame))
        m.top++;
    while (m.bottom < t.height && same(pixel(t, t.width / 2, t.height - 1 - m.bottom), frame))
        m.bottom++;
    return m;
}

} // namespace

TEST(Thumbnail, TheSizesFileManagersAskForFillThemWithTheScreen)
{
    struct row {
        int size, width, height;
    } rows[] = {
        {128, 128, 96},
        {256, 256, 192},
        {512, 512, 384},
        {1024, 1024, 768},
        // Room for all of the border, and for part of it.
        {320, 320, 240},
        {640, 640, 480},
        {160, 160, 120},
        {80, 80, 60},
        {300, 296, 222},
        {1279, 1272, 954},
        {64, 64, 48},
        {max_thumbnail_size, 4096, 3072},
    };
    const screen s = random_screen(1, 3);
    for (const row &r : rows) {
        const rgb_image t = make_thumbnail(s, r.size);
        EXPECT_EQ(t.width, r.width) << r.size;
        EXPECT_EQ(t.height, r.height) << r.size;
        EXPECT_EQ(t.rgb.size(), (size_t)t.width * t.height * 3) << r.size;
    }
}

TEST(Thumbnail, PictureAtTheLargestFactorThatFitsInABorderKeepingItsShape)
{
    // White paper, black ink, a red border: no red inside the picture, so
    // the border can be measured on the thumbnail.
    screen s = flat_screen(0x81, make_attr_byte(0, 7, 0, 0), 2);
    const rgb red = palette_colour(palette_id::c0, 2);
    for (int size = min_thumbnail_size; size <= 1300; size += size < 700 ? 3 : 17) {
        SCOPED_TRACE(size);
        const rgb_image t = make_thumbnail(s, size);
        const sides m = measure_sides(t, red);
        // The same share of the full border on every side.
        EXPECT_EQ(m.left, m.right);
        EXPECT_EQ(m.top, m.bottom);
        EXPECT_EQ(m.left * 3, m.top * 4);
        const int pw = t.width - 2 * m.left, ph = t.height - 2 * m.top;
        EXPECT_EQ(pw * 3, ph * 4);
        EXPECT_LE(t.width, size);
        // The factor: whole, or 1/2 or 1/4 under 256; the largest that fits.
        const bool whole = pw % 256 == 0;
        if (whole) {
            EXPECT_GT(pw + 256, size) << "a larger factor fits";
        } else {
            ASSERT_LT(size, 256);
            ASSERT_TRUE(pw == 128 || pw == 64) << pw;
            EXPECT_GT(pw * 2, size) << "a larger factor fits";
        }
        // The full border is 32 and 24 pixels times the factor; short of it,
        // the next step of 4x3 pixels would not fit.
        const int full = 32 * pw / 256;
        EXPECT_LE(m.left, full);
        if (m.left < full) {
            EXPECT_GT(t.width + 8, size);
        }
    }
}

TEST(Thumbnail, AtWholeFactorsEveryPixelIsTheScreens)
{
    // A snapshot knows its BORDER; other sources get black.
    for (int border : {-1, 2, 7}) {
        for (int size : {256, 300, 640, 1000}) {
            SCOPED_TRACE(std::to_string(size) + " border " + std::to_string(border));
            const screen s = random_screen(2 + border, border);
            const rgb_image t = make_thumbnail(s, size);
            const rgb frame = palette_colour(palette_id::c0, border >= 0 ? border : 0);
            const int f = size / 256;
            const int side = (t.width - 256 * f) / 2, top = (t.height - 192 * f) / 2;
            int wrong = 0;
            for (int y = 0; y < t.height; y++)
                for (int x = 0; x < t.width; x++) {
                    const int sx = x - side, sy = y - top;
                    const bool inside = sx >= 0 && sx < 256 * f && sy >= 0 && sy < 192 * f;
                    wrong += !same(pixel(t, x, y), inside ? screen_pixel(s, sx / f, sy / f) : frame);
                }
            EXPECT_EQ(wrong, 0);
        }
    }
}

TEST(Thumbnail, BelowTheScreenEachPixelAveragesItsBlockInLinearLight)
{
    // Black and white pixels in alternate columns average to half the light,
    // 188 in sRGB and not the 128 of averaging the coded values; a random
    // screen has every mix.
    struct row {
        screen s;
        int size, divide;
    } rows[] = {
        {flat_screen(0xAA, make_attr_byte(0, 7, 1, 0), 1), 160, 2},
        {random_screen(5, 1), 128, 2},
        {random_screen(6, -1), 200, 2},
        {random_screen(7, 4), 100, 4},
        {random_screen(8, 6), 64, 4},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.size);
        const rgb_image t = make_thumbnail(r.s, r.size);
        const rgb frame = palette_colour(palette_id::c0, r.s.border >= 0 ? r.s.border : 0);
        const int d = r.divide;
        const int side = (t.width * d - 256) / 2, top = (t.height * d - 192) / 2;
        int worst = 0;
        for (int y = 0; y < t.height; y++)
            for (int x = 0; x < t.width; x++) {
                double sum[3] = {0, 0, 0};
                for (int by = 0; by < d; by++)
                    for (int bx = 0; bx < d; bx++) {
                        const int sx = x * d + bx - side, sy = y * d + by - top;
                        const bool inside = sx >= 0 && sx < 256 && sy >= 0 && sy < 192;
                        const rgb c = inside ? screen_pixel(r.s, sx, sy) : frame;
                        sum[0] += to_linear(c.r);
                        sum[1] += to_linear(c.g);
                        sum[2] += to_linear(c.b);
                    }
                const rgb got = pixel(t, x, y);
                const int want[3] = {to_srgb(sum[0] / (d * d)), to_srgb(sum[1] / (d * d)), to_srgb(sum[2] / (d * d))};
                worst =
                    std::max({worst, std::abs(got.r - want[0]), std::abs(got.g - want[1]), std::abs(got.b - want[2])});
            }
        EXPECT_LE(worst, 1) << "the largest difference from the average, in sRGB steps";
    }
    const rgb_image half = make_thumbnail(rows[0].s, 160);
    EXPECT_NEAR(pixel(half, 80, 60).r, 188, 1);
}

TEST(Thumbnail, CommandRefusesBadSizesAndInputsWithoutWriting)
{
    const std::string dir = ::testing::TempDir();
    const std::string out = dir + "/thumb-refused.png";
    const std::string text = dir + "/thumb-text.scr";
    FILE *f = fopen(text.c_str(), "wb");
    ASSERT_TRUE(f);
    fputs("not a picture, a tape or a snapshot\n", f);
    fclose(f);
    const std::string scr = std::string(VELLUMKIT_SOURCE_DIR) + "/samples/vellumkit.scr";
    struct row {
        const char *size;
        std::string input;
        int status;
    } rows[] = {
        {"0", scr, 2},   {"63", scr, 2},    {"-5", scr, 2},   {"12x", scr, 2},
        {"", scr, 2},    {"99999", scr, 2}, {"128", text, 1}, {"128", dir + "/no-such-file.tzx", 1},
        {"128", dir, 1},
    };
    for (const row &r : rows) {
        remove(out.c_str());
        EXPECT_EQ(run_thumbnail(r.size, r.input, out), r.status) << "'" << r.size << "' " << r.input;
        EXPECT_NE(access(out.c_str(), F_OK), 0) << "'" << r.size << "' " << r.input;
    }
    EXPECT_EQ(run_thumbnail("128", scr, out), 0);
    EXPECT_EQ(access(out.c_str(), F_OK), 0);
    remove(out.c_str());

    // OUTPUT naming the input leaves the input as it was.
    const std::string copy = dir + "/thumb-self.scr";
    FILE *c = fopen(copy.c_str(), "wb");
    ASSERT_TRUE(c);
    const std::string before(6912, '\x5a');
    fwrite(before.data(), 1, before.size(), c);
    fclose(c);
    EXPECT_EQ(run_thumbnail("128", copy, copy), 1);
    std::string after(8000, '\0');
    c = fopen(copy.c_str(), "rb");
    ASSERT_TRUE(c);
    after.resize(fread(&after[0], 1, after.size(), c));
    fclose(c);
    EXPECT_EQ(after, before);
    remove(copy.c_str());
    remove(text.c_str());
}
