// Start-up files that are pictures, tapes, snapshots or disks: the editor takes
// their screen as vellumkit-convert reads it, and never writes to them.
#include "vellumkit.h"

#include <cstdio>
#include <cstring>

#include "read.h"

int load_converted_screen(const char *path)
{
    vkc::result<std::vector<unsigned char>> data = vkc::read_file(path);
    if (!data)
        return 0;
    vkc::result<vkc::input_kind> kind = vkc::detect_kind(data->data(), data->size(), path);
    if (!kind || *kind == vkc::input_kind::scr)
        return 0;
    const char *what = vkc::input_kind_name(*kind);
    vkc::result<vkc::screen> s = vkc::read_input(data->data(), data->size(), path, vkc::read_options{});
    if (!s) {
        fprintf(stderr,
                "vellumkit: %s is a %s with no screen to edit (%s): it stays as it is and a save writes vellmout.scr\n",
                path, what, s.message.c_str());
        return -1;
    }
    if (!s->warning.empty())
        fprintf(stderr, "vellumkit: %s: warning: %s\n", path, s->warning.c_str());
    trace("Reading the screen of the %s %s\n", what, path);
    memcpy(bitmap, s->bytes, bitmap_size);
    memcpy(attrs, s->bytes + bitmap_size, attrs_size);
    fprintf(stderr, "vellumkit: %s is a %s: editing its screen; it stays as it is and a save writes vellmout.scr\n",
            path, what);
    return 1;
}
