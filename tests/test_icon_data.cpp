// Checks the generated icon arrays in src/data.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "vellumkit.h"

namespace {

const int kSide = 32;
// 32 * 32 pixels of three bytes each, 3072 in all.
const unsigned long kBytes = kSide * kSide * 3;

// The channels are int, so a failure message prints them as numbers and not as characters.
struct Rgb {
    int r, g, b;
    bool operator==(const Rgb &o) const { return r == o.r && g == o.g && b == o.b; }
    bool operator!=(const Rgb &o) const { return !(*this == o); }
};

Rgb pixel(const unsigned char *data, int x, int y)
{
    // Rows are stored one after another without padding. Pixel (1, 2) starts at (2 * 32 + 1) * 3 =
    // 195. Nothing checks the range, so x and y must be 0 to 31.
    const unsigned char *p = data + (y * kSide + x) * 3;
    return Rgb{p[0], p[1], p[2]};
}

int maxOf(Rgb c) { return std::max(c.r, std::max(c.g, c.b)); }
int minOf(Rgb c) { return std::min(c.r, std::min(c.g, c.b)); }

// These families may overlap: (240, 240, 255) is both nearWhite and paleBlue, and pure black is
// both darkGrey and nearBlack. Neither background grey, 110 or 192, matches a family, so
// background pixels never add to a count. Keep that true when changing a limit.
bool strongRed(Rgb c) { return c.r >= 170 && c.g <= 80 && c.b <= 80; }
bool strongGreen(Rgb c) { return c.g >= 130 && c.g >= c.r + 50 && c.g >= c.b + 50; }
bool strongBlue(Rgb c) { return c.b >= 160 && c.b >= c.r + 80 && c.b >= c.g + 40; }
bool yellowOrange(Rgb c) { return c.r >= 220 && c.g >= 120 && c.g <= 235 && c.b <= 90; }
bool nearWhite(Rgb c) { return minOf(c) >= 235; }
bool paleBlue(Rgb c) { return c.r >= 170 && c.b >= 215 && c.b >= c.r + 12; }
// The spread limit keeps out dark but tinted colours: (90, 80, 74) has a spread of 16 and passes,
// (90, 80, 70) does not.
bool darkGrey(Rgb c) { return maxOf(c) <= 90 && maxOf(c) - minOf(c) <= 16; }
bool nearBlack(Rgb c) { return maxOf(c) <= 50; }

typedef bool (*ColourTest)(Rgb);

// How many pixels of a colour family an icon must (or must not) contain.
struct ColourRule {
    const char *what;
    ColourTest test;
    // Both limits are inclusive. A rule with 0 and 0 forbids the colour altogether.
    int minPixels;
    int maxPixels;
};

// 1024, the number of pixels in an icon, so as an upper limit it cannot be exceeded.
const int kAny = kSide * kSide;

struct IconCase {
    const char *name;
    const unsigned char *data;
    unsigned long size;
    Rgb background;
    int minPicture; // pixels differing from the background
    std::vector<ColourRule> colours;
};

// The table is built on the first call and kept, so the returned reference stays valid for all the
// tests. It holds pointers to the icon arrays, not copies.
const std::vector<IconCase> &icons()
{
    const Rgb dark{110, 110, 110};
    const Rgb light{192, 192, 192};
    // clang-format off
    static const std::vector<IconCase> cases = {
        {"help", help, help_size, dark, 450,
         {{"red ball", strongRed, 150, kAny},
          {"white mark", nearWhite, 35, kAny},
          {"green", strongGreen, 0, 0}}},
        {"stop", stop, stop_size, dark, 450,
         {{"red face", strongRed, 150, kAny},
          {"white cross and rim", nearWhite, 50, kAny},
          {"green", strongGreen, 0, 0}}},
        {"save", save, save_size, dark, 500,
         {{"dark grey body", darkGrey, 250, kAny},
          {"white label", nearWhite, 40, kAny},
          {"red", strongRed, 0, 0}}},
        {"newfile", newfile, newfile_size, dark, 400,
         {{"white sheet", nearWhite, 50, kAny},
          {"pale blue shading", paleBlue, 150, kAny},
          {"red", strongRed, 0, 0}}},
        {"warn", warn, warn_size, light, 300,
         {{"yellow-orange triangle", yellowOrange, 150, kAny},
          {"black mark", nearBlack, 10, kAny},
          {"blue", strongBlue, 0, 0}}},
        {"ok", ok, ok_size, light, 180,
         {{"green tick", strongGreen, 100, kAny},
          {"red", strongRed, 0, 0}}},
        {"cancel", cancel, cancel_size, light, 230,
         {{"red bars", strongRed, 80, kAny},
          {"green", strongGreen, 0, 0}}},
        {"info", info, info_size, light, 380,
         {{"blue i", strongBlue, 20, kAny},
          {"white bubble", nearWhite, 120, kAny},
          {"red", strongRed, 0, 0}}},
    };
    // clang-format on
    return cases;
}

} // namespace

TEST(IconData, SizeAndBorderRingAreExact)
{
    for (const IconCase &icon : icons()) {
        SCOPED_TRACE(icon.name);
        EXPECT_EQ(kBytes, icon.size);
        // The ring includes the four corners.
        int wrong = 0;
        for (int i = 0; i < kSide; ++i) {
            // Each step visits one pixel on each side. The corners come up twice, at i = 0 and i =
            // 31, so a wrong corner adds 2 to the count.
            const int ring[4][2] = {{i, 0}, {i, kSide - 1}, {0, i}, {kSide - 1, i}};
            for (const auto &xy : ring) {
                Rgb c = pixel(icon.data, xy[0], xy[1]);
                if (c != icon.background) {
                    // Only the first wrong pixel of an icon is described; the rest are just
                    // counted, which keeps a badly broken icon from flooding the output.
                    if (wrong == 0)
                        ADD_FAILURE() << "border pixel (" << xy[0] << "," << xy[1] << ") is " << c.r << "," << c.g
                                      << "," << c.b;
                    ++wrong;
                }
            }
        }
        EXPECT_EQ(0, wrong);
    }
}

TEST(IconData, PictureIsPresentAndCentred)
{
    for (const IconCase &icon : icons()) {
        SCOPED_TRACE(icon.name);
        int count = 0;
        double sx = 0, sy = 0;
        for (int y = 0; y < kSide; ++y)
            for (int x = 0; x < kSide; ++x)
                if (pixel(icon.data, x, y) != icon.background) {
                    ++count;
                    // Adding 0.5 measures from pixel centres, so a picture filling the square
                    // averages exactly 16 on both axes.
                    sx += x + 0.5;
                    sy += y + 0.5;
                }
        // Must be an ASSERT: it also guarantees that the divisions below never have a zero count.
        // A failure ends the test, leaving later icons unchecked.
        ASSERT_GE(count, icon.minPicture);
        // Allows the mean position to lie between 12.5 and 19.5.
        EXPECT_NEAR(16.0, sx / count, 3.5);
        EXPECT_NEAR(16.0, sy / count, 3.5);
    }
}

TEST(IconData, CharacteristicColours)
{
    for (const IconCase &icon : icons()) {
        for (const ColourRule &rule : icon.colours) {
            SCOPED_TRACE(std::string(icon.name) + ": " + rule.what);
            int count = 0;
            for (int y = 0; y < kSide; ++y)
                for (int x = 0; x < kSide; ++x)
                    if (rule.test(pixel(icon.data, x, y)))
                        ++count;
            EXPECT_GE(count, rule.minPixels);
            EXPECT_LE(count, rule.maxPixels);
        }
    }
}

// Rows run top to bottom: the floppy label sits at the top, the warning
// triangle is widest at the bottom.
TEST(IconData, RowsRunTopToBottom)
{
    struct Case {
        const char *what;
        const unsigned char *data;
        ColourTest test;
        bool upper;
    };
    const Case cases[] = {
        {"save label", save, nearWhite, true},
        {"save body", save, darkGrey, false},
        {"warn triangle", warn, yellowOrange, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Rows 0 to 15 count as top and rows 16 to 31 as bottom, so an array stored upside down
        // would swap the two.
        int top = 0, bottom = 0;
        for (int y = 0; y < kSide; ++y)
            for (int x = 0; x < kSide; ++x)
                if (c.test(pixel(c.data, x, y)))
                    ++(y < kSide / 2 ? top : bottom);
        // The label needs more than twice as many pixels above as below: 40 above allows at most
        // 19 below. The other cases need only a plain majority below.
        if (c.upper)
            EXPECT_GT(top, 2 * bottom);
        else
            EXPECT_GT(bottom, top);
    }
}

TEST(IconData, IconsAreDistinct)
{
    const std::vector<IconCase> &all = icons();
    // Starting j after i compares each pair once and no icon with itself. The comparison reads
    // 3072 bytes from both arrays, whatever their stated sizes.
    for (size_t i = 0; i < all.size(); ++i)
        for (size_t j = i + 1; j < all.size(); ++j)
            EXPECT_NE(0, std::memcmp(all[i].data, all[j].data, kBytes))
                << all[i].name << " and " << all[j].name << " are identical";
}
