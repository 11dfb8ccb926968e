/*
 * Turns a file's bytes into pixels, or into an error that says why not. Bytes in memory are
 * checked for their kind, then read and drawn as one or two frames; a path is loaded here and
 * makes one thumbnail, under a different test of kinds. The first step to fail ends the call, and
 * no state is kept between calls.
 */
#include "viewer.h"

#include "read.h"
#include "render.h"
#include "thumbnail.h"

namespace vkv {

namespace {

vkc::result<vkc::input_kind> screen_kind(const unsigned char *data, size_t size, const std::string &name)
{
    vkc::result<vkc::input_kind> kind = vkc::detect_kind(data, size, name);
    if (!kind)
        return kind;
    switch (*kind) {
    case vkc::input_kind::picture:
    case vkc::input_kind::tape:
    case vkc::input_kind::snapshot:
    case vkc::input_kind::disk:
        return vkc::error{std::string("not a SCREEN$ but a ") + vkc::input_kind_name(*kind)};
    case vkc::input_kind::archive:
        return vkc::error{"not a SCREEN$ but an archive"};
    // A kind added to the enum counts as a screen unless it gets a case above.
    default:
        return kind;
    }
}

} // namespace

vkc::result<std::vector<vkc::rgb_image>> screen_frames(const unsigned char *data, size_t size, const std::string &name)
{
    vkc::result<vkc::input_kind> kind = screen_kind(data, size, name);
    if (!kind)
        return kind.failure();
    vkc::result<vkc::screen> s = vkc::read_input(data, size, name, vkc::read_options{});
    if (!s)
        return s.failure();
    std::vector<vkc::rgb_image> frames;
    vkc::render_options options;
    frames.push_back(vkc::render_screen(*s, options));
    // The same options serve again, so the two frames differ in the FLASH phase alone; callers
    // take a second frame as the sign to animate.
    if (vkc::has_flash(*s)) {
        options.flash_phase = 0;
        frames.push_back(vkc::render_screen(*s, options));
    }
    return frames;
}

bool is_screen(const unsigned char *data, size_t size, const std::string &name)
{
    // Recognition only: reading the same bytes in screen_frames() can still fail.
    return (bool)screen_kind(data, size, name);
}

vkc::result<vkc::rgb_image> file_thumbnail(const std::string &path, int size)
{
    vkc::result<std::vector<unsigned char>> data = vkc::read_file(path);
    if (!data)
        return data.failure();
    vkc::result<vkc::input_kind> kind = vkc::detect_kind(data->data(), data->size(), path);
    if (!kind)
        return kind.failure();
    // screen_kind() is not asked here, so a kind refused as frames may still have a thumbnail.
    if (!vkc::thumbnailed(*kind))
        return vkc::error{std::string("no thumbnails of ") + vkc::input_kind_name(*kind) + " files"};
    vkc::result<vkc::screen> s = vkc::read_input(data->data(), data->size(), path, vkc::read_options{});
    if (!s)
        return s.failure();
    return vkc::make_thumbnail(*s, size);
}

std::string too_large_message()
{
    // The shift divides by 1048576 and drops any remainder: 67108864 would print as 64.
    return "too large (more than " + std::to_string(vkc::max_input_bytes >> 20) + " MiB)";
}

} // namespace vkv
