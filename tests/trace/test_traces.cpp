// Trace lines of the trace build, exactly as printed.
#include "harness.h"

#include <cstdio>
#include <cstdlib>

namespace {

using TraceTest = EditorTest;

// Returns what the action prints to stdout. The first flush keeps text buffered earlier out of the
// capture, and the second pushes the action's own text into it before it is read. The parameter is
// a plain function pointer, so a lambda passed here cannot capture and has to work through
// globals.
std::string traced(void (*action)())
{
    fflush(stdout);
    testing::internal::CaptureStdout();
    action();
    fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

TEST_F(TraceTest, GraphicsLayerLines)
{
    EXPECT_EQ(traced([] { clear_rect(1, 2, 3, 4, 5); }), "Draw rectangle X: 1 - Y: 2 - W: 3 - H: 4 - C: 5\n");
    EXPECT_EQ(traced([] { update_screen(); }), "Update all screen\n");
    EXPECT_EQ(traced([] { draw_grid(16, 32, 1, 2, 17); }), "Draw grid: X - 16 / Y - 32 / L - 1 / C - 2 / c - 17\n");
    EXPECT_EQ(traced([] { (void)init_graphic_window(); }), "OK\n");
}

TEST_F(TraceTest, AttributeLines)
{
    // make_attr takes only INK and PAPER as arguments; BRIGHT and FLASH in the trace line come
    // from these globals.
    new_bright = 1;
    new_flash = 128;
    EXPECT_EQ(traced([] { make_attr(15, 8); }), "Make ATTR: INK: 15 / PAPER: 8 / BRIGHT: 1 / FLASH: 128\n");
    // FLASH decoding traces only while the cell editor draws.
    EXPECT_EQ(traced([] { get_flash_by_attr(200); }), "");
    // attr_debug is the switch for this line. 200 is 128 + 64 + 8, so its FLASH part is 128.
    attr_debug = 1;
    EXPECT_EQ(traced([] { get_flash_by_attr(200); }), "FLASH by attr is: 128 for attr 200\n");
    attr_debug = 0;
}

TEST_F(TraceTest, StartUpLoadLines)
{
    temp_cwd dir;
    // 6912 bytes is a full SCREEN$: 6144 of bitmap and 768 of attributes.
    write_file("pic.scr", std::vector<unsigned char>(6912, 1));
    EXPECT_EQ(traced([] { load_screen("pic.scr"); }), "Reading SCREEN$ from file pic.scr\n");
    EXPECT_EQ(traced([] { load_screen("missing.scr"); }), "Creating a new SCREEN$\n");
    EXPECT_EQ(traced([] { load_screen(nullptr); }), "Creating a new SCREEN$\n");
}

TEST(ProgramTrace, StartUpAndFailedWindow)
{
    // Runs the real program with a video driver that SDL does not have, so its start-up fails. The
    // expected text also fixes the order: the screen is prepared before SDL is started.
    std::string cmd = "SDL_VIDEODRIVER=no-such-driver " VELLUMKIT_TRACE_BINARY " 2>/dev/null";
    int status = -1;
    std::string out = command_output(cmd, &status);
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(out, std::string(VELLUMKIT_TRACE_BINARY) + ": START\nCreating a new SCREEN$\nInit SDL: FAILED\n");
}

} // namespace

namespace {

// Each operation's own lines, in order, with the numbers it was given.
TEST_F(TraceTest, ViewAndMoveLines)
{
    new_empty_file();
    struct row {
        const char *what;
        void (*act)();
        std::vector<std::string> lines; // lines that must appear, in this order
    } rows[] = {
        {"move up", [] { move_up(); }, {"UP arrow pressed", "Current cell: line - 0 / col 0", "Redraw screen"}},
        {"move down", [] { move_down(); }, {"Down arrow pressed", "Current cell: line - 0 / col 0"}},
        {"move right", [] { move_right(); }, {"Right arrow pressed", "Current cell: line - 1 / col 0"}},
        {"move left", [] { move_left(); }, {"Left arrow pressed", "Current cell: line - 1 / col 1"}},
        {"redraw",
         [] { redraw_all(); },
         {"Redraw screen", "Show current attrs", "INK is: 0", "PAPER is: 7", "BRIGHT is: 0", "FLASH is: 0",
          "Draw preview and magnified screens", "Draw grid: X - 0 / Y - 0 / L - 24 / C - 32 / c - 17",
          "Draw cell: line - 1 / col - 0", "Draw pixels in cell", "Update all screen"}},
        {"palette", [] { draw_colour_palette(544, 195); }, {"Draw colour palette: X - 544 / Y - 195"}},
        {"icons", [] { draw_icons(); }, {"Draw icons:", "Draw icon number 1", "Draw icon number 4"}},
        {"icon 9", [] { show_icon(9, 0, 0, 32); }, {"Draw icon number 9"}},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.what);
        std::string out = traced(r.act);
        size_t at = 0;
        for (const std::string &l : r.lines) {
            // Searching from the end of the previous match enforces the order while allowing other
            // lines in between. The added newline stops "Draw icon number 1" from matching a
            // longer number.
            size_t found = out.find(l + "\n", at);
            // This must be an ASSERT: going on with npos would make the next search position
            // meaningless.
            ASSERT_NE(found, std::string::npos) << "missing \"" << l << "\" in:\n" << out.substr(0, 2000);
            at = found + l.size();
        }
    }
    // The FLASH decoding trace runs only inside the cell draw, and stops after it.
    attrs[32] = 184;
    // attrs[32] belongs to cell (1, 0), and 184 is 128 + 56, so its FLASH part is 128.
    std::string cell = traced([] { draw_cell(1, 0); });
    EXPECT_NE(cell.find("FLASH by attr is: 128 for attr 184\n"), std::string::npos);
    EXPECT_EQ(attr_debug, 0);
}

TEST(ProgramTrace, QuitLine)
{
    fflush(stdout);
    testing::internal::CaptureStdout();
    close_graphic_lib();
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "Quit SDL...\n");
    // The test has shut down the graphics library that other tests draw with, so it starts it
    // again, the library first and then the window.
    ASSERT_EQ(init_graphic_lib(), 0);
    ASSERT_EQ(init_graphic_window(), 0);
}

} // namespace
