// Thumbnails for file managers: the screen in its border at SIZE.
#ifndef VELLUMKIT_CONVERT_THUMBNAIL_H
#define VELLUMKIT_CONVERT_THUMBNAIL_H

#include "screen.h"

namespace vkc {

// Largest SIZE taken; thumbnail services ask for 128 to 1024.
constexpr int max_thumbnail_size = 4096;

// The screen inside its border (the BORDER colour when the source knows it,
// black otherwise), 320x240 before scaling. Enlarged by the largest whole
// factor that keeps it within size x size; when even 320x240 does not fit,
// shrunk to fit by averaging the area of each pixel in linear light.
rgb_image make_thumbnail(const screen &s, int size);

} // namespace vkc

#endif
