// SDL library, the window and pushing it to the display.
#include "vellumkit.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

SDL_Surface *scrbuf = nullptr;
char windowtitle[256];

// SDL falls back to drawing the window as text in the terminal when no
// display can be reached. That is no use for a picture: refuse it unless
// the user asked for a driver.
static int text_mode_fallback(void)
{
    const char *asked = getenv("SDL_VIDEODRIVER");
    if (asked && asked[0])
        return 0;
    char name[32];
    if (!SDL_VideoDriverName(name, sizeof name) || (strcmp(name, "caca") != 0 && strcmp(name, "aalib") != 0))
        return 0;
    SDL_Quit();
    const char *display = getenv("DISPLAY");
    if (display && display[0])
        fprintf(stderr, "vellumkit: no graphical display: cannot open display %s\n", display);
    else
        fprintf(stderr, "vellumkit: no graphical display: DISPLAY is not set\n");
    return 1;
}

int init_graphic_lib(void)
{
    if (SDL_Init(SDL_INIT_TIMER | SDL_INIT_VIDEO) < 0) {
        trace("FAILED\n");
        fprintf(stderr, "vellumkit: cannot start SDL: %s\n", SDL_GetError());
        return 1;
    }
    if (text_mode_fallback()) {
        trace("FAILED\n");
        return 1;
    }
    trace("OK\n");
    return 0;
}

int init_graphic_window(void)
{
    snprintf(windowtitle, sizeof windowtitle, "SCREEN$ editor V%d.%d", version_major, version_minor);
    scrbuf = SDL_SetVideoMode(window_area.w, window_area.h, 16, SDL_ANYFORMAT);
    if (!scrbuf) {
        trace("FAILED\n");
        fprintf(stderr, "vellumkit: cannot open the 800x600 window: %s\n", SDL_GetError());
        return 1;
    }
    SDL_WM_SetCaption(windowtitle, "");
    trace("OK\n");
    return 0;
}

int close_graphic_lib(void)
{
    trace("Quit SDL...\n");
    SDL_Quit();
    return 0;
}

int update_screen(void)
{
    trace("Update all screen\n");
    SDL_UpdateRect(scrbuf, 0, 0, 0, 0);
    return 0;
}
