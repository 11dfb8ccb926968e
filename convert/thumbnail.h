// Thumbnails for file managers: the screen in its border at SIZE.
#ifndef VELLUMKIT_CONVERT_THUMBNAIL_H
#define VELLUMKIT_CONVERT_THUMBNAIL_H

#include "converter_limits.h"
#include "screen.h"

namespace vkc {

enum class input_kind;

// Whether thumbnails are made of a kind of input: SCREEN$ files, tapes,
// snapshots and disks. Pictures and archives are left to the file
// managers' own thumbnailers.
bool thumbnailed(input_kind kind);

// SIZEs taken: min_thumbnail_size to max_thumbnail_size (converter_limits.h).

// How a thumbnail of SIZE is laid out. The picture is at a whole factor
// (1, 2, 3, ...), or at 1/2 or 1/4 below 256: the largest whose width fits.
// The border (the BORDER colour when the source knows it, black otherwise)
// keeps the 4:3 of the full border, 32 pixels left and right and 24 above
// and below times the factor: the same share of it on every side, as
// large as fits, so 4 * share_steps pixels left and right and 3 *
// share_steps above and below.
struct thumbnail_layout {
    int times = 1;  // the factor when it is whole, else 1
    int divide = 1; // 2 or 4 for 1/2 and 1/4, else 1
    int share_steps = 0;
    int width = 0, height = 0;
};
thumbnail_layout layout_thumbnail(int size);

// The thumbnail: at 1x or more every pixel is the screen's (FLASH cells
// show INK as INK); at 1/2 and 1/4 each is the average of its 2x2 or 4x4
// block in linear light. The modes whose picture is not 256x192 (hi-res
// 512x384, border screens 384x304 in their own border, chr$ of another
// size) are framed as the render frames them, at the largest whole factor
// up to 8 within SIZE x SIZE, else shrunk to fit by area averaging.
rgb_image make_thumbnail(const screen &s, int size);

} // namespace vkc

#endif
