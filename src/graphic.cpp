// SDL library, the window and pushing it to the display.
#include "vellumkit.h"

#include <cstdio>

SDL_Surface *scrbuf = nullptr;
char windowtitle[256];

int init_graphic_lib(void)
{
    if (SDL_Init(SDL_INIT_TIMER | SDL_INIT_VIDEO) < 0) {
        if (debug)
            printf("FAILED\n");
        return 1;
    }
    if (debug)
        printf("OK\n");
    return 0;
}

int init_graphic_window(void)
{
    snprintf(windowtitle, sizeof windowtitle, "SCREEN$ editor V%d.%d", version_major, version_minor);
    scrbuf = SDL_SetVideoMode(800, 600, 16, SDL_ANYFORMAT);
    if (!scrbuf) {
        if (debug)
            printf("FAILED\n");
        return 1;
    }
    SDL_WM_SetCaption(windowtitle, "");
    if (debug)
        printf("OK\n");
    return 0;
}

int close_graphic_lib(void)
{
    if (debug)
        printf("Quit SDL...\n");
    SDL_Quit();
    return 0;
}

int update_screen(void)
{
    if (debug)
        printf("Update all screen\n");
    SDL_UpdateRect(scrbuf, 0, 0, 0, 0);
    return 0;
}
