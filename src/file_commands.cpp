// Files from the window: save as, open and export, each answered in the
// ticker.
#include "vellumkit.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "file_name.h"
#include "file_write.h"
#include "write.h"

// Save as, open and export each check the path first, then act and answer in the ticker, returning
// 0 when done and 1 when refused or failed. Save as and export share confirm_replace, which holds
// a single name, so being asked about a second file forgets the first. Opening takes the reason
// for a failure from last_message, which it empties before the load.
char want_open[PATH_MAX];

namespace {

// A name given once for a file that exists: given again, it is replaced.
std::string confirm_replace;

// lstat does not follow links, so a link whose target is missing counts as existing and has to be
// confirmed too.
bool exists(const char *path)
{
    struct stat st;
    return lstat(path, &st) == 0;
}

// The message of a failed open without what it says of saving, which
// does not change.
std::string open_failure(void)
{
    std::string m = last_message;
    while (!m.empty() && m.back() == '\n')
        m.pop_back();
    // Everything from the tail on goes: "a.scr is not a SCREEN$ (why): it stays as it is and a
    // save writes vellmout.scr" becomes "a.scr is not a SCREEN$ (why)".
    for (const char *tail : {": it stays as it is and a save writes vellmout.scr", "; a save writes vellmout.scr"}) {
        size_t at = m.find(tail);
        if (at != std::string::npos)
            m.erase(at);
    }
    return m;
}

} // namespace

const char *save_target(void)
{
    return screen_name ? screen_name : "vellmout.scr";
}

// What a save wrote, in the ticker.
void notice_saved(void)
{
    char text[2 * PATH_MAX + 64];
    snprintf(text, sizeof text, "Saved %s and vellmout.tap", save_target());
    ticker_notice(text);
}

int save_as(const char *path)
{
    if (!path[0])
        return 1;
    if (const char *named = vkc::kind_named_by_extension(path)) {
        char text[PATH_MAX + 96];
        snprintf(text, sizeof text, "Not saved: %s is a %s's name; a SCREEN$ goes to a .scr", path, named);
        ticker_notice(text);
        return 1;
    }
    // The names are compared as text, so "./a.scr" is another name than "a.scr" and asks first if
    // the file exists.
    bool same = screen_name && strcmp(screen_name, path) == 0;
    if (!same && exists(path) && confirm_replace != path) {
        confirm_replace = path;
        char text[PATH_MAX + 64];
        snprintf(text, sizeof text, "%s exists: save as it again to replace it", path);
        ticker_notice(text);
        return 1;
    }
    confirm_replace.clear();
    // Copied before set_screen_name changes the name, so that a failed save can put it back; had
    // tells no name from an empty one.
    std::string old = screen_name ? screen_name : "";
    bool had = screen_name != nullptr;
    set_screen_name(path);
    if (!same) {
        struct stat st;
        // Null is passed when the path does not exist yet or is a link that leads nowhere.
        note_screen_file(path, lstat(path, &st) == 0 && stat(path, &st) == 0 ? &st : nullptr);
    }
    if (save_screen() != 0) {
        // Later saves keep going where they went.
        set_screen_name(had ? old.c_str() : nullptr);
        struct stat st;
        note_screen_file(had ? old.c_str() : nullptr, had && stat(old.c_str(), &st) == 0 ? &st : nullptr);
        return 1;
    }
    return 0;
}

int open_file(const char *path)
{
    char text[PATH_MAX + 1100];
    struct stat st;
    // err is 0 for a regular file, -1 for anything else that exists, such as a folder, and a
    // positive errno when stat fails.
    int err = stat(path, &st) == 0 ? (S_ISREG(st.st_mode) ? 0 : -1) : errno;
    if (err) {
        snprintf(text, sizeof text, "Cannot open %s: %s", path, err > 0 ? strerror(err) : "not a regular file");
        ticker_notice(text);
        return 1;
    }
    last_message[0] = 0;
    if (load_screen_keeping(path) < 0) {
        snprintf(text, sizeof text, "Not opened: %s", open_failure().c_str());
        ticker_notice(text);
        return 1;
    }
    // As at start-up: the first cell, its colours, the replay from the start.
    line = 0;
    col = 0;
    doc.has_mark = false;
    screen_is_modif = 0;
    want_exit = 0;
    want_new_file = 0;
    clear_loading_area();
    rewind_replay();
    set_zoom(zoom);
    get_new_attrs_of_cell(0, 0);
    // A load that succeeds may still have left a message, which is then shown instead of "Opened".
    if (last_message[0])
        snprintf(text, sizeof text, "%s", open_failure().c_str());
    else
        snprintf(text, sizeof text, "Opened %s", path);
    ticker_notice(text);
    redraw_all();
    return 0;
}

int export_png(void)
{
    std::string path = vkc::with_extension(save_target(), "png");
    char text[PATH_MAX + 200];
    if (exists(path.c_str()) && confirm_replace != path) {
        confirm_replace = path;
        snprintf(text, sizeof text, "%s exists: Ctrl+E again replaces it", path.c_str());
        ticker_notice(text);
        return 1;
    }
    // Cleared once confirmed, so the next export over the same file asks again.
    confirm_replace.clear();
    vkc::screen s;
    memcpy(s.bytes, bitmap, bitmap_size);
    memcpy(s.bytes + bitmap_size, attrs, attrs_size);
    vkc::result<vkc::bytes> png = vkc::encode_png(s, vkc::render_options{});
    // A failed encoding becomes the failure of written, so one branch below reports both kinds.
    vkc::result<bool> written = png ? vkc::write_file(path, {{png->data(), png->size()}}) : png.failure();
    if (!written) {
        say("cannot export %s: %s\n", path.c_str(), written.message.c_str());
        snprintf(text, sizeof text, "Not exported: %s: %s", path.c_str(), written.message.c_str());
    } else {
        snprintf(text, sizeof text, "Exported %s", path.c_str());
    }
    ticker_notice(text);
    return written ? 0 : 1;
}
