// What reaches the display. The unit tests link with --wrap for
// SDL_UpdateRect and SDL_UpdateRects: while a record runs, each pushed
// rectangle of the window is copied into a picture of the display.
#include "harness.h"

#include <algorithm>

namespace {

bool recording = false;
std::vector<Uint32> display;
std::vector<rect> pushes;

void show(int x, int y, int w, int h)
{
    // SDL takes 0, 0, 0, 0 as the whole surface.
    if (x == 0 && y == 0 && w == 0 && h == 0) {
        w = scrbuf->w;
        h = scrbuf->h;
    }
    pushes.push_back({x, y, w, h});
    for (int j = std::max(y, 0); j < std::min(y + h, scrbuf->h); j++)
        for (int i = std::max(x, 0); i < std::min(x + w, scrbuf->w); i++)
            display[(size_t)j * scrbuf->w + i] = raw_pixel_at(i, j);
}

} // namespace

extern "C" {
void __real_SDL_UpdateRect(SDL_Surface *screen, Sint32 x, Sint32 y, Uint32 w, Uint32 h);
void __real_SDL_UpdateRects(SDL_Surface *screen, int numrects, SDL_Rect *rects);

void __wrap_SDL_UpdateRect(SDL_Surface *screen, Sint32 x, Sint32 y, Uint32 w, Uint32 h)
{
    if (recording && screen == scrbuf)
        show(x, y, (int)w, (int)h);
    __real_SDL_UpdateRect(screen, x, y, w, h);
}

void __wrap_SDL_UpdateRects(SDL_Surface *screen, int numrects, SDL_Rect *rects)
{
    if (recording && screen == scrbuf)
        for (int i = 0; i < numrects; i++)
            show(rects[i].x, rects[i].y, rects[i].w, rects[i].h);
    __real_SDL_UpdateRects(screen, numrects, rects);
}
}

void start_display_record()
{
    display = snapshot();
    pushes.clear();
    recording = true;
}

std::vector<Uint32> stop_display_record(std::vector<rect> *pushed)
{
    recording = false;
    if (pushed)
        *pushed = pushes;
    return display;
}
