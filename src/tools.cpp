// Lines, boxes, ellipses and fills on the screen's pixels, and the strokes
// that draw them.
#include "tools.h"

#include <cstdint>
#include <cstdlib>
#include <utility>

// Shapes and fills are worked out as lists of pixels, which a stroke then puts into the document,
// leaving out those off the screen. A press opens a step in the document, and release or cancel
// closes it. In between, freehand tools add to the picture with each motion, shapes are drawn
// afresh from the picture at the press, and a fill waits for the release.
bool on_screen(int x, int y)
{
    return x >= 0 && x < 256 && y >= 0 && y < 192;
}

// Bresenham's method, both ends included. From (0, 0) to (3, 1) it gives (0, 0), (1, 0), (2, 1),
// (3, 1).
std::vector<point> line_pixels(int x0, int y0, int x1, int y1)
{
    std::vector<point> out;
    int dx = abs(x1 - x0), dy = -abs(y1 - y0);
    int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
    int err = dx + dy;
    for (;;) {
        out.push_back({x0, y0});
        if (x0 == x1 && y0 == y1)
            break;
        // Taken once, before err changes, so both tests judge the same error; when both hold, the
        // step is diagonal.
        int e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            x0 += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y0 += sy;
        }
    }
    return out;
}

std::vector<point> rectangle_pixels(int x0, int y0, int x1, int y1, bool filled)
{
    if (x0 > x1)
        std::swap(x0, x1);
    if (y0 > y1)
        std::swap(y0, y1);
    std::vector<point> out;
    for (int y = y0; y <= y1; y++)
        for (int x = x0; x <= x1; x++)
            if (filled || y == y0 || y == y1 || x == x0 || x == x1)
                out.push_back({x, y});
    return out;
}

// The midpoint method for an ellipse in a box of any size, even widths and
// heights included, in integers: the error of each step is worked out from
// the last, and the four quarters are drawn together.
std::vector<point> ellipse_pixels(int x0, int y0, int x1, int y1)
{
    std::vector<point> out;
    if (x0 > x1)
        std::swap(x0, x1);
    if (y0 > y1)
        std::swap(y0, y1);
    // a and b are one less than the width and height, so b1 is 1 when the height is even.
    int64_t a = x1 - x0, b = y1 - y0, b1 = b & 1;
    int64_t dx = 4 * (1 - a) * b * b, dy = 4 * (b1 + 1) * a * a;
    int64_t err = dx + dy + b1 * a * a;
    // Drawing starts at the middle and works outwards. Rows 0 to 3 start with y0 = 2 and y1 = 1,
    // rows 0 to 4 with both at 2.
    y0 += (int)((b + 1) / 2);
    y1 = y0 - (int)b1;
    int64_t aa8 = 8 * a * a, bb8 = 8 * b * b;
    do {
        // Where the quarters meet, the same pixel can be listed more than once.
        out.push_back({x1, y0});
        out.push_back({x0, y0});
        out.push_back({x0, y1});
        out.push_back({x1, y1});
        int64_t e2 = 2 * err;
        if (e2 <= dy) {
            y0++;
            y1--;
            dy += aa8;
            err += dy;
        }
        if (e2 >= dx || 2 * err > dy) {
            x0++;
            x1--;
            dx += bb8;
            err += dx;
        }
    } while (x0 <= x1);
    // A flat ellipse (width 1 or 2) stops early: finish its tips.
    while (y0 - y1 <= b) {
        // The loop ended with x0 past x1, so one step back on each side gives the last columns
        // drawn.
        out.push_back({x0 - 1, y0});
        out.push_back({x1 + 1, y0++});
        out.push_back({x0 - 1, y1});
        out.push_back({x1 + 1, y1--});
    }
    return out;
}

// Collects the pixels of one value joined to (x, y) by their sides, not their corners. The
// document is only read; a start off the screen gives an empty list.
std::vector<point> fill_region(const document &d, int x, int y)
{
    std::vector<point> out;
    if (!on_screen(x, y))
        return out;
    bool value = d.pixel(x, y);
    std::vector<bool> seen(256 * 192, false);
    std::vector<point> todo{{x, y}};
    seen[(size_t)y * 256 + x] = true;
    while (!todo.empty()) {
        point p = todo.back();
        todo.pop_back();
        out.push_back(p);
        const point next[4] = {{p.x + 1, p.y}, {p.x - 1, p.y}, {p.x, p.y + 1}, {p.x, p.y - 1}};
        for (const point &n : next) {
            // The screen test must come first, as the index into seen is valid only for pixels on
            // the screen.
            if (!on_screen(n.x, n.y) || seen[(size_t)n.y * 256 + n.x] || d.pixel(n.x, n.y) != value)
                continue;
            // Marked when queued rather than when taken, so no pixel is queued twice.
            seen[(size_t)n.y * 256 + n.x] = true;
            todo.push_back(n);
        }
    }
    return out;
}

void stroke::put(document &d, const std::vector<point> &pixels) const
{
    for (const point &p : pixels) {
        if (!on_screen(p.x, p.y))
            continue;
        // The attribute brush colours cells and leaves their pixels alone.
        if (kind == tool::attribute_brush) {
            d.colour_cell_of(p.x, p.y);
            continue;
        }
        d.set_pixel(p.x, p.y, ink);
        if (!d.pixels_only)
            d.colour_cell_of(p.x, p.y);
    }
}

// Line, box and ellipse from the press to (x, y), over the picture as it
// was at the press.
void stroke::shape_to(document &d, int x, int y) const
{
    d.back_to_step_start();
    switch (kind) {
    case tool::line:
        put(d, line_pixels(start_x, start_y, x, y));
        break;
    case tool::rectangle:
    case tool::filled_rectangle:
        put(d, rectangle_pixels(start_x, start_y, x, y, kind == tool::filled_rectangle));
        break;
    case tool::ellipse:
        put(d, ellipse_pixels(start_x, start_y, x, y));
        break;
    default:
        break;
    }
}

void stroke::press(document &d, int x, int y, bool with_ink)
{
    if (d.current_tool == tool::select)
        return;
    is_active = true;
    // The tool and ink are kept from the press, so changing the tool during a stroke does not
    // affect it.
    kind = d.current_tool;
    ink = with_ink;
    start_x = last_x = x;
    start_y = last_y = y;
    d.begin_step();
    if (kind == tool::draw || kind == tool::attribute_brush)
        put(d, {{x, y}});
    else if (kind != tool::fill)
        shape_to(d, x, y);
}

void stroke::motion(document &d, int x, int y)
{
    if (!is_active || (x == last_x && y == last_y))
        return;
    // The pointer can jump several pixels between two events; a line from the last position leaves
    // no gaps.
    if (kind == tool::draw || kind == tool::attribute_brush)
        put(d, line_pixels(last_x, last_y, x, y));
    else if (kind != tool::fill)
        shape_to(d, x, y);
    last_x = x;
    last_y = y;
}

void stroke::cancel(document &d)
{
    if (!is_active)
        return;
    // The picture goes back first, so the step closes with nothing changed.
    d.back_to_step_start();
    d.end_step();
    is_active = false;
}

void stroke::release(document &d, int x, int y)
{
    if (!is_active)
        return;
    if (kind == tool::fill) {
        // The fill starts where the button is released, not where it was pressed.
        put(d, fill_region(d, x, y));
    } else {
        motion(d, x, y);
    }
    is_active = false;
    d.end_step();
}
