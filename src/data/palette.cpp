// The window's palette: the Spectrum's colours, then the editor's own three.
#include "vellumkit.h"

#define SPECTRUM_COLOUR(i) spectrum_palette[3 * (i)], spectrum_palette[3 * (i) + 1], spectrum_palette[3 * (i) + 2]

// clang-format off
const unsigned int colour_palette[3 * palette_entries] = {
    SPECTRUM_COLOUR(0),  SPECTRUM_COLOUR(1),  SPECTRUM_COLOUR(2),  SPECTRUM_COLOUR(3),
    SPECTRUM_COLOUR(4),  SPECTRUM_COLOUR(5),  SPECTRUM_COLOUR(6),  SPECTRUM_COLOUR(7),
    SPECTRUM_COLOUR(8),  SPECTRUM_COLOUR(9),  SPECTRUM_COLOUR(10), SPECTRUM_COLOUR(11),
    SPECTRUM_COLOUR(12), SPECTRUM_COLOUR(13), SPECTRUM_COLOUR(14), SPECTRUM_COLOUR(15),
    110, 110, 110,  // 16 window background
    150, 200, 250,  // 17 grid
    0,   130, 0,    // 18 current-cell frame
};
// clang-format on
