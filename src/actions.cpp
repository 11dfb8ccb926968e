// Saving the SCREEN$ file and the tape image; the save prompt and the About
// panel.
#include "vellumkit.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Start values: reset_actions.
int parity;
int ask;
const char *const author_name = "Vellumkit team";

namespace {

struct chunk {
    const void *data;
    size_t size;
};

int report(const char *path, int err)
{
    fprintf(stderr, "vellumkit: cannot save %s: %s\n", path, strerror(err));
    return 1;
}

// Write the chunks to an open stream and close it; 0 or an errno value.
int write_and_close(FILE *out, const chunk *chunks, int count)
{
    int err = 0;
    for (int i = 0; i < count && !err; i++)
        if (fwrite(chunks[i].data, 1, chunks[i].size, out) != chunks[i].size)
            err = errno ? errno : EIO;
    if (!err && fflush(out) != 0)
        err = errno ? errno : EIO;
    if (fclose(out) != 0 && !err)
        err = errno ? errno : EIO;
    return err;
}

// Replace `path` with the chunks. A regular file (or a new one) is written
// to a temporary file beside it and renamed over it once complete, so a
// failed save never leaves it half-written; anything else (a device) is
// written directly. Returns 0 on success; reports and returns 1 otherwise.
int write_file(const char *path, const chunk *chunks, int count)
{
    struct stat st;
    int exists = stat(path, &st) == 0;
    if (exists && !S_ISREG(st.st_mode)) {
        errno = 0;
        FILE *out = fopen(path, "wb");
        if (!out)
            return report(path, errno);
        int err = write_and_close(out, chunks, count);
        return err ? report(path, err) : 0;
    }

    // Write beside the real file, so that a link to it stays a link.
    char target[PATH_MAX];
    if (exists) {
        if (!realpath(path, target))
            return report(path, errno);
    } else if (snprintf(target, sizeof target, "%s", path) >= (int)sizeof target) {
        return report(path, ENAMETOOLONG);
    }
    char temp[PATH_MAX];
    const char *slash = strrchr(target, '/');
    int dirlen = slash ? (int)(slash - target) + 1 : 0;
    if (snprintf(temp, sizeof temp, "%.*s.vellumkit-XXXXXX", dirlen, target) >= (int)sizeof temp)
        return report(path, ENAMETOOLONG);

    int fd = mkstemp(temp);
    if (fd < 0)
        return report(path, errno);
    mode_t mode;
    if (exists) {
        mode = st.st_mode & 07777;
    } else {
        mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }
    int err = 0;
    if (fchmod(fd, mode) != 0)
        err = errno;
    FILE *out = err ? nullptr : fdopen(fd, "wb");
    if (!out) {
        if (!err)
            err = errno;
        close(fd);
    } else {
        err = write_and_close(out, chunks, count);
    }
    if (!err && rename(temp, target) != 0)
        err = errno;
    if (err) {
        unlink(temp);
        return report(path, err);
    }
    return 0;
}

} // namespace

void reset_actions(void)
{
    parity = 255;
    ask = 0;
}

int save_screen(void)
{
    const char *scr_path = screen_name ? screen_name : "vellmout.scr";
    const chunk screen[] = {{bitmap, sizeof bitmap}, {attrs, sizeof attrs}};
    int failed = write_file(scr_path, screen, 2);

    static unsigned char tap_image[tap_image_size];
    make_tap_image(bitmap, attrs, tap_image);
    parity = tap_image[tap_image_size - 1];
    const chunk tap[] = {{tap_image, sizeof tap_image}};
    failed |= write_file("vellmout.tap", tap, 1);

    if (!failed) {
        screen_is_modif = 0;
        ask = 0;
    }
    redraw_all();
    return failed;
}

void ask_for_save(void)
{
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
    clear_rect(dialog_panel.x, dialog_panel.y, dialog_panel.w, dialog_panel.h, 7);
    show_icon(8, dialog_sign.x, dialog_sign.y, dialog_sign.w);
    snprintf(title, sizeof title, "Vellumkit V%d.%d", version_major, version_minor);
    printstring(title, 560, 50, 0, 7);
    printstring("Written by:", 550, 100, 0, 7);
    printstring(author_name, 552, 125, 0, 7);
    update_screen();
}
