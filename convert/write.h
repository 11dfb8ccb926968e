// Writing a screen out: SCREEN$, PNG (with the bytes in a private chunk),
// GIF (animated when FLASH is used), and tapes.
#ifndef VELLUMKIT_CONVERT_WRITE_H
#define VELLUMKIT_CONVERT_WRITE_H

#include <optional>
#include <string>
#include <vector>

#include "render.h"
#include "screen.h"

namespace vkc {

// `scr` writes the screen's own file when its mode's is a .scr (Timex,
// ULAplus, 8x4), a .mlt or .mc as the Timex hi-colour screen it equals,
// and any other mode as a standard screen. The kinds from `standard` on
// write one mode's file each, in the order of screen_mode.
enum class output_kind {
    scr,
    png,
    gif,
    tap,
    tzx,
    standard,
    hicolour,
    hires,
    mlt,
    mc,
    ifl,
    multicolour_8x4,
    bmc4,
    ulaplus,
    ulaplus_hicolour,
    img,
    bsc,
    atr,
    chr,
    hrg,
};
constexpr int output_kind_count = (int)output_kind::hrg + 1;
extern const output_kind all_output_kinds[output_kind_count];

const char *output_extension(output_kind kind); // "png"
// As --to names it: the extension, or the mode's name for the modes whose
// files are .scr ("hicolour").
const char *output_kind_name(output_kind kind);
// The mode a kind writes, for the kinds that write one mode's file.
std::optional<screen_mode> output_mode(output_kind kind);
output_kind output_kind_of_mode(screen_mode m);
// By format name, as --to takes it ("png", "PNG", "mlt", "hicolour",
// "gigascreen").
std::optional<output_kind> output_kind_by_name(const std::string &name);
// By the file name's extension.
std::optional<output_kind> output_kind_for_path(const std::string &path);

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

// Pictures larger than this are not drawn.
constexpr long long max_render_pixels = 40000000;

// A GIF shows each FLASH phase for 16 frames of 50 Hz.
constexpr int gif_flash_delay_cs = 32;

using bytes = std::vector<unsigned char>;

bytes encode_scr(const screen &s);
// The screen in another mode: exact when that mode can hold its picture,
// else through the import of its picture.
result<screen> convert_screen(const screen &s, screen_mode target);
result<bytes> encode_png(const screen &s, const render_options &options);
// Any picture as a plain PNG, with no chunk.
result<bytes> encode_png_image(const rgb_image &picture);
result<bytes> encode_gif(const screen &s, const render_options &options);
bytes encode_tap(const screen &s);
result<bytes> encode_tzx(const screen &s);
result<bytes> encode_output(output_kind kind, const screen &s, const render_options &options);

// The screen in the chunk of a PNG file, if it has one and the picture's
// pixels are still exactly a render of it.
std::optional<screen> png_chunk_screen(const unsigned char *data, size_t size, const rgb_image &pixels);

// A converter's output: written whole by write_file (file_write.h), which
// first tries it as a new file. The error says "cannot write: REASON".
result<bool> write_file_atomic(const std::string &path, const bytes &data);

} // namespace vkc

#endif
