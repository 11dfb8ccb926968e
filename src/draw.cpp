// Attribute decoding, pixels and rectangles, the palette, the screen views
// and the full redraw.
#include "vellumkit.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

// Turns the picture's bytes into pixels on the window surface, scrbuf. Colours travel as palette
// indices until map_palette converts them, and putpixel stores the result. draw_screen hands the
// bitmap byte by byte to draw_screen_pixels, which paints up to three views at once; at a zoom
// other than 2, draw_zoomed paints the magnified one instead. Grid and frames go on after the
// pixels they cover. zoom, view_line and view_col are shared by the drawing and by the conversion
// from window to screen positions, and redraw_all and draw_start_up end with update_screen.
int bgcol = 16;
int gridcol = 17;
int square_colour = 18;

// Start values: reset_draw.
int grid_is_visible;
// Switches for the preview and for the magnified pixels, read by draw_screen and
// draw_screen_pixels.
int small_scr;
int big_scr;

void reset_draw(void)
{
    grid_is_visible = 1;
    small_scr = 1;
    big_scr = 1;
    // At zoom 2 the whole picture fits, so the view starts at cell (0, 0).
    zoom = 2;
    view_line = 0;
    view_col = 0;
}

// Every module's state to its start value.
void reset_state(void)
{
    reset_file();
    reset_moving();
    reset_curattr();
    reset_draw();
    reset_cell();
    reset_events();
    reset_actions();
    reset_flash();
    reset_efects();
}

void trace(const char *format, ...)
{
    if (!debug)
        return;
    va_list args;
    va_start(args, format);
    vprintf(format, args);
    va_end(args);
}

int get_ink_by_attr(int attrnr)
{
    return attr_ink(attrnr) + 8 * attr_bright(attrnr);
}

int get_paper_by_attr(int attrnr)
{
    return attr_paper(attrnr) + 8 * attr_bright(attrnr);
}

// Also stores the result in new_flash, which get_new_attrs_of_cell and draw_screen_pixels rely on.
// The value is 0 or 128, not 0 or 1, so test it against zero.
int get_flash_by_attr(int attrnr)
{
    int value = attrnr & 128;
    new_flash = value;
    if (debug && attr_debug)
        trace("FLASH by attr is: %d for attr %d\n", value, attrnr);
    return value;
}

int make_attr(int what_ink, int what_paper)
{
    trace("Make ATTR: INK: %d / PAPER: %d / BRIGHT: %d / FLASH: %d\n", what_ink, what_paper, new_bright, new_flash);
    int ink = what_ink;
    if (ink > 7)
        ink -= 8;
    // PAPER keeps its bright half on purpose of the sum: paper 9 gives 72, which is PAPER 1 plus
    // the BRIGHT bit, 64. With ink 12 the result is 76. FLASH is not included.
    return ink + what_paper * 8;
}

int putpixel(SDL_Surface *surface, int x, int y, Uint32 pixel)
{
    int bpp = surface->format->BytesPerPixel;
    // pitch is the length of a row in bytes and may exceed width times bpp. Nothing is clipped, so
    // the caller must keep x and y on the surface.
    Uint8 *p = (Uint8 *)surface->pixels + y * surface->pitch + x * bpp;
    switch (bpp) {
    case 1:
        *p = (Uint8)pixel;
        break;
    case 2:
        *(Uint16 *)p = (Uint16)pixel;
        break;
    case 3:
        // There is no 3-byte integer to store, so the value goes out byte by byte, lowest first.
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
    static Uint32 cached[palette_entries];
    const SDL_PixelFormat *f = scrbuf->format;
    // The masks and depth are compared as well as the pointer, because a new surface's format can
    // turn up at the old address. The null start value makes the first call fill the cache.
    if (f != cached_format || f->Rmask != cached_masks[0] || f->Gmask != cached_masks[1] ||
        f->Bmask != cached_masks[2] || f->BitsPerPixel != cached_masks[3]) {
        for (int i = 0; i < palette_entries; i++)
            cached[i] =
                SDL_MapRGB(scrbuf->format, colour_palette[3 * i], colour_palette[3 * i + 1], colour_palette[3 * i + 2]);
        cached_format = f;
        cached_masks[0] = f->Rmask;
        cached_masks[1] = f->Gmask;
        cached_masks[2] = f->Bmask;
        cached_masks[3] = f->BitsPerPixel;
    }
    // index is not checked: it must lie in 0..palette_entries - 1.
    return cached[index];
}

int clear_rect(int start_x, int start_y, int rect_width, int rect_height, int rect_fill_colour)
{
    trace("Draw rectangle X: %d - Y: %d - W: %d - H: %d - C: %d\n", start_x, start_y, rect_width, rect_height,
          rect_fill_colour);
    // Mapped once for the whole rectangle. A width or height of zero or less draws nothing.
    Uint32 value = map_palette(rect_fill_colour);
    for (int x = start_x; x < start_x + rect_width; x++)
        for (int y = start_y; y < start_y + rect_height; y++)
            putpixel(scrbuf, x, y, value);
    return 0;
}

// The magnified screen's factor and the first cell it shows.
int zoom = 2, view_line, view_col;

namespace {

// Put off while another factor than 2 draws the magnified screen itself.
bool magnify_twice = true;

int floor_div(int a, int b)
{
    // Plain division rounds towards zero, so -1 / 2 would give 0; this gives -1. b must be
    // positive.
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}

// The lines of a block of cells `size` pixels square: each cell's top row
// and left column, then the block's bottom row and right column.
void draw_cells_grid(int gr_x, int gr_y, int gr_nrlines, int gr_nrcols, int size, int gr_colour)
{
    Uint32 value = map_palette(gr_colour);
    for (int l = 0; l < gr_nrlines; l++)
        for (int c = 0; c < gr_nrcols; c++) {
            int cx = gr_x + size * c, cy = gr_y + size * l;
            for (int k = 0; k < size; k++) {
                putpixel(scrbuf, cx + k, cy, value);
                putpixel(scrbuf, cx, cy + k, value);
            }
        }
    // The closing lines lie inside the block: one cell of size 16 has lines at offsets 0 and 15,
    // so nothing spills over its edge.
    for (int k = 0; k < size * gr_nrcols; k++)
        putpixel(scrbuf, gr_x + k, gr_y + size * gr_nrlines - 1, value);
    for (int k = 0; k < size * gr_nrlines; k++)
        putpixel(scrbuf, gr_x + size * gr_nrcols - 1, gr_y + k, value);
}

// The magnified screen at 4 or 8 times: each screen pixel a square.
void draw_zoomed(void)
{
    const int cells_wide = magnified_screen.w / (8 * zoom), cells_high = magnified_screen.h / (8 * zoom);
    for (int l = 0; l < cells_high; l++)
        for (int c = 0; c < cells_wide; c++) {
            // Not checked against the picture's 24 by 32 cells: set_zoom's clamping keeps the view
            // inside it.
            int sl = view_line + l, sc = view_col + c;
            int a = attrs[32 * sl + sc];
            // FLASH is tested on the byte itself, so new_flash is left alone here, unlike in
            // draw_screen_pixels.
            bool inverted = (a & attr_flash_bit) && flash_state == 0;
            Uint32 ink = map_palette(get_ink_by_attr(a)), paper = map_palette(get_paper_by_attr(a));
            Uint32 set_value = inverted ? paper : ink, clear_value = inverted ? ink : paper;
            for (int r = 0; r < 8; r++) {
                int b = bitmap[cell_address(sl, sc) + row_address(r)];
                // At zoom 4, row 3 of the view's second cell line starts (8 + 3) * 4 = 44 pixels
                // down.
                int wy = magnified_screen.y + (8 * l + r) * zoom;
                for (int bit = 0; bit < 8; bit++) {
                    Uint32 value = (b & (0x80 >> bit)) ? set_value : clear_value;
                    int wx = magnified_screen.x + (8 * c + bit) * zoom;
                    for (int dy = 0; dy < zoom; dy++)
                        for (int dx = 0; dx < zoom; dx++)
                            putpixel(scrbuf, wx + dx, wy + dy, value);
                }
            }
        }
    if (grid_is_visible)
        draw_cells_grid(magnified_screen.x, magnified_screen.y, cells_high, cells_wide, 8 * zoom, gridcol);
}

// A one-pixel frame round the cells from (l0, c0), `lines` x `cols` of
// them, on the magnified screen; the part outside the view is not drawn.
void frame_cells(int l0, int c0, int lines, int cols, int colour)
{
    const int size = 8 * zoom;
    int x0 = magnified_screen.x + (c0 - view_col) * size, y0 = magnified_screen.y + (l0 - view_line) * size;
    int x1 = x0 + cols * size - 1, y1 = y0 + lines * size - 1;
    Uint32 value = map_palette(colour);
    // The box may start before the view or end after it, and putpixel does not clip, so each point
    // is tested.
    auto put = [&](int x, int y) {
        if (contains(magnified_screen, x, y))
            putpixel(scrbuf, x, y, value);
    };
    for (int x = x0; x <= x1; x++) {
        put(x, y0);
        put(x, y1);
    }
    for (int y = y0; y <= y1; y++) {
        put(x0, y);
        put(x1, y);
    }
}

} // namespace

int view_cells_wide(void)
{
    return magnified_screen.w / (8 * zoom);
}

int view_cells_high(void)
{
    return magnified_screen.h / (8 * zoom);
}

// Rounding down keeps positions left of the magnified screen apart from its first pixel. At zoom 4
// with view_col 5, a point 10 pixels in gives 42 and one pixel to the left of the area gives 39.
// The result can fall outside 0..255.
int screen_x_at(int window_x)
{
    return 8 * view_col + floor_div(window_x - magnified_screen.x, zoom);
}

int screen_y_at(int window_y)
{
    return 8 * view_line + floor_div(window_y - magnified_screen.y, zoom);
}

void set_zoom(int factor)
{
    // Set first, because view_cells_wide and view_cells_high divide by it.
    zoom = factor;
    // Centres the current cell, then holds the view inside the picture: 16 cells wide at column
    // 30, 22 becomes 16.
    view_col = std::clamp(col - view_cells_wide() / 2, 0, 32 - view_cells_wide());
    view_line = std::clamp(line - view_cells_high() / 2, 0, 24 - view_cells_high());
}

void keep_cell_in_view(void)
{
    // Scrolls no further than needed: with 16 cells in view from column 0, moving to column 16
    // sets view_col to 1.
    view_col = std::clamp(view_col, col - view_cells_wide() + 1, col);
    view_line = std::clamp(view_line, line - view_cells_high() + 1, line);
}

void frame_current_cell(int cell_line, int cell_col)
{
    // At zoom 2 the cell's place follows from its line and column alone, counted from the window's
    // corner; other zooms need the view's offset and clipping.
    if (zoom == 2)
        draw_grid(16 * cell_col, 16 * cell_line, 1, 1, square_colour);
    else
        frame_cells(cell_line, cell_col, 1, 1, square_colour);
}

int draw_screen_pixels(int octet_value, int attr_nr, int pix, int piy, int attr_pos)
{
    int ink = get_ink_by_attr(attr_nr);
    int paper = get_paper_by_attr(attr_nr);
    // Called for its effect on new_flash, which the next line reads. After a full draw_screen
    // new_flash therefore belongs to the last cell drawn.
    get_flash_by_attr(attr_nr);
    int inverted = new_flash != 0 && flash_state == 0;
    // Both colours of the byte, mapped once; the views it reaches.
    Uint32 set_value = map_palette(inverted ? paper : ink);
    Uint32 clear_value = map_palette(inverted ? ink : paper);
    SDL_Surface *surface = scrbuf;
    int preview = small_scr, loaded = square_draw[attr_pos], magnified = big_scr && magnify_twice;
    for (int bit = 7, x = pix; bit >= 0; bit--, x++) {
        Uint32 value = ((octet_value >> bit) & 1) ? set_value : clear_value;
        if (preview)
            putpixel(surface, x, piy, value);
        // The screen pixel (x - 544, piy) in the loading area and magnified.
        int sx = x - preview_area.x, sy = piy - preview_area.y;
        if (loaded)
            putpixel(surface, loading_area.x + sx, loading_area.y + sy, value);
        // Each screen pixel becomes a 2x2 square, whatever zoom is; draw_screen turns
        // magnify_twice off for other factors.
        if (magnified) {
            int bx = magnified_screen.x + 2 * sx, by = magnified_screen.y + 2 * sy;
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
    trace("Draw preview and magnified screens\n");
    magnify_twice = zoom == 2;
    // Top to bottom, left to right; each byte from its interleaved place.
    for (int y = 0; y < 192; y++)
        for (int c = 0; c < 32; c++) {
            int a = 32 * (y / 8) + c;
            draw_screen_pixels(bitmap[row_address(y) + c], attrs[a], preview_area.x + 8 * c, preview_area.y + y, a);
        }
    if (!magnify_twice && big_scr)
        draw_zoomed();
    else if (grid_is_visible)
        draw_grid(0, 0, 24, 32, gridcol);
    // Restored so that draw_screen_pixels, when called outside draw_screen, still reaches the
    // magnified screen.
    magnify_twice = true;
    // Drawn after the grid, which would otherwise cover the frame's lines.
    if (doc.has_mark) {
        const cell_box &m = doc.mark;
        frame_cells(m.top(), m.left(), m.lines(), m.cols(), mark_colour);
    }
    return 0;
}

int draw_grid(int gr_x, int gr_y, int gr_nrlines, int gr_nrcols, int gr_colour)
{
    trace("Draw grid: X - %d / Y - %d / L - %d / C - %d / c - %d\n", gr_x, gr_y, gr_nrlines, gr_nrcols, gr_colour);
    draw_cells_grid(gr_x, gr_y, gr_nrlines, gr_nrcols, 16, gr_colour);
    return 0;
}

int draw_colour_palette(int palx, int paly)
{
    trace("Draw colour palette: X - %d / Y - %d\n", palx, paly);
    for (int i = 0; i < spectrum_colours; i++)
        clear_rect(palx + 16 * i, paly, 16, 16, i);
    draw_grid(palx, paly, 1, spectrum_colours, gridcol);
    return 0;
}

void redraw_all(void)
{
    trace("Redraw screen\n");
    // The panel comes before draw_screen because it shows new_flash, which draw_screen overwrites.
    // It also sets new_bright from the two colours.
    show_current_selected_attribure(xofattrs, yofattrs, new_ink, new_paper);
    draw_screen();
    // Must follow draw_screen, which would paint over the current-cell frame. It also sets
    // new_flash back to the current cell's FLASH.
    draw_cell(line, col);
    update_screen();
}

// The whole window as it first appears: background, loading area, toolbar,
// screen views, palette, cell editor and attribute panel, then one push.
void draw_start_up(void)
{
    trace("Clear screen\n");
    clear_rect(window_area.x, window_area.y, window_area.w, window_area.h, bgcol);
    clear_rect(loading_area.x, loading_area.y, loading_area.w, loading_area.h, 7);
    draw_icons();
    draw_screen();
    draw_colour_palette(xofpalette, yofpalette);
    draw_cell(line, col);
    // The starting colours come from the top-left cell, and the panel is drawn after they are set.
    new_ink = get_ink_by_attr(attrs[0]);
    new_paper = get_paper_by_attr(attrs[0]);
    show_current_selected_attribure(xofattrs, yofattrs, new_ink, new_paper);
    pulse = SDL_GetTicks();
    update_screen();
}
