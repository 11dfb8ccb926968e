// Saving the SCREEN$ file and the tape image; the save prompt, the About
// panel and the panel of a failed save.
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

int fail_errno(failure &f, const char *path, int err) { return fail(f, path, strerror(err)); }

size_t total_size(const chunk *chunks, int count)
{
    size_t n = 0;
    for (int i = 0; i < count; i++)
        n += chunks[i].size;
    return n;
}

// Write the chunks to a stream and close it; with `trim`, cut the file to
// what was written. 0 or an errno value.
int write_and_close(FILE *out, const chunk *chunks, int count, bool trim)
{
    int err = 0;
    errno = 0;
    for (int i = 0; i < count && !err; i++)
        if (fwrite(chunks[i].data, 1, chunks[i].size, out) != chunks[i].size)
            err = errno ? errno : EIO;
    if (!err && fflush(out) != 0)
        err = errno ? errno : EIO;
    if (!err && trim && ftruncate(fileno(out), (off_t)total_size(chunks, count)) != 0)
        err = errno;
    errno = 0;
    if (fclose(out) != 0 && !err)
        err = errno ? errno : EIO;
    return err;
}

// The same for an open descriptor, which is closed in every case.
int write_to(int fd, const chunk *chunks, int count, bool trim)
{
    FILE *out = fdopen(fd, "wb");
    if (!out) {
        int err = errno;
        close(fd);
        return err;
    }
    return write_and_close(out, chunks, count, trim);
}

// The folder part of `path`, "." when it has none.
void folder_of(const char *path, char *out, size_t size)
{
    const char *slash = strrchr(path, '/');
    if (!slash)
        snprintf(out, size, ".");
    else
        snprintf(out, size, "%.*s", slash == path ? 1 : (int)(slash - path), path);
}

// The kernel's protected_symlinks rule, which not every machine has on: in a
// sticky or world-writable folder, follow only our own links or the
// folder owner's.
bool untrusted_link(const char *path, const struct stat &link)
{
    char dir[PATH_MAX];
    folder_of(path, dir, sizeof dir);
    struct stat ds;
    if (stat(dir, &ds) != 0)
        return true;
    return (ds.st_mode & (S_ISVTX | S_IWOTH)) && link.st_uid != geteuid() && link.st_uid != ds.st_uid;
}

// A pipe, a socket or a device: written without waiting, so a pipe that
// nobody reads or that is full fails the save instead of freezing the window.
int write_special(failure &f, const char *path, const chunk *chunks, int count, int nofollow)
{
    int fd = open(path, O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | nofollow);
    if (fd < 0)
        return fail(f, path, errno == ENXIO ? "nothing reads from it" : strerror(errno));
    int err = write_to(fd, chunks, count, false);
    if (err == EAGAIN || err == EWOULDBLOCK)
        return fail(f, path, "it takes no more data");
    return err ? fail_errno(f, path, err) : 0;
}

// Overwrite the file itself: it keeps its owner, group, mode and links.
int write_in_place(failure &f, const char *path, const struct stat &old, const chunk *chunks, int count, int nofollow)
{
    int fd = open(path, O_WRONLY | O_NOCTTY | O_CLOEXEC | nofollow);
    if (fd < 0)
        return fail_errno(f, path, errno);
    struct stat now;
    if (fstat(fd, &now) != 0 || now.st_dev != old.st_dev || now.st_ino != old.st_ino) {
        close(fd);
        return fail(f, path, "it was replaced while saving");
    }
    int err = write_to(fd, chunks, count, true);
    return err ? fail_errno(f, path, err) : 0;
}

const int owner_not_kept = -1;

// Write a temporary file beside `path` and rename it over `path` once it is
// complete, so a failed save leaves the old file as it was. `old` is the
// file being replaced, null for a new one; its owner, group and mode go to
// the new file, or nothing is renamed and owner_not_kept is returned.
int write_beside(failure &f, const char *path, const struct stat *old, const chunk *chunks, int count)
{
    char dir[PATH_MAX], temp[PATH_MAX];
    folder_of(path, dir, sizeof dir);
    if (snprintf(temp, sizeof temp, "%s/.vellumkit-XXXXXX", dir) >= (int)sizeof temp)
        return fail_errno(f, path, ENAMETOOLONG);
    int fd = mkstemp(temp);
    if (fd < 0)
        return fail_errno(f, path, errno);
    mode_t mode;
    if (old) {
        if (fchown(fd, old->st_uid, old->st_gid) != 0) {
            close(fd);
            unlink(temp);
            return owner_not_kept;
        }
        mode = old->st_mode & 07777;
    } else {
        mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }
    int err = 0;
    if (fchmod(fd, mode) != 0) {
        err = errno;
        close(fd);
    } else {
        err = write_to(fd, chunks, count, false);
    }
    if (!err && rename(temp, path) != 0)
        err = errno;
    if (err) {
        unlink(temp);
        return fail_errno(f, path, err);
    }
    return 0;
}

// Replace `path` with the chunks. Returns 0 on success; reports and returns
// 1 otherwise. `fixed_name`: one of the program's own names in the working
// folder, whose links are followed only when they can be trusted. `watch`:
// the SCREEN$ file, which must not have changed on disk since it was loaded
// or last saved.
int write_file(failure &f, const char *path, const chunk *chunks, int count, bool fixed_name, bool watch)
{
    struct stat lst, st;
    bool exists = lstat(path, &lst) == 0;
    if (!exists && errno != ENOENT)
        return fail_errno(f, path, errno);
    bool link = exists && S_ISLNK(lst.st_mode);
    if (link && fixed_name && untrusted_link(path, lst))
        return fail(f, path, "it is a link of another user");
    if (link && stat(path, &st) != 0)
        return fail_errno(f, path, errno);
    if (exists && !link)
        st = lst;
    // Before a link was checked, the name must not turn into one.
    int nofollow = fixed_name && !link ? O_NOFOLLOW : 0;

    // A file that has gone loses nothing by being written again.
    if (watch && exists && strcmp(known_path, path) == 0) {
        identity now = identity_of(&st);
        if (!same(now, known) && (!change_reported || !same(now, reported))) {
            change_reported = true;
            reported = now;
            return fail(f, path, "changed on disk - save again to replace it");
        }
    }
    if (watch)
        change_reported = false;

    if (exists && !S_ISREG(st.st_mode))
        return write_special(f, path, chunks, count, nofollow);

    // Write beside the real file, so that a link to it stays a link.
    char target[PATH_MAX];
    if (!link) {
        if (snprintf(target, sizeof target, "%s", path) >= (int)sizeof target)
            return fail_errno(f, path, ENAMETOOLONG);
    } else if (!realpath(path, target)) {
        return fail_errno(f, path, errno);
    }
    if (!exists)
        return write_beside(f, target, nullptr, chunks, count);

    // A file we may not write is not replaced, as a plain overwrite would not.
    if (faccessat(AT_FDCWD, target, W_OK, AT_EACCESS) != 0)
        return fail_errno(f, path, errno);
    char dir[PATH_MAX];
    folder_of(target, dir, sizeof dir);
    if (st.st_nlink == 1 && faccessat(AT_FDCWD, dir, W_OK | X_OK, AT_EACCESS) == 0) {
        int r = write_beside(f, target, &st, chunks, count);
        if (r != owner_not_kept)
            return r;
    }
    // Hard links, a folder we may not write to, or an owner we cannot give
    // the new file: write the file itself.
    return write_in_place(f, target, st, chunks, count, link ? 0 : nofollow);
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
    const chunk screen[] = {{bitmap, sizeof bitmap}, {attrs, sizeof attrs}};
    int scr_failed = write_file(f, scr_path, screen, 2, !screen_name, true);
    if (!scr_failed) {
        struct stat st;
        note_screen_file(scr_path, stat(scr_path, &st) == 0 ? &st : nullptr);
    }

    static unsigned char tap_image[tap_image_size];
    make_tap_image(bitmap, attrs, tap_image);
    parity = tap_image[tap_image_size - 1];
    const chunk tap[] = {{tap_image, sizeof tap_image}};
    int tap_failed = write_file(f, "vellmout.tap", tap, 1, true, false);

    if (!scr_failed && !tap_failed) {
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
