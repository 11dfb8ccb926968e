// The drawing tools: pointer events in screen pixels (x 0..255, y 0..191;
// outside that, drawing is clipped at the screen's edges) turned into
// changes of a document.
#ifndef VELLUMKIT_TOOLS_H
#define VELLUMKIT_TOOLS_H

#include <vector>

#include "document.h"

struct point {
    int x, y;
    bool operator==(const point &o) const { return x == o.x && y == o.y; }
};

// The shapes' pixels, before clipping.
// Bresenham's line: one pixel for each step along the longer axis.
std::vector<point> line_pixels(int x0, int y0, int x1, int y1);
// The box with corners (x0, y0) and (x1, y1), both included.
std::vector<point> rectangle_pixels(int x0, int y0, int x1, int y1, bool filled);
// The ellipse inside that box, touching its four sides.
std::vector<point> ellipse_pixels(int x0, int y0, int x1, int y1);
// The 4-connected region of pixels of the same value as (x, y), over the
// whole screen; empty when (x, y) is off it.
std::vector<point> fill_region(const document &d, int x, int y);

bool on_screen(int x, int y);

// One press of a button with a drawing tool, its motions and its release:
// one step of the document's history. INK sets pixels, PAPER clears them.
class stroke {
public:
    void press(document &d, int x, int y, bool ink);
    void motion(document &d, int x, int y);
    void release(document &d, int x, int y);
    // The picture back to what it was at the press; no step is kept.
    void cancel(document &d);
    bool active() const { return is_active; }

private:
    bool is_active = false;
    tool kind = tool::select;
    bool ink = true;
    int start_x = 0, start_y = 0, last_x = 0, last_y = 0;
    void put(document &d, const std::vector<point> &pixels) const;
    void shape_to(document &d, int x, int y) const;
};

#endif
