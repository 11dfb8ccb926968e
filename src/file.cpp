// The picture in memory: loading at start-up and the empty picture.
#include "vellumkit.h"

#include <cerrno>
#include <cstdarg>
#include <string>

#include "file_name.h"
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

// Start values: reset_file.
document doc;
unsigned char (&bitmap)[bitmap_size] = doc.bitmap;
unsigned char (&attrs)[attrs_size] = doc.attrs;
const char *screen_name;

void reset_file(void)
{
    memset(bitmap, 0, sizeof bitmap);
    memset(attrs, 0, sizeof attrs);
    screen_name = nullptr;
    doc.current_tool = tool::select;
    doc.pixels_only = false;
    doc.has_mark = false;
    doc.copy = cell_copy();
    doc.start_history();
}

void new_empty_file(void)
{
    screen_name = nullptr;
    note_screen_file(nullptr, nullptr);
    memset(bitmap, 0, sizeof bitmap);
    memset(attrs, empty_attr, sizeof attrs);
    screen_is_modif = 0;
    ask = 0;
    want_new_file = 0;
    doc.has_mark = false;
    line = 0;
    col = 0;
    get_new_attrs_of_cell(0, 0);
    small_scr = 1;
    big_scr = 1;
    // The replay starts over; the colouring too, so each cell is painted at
    // its own place in the loading area.
    rewind_replay();
    set_zoom(zoom);
    doc.start_history();
}

namespace {

// A pipe or a device may be slow to give its bytes: wait for them this long
// at most, so that the window still comes up; and this long for a named pipe
// to get its writer.
const int read_wait_ms = 2000;
const int writer_wait_ms = 300;

// Read up to `size` bytes from a non-blocking descriptor. Returns the count,
// or -1 for a pipe that gives nothing.
long read_start_up(int fd, unsigned char *buf, size_t size, bool is_pipe)
{
    size_t got = 0;
    int waited = 0;
    while (got < size) {
        ssize_t n = read(fd, buf + got, size - got);
        if (n > 0) {
            got += (size_t)n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN)
            break;
        // The end, unless a pipe that has given nothing may still get a writer.
        if (n == 0 && !(is_pipe && got == 0))
            break;
        if (waited >= (n == 0 ? writer_wait_ms : read_wait_ms))
            break;
        struct pollfd p = {fd, POLLIN, 0};
        const int slice = 50;
        (void)poll(&p, 1, slice);
        waited += slice;
    }
    return is_pipe && got == 0 ? -1 : (long)got;
}

int start_empty(void)
{
    trace("Creating a new SCREEN$\n");
    new_empty_file();
    return 0;
}

} // namespace

// Start-up load: `path` is the command-line argument or null. Returns 1 when
// the picture came from the file; otherwise the picture is new and empty.
// Only a SCREEN$ (a regular file of exactly 6912 bytes that the converter
// takes for one, not an archive, a picture, a tape or a snapshot) stays
// the save target; anything else is read but left alone, and a save writes
// vellmout.scr. A path that cannot be opened, a missing one included, is
// forgotten: a save never creates it.
// From the window (`keep`), a file that gives no picture leaves the one
// being edited as it is: -1.
static int load(const char *path, bool keep)
{
    if (!path)
        return start_empty();
    // Non-blocking, so a pipe without a writer cannot hold up the start.
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    int err = fd < 0 ? errno : 0;
    struct stat st;
    if (fd >= 0 && fstat(fd, &st) != 0)
        err = errno;
    else if (fd >= 0 && S_ISDIR(st.st_mode))
        err = EISDIR;
    if (err) {
        if (fd >= 0)
            close(fd);
        if (keep) {
            say("cannot open %s: %s\n", path, strerror(err));
            return -1;
        }
        say("cannot open %s: %s; a save writes vellmout.scr\n", path, strerror(err));
        return start_empty();
    }
    // A picture, a tape or a snapshot gives its screen, and is never saved over.
    int converted = 0;
    if (S_ISREG(st.st_mode)) {
        converted = load_converted_screen(path);
        if (converted == 1 || converted == -1) {
            close(fd);
            if (converted < 0)
                return keep ? -1 : start_empty();
            screen_name = nullptr;
            note_screen_file(nullptr, nullptr);
            return 1;
        }
    }

    memset(bitmap, 0, sizeof bitmap);
    memset(attrs, 0, sizeof attrs);
    unsigned char picture[screen_size];
    long got = read_start_up(fd, picture, sizeof picture, S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode));
    close(fd);
    if (got < 0) {
        say("cannot open %s: nothing came through the pipe; a save writes vellmout.scr\n", path);
        return start_empty();
    }
    trace("Reading SCREEN$ from file %s\n", path);
    // A short file fills the bitmap, then the attributes, as far as it goes.
    memcpy(bitmap, picture, (size_t)got < sizeof bitmap ? (size_t)got : sizeof bitmap);
    if (got > (long)sizeof bitmap)
        memcpy(attrs, picture + sizeof bitmap, (size_t)got - sizeof bitmap);
    // A bitmap alone gets the empty picture's attributes, as the converter
    // gives it.
    if (S_ISREG(st.st_mode) && got == bitmap_size)
        memset(attrs, empty_attr, sizeof attrs);

    const char *named = vkc::kind_named_by_extension(path);
    if (S_ISREG(st.st_mode) && st.st_size == screen_size && converted == 0 && named) {
        // A damaged download, or a SCREEN$ saved under the wrong name.
        set_screen_name(nullptr);
        say("%s is named as a %s file: it is read as a SCREEN$, stays as it is and a save writes vellmout.scr\n",
            path, named);
        startup_notice = true;
    } else if (S_ISREG(st.st_mode) && st.st_size == screen_size && converted == 0) {
        set_screen_name(path);
        note_screen_file(path, &st);
    } else {
        screen_name = nullptr;
        // A regular file of 6912 bytes: load_converted_screen said what it is.
        if (S_ISREG(st.st_mode) && st.st_size != screen_size && converted != 2)
            say(
                    "%s is not a SCREEN$ (%lld bytes, not %d): it stays as it is and a save writes "
                    "vellmout.scr\n",
                    path, (long long)st.st_size, screen_size);
        else if (!S_ISREG(st.st_mode))
            say("%s is not a regular file: it stays as it is and a save writes vellmout.scr\n",
                    path);
    }
    return 1;
}

int load_screen(const char *path)
{
    int got = load(path, false);
    doc.start_history();
    return got;
}

int load_screen_keeping(const char *path)
{
    int got = load(path, true);
    if (got > 0)
        doc.start_history();
    return got;
}

void set_screen_name(const char *path)
{
    static std::string name;
    if (!path) {
        screen_name = nullptr;
        return;
    }
    name = path;
    screen_name = name.c_str();
}

char last_message[1024];
bool startup_notice;

void say(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    vsnprintf(last_message, sizeof last_message, format, args);
    va_end(args);
    fprintf(stderr, "vellumkit: %s", last_message);
}
