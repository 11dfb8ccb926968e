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

enum class output_kind { scr, png, gif, tap, tzx };
constexpr output_kind all_output_kinds[] = {output_kind::scr, output_kind::png, output_kind::gif, output_kind::tap,
                                            output_kind::tzx};

const char *output_extension(output_kind kind); // "png"
// By format name, as --to takes it ("png", "PNG").
std::optional<output_kind> output_kind_by_name(const std::string &name);
// By the file name's extension.
std::optional<output_kind> output_kind_for_path(const std::string &path);

// The PNG chunk that carries the SCREEN$: ancillary, private, safe to copy
// (a reader checks it against the pixels). Its data: version 1, scale,
// border (255: none), FLASH phase, palette number, then the 6912 bytes.
constexpr char png_chunk_name[] = "zxSc";
constexpr int png_chunk_header = 5;
constexpr int png_chunk_size = png_chunk_header + screen_size;

// A GIF shows each FLASH phase for 16 frames of 50 Hz.
constexpr int gif_flash_delay_cs = 32;

using bytes = std::vector<unsigned char>;

bytes encode_scr(const screen &s);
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
