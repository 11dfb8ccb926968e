// The tape-loading replay and the message ticker.
#include "vellumkit.h"

#include <cstring>

unsigned char square_draw[768];
Uint32 pulse = 0;
int finished_load = 0;
int attributes_done = 0;
int loading_x = 0;
int loading_y = 408;
int fix_loading_y = 408;
int line_inc = 1;
int zone_inc = 0;
int le_octet_video = 0;
int le_octet_attr = 0;

int text_to_show = 1;
int nofm = 9;
int msgptr = 0;
int textlimit = 0;
Uint32 text_speed = 0;

#define BLANKS24 "                        "
const char *const messages[9] = {
    "Welcome to Vellumkit!" BLANKS24,
    "Vellumkit is free software under the MIT License, see LICENSE." BLANKS24,
    "Usage: vellumkit [filename.scr]" BLANKS24,
    "Press F1 for about info." BLANKS24,
    "Press F2 for starting with a new file." BLANKS24,
    "Press F3 for save current screen and tape file." BLANKS24,
    "Press F5 or G to toggle grid." BLANKS24 " ",
    "Press F10 or ESC to exit." BLANKS24,
    "Please report problems to the Vellumkit issue tracker." BLANKS24,
};
#undef BLANKS24

// One tape-loading row: 32 bytes in black and white, pixel by pixel.
void loading_efect(void)
{
    if (finished_load) {
        put_attributes();
        return;
    }
    Uint32 now = SDL_GetTicks();
    if (now < pulse + 150)
        return;
    pulse = now;

    Uint32 black = SDL_MapRGB(scrbuf->format, 0, 0, 0);
    Uint32 white = SDL_MapRGB(scrbuf->format, 192, 192, 192);
    for (int i = 0; i < 32; i++) {
        int b = bitmap[le_octet_video];
        for (int bit = 7; bit >= 0; bit--) {
            putpixel(scrbuf, loading_x, loading_y, ((b >> bit) & 1) ? black : white);
            SDL_UpdateRect(scrbuf, loading_x, loading_y, 1, 1);
            loading_x++;
        }
        le_octet_video++;
    }
    loading_x = 0;
    loading_y += 8;

    // Next row: pixel lines of every character row, third by third.
    if (loading_y <= 471)
        return;
    if (zone_inc == 0) {
        loading_y = fix_loading_y + line_inc;
        line_inc++;
        if (line_inc > 8) {
            zone_inc = 1;
            loading_y = fix_loading_y + 64;
            line_inc = 1;
        }
    }
    if (loading_y <= 535)
        return;
    if (zone_inc == 1) {
        loading_y = fix_loading_y + line_inc + 64;
        line_inc++;
        if (line_inc > 8) {
            zone_inc = 2;
            loading_y = fix_loading_y + 128;
            line_inc = 1;
        }
    }
    if (loading_y <= 599 || zone_inc != 2)
        return;
    loading_y = fix_loading_y + line_inc + 128;
    line_inc++;
    if (line_inc <= 8)
        return;

    loading_x = 0;
    loading_y = 408;
    fix_loading_y = 408;
    line_inc = 1;
    zone_inc = 0;
    finished_load = 1;
    attributes_done = 0;
    le_octet_attr = 0;
    le_octet_video = 0;
    memset(square_draw, 0, sizeof square_draw);
}

// One cell of colour every 8 ms, in reading order.
void put_attributes(void)
{
    if (attributes_done)
        return;
    Uint32 now = SDL_GetTicks();
    if (now < pulse + 8)
        return;
    pulse = now;

    int n = le_octet_attr;
    le_octet_video = n + 1792 * (n / 256);
    Uint32 ink = map_palette(get_ink_by_attr(attrs[n]));
    Uint32 paper = map_palette(get_paper_by_attr(attrs[n]));
    for (int r = 0; r < 8; r++) {
        int b = bitmap[le_octet_video + 256 * r];
        for (int i = 0; i < 8; i++)
            putpixel(scrbuf, loading_x + i, loading_y + r, ((b >> (7 - i)) & 1) ? ink : paper);
        SDL_UpdateRect(scrbuf, loading_x, loading_y + r, 8, 1);
    }
    square_draw[n] = 1;
    loading_x += 8;
    if (loading_x > 255) {
        loading_x = 0;
        loading_y += 8;
    }
    le_octet_attr++;
    le_octet_video = 0;
    if (le_octet_attr > 767) {
        attributes_done = 1;
        loading_x = 0;
        loading_y = fix_loading_y;
    }
}

void text_scroll_efect(void)
{
    Uint32 now = SDL_GetTicks();
    if (now < text_speed + 150)
        return;
    text_speed = now;

    clear_rect(272, 568, 392, 32, 15);
    Uint32 red = SDL_MapRGB(scrbuf->format, 255, 0, 0);
    for (int x = 272; x <= 663; x++) {
        putpixel(scrbuf, x, 568, red);
        putpixel(scrbuf, x, 599, red);
    }
    for (int y = 568; y <= 599; y++) {
        putpixel(scrbuf, 272, y, red);
        putpixel(scrbuf, 663, y, red);
    }
    const char *msg = messages[text_to_show - 1];
    for (int i = textlimit; i < msgptr; i++)
        printchar((unsigned char)msg[i], 660 + 16 * (i - msgptr), 576, 0, 15);
    msgptr++;
    if (msgptr > (int)strlen(msg)) {
        msgptr = 0;
        textlimit = 0;
        text_to_show++;
    } else if (msgptr > 24) {
        textlimit++;
    }
    if (text_to_show > nofm)
        text_to_show = 1;
    SDL_UpdateRect(scrbuf, 272, 568, 392, 32);
}
