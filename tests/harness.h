// Shared test support: the window under SDL's dummy driver, a clean editor
// state for every test, pixel reads and event injection.
#ifndef VELLUMKIT_TEST_HARNESS_H
#define VELLUMKIT_TEST_HARNESS_H

#include "vellumkit.h"

#include <gtest/gtest.h>
#include <array>
#include <string>
#include <vector>

struct rgb {
    int r, g, b;
    bool operator==(const rgb &o) const { return r == o.r && g == o.g && b == o.b; }
    bool operator!=(const rgb &o) const { return !(*this == o); }
};
std::ostream &operator<<(std::ostream &os, const rgb &c);

// The palette entry `index` as the test expects it, from the colour table.
rgb palette_rgb(int index);

// Expected values, worked out here rather than by the code under test.
// The saved tape: the 254-byte template, the picture and its checksum.
constexpr size_t saved_tape_size = 7167;
// INK and PAPER of an attribute byte as colour indices: BRIGHT adds 8.
int ink_of(int attr);
int paper_of(int attr);
// The picture in memory as a SCREEN$ image, bitmap then attributes.
std::vector<unsigned char> current_picture();

// What the window surface holds at (x, y), decoded with the surface's format.
rgb pixel_at(int x, int y);
// The raw mapped value at (x, y).
Uint32 raw_pixel_at(int x, int y);

// Every editor global back to its start value; the window filled with one
// marker colour so tests can see what a call wrote.
void reset_editor();
// The editor as the program starts it on an empty picture.
void start_editor();
void fill_window(int r, int g, int b);
// A colour no palette entry has, exact on 16-bit surfaces too.
const rgb marker = {40, 80, 120};
void fill_marker();

// The text of `length` glyph cells from (x, y), read back by matching the
// font in palette colour `fore` on `back`; '?' where no glyph matches.
std::string text_at(int x, int y, int length, int fore, int back);

// Count the pixels of a rectangle that hold colour c.
int count_colour(int x, int y, int w, int h, rgb c);
// A copy of the window's pixels, to see what changed between two moments.
std::vector<Uint32> snapshot();
// Pixels that differ between two snapshots, as (x, y) pairs.
std::vector<std::pair<int, int>> changed_pixels(const std::vector<Uint32> &a, const std::vector<Uint32> &b);

// What reaches the display (unit tests only): from the start of a record
// the display holds the window as it is; each rectangle pushed after that
// copies the window's pixels there. Stopping gives the display, one mapped
// value per pixel like snapshot(), and the rectangles pushed.
void start_display_record();
std::vector<Uint32> stop_display_record(std::vector<rect> *pushed = nullptr);

void push_key(SDLKey sym, bool release = true);
void push_button(int button, int x, int y, bool release = true);
void push_quit();
// Release of the left or right button at (x, y), handled at once.
void click_left(int x, int y);
void click_right(int x, int y);
void key_release(SDLKey sym);

// One step of the tape replay (a pixel row, or a cell in the colour phase)
// and of the ticker, made due by setting their clocks back.
void loading_step();
void ticker_step();

// A temporary folder that becomes the working directory for a test.
struct temp_cwd {
    std::string path;
    std::string old;
    temp_cwd();
    ~temp_cwd();
    std::string file(const std::string &name) const { return path + "/" + name; }
};

std::vector<unsigned char> read_file(const std::string &path);
// What a path is and holds, to see that something left it alone: "missing",
// "fifo", "folder", "device", "link to ..." or the size and a hash of the bytes.
std::string path_contents(const std::string &path);
// Run a shell command; its standard output (and standard error, with
// merge_stderr), and its wait status in *status when given.
std::string command_output(const std::string &cmd, int *status = nullptr, bool merge_stderr = false);
void write_file(const std::string &path, const std::vector<unsigned char> &data);

// Fixture: a fresh editor on an empty picture and a marked window.
class EditorTest : public ::testing::Test {
protected:
    void SetUp() override { reset_editor(); }
};

// Fixture: the editor as the program starts it on an empty picture. Death
// tests fork, so a child shares the test's working folder.
class StartedEditorTest : public EditorTest {
protected:
    void SetUp() override
    {
        GTEST_FLAG_SET(death_test_style, "fast");
        start_editor();
    }
};

#endif
