// The document and its tools, without SDL: shapes against their ideal
// curves, fills against regions worked out here another way, strokes,
// the history, and the copy.
#include "document.h"
#include "tools.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <set>
#include <vector>

namespace {

using picture = std::vector<unsigned char>;

// Bitmap and attributes in one vector, so that two states of a picture compare with ==. The
// history, the chosen colours and the mark take no part in the comparison.
picture picture_of(const document &d)
{
    picture p(d.bitmap, d.bitmap + bitmap_size);
    p.insert(p.end(), d.attrs, d.attrs + attrs_size);
    return p;
}

// Pixel (x, y) read from the bytes by the screen's layout, written out
// here rather than through the document.
bool pixel_in(const document &d, int x, int y)
{
    // Thirds of the screen are 2048 bytes apart, pixel rows of a cell 256, lines of cells 32. For
    // (10, 77) that is 2048 + 5 * 256 + 1 * 32 + 1 = 3361.
    int byte = (y / 64) * 2048 + (y % 8) * 256 + ((y / 8) % 8) * 32 + x / 8;
    // The leftmost pixel of a byte is its highest bit: x = 10 reads bit 5.
    return (d.bitmap[byte] >> (7 - x % 8)) & 1;
}

// Drops order and repeats, so shapes compare by the pixels they cover. A pixel listed twice goes
// unnoticed, as where two freehand segments meet.
std::set<std::pair<int, int>> as_set(const std::vector<point> &v)
{
    std::set<std::pair<int, int>> s;
    for (const point &p : v)
        s.insert({p.x, p.y});
    return s;
}

// Scans the whole picture, so a stray pixel far from the expected shape also makes a comparison
// fail.
std::set<std::pair<int, int>> set_pixels(const document &d)
{
    std::set<std::pair<int, int>> s;
    for (int y = 0; y < 192; y++)
        for (int x = 0; x < 256; x++)
            if (pixel_in(d, x, y))
                s.insert({x, y});
    return s;
}

// Writes just the attributes; the tests that compare set_pixels with a shape rely on a new
// document having no pixel set. Starting the history last makes this the state that undo ends at.
document blank()
{
    document d;
    memset(d.attrs, empty_attr, sizeof d.attrs);
    d.start_history();
    return d;
}

// Sets about `percent` of the pixels. The same seed and percentage give the same picture each
// time, which lets a test compare one document with another made separately.
document noisy(unsigned seed, int percent)
{
    document d = blank();
    std::mt19937 rng(seed);
    for (int y = 0; y < 192; y++)
        for (int x = 0; x < 256; x++)
            d.set_pixel(x, y, (int)(rng() % 100) < percent);
    // Started again after the noise is drawn, so that the noise is the starting picture and the
    // undo count is 0.
    d.start_history();
    return d;
}

// Both ends belong to the shape, and either may be the smaller: the tests sort them where they
// need a box.
struct drag {
    int x0, y0, x1, y1;
};

// Includes a single point, drags made backwards, level and upright ones, nearly level and nearly
// upright ones, and boxes only two pixels wide or high, where rounding and degenerate shapes
// matter.
const drag drags[] = {
    {0, 0, 255, 191}, {255, 191, 0, 0}, {10, 10, 10, 10}, {3, 100, 250, 101}, {100, 3, 101, 180},
    {40, 40, 41, 41}, {0, 191, 255, 0}, {7, 8, 8, 7},     {20, 30, 20, 90},   {200, 50, 17, 50},
    {5, 5, 12, 6},    {60, 60, 67, 67}, {1, 2, 2, 3},     {30, 20, 31, 60},   {100, 100, 160, 101},
};

// Checks properties that any correct line has and compares with no stored picture. Where the ideal
// line passes midway between two pixels, either choice is accepted.
TEST(Shapes, LinesTakeOnePixelPerStepOfTheLongerAxisOnTheIdealLine)
{
    for (const drag &g : drags) {
        SCOPED_TRACE(testing::Message() << g.x0 << "," << g.y0 << " to " << g.x1 << "," << g.y1);
        std::vector<point> px = line_pixels(g.x0, g.y0, g.x1, g.y1);
        int dx = std::abs(g.x1 - g.x0), dy = std::abs(g.y1 - g.y0);
        // Both ends count: from (3, 100) to (250, 101) the longer axis spans 247, which makes 248
        // pixels.
        ASSERT_EQ((int)px.size(), std::max(dx, dy) + 1);
        // The list runs from the start of the drag to its end, also when the drag goes left or up.
        EXPECT_EQ(px.front(), (point{g.x0, g.y0}));
        EXPECT_EQ(px.back(), (point{g.x1, g.y1}));
        // Collects the positions along the longer axis. If there are as many as pixels, no
        // position was used twice.
        std::set<int> major;
        for (size_t i = 0; i < px.size(); i++) {
            const point &p = px[i];
            major.insert(dx >= dy ? p.x : p.y);
            // Neighbours in the list may touch at a corner but may not jump.
            if (i > 0) {
                EXPECT_LE(std::abs(p.x - px[i - 1].x), 1);
                EXPECT_LE(std::abs(p.y - px[i - 1].y), 1);
            }
            // Along the shorter axis, within half a pixel of the ideal line.
            if (dx >= dy && dx > 0) {
                // From (3, 100) to (250, 101), the ideal y at x = 126 is about 100.498, so 100
                // passes and 101 does not. The tiny allowance lets exact halves pass whichever way
                // they were rounded. A drag of one point enters neither branch, which avoids
                // dividing by zero.
                double ideal = g.y0 + (double)(g.y1 - g.y0) * (p.x - g.x0) / (g.x1 - g.x0);
                EXPECT_LE(std::fabs(p.y - ideal), 0.5 + 1e-9);
            } else if (dy > 0) {
                double ideal = g.x0 + (double)(g.x1 - g.x0) * (p.y - g.y0) / (g.y1 - g.y0);
                EXPECT_LE(std::fabs(p.x - ideal), 0.5 + 1e-9);
            }
        }
        EXPECT_EQ(major.size(), px.size()) << "one pixel per step";
    }
}

TEST(Shapes, RectanglesAreTheBoxesEdgesOrAllOfIt)
{
    for (const drag &g : drags) {
        for (bool filled : {false, true}) {
            SCOPED_TRACE(testing::Message() << g.x0 << "," << g.y0 << " to " << g.x1 << "," << g.y1 << " filled "
                                            << filled);
            // The drag may run in any direction, so the corners are sorted before the box is
            // walked.
            int l = std::min(g.x0, g.x1), r = std::max(g.x0, g.x1), t = std::min(g.y0, g.y1),
                b = std::max(g.y0, g.y1);
            // Built from the definition, pixel by pixel. In a box of two by two pixels each pixel
            // is an edge, so the outline and the filled shape are the same there.
            std::set<std::pair<int, int>> want;
            for (int y = t; y <= b; y++)
                for (int x = l; x <= r; x++)
                    if (filled || x == l || x == r || y == t || y == b)
                        want.insert({x, y});
            EXPECT_EQ(as_set(rectangle_pixels(g.x0, g.y0, g.x1, g.y1, filled)), want);
        }
    }
}

// Three kinds of check together pin the outline down: it stays in its box and touches each side,
// it is symmetrical, and it lies close to the ideal curve in both directions, so it has neither
// stray pixels nor gaps.
TEST(Shapes, EllipsesFitTheirBoxAndFollowTheIdealCurveWithoutGaps)
{
    for (const drag &g : drags) {
        SCOPED_TRACE(testing::Message() << g.x0 << "," << g.y0 << " to " << g.x1 << "," << g.y1);
        std::set<std::pair<int, int>> px = as_set(ellipse_pixels(g.x0, g.y0, g.x1, g.y1));
        int l = std::min(g.x0, g.x1), r = std::max(g.x0, g.x1), t = std::min(g.y0, g.y1), b = std::max(g.y0, g.y1);
        ASSERT_FALSE(px.empty());
        // Staying inside the box would also hold for an ellipse drawn too small, so each side must
        // be reached by at least one pixel.
        bool left = false, right = false, top = false, bottom = false;
        for (auto [x, y] : px) {
            EXPECT_TRUE(x >= l && x <= r && y >= t && y <= b) << x << "," << y << " outside the box";
            left |= x == l;
            right |= x == r;
            top |= y == t;
            bottom |= y == b;
            // Mirrored in both axes of the box.
            EXPECT_TRUE(px.count({l + r - x, y}) && px.count({x, t + b - y})) << x << "," << y;
        }
        EXPECT_TRUE(left && right && top && bottom) << "touches the box's four sides";
        // The ideal curve through the pixels' centres of the box's edges.
        double cx = (l + r) / 2.0, cy = (t + b) / 2.0, rx = (r - l) / 2.0, ry = (b - t) / 2.0;
        // The centre may fall between pixels: a box from x = 5 to 12 has cx = 8.5 and rx = 3.5.
        // For a drag of one point both radii are 0 and the curve is that point.
        std::vector<std::pair<double, double>> curve;
        // The widest box has a radius of 127.5, so 4000 samples lie about 0.2 pixels apart at
        // most, close enough to stand for the curve itself.
        for (int i = 0; i < 4000; i++) {
            double a = 2 * M_PI * i / 4000;
            curve.push_back({cx + rx * std::cos(a), cy + ry * std::sin(a)});
        }
        // Each pixel lies within a pixel of the curve ...
        for (auto [x, y] : px) {
            // Takes the nearest sample of the curve, starting from a distance larger than any in
            // the picture.
            double best = 1e9;
            for (auto [ux, uy] : curve)
                best = std::min(best, std::hypot(x - ux, y - uy));
            EXPECT_LE(best, 1.0) << x << "," << y;
        }
        // ... and the curve never passes a pixel away from the outline.
        for (auto [ux, uy] : curve) {
            // Looks at the pixels around the sample, up to four: for (8.4, 5.2) those are x 8 and
            // 9 with y 5 and 6. One of them in the outline is enough.
            bool near = false;
            for (int x = (int)std::floor(ux); x <= (int)std::ceil(ux) && !near; x++)
                for (int y = (int)std::floor(uy); y <= (int)std::ceil(uy) && !near; y++)
                    near = px.count({x, y}) > 0;
            EXPECT_TRUE(near) << "a gap at " << ux << "," << uy;
        }
    }
}

// The region by another method: grow from the seed, a sweep at a time,
// until nothing changes.
std::set<std::pair<int, int>> region_by_sweeps(const document &d, int sx, int sy)
{
    std::vector<char> in(256 * 192, 0);
    // The region takes the colour of its seed, so a fill can start on a set pixel as well as on a
    // clear one.
    bool v = pixel_in(d, sx, sy);
    in[sy * 256 + sx] = 1;
    // Ends after a full sweep that adds nothing. Pixels added early in a sweep already count for
    // those after them, which saves sweeps but cannot change the final region.
    for (bool grew = true; grew;) {
        grew = false;
        for (int y = 0; y < 192; y++)
            for (int x = 0; x < 256; x++) {
                if (in[y * 256 + x] || pixel_in(d, x, y) != v)
                    continue;
                // The edge tests do more than guard the array: without x > 0, a pixel in column 0
                // would take the last pixel of the row above as its neighbour. Diagonal neighbours
                // are left out, which makes the region 4-connected.
                bool touches = (x > 0 && in[y * 256 + x - 1]) || (x < 255 && in[y * 256 + x + 1]) ||
                               (y > 0 && in[(y - 1) * 256 + x]) || (y < 191 && in[(y + 1) * 256 + x]);
                if (touches) {
                    in[y * 256 + x] = 1;
                    grew = true;
                }
            }
    }
    std::set<std::pair<int, int>> s;
    for (int y = 0; y < 192; y++)
        for (int x = 0; x < 256; x++)
            if (in[y * 256 + x])
                s.insert({x, y});
    return s;
}

TEST(Shapes, FillTakesTheFourConnectedRegionAcrossCellBorders)
{
    // `percent` is the share of set pixels. The densities vary so that regions differ in size and
    // shape, and two of the seeds are corners of the picture, where a fill meets its edges.
    struct seed {
        unsigned seed;
        int percent, x, y;
    } seeds[] = {{1, 45, 10, 10}, {2, 55, 128, 96}, {3, 30, 255, 191}, {4, 70, 0, 0}, {5, 40, 77, 150}};
    for (const seed &s : seeds) {
        SCOPED_TRACE(testing::Message() << "seed " << s.seed << " at " << s.x << "," << s.y);
        document d = noisy(s.seed, s.percent);
        EXPECT_EQ(as_set(fill_region(d, s.x, s.y)), region_by_sweeps(d, s.x, s.y));
    }
    // A diagonal gap does not let a 4-connected fill through.
    document d = blank();
    // The line's pixels have x + y = 100 and touch each other only at corners. A fill that also
    // moved diagonally would slip between them and reach (255, 191).
    for (const point &p : line_pixels(0, 100, 100, 0))
        d.set_pixel(p.x, p.y, true);
    std::set<std::pair<int, int>> r = as_set(fill_region(d, 0, 0));
    // Both points have x + y = 99, the last diagonal before the line, so the fill has to run the
    // whole length of it.
    EXPECT_TRUE(r.count({99, 0}) && r.count({0, 99})) << "the corner inside the line";
    EXPECT_FALSE(r.count({255, 191})) << "nothing past it";
    // A seed just past the right edge gives an empty region.
    EXPECT_TRUE(fill_region(d, 256, 0).empty());
}

// A drag with a tool: press, motions through `via`, release at the end.
void drag_with(document &d, tool t, bool ink, std::vector<point> path)
{
    // The stroke reads the tool from the document, so it is set before the press. `path` must not
    // be empty; with two points there is a press and a release without any motion between them.
    // `ink` false draws with paper, which clears pixels.
    d.current_tool = t;
    stroke s;
    s.press(d, path.front().x, path.front().y, ink);
    for (size_t i = 1; i + 1 < path.size(); i++)
        s.motion(d, path[i].x, path[i].y);
    s.release(d, path.back().x, path.back().y);
}

TEST(Strokes, EachToolLeavesItsShapeAndColoursTheCellsItTouches)
{
    // `shape` works out the expected pixels from the path. For the shapes dragged from corner to
    // corner it uses the first and last points, so the middle one leaves a preview that must be
    // gone after the release.
    struct row {
        tool t;
        std::vector<point> path;
        std::vector<point> (*shape)(const std::vector<point> &);
    } rows[] = {
        {tool::line, {{5, 5}, {200, 150}, {90, 30}},
         [](const std::vector<point> &p) { return line_pixels(p[0].x, p[0].y, p[2].x, p[2].y); }},
        {tool::rectangle, {{250, 10}, {3, 3}, {100, 120}},
         [](const std::vector<point> &p) { return rectangle_pixels(p[0].x, p[0].y, p[2].x, p[2].y, false); }},
        {tool::filled_rectangle, {{8, 8}, {100, 100}, {23, 15}},
         [](const std::vector<point> &p) { return rectangle_pixels(p[0].x, p[0].y, p[2].x, p[2].y, true); }},
        {tool::ellipse, {{30, 40}, {0, 0}, {130, 100}},
         [](const std::vector<point> &p) { return ellipse_pixels(p[0].x, p[0].y, p[2].x, p[2].y); }},
        // Freehand: every segment, however far apart the positions.
        {tool::draw, {{0, 0}, {255, 191}, {255, 0}},
         [](const std::vector<point> &p) {
             std::vector<point> a = line_pixels(p[0].x, p[0].y, p[1].x, p[1].y);
             std::vector<point> b = line_pixels(p[1].x, p[1].y, p[2].x, p[2].y);
             a.insert(a.end(), b.begin(), b.end());
             return a;
         }},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(tool_name(r.t));
        document d = blank();
        d.ink = 10; // bright red on bright yellow
        d.paper = 14;
        d.attrs[0] = 128 | 7; // a FLASH cell keeps its FLASH
        drag_with(d, r.t, true, r.path);
        std::set<std::pair<int, int>> want = as_set(r.shape(r.path));
        EXPECT_EQ(set_pixels(d), want) << "the shape to the release, not the previews before it";
        // The cells with at least one pixel of the shape, numbered from 0 in reading order: pixel
        // (23, 15) belongs to cell 32 + 2 = 34.
        std::set<int> cells;
        for (auto [x, y] : want)
            cells.insert(32 * (y / 8) + x / 8);
        for (int n = 0; n < attrs_size; n++) {
            // Colours 10 and 14 are 2 and 6 with BRIGHT, so a touched cell becomes 2 + 48 + 64 =
            // 114, or 242 in cell 0 with its FLASH bit. An untouched cell 0 stays at 128 + 7 =
            // 135.
            int expected = cells.count(n) ? (2 | 6 << 3 | 64 | (n == 0 ? 128 : 0)) : (n == 0 ? 135 : empty_attr);
            ASSERT_EQ(d.attrs[n], expected) << "cell " << n;
        }
        EXPECT_EQ(d.ink, 10) << "the chosen colours stay";
        EXPECT_EQ(d.paper, 14);
        // Press, motion and release together make one step, however many previews were drawn.
        EXPECT_EQ(d.undo_count(), 1u) << "one step";
        EXPECT_EQ(d.modified, 1);
    }
}

TEST(Strokes, PaperClearsPixelsOnlyPixelsKeepsColoursAndTheBrushKeepsPixels)
{
    document d = noisy(9, 50);
    // Serves both halves of the test, since the second document is made from the same seed and
    // percentage.
    const document before = d;
    d.ink = 1;
    d.paper = 6;
    d.pixels_only = true;
    // Drawing with paper clears the box from (16, 16) to (47, 31), both corners included. Colours
    // 1 and 6 are chosen, so attributes written by mistake would show.
    drag_with(d, tool::filled_rectangle, false, {{16, 16}, {47, 31}});
    for (int y = 0; y < 192; y++)
        for (int x = 0; x < 256; x++) {
            bool inside = x >= 16 && x <= 47 && y >= 16 && y <= 31;
            ASSERT_EQ(pixel_in(d, x, y), inside ? false : pixel_in(before, x, y)) << x << "," << y;
        }
    EXPECT_TRUE(std::equal(d.attrs, d.attrs + attrs_size, before.attrs)) << "pixels only";

    document b = noisy(9, 50);
    b.ink = 1;
    b.paper = 6;
    // The stroke ends at x = 100, in cell 100 / 8 = 12, so cells 0 to 12 of the top line take the
    // attribute 1 + 48 = 49.
    drag_with(b, tool::attribute_brush, true, {{4, 4}, {100, 4}});
    EXPECT_TRUE(std::equal(b.bitmap, b.bitmap + bitmap_size, before.bitmap)) << "the brush leaves the pixels";
    for (int c = 0; c < 32; c++)
        EXPECT_EQ(b.attrs[c], c <= 12 ? (1 | 6 << 3) : empty_attr) << "cell " << c;
}

TEST(Strokes, ACancelledStrokeLeavesNothing)
{
    document d = noisy(4, 30);
    const picture before = picture_of(d);
    d.current_tool = tool::filled_rectangle;
    stroke s;
    s.press(d, 10, 10, true);
    s.motion(d, 200, 150);
    // Without a visible preview, the comparison after the cancel would pass even if cancel did
    // nothing.
    ASSERT_NE(picture_of(d), before) << "the preview";
    s.cancel(d);
    EXPECT_EQ(picture_of(d), before);
    EXPECT_FALSE(s.active());
    // The cancelled stroke must leave neither a step to undo nor a document that counts as
    // changed.
    EXPECT_EQ(d.undo_count(), 0u);
    EXPECT_EQ(d.modified, 0);
}

TEST(Strokes, FillWorksOnReleaseFromThePixelThere)
{
    document d = blank();
    for (const point &p : rectangle_pixels(10, 10, 60, 50, false))
        d.set_pixel(p.x, p.y, true);
    // Makes the outline part of the starting picture, so the fill is the first thing the history
    // sees.
    d.start_history();
    d.ink = 2;
    d.paper = 5;
    // Pressed outside the rectangle and released inside it, so the two possible starting points
    // would fill different regions.
    drag_with(d, tool::fill, true, {{200, 150}, {30, 30}});
    // The filled box is the outline that was there plus the inside that the fill adds.
    std::set<std::pair<int, int>> want = as_set(rectangle_pixels(10, 10, 60, 50, true));
    EXPECT_EQ(set_pixels(d), want);
    EXPECT_EQ(d.attrs[32 * 2 + 2], 2 | 5 << 3);
    EXPECT_EQ(d.attrs[32 * 18 + 25], empty_attr) << "the press's place is not filled";
}

TEST(History, UndoGoesBackThroughEveryStateAndRedoForward)
{
    document d = noisy(3, 20);
    std::mt19937 rng(7);
    // states[i] is the picture after i kept steps, and states[0] the one before the first.
    std::vector<picture> states{picture_of(d)};
    const tool tools[] = {tool::draw, tool::line, tool::rectangle, tool::filled_rectangle,
                          tool::ellipse, tool::fill, tool::attribute_brush};
    // Goes on until 1200 steps have been kept. The history has to hold them all, since the test
    // undoes down to the very first state.
    while (states.size() < 1201) {
        std::vector<point> path;
        // x runs from -20 to 279 and y from -20 to 209, so some strokes start, pass or end outside
        // the picture.
        for (int i = 0; i < 3; i++)
            path.push_back({(int)(rng() % 300) - 20, (int)(rng() % 230) - 20});
        d.ink = rng() % 8;
        d.paper = rng() % 8;
        size_t before = d.undo_count();
        drag_with(d, tools[rng() % 7], rng() % 2, path);
        // The undo count tells whether the step was kept. This works while the history has room:
        // in a full one a new step pushes out an old one and the count stands still.
        if (d.undo_count() != before)
            states.push_back(picture_of(d));
        else
            ASSERT_EQ(picture_of(d), states.back()) << "a step that changed nothing is not kept";
    }
    // The last state becomes the saved one, so each undo below must report a changed document, and
    // the last redo must clear that again.
    d.mark_saved();
    d.modified = 0;
    for (size_t i = states.size() - 1; i > 0; i--) {
        ASSERT_TRUE(d.undo());
        ASSERT_EQ(picture_of(d), states[i - 1]) << "state " << i - 1;
        ASSERT_EQ(d.modified, 1);
    }
    EXPECT_FALSE(d.undo());
    for (size_t i = 1; i < states.size(); i++) {
        ASSERT_TRUE(d.redo());
        ASSERT_EQ(picture_of(d), states[i]);
    }
    EXPECT_FALSE(d.redo());
    EXPECT_EQ(d.modified, 0) << "back at the picture as saved";

    // A change after an undo drops what could have been redone.
    d.undo();
    // Two undos leave two steps to redo, which the new stroke must discard.
    d.undo();
    drag_with(d, tool::draw, true, {{0, 0}, {255, 0}});
    EXPECT_EQ(d.redo_count(), 0u);
    EXPECT_FALSE(d.redo());
}

TEST(History, KeepsItsStepsAndDropsTheOldestPastThem)
{
    document d = blank();
    // Ten steps more than the history holds. Each raises the attribute of one cell, written
    // straight into the array between begin_step and end_step, so the first ten touch cells 0 to
    // 9.
    for (size_t i = 0; i < history_steps + 10; i++) {
        d.begin_step();
        d.attrs[i % attrs_size] = (unsigned char)(d.attrs[i % attrs_size] + 1);
        d.end_step();
    }
    EXPECT_EQ(d.undo_count(), history_steps);
    // Counts the undos that really happen, which checks undo_count against the steps themselves.
    // Cells 0 to 9 then keep their raised value, because the steps that raised them are gone.
    size_t undone = 0;
    while (d.undo())
        undone++;
    EXPECT_EQ(undone, history_steps);
    // The ten oldest steps stay in the picture.
    for (int n = 0; n < attrs_size; n++)
        EXPECT_EQ(d.attrs[n], n < 10 ? empty_attr + 1 : empty_attr) << n;
}

TEST(History, AThousandWholePictureStepsStayWithinItsMemory)
{
    document d = noisy(5, 50);
    const picture first = picture_of(d);
    const int steps = 2000; // 2000 x 6912 changes: more than the history's memory
    for (int i = 0; i < steps; i++) {
        d.begin_step();
        for (unsigned char &b : d.bitmap)
            b = (unsigned char)~b;
        // Flips the INK and PAPER bits and leaves BRIGHT and FLASH. Together with the inverted
        // bitmap this changes all 6912 bytes in each step, and doing it twice restores the
        // picture.
        for (unsigned char &a : d.attrs)
            a = (unsigned char)(a ^ 0x3f);
        d.end_step();
    }
    // Read before the undo loop below empties the history; the last check needs to know how many
    // steps were dropped.
    const size_t kept = d.undo_count();
    EXPECT_GE(kept, history_steps_kept);
    EXPECT_LT(kept, (size_t)steps) << "the oldest went";
    // Reckons four bytes for each changed byte, 27648 for a whole picture, and lets the history
    // pass its limit by one such step.
    EXPECT_LE(kept * screen_size * 4, history_bytes + screen_size * 4);
    while (d.undo()) {
    }
    // Every step inverts the picture: an even count of them leaves the first.
    EXPECT_EQ(picture_of(d) == first, (steps - kept) % 2 == 0);
}

// A picture whose cells all differ: cell n's rows hold n and r, its
// attribute n.
document numbered()
{
    document d = blank();
    for (int n = 0; n < attrs_size; n++) {
        // Pixel rows of one cell are 256 bytes apart. The value is cut to a byte: the first row of
        // cell 132 holds 1056 - 1024 = 32.
        for (int r = 0; r < 8; r++)
            d.bitmap[cell_address(n / 32, n % 32) + 256 * r] = (unsigned char)(n * 8 + r);
        d.attrs[n] = (unsigned char)n;
    }
    d.start_history();
    return d;
}

// Pixel row r, from 0 at the top to 7, of the cell at line l and column c.
unsigned char row_of(const document &d, int l, int c, int r)
{
    return d.bitmap[cell_address(l, c) + 256 * r];
}

TEST(Copy, PasteAtTheCurrentCellClippedAtTheEdges)
{
    document d = numbered();
    d.has_mark = true;
    d.mark = {5, 6, 3, 4}; // corners in either order: lines 3-5, columns 4-6
    d.copy_cells();
    ASSERT_EQ(d.copy.lines, 3);
    ASSERT_EQ(d.copy.cols, 3);
    // Taken before the paste, it serves both as the source of the pasted cells and as the picture
    // that undo must bring back.
    document src = d;
    // Two lines and two columns are left from here, so only four of the nine copied cells fit. The
    // rest must vanish and not wrap to the other side.
    d.line = 22;
    d.col = 30;
    d.paste();
    for (int l = 0; l < 24; l++)
        for (int c = 0; c < 32; c++) {
            bool pasted = l >= 22 && c >= 30;
            // Cell (23, 31) should hold what was at (3 + 1, 4 + 1) = (4, 5); cells outside the
            // paste are compared with themselves.
            int from_l = pasted ? 3 + l - 22 : l, from_c = pasted ? 4 + c - 30 : c;
            for (int r = 0; r < 8; r++)
                ASSERT_EQ(row_of(d, l, c, r), row_of(src, from_l, from_c, r)) << l << "," << c;
            ASSERT_EQ(d.attrs[32 * l + c], src.attrs[32 * from_l + from_c]);
        }
    EXPECT_EQ(d.undo_count(), 1u);
    d.undo();
    EXPECT_EQ(picture_of(d), picture_of(src));
}

TEST(Copy, FlipsCutAndPixelsOnly)
{
    document d = numbered();
    d.has_mark = true;
    d.mark = {0, 0, 1, 2}; // 2 lines of 3 cells
    d.copy_cells();
    // Kept to show that a flip made twice gives the copy back.
    cell_copy original = d.copy;
    // A flip changes the copy and not the picture, so its effect shows only after a paste.
    d.flip_copy_left_right();
    d.line = 10;
    d.col = 10;
    d.paste();
    // Mirrored: the pixel at x of the block is the one at 23 - x.
    for (int y = 0; y < 16; y++)
        for (int x = 0; x < 24; x++)
            ASSERT_EQ(pixel_in(d, 80 + x, 80 + y), pixel_in(numbered(), 23 - x, y)) << x << "," << y;
    // The attributes travel with their cells: the left end of the first line gets that of cell 2,
    // and the right end of the second line that of cell 32.
    EXPECT_EQ(d.attrs[32 * 10 + 10], 2);
    EXPECT_EQ(d.attrs[32 * 11 + 12], 32);
    d.flip_copy_left_right();
    EXPECT_EQ(d.copy.rows, original.rows) << "twice is the copy again";

    d.flip_copy_top_bottom();
    d.line = 20;
    d.col = 0;
    d.paste();
    for (int y = 0; y < 16; y++)
        for (int x = 0; x < 24; x++)
            ASSERT_EQ(pixel_in(d, x, 160 + y), pixel_in(numbered(), x, 15 - y)) << x << "," << y;
    // Turned upside down, the top line of the paste comes from the second line of the block, whose
    // middle cell is number 33.
    EXPECT_EQ(d.attrs[32 * 20 + 1], 33);
    d.flip_copy_top_bottom();
    EXPECT_EQ(d.copy.rows, original.rows);
    EXPECT_EQ(d.copy.attrs, original.attrs);

    // Cut clears the pixels, keeps the colours; pixels only pastes no colours.
    document c = numbered();
    // No mark is made here, so the cut takes the current cell alone, number 4 * 32 + 4 = 132.
    c.line = 4;
    c.col = 4;
    c.cut_cells();
    for (int r = 0; r < 8; r++)
        EXPECT_EQ(row_of(c, 4, 4, r), 0);
    EXPECT_EQ(c.attrs[32 * 4 + 4], 132);
    c.col = 5;
    // The cell pasted into must take the pixels of cell 132 but keep its own attribute, 133.
    c.pixels_only = true;
    c.paste();
    for (int r = 0; r < 8; r++)
        EXPECT_EQ(row_of(c, 4, 5, r), (unsigned char)(132 * 8 + r));
    EXPECT_EQ(c.attrs[32 * 4 + 5], 133);
    // The cut and the paste are one step each.
    EXPECT_EQ(c.undo_count(), 2u);
}

} // namespace
