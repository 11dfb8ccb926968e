// Attribute decoding, pixels and rectangles, the palette, the screen views
// and the full redraw.
#include "vellumkit.h"

#include <cstdio>

int bgcol = 16;
int gridcol = 17;
int square_colour = 18;

int grid_is_visible = 1;
int small_scr = 1;
int big_scr = 1;

int get_ink_by_attr(int attrnr)
{
    int ink = attrnr & 7;
    if (attrnr & 64)
        ink += 8;
    return ink;
}

int get_paper_by_attr(int attrnr)
{
    int paper = (attrnr >> 3) & 7;
    if (attrnr & 64)
        paper += 8;
    return paper;
}

int get_flash_by_attr(int attrnr)
{
    int value = attrnr & 128;
    new_flash = value;
    if (debug && attr_debug)
        printf("FLASH by attr is: %d for attr %d\n", value, attrnr);
    return value;
}

int make_attr(int what_ink, int what_paper)
{
    if (debug)
        printf("Make ATTR: INK: %d / PAPER: %d / BRIGHT: %d / FLASH: %d\n", what_ink, what_paper,
               new_bright, new_flash);
    int ink = what_ink;
    if (ink > 7)
        ink -= 8;
    return ink + what_paper * 8;
}

int putpixel(SDL_Surface *surface, int x, int y, Uint32 pixel)
{
    int bpp = surface->format->BytesPerPixel;
    Uint8 *p = (Uint8 *)surface->pixels + y * surface->pitch + x * bpp;
    switch (bpp) {
    case 1:
        *p = (Uint8)pixel;
        break;
    case 2:
        *(Uint16 *)p = (Uint16)pixel;
        break;
    case 3:
        p[0] = pixel & 0xff;
        p[1] = (pixel >> 8) & 0xff;
        p[2] = (pixel >> 16) & 0xff;
        break;
    case 4:
        *(Uint32 *)p = pixel;
        break;
    default:
        break;
    }
    return 0;
}

// The mapped value of palette entry `index` in the window's pixel format.
// Mapping is cached per entry; the cache follows the surface's format.
Uint32 map_palette(int index)
{
    static const SDL_PixelFormat *cached_format = nullptr;
    static Uint32 cached_masks[4];
    static Uint32 cached[19];
    const SDL_PixelFormat *f = scrbuf->format;
    if (f != cached_format || f->Rmask != cached_masks[0] || f->Gmask != cached_masks[1] ||
        f->Bmask != cached_masks[2] || f->BitsPerPixel != cached_masks[3]) {
        for (int i = 0; i < 19; i++)
            cached[i] = SDL_MapRGB(scrbuf->format, colour_palette[3 * i], colour_palette[3 * i + 1],
                                   colour_palette[3 * i + 2]);
        cached_format = f;
        cached_masks[0] = f->Rmask;
        cached_masks[1] = f->Gmask;
        cached_masks[2] = f->Bmask;
        cached_masks[3] = f->BitsPerPixel;
    }
    return cached[index];
}

int clear_rect(int start_x, int start_y, int rect_width, int rect_height, int rect_fill_colour)
{
    if (debug)
        printf("Draw rectangle X: %d - Y: %d - W: %d - H: %d - C: %d\n", start_x, start_y, rect_width,
               rect_height, rect_fill_colour);
    Uint32 value = map_palette(rect_fill_colour);
    for (int x = start_x; x < start_x + rect_width; x++)
        for (int y = start_y; y < start_y + rect_height; y++)
            putpixel(scrbuf, x, y, value);
    return 0;
}

int draw_screen_pixels(int octet_value, int attr_nr, int pix, int piy, int attr_pos)
{
    int ink = get_ink_by_attr(attr_nr);
    int paper = get_paper_by_attr(attr_nr);
    get_flash_by_attr(attr_nr);
    int inverted = new_flash != 0 && flash_state == 0;
    // Both colours of the byte, mapped once; the views it reaches.
    Uint32 set_value = map_palette(inverted ? paper : ink);
    Uint32 clear_value = map_palette(inverted ? ink : paper);
    SDL_Surface *surface = scrbuf;
    int preview = small_scr, loaded = square_draw[attr_pos], magnified = big_scr;
    for (int bit = 7, x = pix; bit >= 0; bit--, x++) {
        Uint32 value = ((octet_value >> bit) & 1) ? set_value : clear_value;
        if (preview)
            putpixel(surface, x, piy, value);
        if (loaded)
            putpixel(surface, x - 544, piy + 408, value);
        if (magnified) {
            int bx = 2 * (x - 544), by = 2 * piy;
            putpixel(surface, bx, by, value);
            putpixel(surface, bx + 1, by, value);
            putpixel(surface, bx, by + 1, value);
            putpixel(surface, bx + 1, by + 1, value);
        }
    }
    return 0;
}

int draw_screen(void)
{
    if (debug)
        printf("Draw preview and magnified screens\n");
    for (int t = 0; t < 3; t++)
        for (int r = 0; r < 8; r++)
            for (int p = 0; p < 8; p++)
                for (int c = 0; c < 32; c++) {
                    int a = 256 * t + 32 * r + c;
                    draw_screen_pixels(bitmap[2048 * t + 256 * p + 32 * r + c], attrs[a], 544 + 8 * c,
                                       64 * t + 8 * r + p, a);
                }
    if (grid_is_visible)
        draw_grid(0, 0, 24, 32, gridcol);
    return 0;
}

int draw_grid(int gr_x, int gr_y, int gr_nrlines, int gr_nrcols, int gr_colour)
{
    if (debug)
        printf("Draw grid: X - %d / Y - %d / L - %d / C - %d / c - %d\n", gr_x, gr_y, gr_nrlines,
               gr_nrcols, gr_colour);
    Uint32 value = map_palette(gr_colour);
    for (int l = 0; l < gr_nrlines; l++)
        for (int c = 0; c < gr_nrcols; c++) {
            int cx = gr_x + 16 * c, cy = gr_y + 16 * l;
            for (int k = 0; k < 16; k++) {
                putpixel(scrbuf, cx + k, cy, value);
                putpixel(scrbuf, cx, cy + k, value);
            }
        }
    for (int k = 0; k < 16 * gr_nrcols; k++)
        putpixel(scrbuf, gr_x + k, gr_y + 16 * gr_nrlines - 1, value);
    for (int k = 0; k < 16 * gr_nrlines; k++)
        putpixel(scrbuf, gr_x + 16 * gr_nrcols - 1, gr_y + k, value);
    return 0;
}

int draw_colour_palette(int palx, int paly)
{
    if (debug)
        printf("Draw colour palette: X - %d / Y - %d\n", palx, paly);
    for (int i = 0; i < 16; i++)
        clear_rect(palx + 16 * i, paly, 16, 16, i);
    draw_grid(palx, paly, 1, 16, gridcol);
    return 0;
}

void redraw_all(void)
{
    if (debug)
        printf("Redraw screen\n");
    show_current_selected_attribure(xofattrs, yofattrs, new_ink, new_paper);
    draw_screen();
    draw_cell(line, col);
    update_screen();
}

// The whole window as it first appears: background, loading area, toolbar,
// screen views, palette, cell editor and attribute panel, then one push.
void draw_start_up(void)
{
    if (debug)
        printf("Clear screen\n");
    clear_rect(0, 0, 800, 600, bgcol);
    clear_rect(0, 408, 256, 192, 7);
    draw_icons();
    draw_screen();
    draw_colour_palette(xofpalette, yofpalette);
    draw_cell(line, col);
    new_ink = get_ink_by_attr(attrs[0]);
    new_paper = get_paper_by_attr(attrs[0]);
    show_current_selected_attribure(xofattrs, yofattrs, new_ink, new_paper);
    pulse = SDL_GetTicks();
    update_screen();
}
