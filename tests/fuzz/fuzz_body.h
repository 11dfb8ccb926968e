// What the fuzz target does with one input, shared with the test that
// replays the inputs it once crashed on. The first byte picks the name the
// bytes go by and the options; the rest is the file.
#ifndef VELLUMKIT_TESTS_FUZZ_BODY_H
#define VELLUMKIT_TESTS_FUZZ_BODY_H

#include <cstdint>
#include <cstring>
#include <string>

#include "read.h"
#include "render.h"
#include "write.h"

namespace fuzz {

// By the first byte, modulo their number. The kept inputs all start with a
// byte under 16, which names what it named when they were found.
constexpr int name_count = 29;
constexpr const char *names[name_count] = {
    "in.scr", "in.png", "in.gif", "in.jpg",  "in.bmp", "in.tga", "in.pcx", "in.tap", "in.tzx", "in.pzx",
    "in.csw", "in.sna", "in.z80", "in.szx",  "in",     "in.tif", "in.trd", "in.scl", "in.$c",  "in.!c",
    "in.mlt", "in.mc",  "in.ifl", "in.bmc4", "in.img", "in.bsc", "in.atr", "in.ch$", "in.hrg"};

// The first byte that gives a file this extension.
inline int name_for_extension(const std::string &ext)
{
    for (int i = 0; i < name_count; i++)
        if (ext == std::string(names[i]).substr(3))
            return i;
    return 14;
}

// Empty when all went well, else what went wrong. Reading may fail (most
// inputs are no file at all), but with a reason; what was read must write
// out in every format, and read back from SCREEN$, PNG, TAP and TZX as the
// same bytes.
inline std::string exercise(const uint8_t *data, size_t size)
{
    if (size == 0)
        return "";
    const unsigned c = data[0];
    data++;
    size--;
    const std::string name = names[c % name_count];
    vkc::read_options options;
    options.index = 1 + (c >> 4 & 1);
    static const vkc::dither_mode dithers[] = {vkc::dither_mode::none, vkc::dither_mode::bayer4,
                                               vkc::dither_mode::bayer8, vkc::dither_mode::floyd,
                                               vkc::dither_mode::atkinson};
    options.import.dither = dithers[(c >> 5) % 5];

    vkc::result<vkc::input_kind> kind = vkc::detect_kind(data, size, name);
    if (!kind && kind.message.empty())
        return "detect_kind failed with no reason";
    vkc::result<std::vector<vkc::tape_screen>> listed = vkc::list_screens(data, size, name);
    if (!listed && listed.message.empty())
        return "list_screens failed with no reason";
    vkc::result<vkc::screen> s = vkc::read_input(data, size, name, options);
    if (!s)
        return s.message.empty() ? "read_input failed with no reason" : "";
    if (!kind)
        return "read_input read what detect_kind refused: " + kind.message;

    vkc::render_options render;
    render.border = c & 8 ? (int)(c & 7) : -1;
    render.scale = 1 + (c >> 6 & 1);
    render.flash_phase = (int)(c >> 7);
    render.mix = c & 16 ? vkc::mix_mode::codes : vkc::mix_mode::linear;
    render.png = c & 32 ? vkc::png_effort::fast : vkc::png_effort::small;
    for (vkc::output_kind k : vkc::all_output_kinds) {
        const std::string ext = vkc::output_extension(k);
        const std::optional<screen_mode> to = vkc::output_mode(k);
        // Only the standard screen goes to tape. Every mode's file is
        // tried only from the screen's own mode and, but for the hi-res
        // ones (an import), from a standard screen: the rest is the
        // import's, which the unit tests cover.
        const bool tape = k == vkc::output_kind::tap || k == vkc::output_kind::tzx;
        if (to && *to != s->mode && (s->mode != screen_mode::standard || mode_of(*to).width == 512))
            continue;
        vkc::result<vkc::bytes> out = vkc::encode_output(k, *s, render);
        if (tape && s->mode != screen_mode::standard) {
            if (out)
                return "a " + std::string(mode_of(s->mode).title) + " went to tape";
            continue;
        }
        if (!out)
            return "cannot write " + ext + ": " + out.message;
        if (k == vkc::output_kind::gif)
            continue;
        vkc::result<vkc::screen> back = vkc::read_input(out->data(), out->size(), "out." + ext, vkc::read_options{});
        if (!back)
            return ext + " does not read back: " + back.message;
        // What was written reads back as it: the same mode and bytes.
        const bool keeps = k == vkc::output_kind::png || tape || (to && *to == s->mode) ||
                           (k == vkc::output_kind::scr && !strcmp(mode_of(s->mode).extension, "scr"));
        if (keeps && (back->mode != s->mode || vkc::encode_scr(*back) != vkc::encode_scr(*s)))
            return ext + " reads back as other bytes";
        if (to && back->mode != *to)
            return ext + " reads back as another mode";
    }
    return "";
}

} // namespace fuzz

#endif
