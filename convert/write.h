// Writing a screen out: the output kinds, their names, and the dispatch
// to each format's writer (png_file.h, gif_file.h, tape.h, or the mode's own file).
#ifndef VELLUMKIT_CONVERT_WRITE_H
#define VELLUMKIT_CONVERT_WRITE_H

#include <optional>
#include <string>
#include <vector>

#include "gif_file.h"
#include "converter_limits.h"
#include "png_file.h"
#include "render.h"
#include "screen.h"
#include "tape.h"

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

bytes encode_scr(const screen &s);
// The screen in another mode: exact when that mode can hold its picture,
// else through the import of its picture.
result<screen> convert_screen(const screen &s, screen_mode target);
result<bytes> encode_output(output_kind kind, const screen &s, const render_options &options);

// A converter's output: written whole by write_file (file_write.h), which
// first tries it as a new file. The error says "cannot write: REASON".
result<bool> write_file_atomic(const std::string &path, const bytes &data);

} // namespace vkc

#endif
