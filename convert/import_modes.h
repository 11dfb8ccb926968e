// The import into every other mode (import_modes.cpp): each by the same
// rules as the standard screen's import (import.h).
#ifndef VELLUMKIT_CONVERT_IMPORT_MODES_H
#define VELLUMKIT_CONVERT_IMPORT_MODES_H

#include <vector>

#include "import.h"

namespace vkc {

// Timex hi-res: the picture brought to 512x192 (pixels twice as tall as
// wide) as fit_picture does; then the one INK code c (PAPER 7 - c, both
// BRIGHT) of least error over the whole picture, each pixel the nearer of
// the two. Optimal on the import's measure (options.metric).
screen import_hires(const rgb_image &picture, const import_options &options);

// Any mode, by the same rules as its own: the picture fitted to the mode's
// picture (a border screen's 384x304 with its border; hi-res 512x192).
//  - cells 8x1, 8x2, 8x4 (and 8x8 for border screens and chr$): each cell
//    the least-error of its 72 candidates, as import_picture without
//    dithering; attributes-only screens each cell's INK and PAPER over the
//    chequered bitmap; border segments each the least-error of 8 colours;
//  - Gigascreen: each cell every pair of attributes (2628, the screens'
//    order folded), each pixel the best of its four mixes (in linear light);
//  - hi-res Gigascreen: every pair of INK codes, the same way;
//  - ULAplus: the palette by Lloyd's clustering (k-means) started from the
//    standard colours at the palette's nearest levels, each cell its
//    optimal CLUT, INK and PAPER for it; never worse than those standard
//    colours' optimum. Dithering applies to the standard screen only.
// Every mode measures a pixel's error against the colour it shows (a
// Gigascreen pixel: the mix of its two frames' colours) by
// options.metric, as import_picture does, summed over the pixels, each
// worked out once per distinct colour of the picture: optimal on that
// measure, but for the ULAplus palette, whose clustering averages in
// linear light and rounds each mean to the nearest level in OKLab.
screen import_into(const rgb_image &picture, screen_mode mode, const import_options &options);
screen import_gigascreen(const rgb_image &picture, const import_options &options);
screen import_hires_gigascreen(const rgb_image &picture, const import_options &options);
screen import_ulaplus(const rgb_image &picture, screen_mode mode, const import_options &options);
screen import_cells(const rgb_image &picture, screen_mode mode, const import_options &options);
// The standard colours in a ULAplus palette, each the nearest of the
// palette's colours in OKLab: CLUT (FLASH * 2 + BRIGHT),
// INK in its entries 0-7, PAPER in 8-15.
std::vector<unsigned char> ulaplus_standard_palette(palette_id palette);

} // namespace vkc

#endif
