// A picture's distinct colours: a pixel's error against a colour depends
// on its colour alone, so the import works it out once per distinct colour.
#ifndef VELLUMKIT_CONVERT_DISTINCT_COLOURS_H
#define VELLUMKIT_CONVERT_DISTINCT_COLOURS_H

#include <vector>

namespace vkc {

// The distinct colours of n pixels of three sRGB bytes, in order of first
// appearance, and which of them each pixel has; indexing stops once more
// than `limit` colours are found.
struct colour_index {
    std::vector<unsigned char> rgb; // three bytes per distinct colour
    std::vector<int> of_pixel;
    int count() const { return (int)(rgb.size() / 3); }
};

colour_index index_colours(const unsigned char *bytes, int n, int limit = 1 << 30);

} // namespace vkc

#endif
