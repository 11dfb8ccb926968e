// The picture in memory: loading at start-up and the empty picture.
#include "vellumkit.h"

#include <cstdio>
#include <cstring>
#include <sys/stat.h>

unsigned char bitmap[bitmap_size];
unsigned char attrs[attrs_size];
const char *screen_name = nullptr;

void new_empty_file(void)
{
    screen_name = nullptr;
    memset(bitmap, 0, sizeof bitmap);
    memset(attrs, 56, sizeof attrs);
    screen_is_modif = 0;
    ask = 0;
    want_new_file = 0;
    line = 0;
    col = 0;
    get_new_attrs_of_cell(0, 0);
    small_scr = 1;
    big_scr = 1;
    le_octet_video = 0;
    loading_x = 0;
    loading_y = 408;
    line_inc = 1;
    zone_inc = 0;
    // The colouring starts over too, so each cell is painted at its own
    // place in the loading area.
    le_octet_attr = 0;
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
        if (debug)
            printf("Creating a new SCREEN$\n");
        new_empty_file();
        return 0;
    }
    if (debug)
        printf("Reading SCREEN$ from file %s\n", path);
    // A short file fills the bitmap, then the attributes, as far as it goes.
    if (fread(bitmap, 1, sizeof bitmap, fisier) == sizeof bitmap)
        (void)!fread(attrs, 1, sizeof attrs, fisier);
    fclose(fisier);
    return 1;
}
