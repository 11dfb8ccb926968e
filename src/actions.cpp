// Saving the SCREEN$ file and the tape image; the save prompt, the About
// panel and the panel of a failed save.
#include "vellumkit.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "file_write.h"

// Start values: reset_actions.
int parity;
int ask;
const char *const author_name = "Vellumkit team";

namespace {

// What the SCREEN$ file looked like when it was loaded or last saved, to
// notice another program changing it in between.
struct identity {
    bool exists;
    dev_t dev;
    ino_t ino;
    off_t size;
    struct timespec mtime;
};
char known_path[PATH_MAX]; // empty: nothing known
identity known;
// The change a refused save reported: saving again replaces it.
bool change_reported;
identity reported;

identity identity_of(const struct stat *st)
{
    identity id = {};
    if (st) {
        id.exists = true;
        id.dev = st->st_dev;
        id.ino = st->st_ino;
        id.size = st->st_size;
        id.mtime = st->st_mtim;
    }
    return id;
}

bool same(const identity &a, const identity &b)
{
    if (a.exists != b.exists)
        return false;
    return !a.exists || (a.dev == b.dev && a.ino == b.ino && a.size == b.size && a.mtime.tv_sec == b.mtime.tv_sec &&
                         a.mtime.tv_nsec == b.mtime.tv_nsec);
}

// The first failure of a save, for the panel.
struct failure {
    bool failed;
    char path[PATH_MAX];
    char reason[160];
};

int fail(failure &f, const char *path, const char *reason)
{
    fprintf(stderr, "vellumkit: cannot save %s: %s\n", path, reason);
    if (!f.failed) {
        f.failed = true;
        snprintf(f.path, sizeof f.path, "%s", path);
        snprintf(f.reason, sizeof f.reason, "%s", reason);
    }
    return 1;
}

// Replace `path` with the chunks. Returns 0 on success; reports and returns
// 1 otherwise. `fixed_name`: one of the program's own names in the working
// folder, whose links are followed only when they can be trusted. `watch`:
// the SCREEN$ file, which must not have changed on disk since it was loaded
// or last saved.
int write_file(failure &f, const char *path, const std::vector<vkc::piece> &pieces, bool fixed_name, bool watch)
{
    vkc::write_options options;
    options.own_name = fixed_name;
    options.check = [&](const struct stat *st) -> std::string {
        // A file that has gone loses nothing by being written again.
        if (watch && st && strcmp(known_path, path) == 0) {
            identity now = identity_of(st);
            if (!same(now, known) && (!change_reported || !same(now, reported))) {
                change_reported = true;
                reported = now;
                return "changed on disk - save again to replace it";
            }
        }
        if (watch)
            change_reported = false;
        return "";
    };
    vkc::result<bool> written = vkc::write_file(path, pieces, options);
    return written ? 0 : fail(f, path, written.message.c_str());
}

// Where the last failure panel stands: it goes when a later save succeeds.
bool failure_panel_up;

void fit(char *out, size_t size, const char *s, int width)
{
    int len = (int)strlen(s);
    if (len <= width)
        snprintf(out, size, "%s", s);
    else
        snprintf(out, size, "...%s", s + len - (width - 3));
}

// Break `s` into at most `rows` lines of `width` characters, at blanks where
// it can; what does not fit ends in "...". `tail`: keep the end instead.
int wrap(const char *s, int width, int rows, bool tail, char lines[][32])
{
    char buf[512];
    int len = (int)strlen(s);
    if (tail && len > width * rows)
        snprintf(buf, sizeof buf, "...%s", s + len - (width * rows - 3));
    else
        snprintf(buf, sizeof buf, "%s", s);
    const char *p = buf;
    int n = 0;
    while (*p && n < rows) {
        while (*p == ' ')
            p++;
        int rest = (int)strlen(p);
        int take = rest <= width ? rest : width;
        if (rest > width && !tail) {
            int blank = width;
            while (blank > 0 && p[blank] != ' ')
                blank--;
            if (blank > 0)
                take = blank;
        }
        if (n == rows - 1 && rest > take) {
            take = width - 3;
            snprintf(lines[n++], 32, "%.*s...", take, p);
            break;
        }
        snprintf(lines[n++], 32, "%.*s", take, p);
        p += take;
    }
    return n;
}

} // namespace

void note_screen_file(const char *path, const struct stat *st)
{
    change_reported = false;
    if (!path || snprintf(known_path, sizeof known_path, "%s", path) >= (int)sizeof known_path) {
        known_path[0] = 0;
        return;
    }
    known = identity_of(st);
}

void show_save_failure(const char *path, const char *reason, const char *rescue)
{
    const char *name = strrchr(path, '/');
    name = name && name[1] ? name + 1 : path;
    char shown[32], lines[3][32];
    clear_rect(dialog_panel.x, dialog_panel.y, dialog_panel.w, dialog_panel.h, 7);
    show_icon(5, dialog_sign.x, dialog_sign.y, dialog_sign.w);
    printstring("Save failed", 590, 10, 0, 7);
    fit(shown, sizeof shown, name, 15);
    printstring(shown, 550, 36, 0, 7);
    int n = wrap(reason, 15, 3, false, lines);
    for (int i = 0; i < n; i++)
        printstring(lines[i], 550, 54 + 16 * i, 0, 7);
    if (rescue) {
        printstring(rescue[0] ? "Rescue copy:" : "No rescue copy", 550, 104, 0, 7);
        // The home folder as "~", to keep more of the name.
        char where[PATH_MAX + 2];
        const char *home = getenv("HOME");
        size_t hl = home ? strlen(home) : 0;
        if (hl > 1 && strncmp(rescue, home, hl) == 0 && rescue[hl] == '/')
            snprintf(where, sizeof where, "~%s", rescue + hl);
        else
            snprintf(where, sizeof where, "%s", rescue);
        n = wrap(where, 15, 2, true, lines);
        for (int i = 0; i < n; i++)
            printstring(lines[i], 550, 120 + 16 * i, 0, 7);
    }
    // Left open by the save prompt: OK tries again, Cancel goes on without
    // saving, the rescue copy keeping the picture.
    if (ask) {
        show_icon(6, ok_icon.x, ok_icon.y, ok_icon.w);
        show_icon(7, cancel_icon.x, cancel_icon.y, cancel_icon.w);
    }
    failure_panel_up = true;
    update_screen();
}

void reset_actions(void)
{
    parity = 255;
    ask = 0;
    failure_panel_up = false;
    note_screen_file(nullptr, nullptr);
}

int save_screen(void)
{
    failure f = {};
    const char *scr_path = screen_name ? screen_name : "vellmout.scr";
    int scr_failed = write_file(f, scr_path, {{bitmap, sizeof bitmap}, {attrs, sizeof attrs}}, !screen_name, true);
    if (!scr_failed) {
        struct stat st;
        note_screen_file(scr_path, stat(scr_path, &st) == 0 ? &st : nullptr);
    }

    static unsigned char tap_image[tap_image_size];
    make_tap_image(bitmap, attrs, tap_image);
    parity = tap_image[tap_image_size - 1];
    int tap_failed = write_file(f, "vellmout.tap", {{tap_image, sizeof tap_image}}, true, false);

    if (!scr_failed && !tap_failed) {
        doc.mark_saved();
        notice_saved();
        screen_is_modif = 0;
        ask = 0;
        if (failure_panel_up) {
            failure_panel_up = false;
            small_scr = 1;
        }
        redraw_all();
        return 0;
    }
    // The picture must not be lost: when the SCREEN$ could not be written,
    // it goes to a rescue copy.
    char rescue[PATH_MAX] = "";
    if (scr_failed)
        write_rescue_copy(rescue, sizeof rescue);
    small_scr = 0;
    redraw_all();
    show_save_failure(f.path, f.reason, scr_failed ? rescue : nullptr);
    return 1;
}

void ask_for_save(void)
{
    failure_panel_up = false;
    clear_rect(dialog_panel.x, dialog_panel.y, dialog_panel.w, dialog_panel.h, 7);
    show_icon(5, dialog_sign.x, dialog_sign.y, dialog_sign.w);
    printstring("SCREEN$ is not", 550, 34, 0, 7);
    printstring("saved...", 550, 52, 0, 7);
    printstring("Save now ?", 600, 86, 0, 7);
    show_icon(6, ok_icon.x, ok_icon.y, ok_icon.w);
    show_icon(7, cancel_icon.x, cancel_icon.y, cancel_icon.w);
    ask = 1;
    update_screen();
}

void about(void)
{
    char title[256];
    failure_panel_up = false;
    clear_rect(dialog_panel.x, dialog_panel.y, dialog_panel.w, dialog_panel.h, 7);
    show_icon(8, dialog_sign.x, dialog_sign.y, dialog_sign.w);
    snprintf(title, sizeof title, "Vellumkit V%d.%d", version_major, version_minor);
    printstring(title, 560, 50, 0, 7);
    printstring("Written by:", 550, 100, 0, 7);
    printstring(author_name, 552, 125, 0, 7);
    update_screen();
}
