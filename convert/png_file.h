// PNG through libpng: pictures decoded, their size read from the header,
// screens written, and the private chunk that carries a SCREEN$.
#ifndef VELLUMKIT_CONVERT_PNG_FILE_H
#define VELLUMKIT_CONVERT_PNG_FILE_H

#include <optional>
#include <vector>

#include "render.h"
#include "screen.h"

namespace vkc {

// The PNG chunk that carries the SCREEN$: ancillary, private, safe to copy
// (a reader checks it against the pixels). Version 3, written now: 3, the
// screen's mode (0: the standard screen), scale, border (255: none), FLASH
// phase, palette number, then, zlib-compressed, what the pixels cannot
// show: the 6912 bytes XOR those foretold from the pixels (attributes
// first, then the bitmap foretold with the real attributes), so that FLASH,
// which colour is INK where the guess is wrong, BRIGHT where only black
// shows and the guess is wrong, the hidden INK of one-colour cells where it
// is not the one the import gives them (one_colour.h) and the bitmap of
// cells whose INK and PAPER are the same colour are all that is not zero.
// Version 2, read still: the same, but BRIGHT on black as it is and the
// hidden INK foretold as that of the last one-colour cell of the same
// colour. Version 1, read still: 1, scale, border, FLASH phase, palette
// number, then the 6912 bytes as they are.
constexpr char png_chunk_name[] = "zxSc";
constexpr int png_chunk_v1_header = 5;
constexpr int png_chunk_v1_size = png_chunk_v1_header + screen_size;
constexpr int png_chunk_header = 6;
constexpr int png_mode_standard = 0;
// Version 2, still written for the other modes: the same six bytes (the
// mode not 0), then the Gigascreen mix and the mode's bytes as they are.
constexpr int png_chunk_mode_header = 7;

// The screen as PNG: its render, indexed, with the chunk.
result<bytes> encode_png(const screen &s, const render_options &options);
// Any picture as a plain PNG, with no chunk.
result<bytes> encode_png_image(const rgb_image &picture);

// The screen in the chunk of a PNG file, if it has one and the picture's
// pixels are still exactly a render of it.
std::optional<screen> png_chunk_screen(const unsigned char *data, size_t size, const rgb_image &pixels);

// What a PNG file's header says, read without decoding the picture: its
// size and the SCREEN$ chunk if it comes before the pixels.
struct png_header {
    int width = 0, height = 0;
    std::vector<unsigned char> chunk; // empty when there is none
    bool whole = true;                // false when the file breaks off or is corrupt before the pixels
};
result<png_header> read_png_header(const unsigned char *data, size_t size);

namespace decoders {
// libpng's progressive reader, fed until the last row is in: the
// sequential one inflates whatever follows the last row, however long.
result<rgb_image> png(const unsigned char *data, size_t size);
} // namespace decoders

} // namespace vkc

#endif
