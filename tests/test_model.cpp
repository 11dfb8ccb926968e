// The picture in memory: attribute bytes, addressing, the empty picture and
// loading at start-up.
#include "harness.h"

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <unistd.h>

namespace {

using ModelTest = EditorTest;

// BRIGHT adds 8 to both colours. 200 is 128 + 64 + 8, so INK 0 becomes 8, PAPER 1 becomes 9 and
// FLASH stays as 128. For 0x1AB the low byte is 0xAB: FLASH set, BRIGHT clear, PAPER 5, INK 3.
TEST_F(ModelTest, AttributeDecoding)
{
    struct row {
        int attr, ink, paper, flash;
    } rows[] = {
        {56, 0, 7, 0},                          // black on white
        {255, 15, 15, 128},                     // everything set
        {71, 15, 8, 0},                         // BRIGHT, PAPER 0, INK 7
        {200, 8, 9, 128},                       // FLASH, BRIGHT, PAPER 1, INK 0
        {0, 0, 0, 0},       {0x1AB, 3, 5, 128}, // only the low eight bits count
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.attr);
        EXPECT_EQ(get_ink_by_attr(r.attr), r.ink);
        EXPECT_EQ(get_paper_by_attr(r.attr), r.paper);
        // A value that no row expects, so the check below proves that the call wrote new_flash,
        // even when the result is 0.
        new_flash = 77;
        EXPECT_EQ(get_flash_by_attr(r.attr), r.flash);
        EXPECT_EQ(new_flash, r.flash) << "the FLASH bit is also left in new_flash";
    }
}

// Colours run from 0 to 15, with 8 and up meaning bright. INK 15 on PAPER 8 gives 64 + 0 * 8 + 7 =
// 71. INK 10 on PAPER 3 gives 3 * 8 + 2 = 26, because the brightness of the INK is dropped.
TEST_F(ModelTest, MakeAttrTakesBrightFromPaperOnly)
{
    struct row {
        int ink, paper, attr;
    } rows[] = {{15, 8, 71}, {2, 7, 58}, {10, 3, 26}, {0, 15, 120}, {0, 0, 0}, {7, 7, 63}};
    for (const row &r : rows)
        EXPECT_EQ(make_attr(r.ink, r.paper), r.attr) << r.ink << "/" << r.paper;
}

TEST_F(ModelTest, CellAndPixelAddressing)
{
    // The number is row * 32 + column: 23 * 32 + 31 = 767, the last of the 768 cells.
    EXPECT_EQ(get_me_attrnr_of_cell(23, 31), 767);
    EXPECT_EQ(get_me_attrnr_of_cell(0, 0), 0);
    EXPECT_EQ(get_me_attrnr_of_cell(8, 3), 259);
    // A negative row or column gives 0, which is also the number of the top left cell, so callers
    // cannot tell the two apart by the result.
    EXPECT_EQ(get_me_attrnr_of_cell(-1, 5), 0);
    EXPECT_EQ(get_me_attrnr_of_cell(3, -2), 0);
    // Bitmap addressing is probed through the screen views, in test_views.
}

// The state the program starts with: reset_state, over anything.
TEST_F(ModelTest, EveryGlobalStartsAtItsStartValue)
{
    // Static storage keeps the text valid for as long as the global may point to it.
    static const char name[] = "x.scr";
    screen_name = name;
    memset(bitmap, 1, sizeof bitmap);
    memset(attrs, 1, sizeof attrs);
    memset(square_draw, 1, sizeof square_draw);
    memset(cell_pixels, 1, sizeof cell_pixels);
    // Holding addresses lets one loop spoil all these variables. The value 3 is the start value of
    // none of them, so one that reset_state missed would show up below. A new int global belongs
    // both here and in the table of start values.
    int *ints[] = {
        &line,      &col,           &new_ink,   &new_paper,     &new_bright,      &new_flash,       &grid_is_visible,
        &small_scr, &big_scr,       &attr,      &cell_mem_addr, &screen_is_modif, &want_exit,       &want_new_file,
        &ask,       &parity,        &seconds,   &five_secs,     &finished_load,   &attributes_done, &loading_x,
        &loading_y, &fix_loading_y, &line_inc,  &zone_inc,      &le_octet_video,  &le_octet_attr,   &text_to_show,
        &nofm,      &msgptr,        &textlimit, &attr_debug};
    for (int *v : ints)
        *v = 3;
    flash_state = flash_flag = 1;
    pulse = text_speed = 99;

    reset_state();

    // The table copies the values at the moment it is built, so it has to come after reset_state.
    struct row {
        const char *name;
        long value, start;
    } rows[] = {
        {"line", line, 0},
        {"col", col, 0},
        {"new_ink", new_ink, 0},
        {"new_paper", new_paper, 7},
        {"new_bright", new_bright, 0},
        {"new_flash", new_flash, 0},
        {"grid_is_visible", grid_is_visible, 1},
        {"small_scr", small_scr, 1},
        {"big_scr", big_scr, 1},
        {"attr", attr, 0},
        {"cell_mem_addr", cell_mem_addr, 0},
        {"xofpalette", xofpalette, 544},
        {"yofpalette", yofpalette, 195},
        {"xofattrs", xofattrs, 544},
        {"yofattrs", yofattrs, 230},
        {"xofcell", xofcell, 672},
        {"yofcell", yofcell, 214},
        {"screen_is_modif", screen_is_modif, 0},
        {"want_exit", want_exit, 0},
        {"want_new_file", want_new_file, 0},
        {"ask", ask, 0},
        {"bgcol", bgcol, 16},
        {"gridcol", gridcol, 17},
        {"square_colour", square_colour, 18},
        {"parity", parity, 255},
        {"flash_state", flash_state, 0},
        {"flash_flag", flash_flag, 0},
        {"seconds", seconds, 0},
        {"five_secs", five_secs, 0},
        {"pulse", (long)pulse, 0},
        {"finished_load", finished_load, 0},
        {"attributes_done", attributes_done, 0},
        {"loading_x", loading_x, 0},
        {"loading_y", loading_y, 408},
        {"fix_loading_y", fix_loading_y, 408},
        {"line_inc", line_inc, 1},
        {"zone_inc", zone_inc, 0},
        {"le_octet_video", le_octet_video, 0},
        {"le_octet_attr", le_octet_attr, 0},
        {"text_to_show", text_to_show, 1},
        {"nofm", nofm, 9},
        {"msgptr", msgptr, 0},
        {"textlimit", textlimit, 0},
        {"text_speed", (long)text_speed, 0},
        {"attr_debug", attr_debug, 0},
    };
    for (const row &r : rows)
        EXPECT_EQ(r.value, r.start) << r.name;
    EXPECT_EQ(screen_name, nullptr);
    // Taking the array by reference keeps its length, which std::begin and std::end need.
    // cell_pixels has two dimensions and is therefore passed one row at a time.
    auto all_zero = [](const auto &a) {
        return std::all_of(std::begin(a), std::end(a), [](auto v) { return v == 0; });
    };
    EXPECT_TRUE(all_zero(bitmap));
    EXPECT_TRUE(all_zero(attrs));
    EXPECT_TRUE(all_zero(square_draw));
    for (const auto &pixels : cell_pixels)
        EXPECT_TRUE(all_zero(pixels));
}

TEST_F(ModelTest, NewAttrsOfCellFollowTheCurrentCell)
{
    line = 5;
    col = 9;
    // Cell 169. Attribute 200 is bright and flashing, so all three values checked below differ
    // from their start values of 0, 7 and 0.
    attrs[5 * 32 + 9] = 200;
    get_new_attrs_of_cell(5, 9);
    EXPECT_EQ(new_ink, 8);
    EXPECT_EQ(new_paper, 9);
    EXPECT_EQ(new_flash, 128);
}

// Each variable first gets a value unlike the one expected of a new file, or, where it must
// survive, unlike its start value. Swapping new_empty_file for a full reset_state would therefore
// fail on want_exit, grid_is_visible, finished_load and square_draw.
TEST_F(ModelTest, NewEmptyFileResetsThePictureButNotPendingExit)
{
    static const char name[] = "some.scr";
    screen_name = name;
    memset(bitmap, 0xAA, sizeof bitmap);
    memset(attrs, 200, sizeof attrs);
    line = 12;
    col = 30;
    screen_is_modif = ask = want_new_file = want_exit = 1;
    small_scr = 0;
    grid_is_visible = 0;
    le_octet_video = 999;
    loading_x = 17;
    loading_y = 500;
    line_inc = 5;
    zone_inc = 2;
    finished_load = 1;
    square_draw[3] = 1;

    new_empty_file();

    EXPECT_EQ(screen_name, nullptr);
    for (unsigned char b : bitmap)
        ASSERT_EQ(b, 0);
    for (unsigned char a : attrs)
        ASSERT_EQ(a, 56);
    EXPECT_EQ(line, 0);
    EXPECT_EQ(col, 0);
    EXPECT_EQ(new_ink, 0);
    EXPECT_EQ(new_paper, 7);
    EXPECT_EQ(new_flash, 0);
    EXPECT_EQ(screen_is_modif, 0);
    EXPECT_EQ(ask, 0);
    EXPECT_EQ(want_new_file, 0);
    EXPECT_EQ(want_exit, 1) << "a pending exit stays pending";
    EXPECT_EQ(small_scr, 1);
    EXPECT_EQ(big_scr, 1);
    EXPECT_EQ(grid_is_visible, 0) << "the grid is a view setting";
    EXPECT_EQ(le_octet_video, 0);
    EXPECT_EQ(loading_x, 0);
    EXPECT_EQ(loading_y, 408);
    EXPECT_EQ(line_inc, 1);
    EXPECT_EQ(zone_inc, 0);
    EXPECT_EQ(finished_load, 1) << "the replay's phase is left alone";
    EXPECT_EQ(square_draw[3], 1);
}

TEST_F(ModelTest, MissingPathOrNoArgumentStartsEmpty)
{
    temp_cwd dir;
    std::string missing = dir.file("nothere.scr");
    // The cast gives both list elements the type const char *, without which the loop's list would
    // not compile.
    for (const char *path : {missing.c_str(), (const char *)nullptr}) {
        // Each path starts from a reset editor, so the second pass cannot succeed on what the
        // first left behind.
        reset_editor();
        EXPECT_EQ(load_screen(path), 0);
        EXPECT_EQ(screen_name, nullptr) << "the path is forgotten";
        EXPECT_EQ(attrs[0], 56);
        // The first and last attributes stand for the whole block of 768.
        EXPECT_EQ(attrs[767], 56);
        EXPECT_EQ(bitmap[0], 0);
    }
    // A save goes to the default name and never creates the missing one.
    load_screen(missing.c_str());
    // Success here and the absent file below belong together: the save worked, yet wrote somewhere
    // other than the path given at start-up.
    EXPECT_EQ(save_screen(), 0);
    EXPECT_EQ(access(missing.c_str(), F_OK), -1);
    // 6144 bitmap bytes and 768 attributes, a complete picture even though nothing was loaded.
    EXPECT_EQ(read_file(dir.file("vellmout.scr")).size(), 6912u);
}

} // namespace
