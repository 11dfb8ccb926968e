// Thumbnails for file managers: vellumkit-convert --thumbnail SIZE IN OUT.
#ifndef VELLUMKIT_CONVERT_THUMBNAIL_H
#define VELLUMKIT_CONVERT_THUMBNAIL_H

#include <string>

#include "screen.h"

namespace vkc {

// Largest SIZE taken; thumbnail services ask for 128 to 1024.
constexpr int max_thumbnail_size = 4096;

// The screen inside its border (the BORDER colour when the source knows it,
// black otherwise), 320x240 before scaling. Enlarged by the largest whole
// factor that keeps it within size x size; when even 320x240 does not fit,
// shrunk to fit by averaging the area of each pixel in linear light.
rgb_image make_thumbnail(const screen &s, int size);

// The whole command: reads INPUT, writes OUTPUT as a PNG. Returns the exit
// status: 0 written, 1 no screen in INPUT or OUTPUT not written, 2 bad
// SIZE. Nothing is written unless the thumbnail is complete.
int run_thumbnail(const std::string &size, const std::string &input, const std::string &output);

} // namespace vkc

#endif
