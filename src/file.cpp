// The picture in memory: loading at start-up and the empty picture.
#include "vellumkit.h"

#include <cstdio>
#include <cstring>
#include <sys/stat.h>

// Start values: reset_file.
unsigned char bitmap[bitmap_size];
unsigned char attrs[attrs_size];
const char *screen_name;

void reset_file(void)
{
    memset(bitmap, 0, sizeof bitmap);
    memset(attrs, 0, sizeof attrs);
    screen_name = nullptr;
}

void new_empty_file(void)
{
    screen_name = nullptr;
    memset(bitmap, 0, sizeof bitmap);
    memset(attrs, empty_attr, sizeof attrs);
    screen_is_modif = 0;
    ask = 0;
    want_new_file = 0;
    line = 0;
    col = 0;
    get_new_attrs_of_cell(0, 0);
    small_scr = 1;
    big_scr = 1;
    // The replay starts over; the colouring too, so each cell is painted at
    // its own place in the loading area.
    rewind_replay();
}

// Start-up load: `path` is the command-line argument or null. Returns 1 when
// the picture came from the file; otherwise the picture is new and empty.
int load_screen(const char *path)
{
    screen_name = path;
    FILE *fisier = path ? fopen(path, "rb") : nullptr;
    // A directory opens for reading on Linux but holds no picture.
    struct stat st;
    if (fisier && fstat(fileno(fisier), &st) == 0 && S_ISDIR(st.st_mode)) {
        fclose(fisier);
        fisier = nullptr;
    }
    if (!fisier) {
        trace("Creating a new SCREEN$\n");
        new_empty_file();
        return 0;
    }
    trace("Reading SCREEN$ from file %s\n", path);
    // A short file fills the bitmap, then the attributes, as far as it goes.
    if (fread(bitmap, 1, sizeof bitmap, fisier) == sizeof bitmap)
        (void)!fread(attrs, 1, sizeof attrs, fisier);
    fclose(fisier);
    return 1;
}
