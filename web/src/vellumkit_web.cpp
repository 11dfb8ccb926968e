// The converter's calls for the page: a file in, the screens it holds
// listed, one of them read with the page's options, then its downloads and
// its picture out. One file and one screen at a time, kept here between
// calls; the page's worker and the tests under node call the same.
#include <emscripten/emscripten.h>

#include <string>
#include <vector>

#include "box_bounds.h"
#include "read.h"
#include "render.h"
#include "write.h"

namespace {

std::vector<unsigned char> input;
std::string input_name;
std::optional<vkc::screen> shown;
std::string message; // the last call's error, or its text
vkc::bytes output;

int fail(const std::string &why)
{
    message = why;
    return -1;
}

template <class E> E enum_at(int i, E last, E otherwise) { return i >= 0 && i <= (int)last ? (E)i : otherwise; }

vkc::render_options render_with(int palette)
{
    vkc::render_options r;
    r.palette = enum_at(palette, vkc::palette_id::d7, vkc::palette_id::c0);
    return r;
}

} // namespace

extern "C" {

// The generator's table, which the page fetches as a file of its own;
// the module keeps it.
EMSCRIPTEN_KEEPALIVE int vk_set_box_bounds(const unsigned char *table, size_t size)
{
    return vkc::set_box_bounds(table, size) ? 0 : fail("the bounds table is not the one this build makes");
}

// The largest file read, in bytes.
EMSCRIPTEN_KEEPALIVE double vk_max_input() { return (double)vkc::max_input_bytes; }

// Room for the next file's bytes, which the caller copies in before
// vk_open; nullptr when the file is larger than any input read.
EMSCRIPTEN_KEEPALIVE unsigned char *vk_input(size_t size)
{
    shown.reset();
    if ((long long)size > vkc::max_input_bytes) {
        input.clear();
        // As read_file() says it of a file on disk (a test compares them).
        fail("too large (" + std::to_string((long long)size) + " bytes; the limit is " +
             std::to_string(vkc::max_input_bytes >> 20) + " MiB)");
        return nullptr;
    }
    input.assign(size, 0);
    return input.data();
}

// The file's kind (vkc::input_kind), or -1 when it is none read here.
EMSCRIPTEN_KEEPALIVE int vk_open(const char *name)
{
    input_name = name;
    vkc::result<vkc::input_kind> kind = vkc::detect_kind(input.data(), input.size(), input_name);
    if (!kind)
        return fail(kind.message);
    return (int)*kind;
}

// The screens of a tape, disk or archive, one line each as
// "index<TAB>block<TAB>name<TAB>start<TAB>member" in vk_message(); their
// count, or -1. A warning, when there is one, is a last line "!warning".
EMSCRIPTEN_KEEPALIVE int vk_list()
{
    std::string warning;
    vkc::result<std::vector<vkc::tape_screen>> found =
        vkc::list_screens(input.data(), input.size(), input_name, &warning);
    if (!found)
        return fail(found.message);
    std::string text;
    for (const vkc::tape_screen &t : *found)
        text += std::to_string(t.index) + '\t' + std::to_string(t.block) + '\t' + t.name + '\t' +
                std::to_string(t.start) + '\t' + t.member + '\n';
    if (!warning.empty())
        text += "!" + warning + "\n";
    message = text;
    return (int)found->size();
}

// Reads screen `index` of the file with the import's options, each the
// number of its value in the converter's enum (mode and palette -1: the
// converter's default); the screen's mode, or -1. vk_message() is then
// the warning, if any.
EMSCRIPTEN_KEEPALIVE int vk_read(int index, int fit, int dither, int metric, int bright, int mode, int palette)
{
    shown.reset();
    vkc::read_options o;
    o.index = index;
    o.import.fit = enum_at(fit, vkc::fit_mode::crop, vkc::fit_mode::fit);
    o.import.dither = enum_at(dither, vkc::dither_mode::atkinson, vkc::dither_mode::none);
    o.import.metric = enum_at(metric, vkc::colour_metric::oklab, vkc::colour_metric::ciede2000);
    o.import.bright = bright >= 0 && bright <= 1 ? bright : -1;
    if (mode >= 0 && mode < mode_count)
        o.import.mode = (screen_mode)mode;
    if (palette >= 0)
        o.import.palette = enum_at(palette, vkc::palette_id::d7, vkc::palette_id::c0);
    vkc::result<vkc::screen> s = vkc::read_input(input.data(), input.size(), input_name, o);
    if (!s)
        return fail(s.message);
    shown = std::move(*s);
    message = shown->warning;
    return (int)shown->mode;
}

EMSCRIPTEN_KEEPALIVE int vk_mode() { return shown ? (int)shown->mode : -1; }
EMSCRIPTEN_KEEPALIVE int vk_border() { return shown ? shown->border : -1; }
EMSCRIPTEN_KEEPALIVE int vk_has_flash() { return shown && vkc::has_flash(*shown) ? 1 : 0; }

// The screen as output kind `kind` (vkc::output_kind), as the command line
// writes it with --palette `palette`; its size, or -1.
EMSCRIPTEN_KEEPALIVE int vk_encode(int kind, int palette)
{
    if (!shown)
        return fail("no screen");
    if (kind < 0 || kind >= vkc::output_kind_count)
        return fail("no such output");
    vkc::result<vkc::bytes> b = vkc::encode_output((vkc::output_kind)kind, *shown, render_with(palette));
    if (!b)
        return fail(b.message);
    output = std::move(*b);
    return (int)output.size();
}

// The screen drawn in RGBA with FLASH in `flash_phase` and, when the file
// told it, its BORDER; width * 65536 + height, or -1.
EMSCRIPTEN_KEEPALIVE int vk_render(int flash_phase, int palette)
{
    if (!shown)
        return fail("no screen");
    vkc::render_options r = render_with(palette);
    r.flash_phase = flash_phase ? 1 : 0;
    r.border = shown->border;
    const vkc::rgb_image picture = vkc::render_screen(*shown, r);
    output.resize((size_t)picture.width * picture.height * 4);
    for (size_t i = 0, n = (size_t)picture.width * picture.height; i < n; i++) {
        output[i * 4] = picture.rgb[i * 3];
        output[i * 4 + 1] = picture.rgb[i * 3 + 1];
        output[i * 4 + 2] = picture.rgb[i * 3 + 2];
        output[i * 4 + 3] = 255;
    }
    return picture.width * 65536 + picture.height;
}

EMSCRIPTEN_KEEPALIVE const unsigned char *vk_output() { return output.data(); }
EMSCRIPTEN_KEEPALIVE int vk_output_size() { return (int)output.size(); }
EMSCRIPTEN_KEEPALIVE const char *vk_message() { return message.c_str(); }

// The modes, one line each as "name<TAB>title", in their enum's order.
EMSCRIPTEN_KEEPALIVE const char *vk_modes()
{
    static std::string text;
    if (text.empty())
        for (const mode_info &m : all_modes)
            text += std::string(m.name) + '\t' + m.title + '\n';
    return text.c_str();
}

EMSCRIPTEN_KEEPALIVE int vk_kind_of_mode(int mode)
{
    return mode >= 0 && mode < mode_count ? (int)vkc::output_kind_of_mode((screen_mode)mode) : -1;
}
EMSCRIPTEN_KEEPALIVE const char *vk_output_kind_name(int kind)
{
    return kind >= 0 && kind < vkc::output_kind_count ? vkc::output_kind_name((vkc::output_kind)kind) : "";
}
EMSCRIPTEN_KEEPALIVE const char *vk_output_extension(int kind)
{
    return kind >= 0 && kind < vkc::output_kind_count ? vkc::output_extension((vkc::output_kind)kind) : "";
}

} // extern "C"
