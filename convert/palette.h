// The Spectrum palettes the converter knows, named by the level of the
// normal (not BRIGHT) colours. "c0" is the editor's own table.
#ifndef VELLUMKIT_CONVERT_PALETTE_H
#define VELLUMKIT_CONVERT_PALETTE_H

#include <optional>
#include <string>

namespace vkc {

enum class palette_id { c0, cd, d7 };
constexpr palette_id all_palettes[] = {palette_id::c0, palette_id::cd, palette_id::d7};

struct rgb {
    unsigned char r, g, b;
};

// Colour index 0..15 (BRIGHT adds 8) in the given palette.
rgb palette_colour(palette_id p, int colour_index);
const char *palette_name(palette_id p);
std::optional<palette_id> palette_by_name(const std::string &name);

} // namespace vkc

#endif
