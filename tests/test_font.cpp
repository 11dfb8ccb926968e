// Metrics of the built-in 16x16 font.
#include "vellumkit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace {

// The glyph checks read the table characters one bit at a time through pixel(). The row scans, the
// flood fill and the text dump for failure messages are all built on it. The tests walk code
// ranges or tables of character groups and compare the first and last inked rows, or the
// background shut in by strokes, with fixed limits. No window is opened and no state is changed,
// so the tests can run in any order.
constexpr int kFirst = 32;
constexpr int kLast = 127;
constexpr int kSize = 16;

// A row takes two bytes with the leftmost pixel in the top bit. Row 3, column 10 is therefore byte
// 2 * 3 + 1 = 7, shifted right by 7 - 2 = 5. Nothing is range-checked: code must lie in 32..127,
// and row and col in 0..15.
bool pixel(int code, int row, int col)
{
    const unsigned char *g = characters[code - kFirst];
    return (g[2 * row + col / 8] >> (7 - col % 8)) & 1;
}

// The glyph as text, for failure messages.
std::string art(int code)
{
    std::string s = "\n";
    for (int r = 0; r < kSize; ++r) {
        for (int c = 0; c < kSize; ++c)
            s += pixel(code, r, c) ? '#' : '.';
        s += '\n';
    }
    return s;
}

bool row_has_ink(int code, int row)
{
    for (int c = 0; c < kSize; ++c)
        if (pixel(code, row, c))
            return true;
    return false;
}

// Gives -1 for a glyph without ink, which also passes an upper limit, so a caller using one must
// check for ink separately.
int top_row(int code)
{
    for (int r = 0; r < kSize; ++r)
        if (row_has_ink(code, r))
            return r;
    return -1;
}

int bottom_row(int code)
{
    for (int r = kSize - 1; r >= 0; --r)
        if (row_has_ink(code, r))
            return r;
    return -1;
}

// Background pixels that cannot reach the cell edge: the counters.
std::vector<std::pair<int, int>> enclosed(int code)
{
    bool outside[kSize][kSize] = {};
    std::vector<std::pair<int, int>> todo;
    // Seeds the fill with the whole border. Corners go in twice, which is harmless because a
    // visited cell is skipped.
    for (int i = 0; i < kSize; ++i) {
        todo.push_back({0, i});
        todo.push_back({kSize - 1, i});
        todo.push_back({i, 0});
        todo.push_back({i, kSize - 1});
    }
    while (!todo.empty()) {
        auto [r, c] = todo.back();
        todo.pop_back();
        // Neighbours are pushed unchecked, so -1 and 16 turn up here and must be dropped before
        // they index the array.
        if (r < 0 || r >= kSize || c < 0 || c >= kSize)
            continue;
        if (outside[r][c] || pixel(code, r, c))
            continue;
        outside[r][c] = true;
        // Only the four direct neighbours are followed, so strokes that touch just at a corner
        // still close a counter.
        todo.push_back({r + 1, c});
        todo.push_back({r - 1, c});
        todo.push_back({r, c + 1});
        todo.push_back({r, c - 1});
    }
    std::vector<std::pair<int, int>> holes;
    for (int r = 0; r < kSize; ++r)
        for (int c = 0; c < kSize; ++c)
            if (!outside[r][c] && !pixel(code, r, c))
                holes.push_back({r, c});
    return holes;
}

TEST(Font, EveryGlyphHasInkAndKeepsColumn15Blank)
{
    for (int code = kFirst; code <= kLast; ++code) {
        int ink = 0;
        for (int r = 0; r < kSize; ++r) {
            EXPECT_FALSE(pixel(code, r, 15)) << "code " << code << " row " << r << art(code);
            for (int c = 0; c < kSize; ++c)
                ink += pixel(code, r, c);
        }
        if (code == ' ') {
            EXPECT_EQ(ink, 0) << "space must be blank" << art(code);
        } else {
            EXPECT_GT(ink, 0) << "code " << code << " is empty";
        }
    }
}

// The top row must match exactly, while the bottom row may fall anywhere from bottom_min to
// bottom_max, which leaves room for tails of differing depth.
struct ExtentCase {
    const char *what;
    const char *chars;
    int top; // -1: any
    int bottom_min;
    int bottom_max;
};

const ExtentCase kExtents[] = {
    {"capital", "ABCDEFGHIJKLMNOPQRSTUVWXYZ", 1, 14, 14},
    {"ascender", "bdfhklt", 1, 14, 14},
    {"x-height", "acemnorsuvwxz", 4, 14, 14},
    {"digit", "0123456789", 1, 15, 15},
    {"descender", "gpqy", 4, 14, 15},
    {"dotted", "i", -1, 14, 14},
    {"dotted descender", "j", -1, 14, 15},
    {"on the baseline", ".:!?", -1, 14, 14},
    {"comma", ",;", -1, 14, 15},
};

TEST(Font, VerticalExtents)
{
    for (const ExtentCase &t : kExtents) {
        for (const char *p = t.chars; *p; ++p) {
            const int code = static_cast<unsigned char>(*p);
            SCOPED_TRACE(std::string(t.what) + " '" + *p + "'" + art(code));
            if (t.top >= 0) {
                EXPECT_EQ(top_row(code), t.top);
            }
            EXPECT_GE(bottom_row(code), t.bottom_min);
            EXPECT_LE(bottom_row(code), t.bottom_max);
        }
    }
}

TEST(Font, DotsOfIAndJStandApartAboveTheBody)
{
    for (int code : {'i', 'j'}) {
        SCOPED_TRACE(art(code));
        // A blank glyph would pass this with -1; the check of row 4 below catches it.
        EXPECT_LE(top_row(code), 2) << "no dot";
        EXPECT_FALSE(row_has_ink(code, 3)) << "dot touches the body";
        EXPECT_TRUE(row_has_ink(code, 4)) << "body does not start on row 4";
    }
}

struct BowlCase {
    const char *chars;
    int first_row; // counters lie within these rows
    int last_row;
};

const BowlCase kBowls[] = {
    {"gpq", 5, 10}, // bodies raised to rows 4..11
    {"abdeo", 5, 13},
    {"ABDOPQR", 2, 13},
    {"0689", 2, 14},
};

TEST(Font, BowlsAreClosedAndInTheirRows)
{
    for (const BowlCase &t : kBowls) {
        for (const char *p = t.chars; *p; ++p) {
            const int code = static_cast<unsigned char>(*p);
            SCOPED_TRACE(std::string("'") + *p + "'" + art(code));
            const auto holes = enclosed(code);
            // Stops the whole test at the first open bowl, because the loop below would pass
            // without checking anything on an empty list.
            ASSERT_FALSE(holes.empty()) << "bowl is open";
            // Every enclosed pixel is checked, so a stray pinhole outside the allowed rows fails
            // too, even when the bowl itself is right.
            for (auto [r, c] : holes) {
                EXPECT_GE(r, t.first_row) << "column " << c;
                EXPECT_LE(r, t.last_row) << "column " << c;
            }
        }
    }
}

TEST(Font, Code127IsADottedSquareOutline)
{
    const int code = 127;
    SCOPED_TRACE(art(code));
    // The bounding box starts inside out. Without ink, r1 - r0 stays at -1 - 16 = -17 and the size
    // check below fails.
    int r0 = kSize, r1 = -1, c0 = kSize, c1 = -1;
    for (int r = 0; r < kSize; ++r)
        for (int c = 0; c < kSize; ++c)
            if (pixel(code, r, c)) {
                r0 = std::min(r0, r);
                r1 = std::max(r1, r);
                c0 = std::min(c0, c);
                c1 = std::max(c1, c);
            }
    ASSERT_GE(r1 - r0, 8);
    ASSERT_GE(c1 - c0, 8);
    EXPECT_LE(std::abs((r1 - r0) - (c1 - c0)), 1) << "not square";

    for (int r = r0 + 1; r < r1; ++r)
        for (int c = c0 + 1; c < c1; ++c)
            EXPECT_FALSE(pixel(code, r, c)) << "ink inside at " << r << "," << c;

    // each side: several dots with gaps between them
    struct Side {
        // A start pixel, a step and a length, so one loop can walk both horizontal and vertical
        // sides. Corner pixels belong to two sides and count in each.
        int r, c, dr, dc, len;
    };
    const Side sides[] = {
        {r0, c0, 0, 1, c1 - c0 + 1},
        {r1, c0, 0, 1, c1 - c0 + 1},
        {r0, c0, 1, 0, r1 - r0 + 1},
        {r0, c1, 1, 0, r1 - r0 + 1},
    };
    for (const Side &s : sides) {
        int on = 0;
        for (int i = 0; i < s.len; ++i)
            on += pixel(code, s.r + i * s.dr, s.c + i * s.dc);
        EXPECT_GE(on, 4) << "side from " << s.r << "," << s.c;
        EXPECT_LT(on, s.len) << "side from " << s.r << "," << s.c << " is solid";
    }
}

} // namespace
