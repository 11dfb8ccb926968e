// The palette: the Spectrum's eight colours at level 192, the bright eight
// at 255, then the editor's own three.
#include "zxformat.h"

// clang-format off
const unsigned int colour_palette[3 * palette_entries] = {
    0,   0,   0,    // 0 black
    0,   0,   192,  // 1 blue
    192, 0,   0,    // 2 red
    192, 0,   192,  // 3 magenta
    0,   192, 0,    // 4 green
    0,   192, 192,  // 5 cyan
    192, 192, 0,    // 6 yellow
    192, 192, 192,  // 7 white
    0,   0,   0,    // 8 bright black
    0,   0,   255,  // 9 bright blue
    255, 0,   0,    // 10 bright red
    255, 0,   255,  // 11 bright magenta
    0,   255, 0,    // 12 bright green
    0,   255, 255,  // 13 bright cyan
    255, 255, 0,    // 14 bright yellow
    255, 255, 255,  // 15 bright white
    110, 110, 110,  // 16 window background
    150, 200, 250,  // 17 grid
    0,   130, 0,    // 18 current-cell frame
};
// clang-format on
