/*
 * Builds the RGB bytes of a palette colour from the shared table and maps palettes to their names
 * and back. The search by name compares against the names given out here, so a palette's two
 * directions agree.
 */
#include "palette.h"

#include "zxformat.h"

namespace vkc {

rgb palette_colour(palette_id p, int colour_index)
{
    const unsigned int *c = &spectrum_palette[3 * colour_index];
    // BRIGHT colours are the same in all palettes, so indexes 8 to 15 come straight from the
    // table.
    if (p == palette_id::c0 || colour_index >= 8)
        return {(unsigned char)c[0], (unsigned char)c[1], (unsigned char)c[2]};
    // The other palettes differ only in the level of the normal colours.
    const unsigned char level = p == palette_id::cd ? 0xCD : 0xD7;
    // Only zero or not zero counts: under cd, a triple with red and blue set becomes CD, 00, CD.
    return {(unsigned char)(c[0] ? level : 0), (unsigned char)(c[1] ? level : 0), (unsigned char)(c[2] ? level : 0)};
}

const char *palette_name(palette_id p)
{
    switch (p) {
    case palette_id::cd:
        return "cd";
    case palette_id::d7:
        return "d7";
    default:
        return "c0";
    }
}

std::optional<palette_id> palette_by_name(const std::string &name)
{
    for (palette_id p : all_palettes)
        if (name == palette_name(p))
            return p;
    return std::nullopt;
}

} // namespace vkc
