// What left and right button releases do, region by region.
#include "vellumkit.h"

#include <cstdlib>

static int inside(int x, int y, int x0, int x1, int y0, int y1)
{
    return x >= x0 && x <= x1 && y >= y0 && y <= y1;
}

// The prompt's answer: exit or start the new picture, as requested.
static void carry_out_request(void)
{
    if (want_exit) {
        close_graphic_lib();
        exit(0);
    }
    if (want_new_file)
        new_file_sequence();
    redraw_all();
}

// Write pixel (r, k) of the current cell and give the cell the selected
// colours, keeping its FLASH bit.
static void set_cell_pixel(int r, int k, int value)
{
    cell_pixels[r][7 - k] = (char)value;
    int byte = 0;
    for (int j = 0; j < 8; j++)
        byte += cell_pixels[r][j] << j;
    bitmap[cell_mem_addr + 256 * r] = (unsigned char)byte;
    if (get_flash_by_attr(attrs[attr]))
        attrs[attr] = (unsigned char)(make_attr(new_ink, new_paper) + 128);
    else
        attrs[attr] = (unsigned char)make_attr(new_ink, new_paper);
    screen_is_modif = 1;
    ask = 0;
    redraw_all();
}

void mouse_button_release_left(int moux, int mouy)
{
    if (ask && inside(moux, mouy, 608, 640, 152, 184)) {
        // A failed save keeps the prompt live and the picture unsaved.
        if (save_screen() == 0)
            carry_out_request();
    }
    if (ask && inside(moux, mouy, 704, 736, 152, 184))
        carry_out_request();

    int sx = xofattrs + 108;
    if (inside(moux, mouy, sx, sx + 16, yofattrs + 40, yofattrs + 56)) {
        int n = get_me_attrnr_of_cell(line, col);
        int b = attrs[n];
        if (b & 64) {
            if (new_ink > 7 && new_paper > 7) {
                new_ink -= 8;
                new_paper -= 8;
            }
            attrs[n] = (unsigned char)(b - 64);
        } else {
            if (new_ink <= 7 && new_paper <= 7) {
                new_ink += 8;
                new_paper += 8;
            }
            attrs[n] = (unsigned char)(b + 64);
        }
        screen_is_modif = 1;
        ask = 0;
        redraw_all();
    }
    if (inside(moux, mouy, sx, sx + 16, yofattrs + 60, yofattrs + 76)) {
        int n = get_me_attrnr_of_cell(line, col);
        int b = attrs[n];
        if (new_flash) {
            if (b >= 128) {
                attrs[n] = (unsigned char)(b - 128);
                new_flash = 0;
            }
        } else if (b <= 127) {
            attrs[n] = (unsigned char)(b + 128);
            new_flash = 1;
        }
        screen_is_modif = 1;
        ask = 0;
        redraw_all();
    }
    if (inside(moux, mouy, sx, sx + 16, yofattrs + 80, yofattrs + 96))
        toggle_grid();
    if (inside(moux, mouy, 672, 703, 568, 599))
        new_file_request();
    if (inside(moux, mouy, 704, 735, 568, 599))
        save_screen();
    if (inside(moux, mouy, 768, 799, 568, 599)) {
        small_scr = 0;
        about();
        ask = 0;
    }
    if (inside(moux, mouy, 0, 511, 0, 383)) {
        col = moux / 16;
        line = mouy / 16;
        small_scr = 1;
        ask = 0;
        get_new_attrs_of_cell(line, col);
        redraw_all();
    }
    if (inside(moux, mouy, xofcell, 799, yofcell, 341)) {
        small_scr = 1;
        set_cell_pixel((mouy - yofcell) / 16, (moux - xofcell) / 16, 1);
    }
    if (inside(moux, mouy, xofpalette, 799, yofpalette, yofpalette + 16)) {
        new_ink = (moux - xofpalette) / 16;
        if (new_ink > 7 && new_paper <= 7)
            new_paper += 8;
        if (new_ink <= 7 && new_paper > 7)
            new_paper -= 8;
        show_current_selected_attribure(xofattrs, yofattrs, new_ink, new_paper);
        ask = 0;
        update_screen();
    }
}

void mouse_button_release_right(int moux, int mouy)
{
    if (inside(moux, mouy, xofcell, 799, yofcell, 341))
        set_cell_pixel((mouy - yofcell) / 16, (moux - xofcell) / 16, 0);
    if (inside(moux, mouy, xofpalette, 799, yofpalette, yofpalette + 16)) {
        new_paper = (moux - xofpalette) / 16;
        if (new_paper > 7 && new_ink <= 7) {
            new_ink += 8;
            new_bright = 1;
        }
        if (new_paper <= 7 && new_ink > 7) {
            new_ink -= 8;
            new_bright = 0;
        }
        show_current_selected_attribure(xofattrs, yofattrs, new_ink, new_paper);
        ask = 0;
        update_screen();
    }
}
