// The whole window after start-up on the sample picture, against a golden
// image. To accept an intended change: scripts/update-golden.sh
#include "harness.h"

#include <cstdio>
#include <cstdlib>

namespace {

// One test loads the sample picture, draws the start-up window and turns it into PPM text in
// memory. The external convert program decodes the golden PNG to the same format, and the two are
// compared pixel by pixel. With VELLUMKIT_UPDATE_GOLDEN set, the drawn window replaces the golden
// image instead.
const std::string golden_png = VELLUMKIT_SOURCE_DIR "/tests/golden/startup.png";
const std::string sample = VELLUMKIT_SOURCE_DIR "/samples/vellumkit.scr";

// The window as a binary PPM, colours as the palette gives them.
std::string window_ppm()
{
    std::string out = "P6\n800 600\n255\n";
    for (int y = 0; y < 600; y++)
        for (int x = 0; x < 800; x++) {
            Uint8 r, g, b;
            SDL_GetRGB(raw_pixel_at(x, y), scrbuf->format, &r, &g, &b);
            out += (char)r;
            out += (char)g;
            out += (char)b;
        }
    return out;
}

using GoldenTest = EditorTest;

TEST_F(GoldenTest, StartUpWindowMatchesTheGoldenImage)
{
    ASSERT_EQ(load_screen(sample.c_str()), 1);
    draw_start_up();
    std::string actual = window_ppm();

    temp_cwd dir;
    write_file("actual.ppm", std::vector<unsigned char>(actual.begin(), actual.end()));
    // Skipping after the write keeps an update run from being reported as a passed comparison.
    if (getenv("VELLUMKIT_UPDATE_GOLDEN")) {
        ASSERT_EQ(system(("convert actual.ppm '" + golden_png + "'").c_str()), 0);
        GTEST_SKIP() << "golden image written to " << golden_png;
    }
    std::string expected = command_output("convert '" + golden_png + "' -depth 8 ppm:-");
    // The loop below uses offsets from actual on both strings, so the sizes must agree first.
    ASSERT_EQ(expected.size(), actual.size()) << "cannot read " << golden_png;
    int differ = 0, first_x = -1, first_y = -1;
    size_t header = actual.size() - 800 * 600 * 3;
    for (size_t i = header; i < actual.size(); i += 3)
        if (actual.compare(i, 3, expected, i, 3) != 0) {
            // The old count is tested, so only the first difference sets the position. Byte offset
            // 2403 past the header is pixel 801, at (1, 1).
            if (differ++ == 0) {
                first_x = (int)((i - header) / 3 % 800);
                first_y = (int)((i - header) / 3 / 800);
            }
        }
    if (differ) {
        std::string keep = std::string(VELLUMKIT_BINARY_DIR) + "/startup-actual.png";
        (void)!system(("convert actual.ppm '" + keep + "'").c_str());
        ADD_FAILURE() << differ << " pixels differ, the first at (" << first_x << ", " << first_y
                      << "); the window as drawn is in " << keep;
    }
}

} // namespace
