#include "write.h"

#include <cctype>
#include <cstring>

#include "file_name.h"
#include "file_write.h"
#include "import.h"
#include "import_modes.h"

namespace vkc {

const output_kind all_output_kinds[output_kind_count] = {
    output_kind::scr,      output_kind::png,     output_kind::gif,
    output_kind::tap,      output_kind::tzx,     output_kind::standard,
    output_kind::hicolour, output_kind::hires,   output_kind::mlt,
    output_kind::mc,       output_kind::ifl,     output_kind::multicolour_8x4,
    output_kind::bmc4,     output_kind::ulaplus, output_kind::ulaplus_hicolour,
    output_kind::img,      output_kind::bsc,     output_kind::atr,
    output_kind::chr,      output_kind::hrg,
};

namespace {

// The kind that writes each mode's file, in the order of screen_mode.
struct mode_kind {
    screen_mode mode;
    output_kind kind;
};
constexpr mode_kind mode_kinds[] = {
    {screen_mode::standard, output_kind::standard},
    {screen_mode::timex_hicolour, output_kind::hicolour},
    {screen_mode::timex_hires, output_kind::hires},
    {screen_mode::multicolour_mlt, output_kind::mlt},
    {screen_mode::multicolour_mc, output_kind::mc},
    {screen_mode::multicolour_8x2, output_kind::ifl},
    {screen_mode::multicolour_8x4, output_kind::multicolour_8x4},
    {screen_mode::multicolour_bmc4, output_kind::bmc4},
    {screen_mode::ulaplus, output_kind::ulaplus},
    {screen_mode::ulaplus_hicolour, output_kind::ulaplus_hicolour},
    {screen_mode::gigascreen, output_kind::img},
    {screen_mode::border_screen, output_kind::bsc},
    {screen_mode::attributes, output_kind::atr},
    {screen_mode::chr, output_kind::chr},
    {screen_mode::hires_gigascreen, output_kind::hrg},
};

// Every mode once, in order, and its kinds the last ones, in the same
// order: a mode added to one enum and not the other stops the build.
constexpr bool kinds_follow_modes()
{
    for (int i = 0; i < mode_count; i++)
        if ((int)mode_kinds[i].mode != i || (int)mode_kinds[i].kind != (int)output_kind::standard + i)
            return false;
    return true;
}
static_assert(sizeof mode_kinds / sizeof *mode_kinds == mode_count, "a kind for every mode");
static_assert(kinds_follow_modes(), "the kinds from output_kind::standard on follow screen_mode");
static_assert(output_kind_count == (int)output_kind::standard + mode_count, "no kind after the modes'");

} // namespace

std::optional<screen_mode> output_mode(output_kind kind)
{
    if ((int)kind < (int)output_kind::standard)
        return std::nullopt;
    return mode_kinds[(int)kind - (int)output_kind::standard].mode;
}

output_kind output_kind_of_mode(screen_mode m) { return mode_kinds[(int)m].kind; }

const char *output_extension(output_kind kind)
{
    if (std::optional<screen_mode> m = output_mode(kind))
        return mode_of(*m).extension;
    switch (kind) {
    case output_kind::png:
        return "png";
    case output_kind::gif:
        return "gif";
    case output_kind::tap:
        return "tap";
    case output_kind::tzx:
        return "tzx";
    default:
        return "scr";
    }
}

const char *output_kind_name(output_kind kind)
{
    if (std::optional<screen_mode> m = output_mode(kind)) {
        const mode_info &i = mode_of(*m);
        return std::strcmp(i.extension, "scr") == 0 || *m == screen_mode::chr ? i.name : i.extension;
    }
    return output_extension(kind);
}

std::optional<output_kind> output_kind_by_name(const std::string &name)
{
    std::string lower = name;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    for (output_kind k : all_output_kinds)
        if (lower == output_kind_name(k))
            return k;
    // The extensions of the modes that have their own (ch$), and each
    // mode's name (gigascreen, 8x2).
    for (output_kind k : all_output_kinds)
        if (output_mode(k) && strcmp(output_extension(k), "scr") != 0 && lower == output_extension(k))
            return k;
    if (const mode_info *m = mode_by_name(lower.c_str()))
        return output_kind_of_mode(m->mode);
    return std::nullopt;
}

std::optional<output_kind> output_kind_for_path(const std::string &path)
{
    // By extension only: .scr is `scr`, before the modes whose files are .scr.
    const std::string ext = lower_extension(path);
    for (output_kind k : all_output_kinds)
        if (ext == output_extension(k))
            return k;
    return std::nullopt;
}

result<screen> convert_screen(const screen &s, screen_mode target)
{
    if (s.mode == target)
        return s;
    screen_layers l = screen_unpack(s);
    // A standard screen's colours in the ULAplus palette, each CLUT the
    // BRIGHT level its FLASH and BRIGHT bits choose: the nearest colours
    // the palette has, so not exact.
    if (mode_of(target).ulaplus && l.palette.empty() && l.width == 256)
        l.palette = ulaplus_standard_palette(palette_id::c0);
    // A border the target cannot store is left behind.
    if (!mode_of(target).own_border)
        l.border.clear();
    std::vector<unsigned char> packed = pack_screen(target, l);
    if (packed.empty()) {
        // The picture does not fit the mode: its render imported as a
        // standard screen, then that in the mode.
        render_options o;
        rgb_image picture = render_screen(s, o);
        if (mode_of(s.mode).own_border && !mode_of(target).own_border) {
            // The screen inside the border.
            rgb_image inner;
            inner.width = 256;
            inner.height = 192;
            for (int y = 0; y < 192; y++) {
                const unsigned char *row =
                    &picture.rgb[3 * ((size_t)(y + border_screen_y) * border_width + border_screen_x)];
                inner.rgb.insert(inner.rgb.end(), row, row + 3 * 256);
            }
            picture = inner;
        }
        import_options io;
        io.palette = palette_id::c0;
        io.fit = fit_mode::stretch;
        if (picture.width == 512 && picture.height == 384) {
            // A hi-res picture's rows are shown twice: one of each pair.
            for (int y = 0; y < 192; y++)
                memmove(&picture.rgb[(size_t)y * 512 * 3], &picture.rgb[(size_t)2 * y * 512 * 3], 512 * 3);
            picture.height = 192;
            picture.rgb.resize((size_t)512 * 192 * 3);
        }
        screen imported = import_into(picture, target, io);
        imported.border = s.border;
        imported.warning = s.warning;
        return imported;
    }
    screen out = make_screen(target, packed.data(), packed.size());
    out.border = s.border;
    out.warning = s.warning;
    return out;
}

bytes encode_scr(const screen &s)
{
    const unsigned char *d = screen_data(s);
    return bytes(d, d + screen_data_size(s));
}

result<bytes> encode_output(output_kind kind, const screen &s, const render_options &o)
{
    // A chr$ of 255x255 cells magnified 8 times would be 266 million pixels.
    if ((kind == output_kind::png || kind == output_kind::gif) &&
        (long long)render_width(s, o) * render_height(s, o) > max_render_pixels)
        return error{"too large to draw at this scale (" + std::to_string(render_width(s, o)) + "x" +
                         std::to_string(render_height(s, o)) + " pixels)",
                     error_kind::too_large};
    switch (kind) {
    case output_kind::png:
        return encode_png(s, o);
    case output_kind::gif:
        return encode_gif(s, o);
    case output_kind::tap:
        if (s.mode != screen_mode::standard)
            return tape_refusal(s.mode);
        return encode_tap(s);
    case output_kind::tzx:
        return encode_tzx(s);
    case output_kind::scr: {
        // The screen's own .scr, an 8x1 multicolour file as the Timex
        // hi-colour screen it is, anything else as a standard screen.
        screen_mode m = s.mode;
        if (m == screen_mode::multicolour_mlt || m == screen_mode::multicolour_mc)
            m = screen_mode::timex_hicolour;
        else if (strcmp(mode_of(m).extension, "scr") != 0)
            m = screen_mode::standard;
        result<screen> c = convert_screen(s, m);
        if (!c)
            return c.failure();
        return encode_scr(*c);
    }
    default: {
        result<screen> c = convert_screen(s, *output_mode(kind));
        if (!c)
            return c.failure();
        return encode_scr(*c);
    }
    }
}

result<bool> write_file_atomic(const std::string &path, const bytes &data)
{
    write_options options;
    options.likely_new = true;
    result<bool> written = write_file(path, {{data.data(), data.size()}}, options);
    if (!written)
        return error{"cannot write: " + written.message, written.kind};
    return true;
}

} // namespace vkc
