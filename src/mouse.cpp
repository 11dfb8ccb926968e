// What left and right button releases do, region by region.
#include "vellumkit.h"

#include <cstdio>
#include <cstdlib>

// The prompt's answer: exit or start the new picture, as requested.
static void carry_out_request(void)
{
    // Exit comes before a new picture, and a new picture before a waiting open, whose name it
    // drops.
    if (want_exit) {
        // Saved, or left unsaved by the user's choice: no rescue copy.
        screen_is_modif = 0;
        close_graphic_lib();
        exit(0);
    }
    if (want_new_file) {
        want_open[0] = 0;
        new_file_sequence();
    } else if (want_open[0]) {
        // Saved, or left unsaved by the user's choice.
        char path[PATH_MAX];
        // Copied because want_open is emptied before the call: open_file would otherwise be given
        // an empty path.
        snprintf(path, sizeof path, "%s", want_open);
        want_open[0] = 0;
        ask = 0;
        small_scr = 1;
        open_file(path);
    }
    redraw_all();
}

// Write pixel (r, k) of the current cell and give the cell the selected
// colours, keeping its FLASH bit.
static void set_cell_pixel(int r, int k, int value)
{
    doc.begin_step();
    // The second index is the bit number and k counts from the left, so the leftmost pixel, k = 0,
    // is bit 7 and adds 128 to the byte below.
    cell_pixels[r][7 - k] = (char)value;
    int byte = 0;
    for (int j = 0; j < 8; j++)
        byte += cell_pixels[r][j] << j;
    // Pixel row r of the cell lies row_address(r) past its top row.
    bitmap[cell_mem_addr + row_address(r)] = (unsigned char)byte;
    // 128 is the FLASH bit; make_attr is given only the two colours, so the bit is added back
    // here.
    if (get_flash_by_attr(attrs[attr]))
        attrs[attr] = (unsigned char)(make_attr(new_ink, new_paper) + 128);
    else
        attrs[attr] = (unsigned char)make_attr(new_ink, new_paper);
    doc.end_step();
    screen_is_modif = 1;
    ask = 0;
    redraw_all();
}

// The regions are tested one after another without returning early. No two of them overlap, so one
// release acts in at most one; a new region must keep to that or return.
void mouse_button_release_left(int moux, int mouy)
{
    if (ask && contains(ok_button, moux, mouy)) {
        // A failed save keeps the prompt live and the picture unsaved.
        if (save_screen() == 0)
            carry_out_request();
    }
    if (ask && contains(cancel_button, moux, mouy))
        carry_out_request();

    if (contains(bright_switch, moux, mouy)) {
        int n = get_me_attrnr_of_cell(line, col);
        int b = attrs[n];
        doc.begin_step();
        // 64 is the BRIGHT bit, and selected colours 8 to 15 are the bright ones. With ink 7 and
        // paper 0 selected, a cell of 7 becomes 71 and the selection 15 and 8. The selection stays
        // as it is unless both colours are in the half being left.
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
        doc.end_step();
        screen_is_modif = 1;
        ask = 0;
        redraw_all();
    }
    if (contains(flash_switch, moux, mouy)) {
        int n = get_me_attrnr_of_cell(line, col);
        int b = attrs[n];
        doc.begin_step();
        if (new_flash) {
            if (b >= 128) {
                attrs[n] = (unsigned char)(b - 128);
                new_flash = 0;
            }
        } else if (b <= 127) {
            attrs[n] = (unsigned char)(b + 128);
            new_flash = 1;
        }
        doc.end_step();
        screen_is_modif = 1;
        ask = 0;
        redraw_all();
    }
    if (contains(grid_switch, moux, mouy))
        toggle_grid();
    if (contains(newfile_icon, moux, mouy))
        new_file_request();
    if (contains(save_icon, moux, mouy))
        save_screen();
    if (contains(help_icon, moux, mouy)) {
        small_scr = 0;
        about();
        ask = 0;
    }
    if (contains(magnified_screen, moux, mouy)) {
        // The window position becomes a picture pixel first, then a cell of 8x8 pixels: pixel x
        // 100 is in column 12.
        col = screen_x_at(moux) / 8;
        line = screen_y_at(mouy) / 8;
        doc.has_mark = false;
        small_scr = 1;
        ask = 0;
        get_new_attrs_of_cell(line, col);
        redraw_all();
    }
    if (contains(cell_editor, moux, mouy)) {
        small_scr = 1;
        // Each pixel of the cell is shown 16 window pixels wide and high, so a click 40 to the
        // right of xofcell is column 2.
        set_cell_pixel((mouy - yofcell) / 16, (moux - xofcell) / 16, 1);
    }
    if (contains(palette_pick, moux, mouy)) {
        // Sixteen swatches of 16 pixels give colours 0 to 15. A cell has one BRIGHT bit for both
        // its colours, so the paper follows the ink into its half: picking ink 10 with paper 2
        // makes the paper 10.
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
    if (contains(cell_editor, moux, mouy))
        set_cell_pixel((mouy - yofcell) / 16, (moux - xofcell) / 16, 0);
    if (contains(palette_pick, moux, mouy)) {
        // Here the paper is picked and the ink follows it: paper 3 with ink 15 makes the ink 7.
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

// The current cell is the fixed corner and does not move. The corners are stored as given, so the
// second may lie above or left of the first.
void mark_cells_to(int to_line, int to_col)
{
    doc.mark = {line, col, to_line, to_col};
    doc.has_mark = true;
    redraw_all();
}

void grow_mark(int down, int right)
{
    // Without a mark it starts as the current cell alone. Only the second corner moves: from cell
    // (3, 4), one step down marks (3, 4) to (4, 4).
    cell_box m = doc.has_mark ? doc.mark : cell_box{line, col, line, col};
    int l = m.line1 + down, c = m.col1 + right;
    // A step that would leave the 24 lines or 32 columns is refused whole, keeping the old mark.
    if (l < 0 || l > 23 || c < 0 || c > 31)
        return;
    doc.mark = {m.line0, m.col0, l, c};
    doc.has_mark = true;
    redraw_all();
}
