// The current cell's attribute index, the selected colours and the
// attribute panel.
#include "vellumkit.h"

// Start values: reset_curattr.
int &new_ink = doc.ink;
int &new_paper = doc.paper;
int &new_bright = doc.bright;
int &new_flash = doc.flash;

int xofpalette = palette_area.x, yofpalette = palette_area.y;
int xofattrs = attribute_panel.x, yofattrs = attribute_panel.y;

void reset_curattr(void)
{
    new_ink = 0;
    new_paper = 7;
    new_bright = 0;
    new_flash = 0;
}

int get_me_attrnr_of_cell(int oneline, int onecol)
{
    if (oneline < 0 || onecol < 0)
        return 0;
    int index = 0;
    for (int l = 0; l <= oneline; l++)
        index = l * 32 + onecol;
    return index;
}

// A fixed signature: the arguments are the current cell, read from line and col.
void get_new_attrs_of_cell(int changeline, int changecol)
{
    (void)changeline;
    (void)changecol;
    int a = attrs[get_me_attrnr_of_cell(line, col)];
    new_ink = get_ink_by_attr(a);
    new_paper = get_paper_by_attr(a);
    get_flash_by_attr(a);
}

// A panel swatch: a 16x16 square in its colour, framed.
static void panel_swatch(int x, int y, int colour)
{
    clear_rect(x, y, 16, 16, colour);
    draw_grid(x, y, 1, 1, gridcol);
}

int show_current_selected_attribure(int curattrs_x, int curattrs_y, int sel_ink, int sel_paper)
{
    int sx = curattrs_x + swatch_offset;
    int y = curattrs_y;
    trace("Show current attrs\n");

    printstring("INK:", curattrs_x, y, 0, bgcol);
    trace("INK is: %d\n", sel_ink);
    panel_swatch(sx, y, sel_ink);

    printstring("PAPER:", curattrs_x, y + 20, 0, bgcol);
    trace("PAPER is: %d\n", sel_paper);
    panel_swatch(sx, y + 20, sel_paper);

    new_bright = (sel_ink > 7 && sel_paper > 7) ? 1 : 0;
    printstring("BRIGHT:", curattrs_x, y + 40, 0, bgcol);
    trace("BRIGHT is: %d\n", new_bright);
    panel_swatch(sx, y + 40, new_bright ? 15 : 0);

    printstring("FLASH:", curattrs_x, y + 60, 0, bgcol);
    trace("FLASH is: %d\n", new_flash);
    panel_swatch(sx, y + 60, new_flash ? 15 : 0);

    printstring("GRID:", curattrs_x, y + 80, 0, bgcol);
    panel_swatch(sx, y + 80, grid_is_visible ? 15 : 0);
    return 0;
}
