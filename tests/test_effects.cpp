// FLASH timer, tape-loading replay and ticker, stepped by moving their
// clock stamps back instead of waiting.
#include "harness.h"

#include <set>

namespace {

using EffectTest = StartedEditorTest;

// Each bitmap byte different, so rows can be told apart.
void pattern_bitmap()
{
    for (int i = 0; i < 6144; i++)
        bitmap[i] = (unsigned char)(i * 37 + i / 32);
}

int screen_row_of_byte(int i) { return (i / 2048) * 64 + ((i / 32) % 8) * 8 + (i / 256) % 8; }

TEST_F(EffectTest, NothingHappensBeforeTheStepIsDue)
{
    pulse = SDL_GetTicks() + 1000;
    text_speed = SDL_GetTicks() + 1000;
    auto before = snapshot();
    loading_efect();
    text_scroll_efect();
    EXPECT_TRUE(changed_pixels(before, snapshot()).empty());
    EXPECT_EQ(loading_y, 408);
    EXPECT_EQ(msgptr, 0);
}

TEST_F(EffectTest, PixelPhaseDrawsEveryRowOnceInMemoryOrder)
{
    pattern_bitmap();
    std::set<int> rows;
    for (int k = 0; k < 192; k++) {
        int third = k / 64, pixel_line = (k / 8) % 8, char_row = k % 8;
        int expect = 408 + 64 * third + 8 * char_row + pixel_line;
        ASSERT_EQ(loading_y, expect) << "step " << k;
        ASSERT_EQ(le_octet_video, 32 * k);
        // The third being filled, and the pixel line its next pass starts at.
        ASSERT_EQ(zone_inc, third) << "step " << k;
        ASSERT_EQ(line_inc, pixel_line + 1) << "step " << k;
        ASSERT_EQ(finished_load, 0);
        rows.insert(loading_y);
        loading_step();
    }
    EXPECT_EQ(rows.size(), 192u);
    // Spot values from the formula: first rows, the 9th, the 64th, 65th, 129th, 192nd.
    EXPECT_EQ(*rows.begin(), 408);
    EXPECT_EQ(*rows.rbegin(), 599);

    // The area now shows the bitmap in black and white at true places.
    for (int i = 0; i < 6144; i += 97) {
        int y = 408 + screen_row_of_byte(i), x = 8 * (i % 32);
        for (int bit = 0; bit < 8; bit++) {
            bool set = bitmap[i] & (0x80 >> bit);
            ASSERT_EQ(pixel_at(x + bit, y), palette_rgb(set ? 0 : 7)) << "byte " << i;
        }
    }
    // End of the phase.
    EXPECT_EQ(finished_load, 1);
    EXPECT_EQ(attributes_done, 0);
    EXPECT_EQ(le_octet_attr, 0);
    EXPECT_EQ(le_octet_video, 0);
    EXPECT_EQ(loading_x, 0);
    EXPECT_EQ(loading_y, 408);
    EXPECT_EQ(line_inc, 1);
    EXPECT_EQ(zone_inc, 0);
}

TEST_F(EffectTest, RowSequenceLandmarks)
{
    struct row {
        int step; // 1-based, as counted by a person watching
        int y;
    } rows[] = {{1, 408}, {2, 416}, {8, 464}, {9, 409}, {64, 471}, {65, 472}, {129, 536}, {192, 599}};
    int step = 1;
    for (const row &r : rows) {
        while (step < r.step) {
            loading_step();
            step++;
        }
        EXPECT_EQ(loading_y, r.y) << "step " << r.step;
    }
}

TEST_F(EffectTest, AttributePhasePaintsCellsInReadingOrder)
{
    pattern_bitmap();
    for (int i = 0; i < 768; i++)
        attrs[i] = (unsigned char)(i % 2 ? 64 + 8 * 1 + 6 : 8 * 2 + 5); // BRIGHT cells alternate
    attrs[767] = 128 + 56;                                              // FLASH: painted in its own colours
    for (int k = 0; k < 192; k++)
        loading_step();
    ASSERT_EQ(finished_load, 1);
    struct row {
        int cell, x, y;
    } cells[] = {{0, 0, 408}, {1, 8, 408}, {31, 248, 408}, {32, 0, 416}, {767, 248, 592}};
    int painted = 0;
    for (const row &c : cells) {
        while (painted <= c.cell) {
            ASSERT_EQ(square_draw[painted], 0);
            loading_step(); // hands over to the attribute phase
            ASSERT_EQ(square_draw[painted], 1);
            painted++;
        }
        int a = attrs[c.cell];
        int top = c.cell + 1792 * (c.cell / 256);
        for (int r = 0; r < 8; r++)
            for (int b = 0; b < 8; b++) {
                bool set = bitmap[top + 256 * r] & (0x80 >> b);
                int colour = set ? ink_of(a) : paper_of(a);
                ASSERT_EQ(pixel_at(c.x + b, c.y + r), palette_rgb(colour)) << "cell " << c.cell;
            }
    }
    EXPECT_EQ(attributes_done, 1);
    EXPECT_EQ(loading_x, 0);
    EXPECT_EQ(loading_y, 408);
    // From the next redraw on, marked cells follow FLASH in the area too.
    flash_state = 0;
    redraw_all();
    int top = 767 + 1792 * 2;
    bool set = bitmap[top] & 0x80;
    EXPECT_EQ(pixel_at(248, 592), palette_rgb(set ? 7 : 0));
    // The hold: nothing more is painted.
    auto before = snapshot();
    loading_step();
    EXPECT_TRUE(changed_pixels(before, snapshot()).empty());
}

TEST_F(EffectTest, HoldEndsOnTheSixthPhaseChange)
{
    finished_load = 1;
    attributes_done = 1;
    memset(square_draw, 1, sizeof square_draw);
    for (int change = 1; change <= 6; change++) {
        flash_flag = !flash_state;
        set_new_flash();
        EXPECT_EQ(flash_state, flash_flag);
        if (change < 6) {
            EXPECT_EQ(five_secs, change);
            EXPECT_EQ(finished_load, 1) << change;
            EXPECT_EQ(square_draw[100], 1);
        }
    }
    EXPECT_EQ(five_secs, 0);
    EXPECT_EQ(finished_load, 0);
    EXPECT_EQ(square_draw[100], 0);
    EXPECT_EQ(count_colour(0, 408, 256, 192, palette_rgb(7)), 256 * 192);
    // No change of phase, nothing counted.
    finished_load = 1;
    set_new_flash();
    EXPECT_EQ(five_secs, 0);
}

TEST_F(EffectTest, NewFileInEachPhase)
{
    // Pixel phase: starts again from the first row.
    for (int k = 0; k < 20; k++)
        loading_step();
    key_release(SDLK_F2);
    EXPECT_EQ(loading_y, 408);
    EXPECT_EQ(le_octet_video, 0);
    EXPECT_EQ(finished_load, 0);
    EXPECT_EQ(count_colour(0, 408, 256, 192, palette_rgb(7)), 256 * 192);

    // Attribute phase: the colouring starts over from cell 0, each cell in
    // its own place.
    finished_load = 1;
    attributes_done = 0;
    le_octet_attr = 100;
    loading_x = 8 * 4;
    loading_y = 408 + 24;
    key_release(SDLK_F2);
    EXPECT_EQ(le_octet_attr, 0);
    attrs[0] = 8 * 2; // red paper
    loading_step();
    EXPECT_EQ(square_draw[0], 1);
    EXPECT_EQ(square_draw[100], 0);
    EXPECT_EQ(pixel_at(3, 411), palette_rgb(2));
    EXPECT_EQ(loading_x, 8);
    EXPECT_EQ(loading_y, 408);

    // Hold: the area stays blank until the hold ends.
    attributes_done = 1;
    key_release(SDLK_F2);
    EXPECT_EQ(finished_load, 1);
    auto before = snapshot();
    loading_step();
    EXPECT_TRUE(changed_pixels(before, snapshot()).empty());
}

// The ticker's 24 cells.
std::string box_text() { return text_at(276, 576, 24, 0, 15); }

TEST_F(EffectTest, TickerFirstSteps)
{
    ticker_step();
    EXPECT_EQ(count_colour(273, 569, 390, 30, palette_rgb(15)), 390 * 30) << "empty box";
    EXPECT_EQ(pixel_at(272, 568), palette_rgb(10));
    EXPECT_EQ(pixel_at(663, 599), palette_rgb(10));
    EXPECT_EQ(pixel_at(400, 599), palette_rgb(10));
    EXPECT_EQ(pixel_at(272, 580), palette_rgb(10));
    ticker_step();
    EXPECT_EQ(box_text(), std::string(23, ' ') + "W");
    for (int s = 3; s <= 25; s++)
        ticker_step();
    EXPECT_EQ(box_text(), std::string(messages[0], 24));
    ticker_step();
    EXPECT_EQ(box_text(), std::string(messages[0] + 1, 24));
    EXPECT_EQ(count_colour(273, 576, 3, 16, palette_rgb(15)), 48) << "3 pixels inside the frame";
}

TEST_F(EffectTest, MessagesTakeTheirLengthPlusOneStepsAndWrap)
{
    ASSERT_EQ(std::string(messages[0]), "Welcome to Vellumkit!" + std::string(24, ' '));
    ASSERT_EQ(std::string(messages[2]), "Usage: vellumkit [filename.scr]" + std::string(24, ' '));
    ASSERT_EQ(std::string(messages[6]), "Press F5 or G to toggle grid." + std::string(25, ' '));
    for (int m = 0; m < 9; m++) {
        SCOPED_TRACE(m + 1);
        ASSERT_EQ(text_to_show, m + 1);
        int steps = (int)strlen(messages[m]) + 1;
        for (int s = 0; s < steps; s++) {
            ASSERT_EQ(text_to_show, m + 1) << "step " << s;
            ticker_step();
        }
        std::string text = messages[m];
        size_t blanks = text.size() - 1 - text.find_last_not_of(' ');
        EXPECT_EQ(blanks, m == 6 ? 25u : 24u);
    }
    EXPECT_EQ(text_to_show, 1) << "after message 9 comes message 1";
    EXPECT_EQ(msgptr, 0);
    EXPECT_EQ(textlimit, 0);
}

TEST_F(EffectTest, FlashClockFollowsTheSeconds)
{
    // Whatever second the clock shows, a rise inverts the requested phase;
    // second 0 forces phase 0 first.
    flash_flag = 0;
    flash_state = 0;
    seconds = -1;
    do_flash();
    EXPECT_EQ(flash_flag, 1);
    EXPECT_EQ(flash_state, 1) << "the shown phase follows";
    EXPECT_EQ(seconds, flashing->tm_sec);

    // Seconds going down (the clock set back) change nothing, unless it is 0.
    seconds = 99;
    do_flash();
    EXPECT_EQ(flash_flag, flashing->tm_sec == 0 ? 0 : 1);

    // A redraw happens on every change, FLASH cells or not.
    flash_flag = !flash_state;
    fill_marker();
    set_new_flash();
    EXPECT_EQ(pixel_at(8, 8), palette_rgb(7)) << "the magnified screen was redrawn";
}

TEST_F(EffectTest, FlashCellsInvertedInPhaseZeroInEveryView)
{
    attrs[0] = 128 + 8 * 1 + 6; // FLASH, PAPER blue, INK yellow
    bitmap[0] = 0x80;
    square_draw[0] = 1;
    for (int phase : {0, 1}) {
        SCOPED_TRACE(phase);
        flash_state = (unsigned char)phase;
        redraw_all();
        int set_colour = phase ? 6 : 1, clear_colour = phase ? 1 : 6;
        EXPECT_EQ(pixel_at(544, 0), palette_rgb(set_colour));   // preview
        EXPECT_EQ(pixel_at(1, 1), palette_rgb(set_colour));     // magnified
        EXPECT_EQ(pixel_at(0, 408), palette_rgb(set_colour));   // loading area
        EXPECT_EQ(pixel_at(680, 222), palette_rgb(set_colour)); // cell editor
        EXPECT_EQ(pixel_at(545, 0), palette_rgb(clear_colour));
        EXPECT_EQ(pixel_at(1, 408), palette_rgb(clear_colour));
        EXPECT_EQ(pixel_at(700, 222), palette_rgb(clear_colour));
    }
}

} // namespace
