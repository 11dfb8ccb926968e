// The screen views, grid, cell editor, palette and attribute panel, drawn
// into the window surface.
#include "harness.h"

namespace {

// Both colours are written out as numbers instead of read through palette_rgb, so the expected
// values stay put if the palette changes.
const rgb grid_blue = {150, 200, 250};
const rgb frame_green = {0, 130, 0};

// Each test starts from an empty file on a surface filled with marker, so a pixel that still holds
// marker was not drawn by the call under test.
class ViewTest : public EditorTest {
protected:
    // fill_marker comes last so that it covers whatever the earlier steps left on the surface.
    void SetUp() override
    {
        EditorTest::SetUp();
        new_empty_file();
        fill_marker();
    }
};

TEST_F(ViewTest, GridLinesOverTheMagnifiedScreenOnly)
{
    draw_screen();
    // Vertical lines at x = 0, 16, ..., 496 and 511; horizontal likewise.
    for (int x = 0; x < 800; x++) {
        // The last cell starts at 496, and its closing line is at 511 because 512 is already
        // outside the magnified screen. Row 5 lies between horizontal lines, so only vertical ones
        // can show there.
        bool line_x = (x <= 496 && x % 16 == 0) || x == 511;
        EXPECT_EQ(pixel_at(x, 5) == grid_blue, line_x) << "x " << x;
    }
    for (int y = 0; y < 600; y++) {
        // 24 rows of 16 pixels put the last cell at 368 and the closing line at 383. The loop runs
        // on to 599, so a grid that spills below the screen fails too.
        bool line_y = (y <= 368 && y % 16 == 0) || y == 383;
        EXPECT_EQ(pixel_at(5, y) == grid_blue, line_y) << "y " << y;
    }
    EXPECT_EQ(count_colour(544, 0, 256, 192, grid_blue), 0) << "no grid over the preview";

    reset_editor();
    new_empty_file();
    grid_is_visible = 0;
    draw_screen();
    EXPECT_EQ(count_colour(0, 0, 512, 384, grid_blue), 0);
}

TEST_F(ViewTest, OneCellGridIsASixtyPixelOutline)
{
    auto before = snapshot();
    draw_grid(100, 200, 1, 1, 17);
    auto changed = changed_pixels(before, snapshot());
    // Four sides of 16 pixels share their corners: 4 * 16 - 4 = 60. A filled square would change
    // 256.
    EXPECT_EQ(changed.size(), 60u);
    for (auto [x, y] : changed) {
        EXPECT_TRUE(x == 100 || x == 115 || y == 200 || y == 215) << x << "," << y;
        EXPECT_TRUE(x >= 100 && x <= 115 && y >= 200 && y <= 215) << x << "," << y;
    }
}

TEST_F(ViewTest, InterleavedBitmapMapsToBothScales)
{
    grid_is_visible = 0;
    // The index is third * 2048 + pixel row * 256 + character row * 32 + column. For 6143 that is
    // 2 * 2048 + 7 * 256 + 7 * 32 + 31, which gives x = 31 * 8 = 248 and y = 128 + 7 * 8 + 7 =
    // 191.
    struct row {
        int index;  // bitmap byte holding 0x80
        int px, py; // its leftmost pixel on the screen
    } rows[] = {
        {0, 0, 0},        {256, 0, 1}, // the next pixel row is 256 bytes on
        {32, 0, 8},                    // the next character row 32
        {2048, 0, 64},                 // the middle third
        {6143, 248, 191},              // the last byte
        {4351, 248, 184},              // the last cell's top row
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.index);
        // A fresh file for each row drops the bit set by the row before; otherwise the exact
        // counts below would not hold.
        new_empty_file();
        fill_marker();
        bitmap[r.index] = 0x80;
        draw_screen();
        EXPECT_EQ(count_colour(544, 0, 256, 192, palette_rgb(0)), 1);
        EXPECT_EQ(pixel_at(544 + r.px, r.py), palette_rgb(0));
        EXPECT_EQ(pixel_at(544 + r.px + 1, r.py), palette_rgb(7));
        // A bitmap pixel becomes a 2x2 block on the magnified screen, so one set bit gives four
        // pixels. The loop below checks that they are the right four.
        EXPECT_EQ(count_colour(0, 0, 512, 384, palette_rgb(0)), 4);
        for (int d = 0; d < 4; d++)
            EXPECT_EQ(pixel_at(2 * r.px + d % 2, 2 * r.py + d / 2), palette_rgb(0));
        EXPECT_EQ(count_colour(0, 0, 512, 384, palette_rgb(7)), 512 * 384 - 4);
    }
}

TEST_F(ViewTest, BrightAndFlashColoursInBothPhases)
{
    grid_is_visible = 0;
    // The colours are palette numbers, where BRIGHT adds 8. 0xD1 is 128 + 64 + 2 * 8 + 1: INK 1
    // becomes 9 and PAPER 2 becomes 10, and in phase 0 a set pixel shows the paper, 10.
    struct row {
        int attr;
        int phase;
        int set_colour, clear_colour;
    } rows[] = {
        {56, 0, 0, 7},    {56, 1, 0, 7},    // plain: same in both phases
        {120, 0, 8, 15},  {120, 1, 8, 15},  // BRIGHT white paper
        {184, 0, 7, 0},   {184, 1, 0, 7},   // FLASH: exchanged in phase 0
        {0xD1, 0, 10, 9}, {0xD1, 1, 9, 10}, // FLASH+BRIGHT, INK 1 PAPER 2
    };
    for (const row &r : rows) {
        SCOPED_TRACE(testing::Message() << "attr " << r.attr << " phase " << r.phase);
        attrs[0] = (unsigned char)r.attr;
        // The left four pixels are set and the right four clear, so the first and last pixel of
        // the cell show one colour each at both scales.
        bitmap[0] = 0xF0;
        flash_state = (unsigned char)r.phase;
        draw_screen();
        EXPECT_EQ(pixel_at(544, 0), palette_rgb(r.set_colour));
        EXPECT_EQ(pixel_at(544 + 7, 0), palette_rgb(r.clear_colour));
        EXPECT_EQ(pixel_at(0, 0), palette_rgb(r.set_colour));
        EXPECT_EQ(pixel_at(15, 1), palette_rgb(r.clear_colour));
    }
}

TEST_F(ViewTest, HiddenPreviewAndLoadedCells)
{
    small_scr = 0;
    // The flags run row by row, 32 to a row, so cell (1, 1) is 1 * 32 + 1 = 33. In the loading
    // area, whose corner is (0, 408), it lands at (8, 416).
    square_draw[33] = 1; // cell (1, 1)
    bitmap[0] = 0xFF;
    draw_screen();
    EXPECT_EQ(count_colour(544, 0, 256, 192, marker), 256 * 192) << "preview left alone";
    // The grid is on here and covers x = 0 and y = 0, so the check reads (2, 1), which belongs to
    // bitmap pixel (1, 0).
    EXPECT_EQ(pixel_at(2, 1), palette_rgb(0)) << "magnified screen still drawn";
    // Only the flagged cell reaches the loading area, at its own place.
    EXPECT_EQ(count_colour(0, 408, 256, 192, marker), 256 * 192 - 64);
    EXPECT_EQ(count_colour(8, 416, 8, 8, palette_rgb(7)), 64);
}

TEST_F(ViewTest, CellEditorShowsTheCurrentCell)
{
    // The attribute index is line * 32 + col, while the bitmap address also depends on the third:
    // (line / 8) * 2048 + (line % 8) * 32 + col. Cell (23, 31) gives 767 and 2 * 2048 + 7 * 32 +
    // 31 = 4351; within the first third both are equal, as for 255.
    struct row {
        int line, col;
        int attr, mem;
    } rows[] = {{0, 0, 0, 0}, {8, 0, 256, 2048}, {7, 31, 255, 255}, {23, 31, 767, 4351}};
    for (const row &r : rows) {
        SCOPED_TRACE(testing::Message() << "cell " << r.line << "," << r.col);
        new_empty_file();
        fill_marker();
        line = r.line;
        col = r.col;
        bitmap[r.mem] = 129;            // top row: leftmost and rightmost pixel
        bitmap[r.mem + 7 * 256] = 0x10; // bottom row: column 3
        attrs[r.attr] = 56;
        draw_cell(line, col);
        EXPECT_EQ(attr, r.attr);
        EXPECT_EQ(cell_mem_addr, r.mem);
        const char top[8] = {1, 0, 0, 0, 0, 0, 0, 1};
        for (int k = 0; k < 8; k++) {
            EXPECT_EQ(cell_pixels[0][k], top[k]) << k;
            // cell_pixels is indexed by bit number, not by screen column: 0x10 is bit 4, which is
            // drawn in column 3 from the left. The top row, 129, reads the same both ways, so only
            // this row tells the two orders apart.
            EXPECT_EQ(cell_pixels[7][k], k == 4 ? 1 : 0) << k;
            for (int rr = 1; rr < 7; rr++)
                EXPECT_EQ(cell_pixels[rr][k], 0);
        }
        // Squares inside the grid lines: black where set, white elsewhere.
        EXPECT_EQ(pixel_at(672 + 5, 214 + 5), palette_rgb(0));
        // Editor squares are 16 pixels wide, so column 7 starts at 672 + 7 * 16 = 784. The offset
        // of 5 keeps the sample off the grid lines.
        EXPECT_EQ(pixel_at(784 + 5, 214 + 5), palette_rgb(0));
        EXPECT_EQ(pixel_at(688 + 5, 214 + 5), palette_rgb(7));
        EXPECT_EQ(pixel_at(672 + 48 + 5, 214 + 112 + 5), palette_rgb(0));
        // 230 is 214 + 16, the line between the first two rows; (799, 341) is the closing corner,
        // 127 pixels from the origin both ways.
        EXPECT_EQ(pixel_at(672, 230), grid_blue);
        EXPECT_EQ(pixel_at(799, 341), grid_blue);
        // Frame on the magnified screen.
        int fx = 16 * r.col, fy = 16 * r.line;
        EXPECT_EQ(pixel_at(fx, fy), frame_green);
        EXPECT_EQ(pixel_at(fx + 15, fy + 15), frame_green);
        EXPECT_EQ(pixel_at(fx + 8, fy + 15), frame_green);
        // The middle keeps the marker because draw_cell puts only a frame on the magnified screen
        // and does not repaint the cell under it.
        EXPECT_EQ(pixel_at(fx + 8, fy + 8), marker);
    }
}

TEST_F(ViewTest, CellEditorFlashAndGridOff)
{
    attrs[0] = 128 + 8 * 2 + 6; // FLASH, PAPER red, INK yellow
    bitmap[0] = 0x80;
    grid_is_visible = 0;
    for (int phase : {0, 1}) {
        flash_state = (unsigned char)phase;
        draw_cell(0, 0);
        // Phase 0 exchanges the colours, so the set pixel shows PAPER 2 and the clear ones INK 6;
        // phase 1 shows them as stored.
        EXPECT_EQ(pixel_at(672 + 8, 214 + 8), palette_rgb(phase ? 6 : 2)) << phase;
        EXPECT_EQ(pixel_at(700, 300), palette_rgb(phase ? 2 : 6)) << phase;
        // The leftmost pixel is bit 7. It stays 1 in both phases: flashing changes the colours
        // drawn, not the stored pixels.
        EXPECT_EQ(cell_pixels[0][7], 1);
        // new_flash holds the attribute's bit value, 128, not 1.
        EXPECT_EQ(new_flash, 128);
    }
    EXPECT_EQ(count_colour(672, 214, 128, 128, grid_blue), 0);
    // grid_is_visible governs the editor's grid lines but not the green frame.
    EXPECT_EQ(pixel_at(0, 0), frame_green);
}

TEST_F(ViewTest, PaletteSwatches)
{
    draw_colour_palette(544, 195);
    for (int i = 0; i < 16; i++) {
        // Each 16x16 square loses its left column and its top and bottom rows to the grid, leaving
        // 15 * 14; swatch 15 also loses the closing column at 799.
        int inside = count_colour(544 + 16 * i, 195, 16, 16, palette_rgb(i));
        // Black swatches 0 and 8 look alike; each shows 15x14, the last 14x14.
        EXPECT_EQ(inside, i == 15 ? 14 * 14 : 15 * 14) << i;
        EXPECT_EQ(pixel_at(544 + 16 * i, 200), grid_blue);
    }
    EXPECT_EQ(pixel_at(799, 200), grid_blue);
    EXPECT_EQ(pixel_at(600, 210), grid_blue);
}

TEST_F(ViewTest, AttributePanelSwatchesAndBright)
{
    // INK and PAPER are palette numbers from 0 to 15, and new_bright is derived from them. The
    // last row shows that a bright INK alone, 9 with PAPER 7, leaves BRIGHT at 0.
    struct row {
        int ink, paper, flash, grid;
        int bright;
    } rows[] = {
        {0, 7, 0, 1, 0},
        {15, 8, 128, 0, 1},
        {7, 0, 1, 1, 0},
        {9, 7, 0, 0, 0},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(testing::Message() << r.ink << "/" << r.paper);
        // Only INK and PAPER are passed to the panel; FLASH and the grid state reach it through
        // these globals. The value 1 in the third row shows that FLASH counts as on when it is not
        // zero, not just at 128.
        new_flash = r.flash;
        grid_is_visible = r.grid;
        show_current_selected_attribure(544, 230, r.ink, r.paper);
        EXPECT_EQ(new_bright, r.bright);
        const int swatch[5] = {r.ink, r.paper, r.bright ? 15 : 0, r.flash ? 15 : 0, r.grid ? 15 : 0};
        for (int i = 0; i < 5; i++) {
            // The five swatches are 16 pixels square and 20 apart, so row i runs from 230 + 20 * i
            // to 245 + 20 * i. The flag rows show white, 15, for on and black, 0, for off.
            EXPECT_EQ(pixel_at(652 + 8, 230 + 20 * i + 8), palette_rgb(swatch[i])) << "row " << i;
            EXPECT_EQ(pixel_at(652, 230 + 20 * i), grid_blue);
            EXPECT_EQ(pixel_at(667, 245 + 20 * i), grid_blue);
        }
    }
    // Labels: black strokes on grey.
    EXPECT_GT(count_colour(544, 230, 64, 16, palette_rgb(0)), 10);
    // The two counts must fill the label's whole area, so a third colour or a pixel left undrawn
    // fails.
    EXPECT_EQ(count_colour(544, 230, 64, 16, palette_rgb(0)) + count_colour(544, 230, 64, 16, palette_rgb(16)),
              64 * 16);
}

TEST_F(ViewTest, RedrawLeavesNewFlashDescribingTheCurrentCell)
{
    // Drawing the screen also decodes FLASH for cell 767. The current cell, (0, 0), has to be
    // decoded after it, or new_flash would end as 0 here.
    attrs[767] = 0; // the last cell drawn has no FLASH
    attrs[0] = 184;
    redraw_all();
    EXPECT_EQ(new_flash, 128);
    // The panel showed the value before this redraw; the next shows it.
    new_flash = 0;
    // The panel is drawn before the current cell is decoded, so a change in FLASH shows one redraw
    // late. (660, 298) is the middle of the FLASH swatch: 652 + 8, 230 + 3 * 20 + 8.
    redraw_all();
    EXPECT_EQ(pixel_at(660, 298), palette_rgb(0));
    redraw_all();
    EXPECT_EQ(pixel_at(660, 298), palette_rgb(15));

    // The opposite case: a value left over from cell 767 would be 128.
    attrs[0] = 56;
    attrs[767] = 184;
    redraw_all();
    EXPECT_EQ(new_flash, 0);
}

TEST_F(ViewTest, RedrawWithPanelOverThePreview)
{
    small_scr = 0;
    clear_rect(544, 0, 256, 192, 7);
    auto before = snapshot();
    // These eight set pixels would show as black in the preview if it were drawn, and the count of
    // white pixels below would drop.
    bitmap[0] = 0xFF;
    redraw_all();
    EXPECT_EQ(count_colour(544, 0, 256, 192, palette_rgb(7)), 256 * 192);
    EXPECT_EQ(pixel_at(2, 1), palette_rgb(0));
    EXPECT_FALSE(changed_pixels(before, snapshot()).empty());
}

TEST_F(ViewTest, TextLayout)
{
    struct row {
        const char *text;
        int x, y;
        std::vector<std::pair<int, int>> cells; // where each character lands
    } rows[] = {
        {"INK:", 544, 230, {{544, 230}, {560, 230}, {576, 230}, {592, 230}}},
        {"abc", 760, 100, {{760, 100}, {776, 100}, {0, 120}}},
        {"HELLO", -1, 40, {{360, 40}, {376, 40}, {392, 40}, {408, 40}, {424, 40}}},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.text);
        fill_marker();
        printstring(r.text, r.x, r.y, 0, 7);
        int cells_drawn = count_colour(0, 0, 800, 600, marker);
        // Every character covers its full 16x16 cell, so the marker count drops by exactly 256 for
        // each one, and a stray pixel elsewhere would show.
        EXPECT_EQ(cells_drawn, 800 * 600 - 256 * (int)r.cells.size());
        for (auto [x, y] : r.cells)
            EXPECT_EQ(count_colour(x, y, 16, 16, marker), 0) << x << "," << y;
    }
    // Long strings: 49 per line from x 0; wider than the window starts at (0, 0).
    std::string s49(49, 'A'), s50(50, 'A'), s51(51, 'A');
    fill_marker();
    printstring(s49.c_str(), 0, 300, 0, 7);
    EXPECT_EQ(count_colour(768, 300, 16, 16, marker), 0);
    EXPECT_EQ(count_colour(0, 320, 800, 16, marker), 800 * 16);
    fill_marker();
    // The 50th character would start at 784 and end exactly at the window's edge, yet it moves to
    // the next line.
    printstring(s50.c_str(), 0, 300, 0, 7);
    EXPECT_EQ(count_colour(0, 320, 16, 16, marker), 0);
    EXPECT_EQ(count_colour(16, 320, 16, 16, marker), 256);
    fill_marker();
    printstring(s51.c_str(), 300, 300, 0, 7);
    EXPECT_EQ(count_colour(0, 0, 16, 16, marker), 0);
    EXPECT_EQ(count_colour(16, 20, 16, 16, marker), 0);
    EXPECT_EQ(count_colour(32, 20, 16, 16, marker), 256);
    EXPECT_EQ(count_colour(300, 300, 16, 16, marker), 256);
    fill_marker();
    printstring("", 10, 10, 0, 7);
    EXPECT_EQ(count_colour(0, 0, 800, 600, marker), 800 * 600);
}

TEST_F(ViewTest, GlyphCellsAreOpaque)
{
    printchar(' ', 20, 20, 0, 15);
    EXPECT_EQ(count_colour(20, 20, 16, 16, palette_rgb(15)), 256);
    printchar('W', 40, 20, 0, 15);
    int ink = count_colour(40, 20, 16, 16, palette_rgb(0));
    EXPECT_GT(ink, 10);
    // Ink and paper together fill the cell, so glyph edges are not blended into other colours.
    EXPECT_EQ(ink + count_colour(40, 20, 16, 16, palette_rgb(15)), 256);
}

TEST_F(ViewTest, IconsFillExactlyTheirSquareWithTheirOwnArt)
{
    struct row {
        int nr;
        const unsigned char *art;
        rgb background;
    } rows[] = {{1, help, {110, 110, 110}},    {2, stop, {110, 110, 110}}, {3, save, {110, 110, 110}},
                {4, newfile, {110, 110, 110}}, {5, warn, {192, 192, 192}}, {6, ok, {192, 192, 192}},
                {7, cancel, {192, 192, 192}},  {8, info, {192, 192, 192}}};
    // Each icon is drawn at this one place, whatever its number; the corner coordinates checked
    // below are literals and hold only while help_icon stays at (768, 568).
    const rect at = help_icon;
    for (const row &r : rows) {
        SCOPED_TRACE(r.nr);
        fill_marker();
        show_icon(r.nr, at.x, at.y, 32);
        EXPECT_EQ(count_colour(0, 0, 800, 600, marker), 800 * 600 - 1024);
        int wrong = 0;
        for (int n = 0; n < 1024; n++) {
            const unsigned char *p = r.art + 3 * n;
            // The art is three bytes per pixel, row by row. Comparing mapped values applies the
            // surface format to both sides, and counting the mismatches gives one failure instead
            // of up to 1024.
            wrong += raw_pixel_at(at.x + n % 32, at.y + n / 32) != SDL_MapRGB(scrbuf->format, p[0], p[1], p[2]);
        }
        EXPECT_EQ(wrong, 0) << "pixels that are not the icon's own art, row by row";
        for (auto [x, y] : {std::pair{768, 568}, {799, 568}, {768, 599}, {799, 599}})
            EXPECT_EQ(pixel_at(x, y), r.background);
    }
    // Icon numbers run from 1 to 8; a number just outside that range, or a negative one, must draw
    // nothing.
    for (int nr : {0, 9, -1}) {
        fill_marker();
        show_icon(nr, 100, 100, 32);
        EXPECT_EQ(count_colour(0, 0, 800, 600, marker), 800 * 600) << nr;
    }
}

} // namespace
