// Rescue copies: the picture written where it cannot be lost, when a save
// fails, or when the terminal or the session goes away with unsaved changes.
#include "vellumkit.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "file_write.h"

namespace {

// Where rescue copies go, in this order: $XDG_STATE_HOME/vellumkit,
// ~/.local/state/vellumkit, /tmp. An empty entry is skipped. Nothing is
// made until a copy is written.
struct places {
    char folder[3][PATH_MAX];
};

// Worked out before the hang-up handler may need them: it can only call
// async-signal-safe functions.
places hangup_places;
long hangup_utc_offset;

void find_places(places &p)
{
    memset(&p, 0, sizeof p);
    const char *state = getenv("XDG_STATE_HOME");
    if (state && state[0] == '/' && snprintf(p.folder[0], PATH_MAX, "%s/vellumkit", state) >= PATH_MAX)
        p.folder[0][0] = 0;
    const char *home = getenv("HOME");
    if (home && home[0] == '/' && snprintf(p.folder[1], PATH_MAX, "%s/.local/state/vellumkit", home) >= PATH_MAX)
        p.folder[1][0] = 0;
    strcpy(p.folder[2], "/tmp");
}

// Make `path` and its parents (mode 0700). 0 when it is a folder we may
// write to, or an errno value. Async-signal-safe, which
// std::filesystem::create_directories is not: the hang-up handler calls it.
int make_folders(const char *path)
{
    char p[PATH_MAX];
    size_t len = strlen(path);
    if (len >= sizeof p)
        return ENAMETOOLONG;
    memcpy(p, path, len + 1);
    for (char *s = p + 1; *s; s++) {
        if (*s != '/')
            continue;
        *s = 0;
        if (mkdir(p, 0700) != 0 && errno != EEXIST)
            return errno;
        *s = '/';
    }
    if (mkdir(p, 0700) != 0 && errno != EEXIST)
        return errno;
    struct stat st;
    if (stat(p, &st) != 0)
        return errno;
    if (!S_ISDIR(st.st_mode))
        return ENOTDIR;
    return access(p, W_OK | X_OK) == 0 ? 0 : errno;
}

long utc_offset(void)
{
    time_t now = time(nullptr);
    struct tm tm;
    return localtime_r(&now, &tm) ? tm.tm_gmtoff : 0;
}

// String building without stdio, for the signal handler.
struct text {
    char *p;
    char *end;
    bool fits;
};

void put(text &t, const char *s)
{
    while (*s) {
        if (t.p + 1 >= t.end) {
            t.fits = false;
            return;
        }
        *t.p++ = *s++;
    }
    *t.p = 0;
}

// `v` in decimal, with leading zeros to `width` digits.
void put_number(text &t, long v, int width)
{
    char digits[24];
    int n = 0;
    do {
        digits[n++] = (char)('0' + v % 10);
        v /= 10;
    } while (v > 0 || n < width);
    char s[24];
    for (int i = 0; i < n; i++)
        s[i] = digits[n - 1 - i];
    s[n] = 0;
    put(t, s);
}

// "YYYYMMDD-HHMMSS" of local time; plain arithmetic on the civil calendar.
void date_time(text &t, long offset)
{
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    long secs = (long)now.tv_sec + offset;
    long days = secs / 86400, rest = secs % 86400;
    if (rest < 0) {
        rest += 86400;
        days--;
    }
    // Days since 1970-01-01 to year, month, day (Howard Hinnant's method).
    long z = days + 719468;
    long era = (z >= 0 ? z : z - 146096) / 146097;
    long doe = z - era * 146097;
    long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    long mp = (5 * doy + 2) / 153;
    long day = doy - (153 * mp + 2) / 5 + 1;
    long month = mp < 10 ? mp + 3 : mp - 9;
    long year = yoe + era * 400 + (month <= 2);
    put_number(t, year, 4);
    put_number(t, month, 2);
    put_number(t, day, 2);
    put(t, "-");
    put_number(t, rest / 3600, 2);
    put_number(t, rest / 60 % 60, 2);
    put_number(t, rest % 60, 2);
}

// Write the picture as a new file "vellumkit-rescue-DATE-TIME.scr" in
// `folder` ("-2", "-3"... before ".scr" when the name is taken); its path
// goes to `path`. Returns 0 or an errno value. Async-signal-safe.
int write_copy(const char *folder, long offset, char *path, size_t size)
{
    for (int n = 1; n < 100; n++) {
        text t = {path, path + size, true};
        path[0] = 0;
        put(t, folder);
        put(t, "/vellumkit-rescue-");
        date_time(t, offset);
        if (n > 1) {
            put(t, "-");
            put_number(t, n, 1);
        }
        put(t, ".scr");
        if (!t.fits)
            return ENAMETOOLONG;
        int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return errno;
        }
        int err = vkc::write_all(fd, bitmap, sizeof bitmap);
        if (!err)
            err = vkc::write_all(fd, attrs, sizeof attrs);
        if (!err && fsync(fd) != 0)
            err = errno;
        if (close(fd) != 0 && !err)
            err = errno;
        if (err)
            unlink(path);
        return err;
    }
    return EEXIST;
}

// The copy in the first place that takes it. 0, or the last errno value.
// Async-signal-safe.
int write_rescue(const places &p, long offset, char *path, size_t size)
{
    int err = ENOENT;
    for (const char *folder : p.folder) {
        if (!folder[0])
            continue;
        err = make_folders(folder);
        if (!err)
            err = write_copy(folder, offset, path, size);
        if (!err)
            return 0;
    }
    path[0] = 0;
    return err;
}

void say(const char *s) { (void)!write(2, s, strlen(s)); }

extern "C" void on_hangup(int)
{
    int saved_errno = errno;
    if (screen_is_modif) {
        char path[PATH_MAX];
        if (write_rescue(hangup_places, hangup_utc_offset, path, sizeof path) == 0) {
            say("vellumkit: hung up with unsaved changes; rescue copy of the picture: ");
            say(path);
            say("\n");
        } else {
            say("vellumkit: hung up with unsaved changes; no rescue copy could be written\n");
        }
    }
    // End the way the hang-up would have ended us.
    signal(SIGHUP, SIG_DFL);
    raise(SIGHUP);
    errno = saved_errno;
}

} // namespace

int write_rescue_copy(char *path, size_t size)
{
    static places p;
    find_places(p);
    int err = write_rescue(p, utc_offset(), path, size);
    if (err) {
        fprintf(stderr, "vellumkit: cannot write a rescue copy of the picture: %s\n", strerror(err));
    } else {
        fprintf(stderr, "vellumkit: rescue copy of the picture: %s\n", path);
    }
    return err;
}

// An exit nobody asked for, such as Xlib's when the X server has gone with
// the session: unsaved work goes to a rescue copy.
static void at_exit(void)
{
    if (!screen_is_modif)
        return;
    char path[PATH_MAX];
    write_rescue_copy(path, sizeof path);
}

void keep_unsaved_work(void)
{
    find_places(hangup_places);
    hangup_utc_offset = utc_offset();
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = on_hangup;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGHUP, &sa, nullptr);
    atexit(at_exit);
}
