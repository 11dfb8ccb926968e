// The graphics layer: pixels of every size, rectangles, the palette, and a
// program that cannot open its window.
#include "harness.h"

#include <string>

#include <cstdlib>
#include <sys/wait.h>

namespace {

using GraphicsTest = EditorTest;

TEST_F(GraphicsTest, PutpixelWritesEveryPixelSize)
{
    struct row {
        int bits;
        // How many bytes of the 32-bit value must reach memory: at 16 bits only the low half of
        // 0x11223344 is kept, 0x3344.
        int bytes_written;
    } rows[] = {{8, 1}, {16, 2}, {24, 3}, {32, 4}};
    for (const row &r : rows) {
        SCOPED_TRACE(r.bits);
        SDL_Surface *s = SDL_CreateRGBSurface(SDL_SWSURFACE, 4, 3, r.bits, 0, 0, 0, 0);
        ASSERT_NE(s, nullptr);
        ASSERT_EQ(s->format->BytesPerPixel, r.bits / 8);
        // The filler differs from 0x11, 0x22, 0x33 and 0x44, so a byte that putpixel wrote can't
        // pass for an untouched one.
        memset(s->pixels, 0xEE, s->pitch * s->h);
        putpixel(s, 2, 1, 0x11223344);
        // Column 2 of row 1, found through the pitch because rows may be padded; at 24 bits this
        // is pitch + 6.
        const Uint8 *p = (const Uint8 *)s->pixels + s->pitch + 2 * (r.bits / 8);
        const Uint8 little[4] = {0x44, 0x33, 0x22, 0x11};
        // 16 and 32 bits are compared as whole integers in the machine's own byte order, the other
        // sizes byte by byte with the lowest first, so 24 bits expects 0x44, 0x33, 0x22.
        if (r.bits == 16) {
            EXPECT_EQ(*(const Uint16 *)p, 0x3344);
        } else if (r.bits == 32) {
            EXPECT_EQ(*(const Uint32 *)p, 0x11223344u);
        } else {
            for (int i = 0; i < r.bytes_written; i++)
                EXPECT_EQ(p[i], little[i]) << "byte " << i;
        }
        // Nothing else of the surface changed.
        int untouched = 0;
        // Runs over the pitch, not the width, so a stray write into row padding counts too. At 32
        // bits, 44 of the 48 bytes must survive.
        for (int i = 0; i < s->pitch * s->h; i++)
            untouched += ((const Uint8 *)s->pixels)[i] == 0xEE;
        EXPECT_EQ(untouched, s->pitch * s->h - r.bytes_written);
        SDL_FreeSurface(s);
    }
}

TEST_F(GraphicsTest, PutpixelIgnoresOtherPixelSizes)
{
    SDL_Surface *s = SDL_CreateRGBSurface(SDL_SWSURFACE, 4, 4, 32, 0xFF0000, 0xFF00, 0xFF, 0);
    ASSERT_NE(s, nullptr);
    memset(s->pixels, 0xEE, s->pitch * s->h);
    Uint8 real = s->format->BytesPerPixel;
    // Only the format's size field changes; the buffer stays 32-bit. Colour 0 would show against
    // the 0xEE filler if anything were written.
    s->format->BytesPerPixel = 5;
    putpixel(s, 1, 1, 0);
    // Put back before SDL handles the surface again, so that its format matches its buffer.
    s->format->BytesPerPixel = real;
    for (int i = 0; i < s->pitch * s->h; i++)
        ASSERT_EQ(((const Uint8 *)s->pixels)[i], 0xEE);
    SDL_FreeSurface(s);
}

TEST_F(GraphicsTest, ClearRectFillsExactlyItsRectangle)
{
    clear_rect(0, 408, 256, 192, 7);
    EXPECT_EQ(count_colour(0, 408, 256, 192, palette_rgb(7)), 256 * 192);
    // x 256 is the first column right of the rectangle and y 407 the row just above it. Its last
    // row, 599, is also the window's last.
    EXPECT_NE(pixel_at(256, 500), palette_rgb(7));
    EXPECT_NE(pixel_at(100, 407), palette_rgb(7));

    auto before = snapshot();
    // A zero or negative width or height must draw nothing.
    clear_rect(10, 10, 0, 5, 2);
    clear_rect(10, 10, 5, 0, 2);
    clear_rect(10, 10, -3, 5, 2);
    EXPECT_TRUE(changed_pixels(before, snapshot()).empty());

    clear_rect(0, 0, 800, 600, 16);
    EXPECT_EQ(count_colour(0, 0, 800, 600, rgb{110, 110, 110}), 800 * 600);
}

TEST_F(GraphicsTest, PaletteTable)
{
    // In the first eight entries bit 0 adds blue, bit 1 red and bit 2 green at level 192, so 6 is
    // {192, 192, 0}. Entries 8 to 15 repeat them at 255, which leaves 0 and 8 both black.
    const rgb expect[palette_entries] = {
        {0, 0, 0},       {0, 0, 192},     {192, 0, 0},     {192, 0, 192},   {0, 192, 0},   {0, 192, 192}, {192, 192, 0},
        {192, 192, 192}, {0, 0, 0},       {0, 0, 255},     {255, 0, 0},     {255, 0, 255}, {0, 255, 0},   {0, 255, 255},
        {255, 255, 0},   {255, 255, 255}, {110, 110, 110}, {150, 200, 250}, {0, 130, 0},
    };
    for (int i = 0; i < palette_entries; i++) {
        EXPECT_EQ(palette_rgb(i), expect[i]) << "index " << i;
        clear_rect(i, 0, 1, 1, i);
        // Compares mapped values, so the expected colour gets the same rounding as the drawn one
        // at the window's depth.
        EXPECT_EQ(raw_pixel_at(i, 0), SDL_MapRGB(scrbuf->format, expect[i].r, expect[i].g, expect[i].b))
            << "index " << i;
    }
    EXPECT_EQ(bgcol, 16);
    EXPECT_EQ(gridcol, 17);
    EXPECT_EQ(square_colour, 18);
}

TEST_F(GraphicsTest, WindowIs800x600WithItsCaption)
{
    EXPECT_EQ(scrbuf->w, 800);
    EXPECT_EQ(scrbuf->h, 600);
    char *title = nullptr, *icon = nullptr;
    SDL_WM_GetCaption(&title, &icon);
    // Stops here on null, since building a std::string from it is undefined.
    ASSERT_NE(title, nullptr);
    // Its words first; the file, the tool and the factor follow once set.
    EXPECT_EQ(std::string(title).rfind("SCREEN$ editor V0.9", 0), 0u) << title;
    EXPECT_STREQ(icon, "");
}

// Without a window the program ends at once with status 1 and says why.
TEST(ProgramStart, NoWindowMeansStatusOneAndAReason)
{
    struct row {
        const char *what;
        // Arguments for env: assignments set a variable, -u removes one.
        const char *env;
        const char *message;
        bool text_mode; // where SDL would fall back to drawing in the terminal
    } rows[] = {
        {"a video driver that does not exist", "SDL_VIDEODRIVER=no-such-driver",
         "vellumkit: cannot start SDL: ", false},
        {"no display and no driver asked for", "-u DISPLAY -u SDL_VIDEODRIVER TERM=xterm",
         "vellumkit: no graphical display: DISPLAY is not set", true},
        {"a display that cannot be reached", "-u SDL_VIDEODRIVER DISPLAY=:97 TERM=xterm",
         "vellumkit: no graphical display: cannot open display :97", true},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.what);
        int status = -1;
        // The order of redirections matters: stderr takes over the captured output first, then
        // stdout is dropped, so only error text is returned. timeout ends a program that keeps
        // running after one second and then reports 124.
        std::string out = command_output(
            std::string("env ") + r.env + " timeout -k 1 1 " VELLUMKIT_BINARY " </dev/null 2>&1 >/dev/null", &status);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 1) << "124: still running after a second\n" << out;
        // An SDL built without its text-mode drivers cannot start at all.
        bool said = out.find(r.message) != std::string::npos ||
                    (r.text_mode && out.find("vellumkit: cannot start SDL: ") != std::string::npos);
        EXPECT_TRUE(said) << out;
    }
}

} // namespace
