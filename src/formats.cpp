// Start-up files that are pictures, tapes, snapshots or disks: the editor takes
// their screen as vellumkit-convert reads it, and never writes to them.
#include "vellumkit.h"

#include <cstdio>
#include <cstring>

#include "read.h"
#include "write.h"

int load_converted_screen(const char *path)
{
    vkc::result<std::vector<unsigned char>> data = vkc::read_file(path);
    if (!data)
        return 0;
    vkc::result<vkc::input_kind> kind = vkc::detect_kind(data->data(), data->size(), path);
    if (!kind)
        return 0;
    vkc::result<vkc::screen> s = vkc::error{""};
    std::string what = vkc::input_kind_name(*kind);
    if (*kind == vkc::input_kind::scr) {
        // Another mode's screen file, converted to the standard screen.
        s = vkc::read_input(data->data(), data->size(), path, vkc::read_options{});
        if (!s || s->mode == screen_mode::standard)
            return 0;
        what = mode_of(s->mode).title;
        s = vkc::convert_screen(*s, screen_mode::standard);
    } else {
        s = vkc::read_input(data->data(), data->size(), path, vkc::read_options{});
        if (s && s->mode != screen_mode::standard) {
            what += std::string(" (") + mode_of(s->mode).title + ")";
            s = vkc::convert_screen(*s, screen_mode::standard);
        }
    }
    if (!s) {
        fprintf(stderr,
                "vellumkit: %s is a %s with no screen to edit (%s): it stays as it is and a save writes vellmout.scr\n",
                path, what.c_str(), s.message.c_str());
        return -1;
    }
    if (!s->warning.empty())
        fprintf(stderr, "vellumkit: %s: warning: %s\n", path, s->warning.c_str());
    trace("Reading the screen of the %s %s\n", what.c_str(), path);
    memcpy(bitmap, s->bytes, bitmap_size);
    memcpy(attrs, s->bytes + bitmap_size, attrs_size);
    fprintf(stderr, "vellumkit: %s is a %s: editing its screen%s; it stays as it is and a save writes vellmout.scr\n",
            path, what.c_str(),
            *kind == vkc::input_kind::scr || what.find('(') != std::string::npos ? " converted to the standard screen"
                                                                                 : "");
    return 1;
}
