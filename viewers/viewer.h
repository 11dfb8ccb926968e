// What the image viewers' plugins show of a file: the converter's own
// reading and rendering, handed over as pixels. No format rule lives here.
#ifndef VELLUMKIT_VIEWERS_VIEWER_H
#define VELLUMKIT_VIEWERS_VIEWER_H

#include <string>
#include <vector>

#include "screen.h"

namespace vkv {

// How long each FLASH phase shows: 16 frames of 50 Hz, as the GIF writer.
constexpr int flash_phase_ms = 320;

// The frames of a screen as the converter's default PNG draws it: FLASH in
// phase 1 first, then, when a cell has FLASH, phase 0. Files that the
// converter reads as a picture, a tape, a snapshot, a disk image or an
// archive are refused: viewers have their own loaders for pictures, and the
// others are not images. A SCREEN$ with a Hobeta or +3DOS header (as a +3
// saves one to disk) is shown.
vkc::result<std::vector<vkc::rgb_image>> screen_frames(const unsigned char *data, size_t size, const std::string &name);

// Whether a whole file's bytes are a screen by the converter's recognition.
bool is_screen(const unsigned char *data, size_t size, const std::string &name);

// The thumbnail `vellumkit-convert --thumbnail SIZE` makes of a file, for
// the kinds it makes them of; an error for the others and for a file with
// no screen.
vkc::result<vkc::rgb_image> file_thumbnail(const std::string &path, int size);

// The message for a stream that goes on past the converter's input limit.
std::string too_large_message();

} // namespace vkv

#endif
