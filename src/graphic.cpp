// SDL library, the window and pushing it to the display.
#include "vellumkit.h"

#include <SDL/SDL_syswm.h>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <poll.h>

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
    if (SDL_Init(SDL_INIT_VIDEO) < 0) {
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
    // Typed names come through the keys' characters.
    SDL_EnableUNICODE(1);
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

const char *window_title(void)
{
    return windowtitle;
}

void startup_message_to_ticker(void)
{
    if (startup_notice && last_message[0]) {
        char text[sizeof last_message];
        snprintf(text, sizeof text, "%s", last_message);
        text[strcspn(text, "\n")] = 0;
        ticker_notice(text);
    }
    startup_notice = false;
}

void update_title(void)
{
    const char *name = strrchr(save_target(), '/');
    name = name && name[1] ? name + 1 : save_target();
    char title[sizeof windowtitle];
    snprintf(title, sizeof title, "SCREEN$ editor V%d.%d - %s%s - %s%s - %dx", version_major, version_minor, name,
             screen_is_modif ? "*" : "", tool_name(doc.current_tool), doc.pixels_only ? " (pixels only)" : "", zoom);
    if (strcmp(title, windowtitle) == 0)
        return;
    snprintf(windowtitle, sizeof windowtitle, "%s", title);
    SDL_WM_SetCaption(windowtitle, "");
}

// Milliseconds until the next step of the ticker, the replay or FLASH.
static Uint32 next_step_in(void)
{
    Uint32 now = SDL_GetTicks();
    auto until = [now](Uint32 due) { return due > now ? due - now : 0; };
    Uint32 wait = until(text_speed + 150);
    if (!finished_load)
        wait = std::min(wait, until(pulse + 150));
    else if (!attributes_done)
        wait = std::min(wait, until(pulse + 8));
    // FLASH follows the wall clock's seconds.
    struct timespec t;
    clock_gettime(CLOCK_REALTIME, &t);
    Uint32 to_second = (Uint32)(1000 - t.tv_nsec / 1000000);
    return std::min(wait, to_second);
}

// The X server's connection, where new events arrive; -1 when SDL draws
// through another driver.
static int event_descriptor(void)
{
#if defined(SDL_VIDEO_DRIVER_X11)
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWMInfo(&info) > 0 && info.subsystem == SDL_SYSWM_X11)
        return ConnectionNumber(info.info.x11.display);
#endif
    return -1;
}

void wait_for_work(void)
{
    // SDL 1.2 has no wait with a time-out: once SDL has taken every event
    // the X server sent, sleep on its connection until the next step is
    // due. Other drivers look for events every few milliseconds.
    const int fd = event_descriptor();
    const Uint32 slice = 10;
    for (Uint32 left = next_step_in(); left > 0; left = next_step_in()) {
        SDL_Event pending;
        SDL_PumpEvents();
        if (SDL_PeepEvents(&pending, 1, SDL_PEEKEVENT, SDL_ALLEVENTS) > 0)
            return;
        if (fd >= 0) {
            struct pollfd readable = {fd, POLLIN, 0};
            poll(&readable, 1, (int)left);
        } else {
            SDL_Delay(left < slice ? left : slice);
        }
    }
}
