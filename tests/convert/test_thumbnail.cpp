// Thumbnails: the framed screen, enlarged by whole factors or shrunk by
// area averaging, never larger than asked.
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

} // namespace

TEST(Thumbnail, WholeFactorsThatFitAndShrinkingBelowTheFrame)
{
    struct row {
        int size, width, height;
    } rows[] = {
        {1024, 960, 720},
        {960, 960, 720},
        {959, 640, 480},
        {640, 640, 480},
        {639, 320, 240},
        {320, 320, 240},
        {319, 319, 239},
        {256, 256, 192},
        {128, 128, 96},
        {1, 1, 1},
        {max_thumbnail_size, 320 * 8, 240 * 8}, // the largest --scale
    };
    const screen s = random_screen(1, 3);
    for (const row &r : rows) {
        rgb_image t = make_thumbnail(s, r.size);
        EXPECT_EQ(t.width, r.width) << r.size;
        EXPECT_EQ(t.height, r.height) << r.size;
        EXPECT_EQ(t.rgb.size(), (size_t)t.width * t.height * 3) << r.size;
        EXPECT_LE(std::max(t.width, t.height), r.size);
    }
}

TEST(Thumbnail, EnlargedIsTheFramedScreenPixelForPixel)
{
    // A snapshot knows its BORDER; other sources get black.
    for (int border : {-1, 2, 7}) {
        const screen s = random_screen(2 + border, border);
        render_options one;
        one.border = border >= 0 ? border : 0;
        one.flash_phase = 1; // FLASH cells show INK as INK
        const rgb_image base = render_screen(s, one);
        const rgb_image t = make_thumbnail(s, 1000);
        ASSERT_EQ(t.width, 960);
        ASSERT_EQ(t.height, 720);
        int wrong = 0;
        for (int y = 0; y < t.height; y++)
            for (int x = 0; x < t.width; x++)
                wrong += !same(pixel(t, x, y), pixel(base, x / 3, y / 3));
        EXPECT_EQ(wrong, 0) << "border " << border;
        const rgb frame = palette_colour(palette_id::c0, border >= 0 ? border : 0);
        EXPECT_TRUE(same(pixel(t, 0, 0), frame)) << "border " << border;
        EXPECT_TRUE(same(pixel(t, 959, 719), frame)) << "border " << border;
    }
}

TEST(Thumbnail, ShrunkAveragesInLinearLight)
{
    // Black and white pixels in alternate columns: half the light, which
    // in sRGB is 188, not the 128 of averaging the coded values.
    const screen s = flat_screen(0xAA, make_attr_byte(0, 7, 1, 0), 1);
    const rgb_image t = make_thumbnail(s, 160); // exactly half
    ASSERT_EQ(t.width, 160);
    ASSERT_EQ(t.height, 120);
    const rgb mid = pixel(t, 80, 60);
    EXPECT_NEAR(mid.r, 188, 1);
    EXPECT_EQ(mid.r, mid.g);
    EXPECT_EQ(mid.g, mid.b);
    // The frame keeps its colour exactly.
    const rgb blue = palette_colour(palette_id::c0, 1);
    for (auto [x, y] : {std::pair{0, 0}, {159, 119}, {15, 59}, {80, 11}})
        EXPECT_TRUE(same(pixel(t, x, y), blue)) << x << "," << y;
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
        {"0", scr, 2},
        {"-5", scr, 2},
        {"12x", scr, 2},
        {"", scr, 2},
        {"99999", scr, 2},
        {"128", text, 1},
        {"128", dir + "/no-such-file.tzx", 1},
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
