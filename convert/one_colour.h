// The attributes a cell showing one colour is given: what the import writes
// for such a cell and what the PNG chunk foretells, so that an imported
// picture's one-colour cells cost the chunk nothing.
#ifndef VELLUMKIT_ONE_COLOUR_H
#define VELLUMKIT_ONE_COLOUR_H

#include "zxformat.h"

namespace vkc {

// The INK of a cell whose pixels all show PAPER `paper` (0..7) that
// continues the drawing beside it, from the attributes of the cells before
// it: the left cell's INK, else its PAPER, else the same of the cell above,
// whichever shows on that PAPER; -1 when none does.
inline int one_colour_ink_beside(const unsigned char attrs[attrs_size], int cell, int paper)
{
    int near[4], n = 0;
    if (cell % 32 > 0) {
        near[n++] = attr_ink(attrs[cell - 1]);
        near[n++] = attr_paper(attrs[cell - 1]);
    }
    if (cell >= 32) {
        near[n++] = attr_ink(attrs[cell - 32]);
        near[n++] = attr_paper(attrs[cell - 32]);
    }
    for (int i = 0; i < n; i++)
        if (near[i] != paper)
            return near[i];
    return -1;
}

// The INK foretold for such a cell: the one beside it, else white on the
// dark PAPERs (black, blue, red, magenta) and black on the light ones.
inline int one_colour_ink(const unsigned char attrs[attrs_size], int cell, int paper)
{
    const int beside = one_colour_ink_beside(attrs, cell, paper);
    return beside >= 0 ? beside : paper < 4 ? 7 : 0;
}

// The BRIGHT foretold for a cell that shows only black: the left cell's,
// else the one above's, else none.
inline int one_colour_black_bright(const unsigned char attrs[attrs_size], int cell)
{
    if (cell % 32 > 0)
        return attr_bright(attrs[cell - 1]);
    return cell >= 32 ? attr_bright(attrs[cell - 32]) : 0;
}

} // namespace vkc

#endif
