// Trace lines of the trace build, exactly as printed.
#include "harness.h"

#include <cstdio>
#include <cstdlib>

namespace {

using TraceTest = EditorTest;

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
    new_bright = 1;
    new_flash = 128;
    EXPECT_EQ(traced([] { make_attr(15, 8); }), "Make ATTR: INK: 15 / PAPER: 8 / BRIGHT: 1 / FLASH: 128\n");
    // FLASH decoding traces only while the cell editor draws.
    EXPECT_EQ(traced([] { get_flash_by_attr(200); }), "");
    attr_debug = 1;
    EXPECT_EQ(traced([] { get_flash_by_attr(200); }), "FLASH by attr is: 128 for attr 200\n");
    attr_debug = 0;
}

TEST_F(TraceTest, StartUpLoadLines)
{
    temp_cwd dir;
    write_file("pic.scr", std::vector<unsigned char>(6912, 1));
    EXPECT_EQ(traced([] { load_screen("pic.scr"); }), "Reading SCREEN$ from file pic.scr\n");
    EXPECT_EQ(traced([] { load_screen("missing.scr"); }), "Creating a new SCREEN$\n");
    EXPECT_EQ(traced([] { load_screen(nullptr); }), "Creating a new SCREEN$\n");
}

TEST(ProgramTrace, StartUpAndFailedWindow)
{
    std::string cmd = "SDL_VIDEODRIVER=no-such-driver " VELLUMKIT_TRACE_BINARY " 2>/dev/null";
    FILE *p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string out;
    char buf[256];
    while (fgets(buf, sizeof buf, p))
        out += buf;
    int status = pclose(p);
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(out, std::string(VELLUMKIT_TRACE_BINARY) + ": START\nCreating a new SCREEN$\nInit SDL: FAILED\n");
}

} // namespace
