// Start-up files that are pictures, tapes, snapshots, disks, archives or
// screens of another mode: the editor takes their screen as
// vellumkit-convert reads it, converted to the standard screen, and never
// writes to them.
#include "vellumkit.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "read.h"
#include "write.h"

int load_converted_screen(const char *path)
{
    // A file the converter refuses is read as it is, and its reason said.
    vkc::result<std::vector<unsigned char>> data = vkc::read_file(path);
    if (!data) {
        say("%s: %s; read as it is\n", path, data.message.c_str());
        return 0;
    }
    vkc::result<vkc::input_kind> kind = vkc::detect_kind(data->data(), data->size(), path);
    if (!kind) {
        // Read as it is, never written: an archive or a recording of 6912
        // bytes is not a SCREEN$ for being that long.
        if (data->size() == (size_t)screen_size)
            say("%s is not a SCREEN$ (%s): it stays as it is and a save writes vellmout.scr\n",
                    path, kind.message.c_str());
        else
            say("%s: %s: it is read as it is, stays as it is and a save writes vellmout.scr\n", path,
                kind.message.c_str());
        return 2;
    }
    std::string what = std::string(*kind == vkc::input_kind::archive ? "an " : "a ") + vkc::input_kind_name(*kind);
    vkc::result<vkc::screen> s = vkc::error{""};
    if (*kind == vkc::input_kind::scr) {
        if (data->size() == (size_t)screen_size) {
            const char *looks = vkc::other_signature(data->data(), data->size(), path);
            if (!looks)
                return 0;
            say(
                    "%s starts like a %s file: read as a SCREEN$, it stays as it is and a save writes "
                    "vellmout.scr\n",
                    path, looks);
            return 2;
        }
        // Another mode's screen file; a bare bitmap is the editor's own.
        s = vkc::read_input(data->data(), data->size(), path, vkc::read_options{});
        if (!s || s->mode == screen_mode::standard)
            return 0;
        what = std::string("a ") + mode_of(s->mode).title;
    } else {
        s = vkc::read_input(data->data(), data->size(), path, vkc::read_options{});
    }
    if (!s) {
        say(
                "%s is %s with no screen to edit (%s): it stays as it is and a save writes vellmout.scr\n",
                path, what.c_str(), s.message.c_str());
        return -1;
    }
    const bool converted = s->mode != screen_mode::standard;
    if (converted) {
        if (*kind != vkc::input_kind::scr)
            what += std::string(" (") + mode_of(s->mode).title + ")";
        s = vkc::convert_screen(*s, screen_mode::standard);
    }
    if (!s->warning.empty())
        say("%s: warning: %s\n", path, s->warning.c_str());
    trace("Reading the screen of the %s %s\n", vkc::input_kind_name(*kind), path);
    memcpy(bitmap, s->bytes, bitmap_size);
    memcpy(attrs, s->bytes + bitmap_size, attrs_size);
    say("%s is %s: editing its screen%s; it stays as it is and a save writes vellmout.scr\n",
            path, what.c_str(), converted ? " converted to the standard screen" : "");
    return 1;
}
