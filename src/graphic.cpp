// SDL library, the window and pushing it to the display.
#include "vellumkit.h"

#include <cstdio>

SDL_Surface *scrbuf = nullptr;
char windowtitle[256];

int init_graphic_lib(void)
{
    if (SDL_Init(SDL_INIT_TIMER | SDL_INIT_VIDEO) < 0) {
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
