// The toolbar and dialog icons.
#include "vellumkit.h"

// Copies built-in icon images into scrbuf, one pixel at a time. The number picks an array of red,
// green and blue bytes stored row by row, and an unknown number draws nothing. draw_icons places
// the four toolbar icons; neither function calls for a display update.
void show_icon(int iconnr, int icon_x, int icon_y, int icon_w)
{
    trace("Draw icon number %d\n", iconnr);
    const unsigned char *image;
    unsigned long size;
    // clang-format off
    switch (iconnr) {
    case 1: image = help; size = help_size; break;
    case 2: image = stop; size = stop_size; break;
    case 3: image = save; size = save_size; break;
    case 4: image = newfile; size = newfile_size; break;
    case 5: image = warn; size = warn_size; break;
    case 6: image = ok; size = ok_size; break;
    case 7: image = cancel; size = cancel_size; break;
    case 8: image = info; size = info_size; break;
    default: return;
    }
    // clang-format on
    for (unsigned long n = 0; n < size / 3; n++) {
        Uint32 value = SDL_MapRGB(scrbuf->format, image[3 * n], image[3 * n + 1], image[3 * n + 2]);
        // The width alone folds the run of pixels into rows: with icon_w 32, pixel 33 lands at
        // column 1, row 1.
        putpixel(scrbuf, icon_x + (int)(n % icon_w), icon_y + (int)(n / icon_w), value);
    }
}

void draw_icons(void)
{
    trace("Draw icons:\n");
    show_icon(1, help_icon.x, help_icon.y, help_icon.w);
    show_icon(2, stop_icon.x, stop_icon.y, stop_icon.w);
    show_icon(3, save_icon.x, save_icon.y, save_icon.w);
    show_icon(4, newfile_icon.x, newfile_icon.y, newfile_icon.w);
}
