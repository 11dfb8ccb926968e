// The cell editor: the current cell magnified sixteen times.
#include "vellumkit.h"

#include <cstring>

// Start values: reset_cell.
int attr_debug;
int attr;
int cell_mem_addr;
char cell_pixels[8][8];
int xofcell = cell_editor.x, yofcell = cell_editor.y;

void reset_cell(void)
{
    attr_debug = 0;
    attr = 0;
    cell_mem_addr = 0;
    memset(cell_pixels, 0, sizeof cell_pixels);
}

// A fixed signature: callers pass the current cell, (line, col).
int draw_cell(int cell_line, int cell_col)
{
    trace("Draw cell: line - %d / col - %d\n", cell_line, cell_col);
    attr_debug = debug;
    int a = get_me_attrnr_of_cell(line, col);
    int inverted = get_flash_by_attr(attrs[a]) != 0 && flash_state == 0;
    int ink = get_ink_by_attr(attrs[a]);
    int paper = get_paper_by_attr(attrs[a]);
    int back = inverted ? ink : paper;
    int fore = inverted ? paper : ink;
    clear_rect(xofcell, yofcell, cell_editor.w, cell_editor.h, back);
    trace("Draw pixels in cell\n");

    // Pixel row r of the cell lies row_address(r) past its top row.
    cell_mem_addr = cell_address(cell_line, cell_col);
    for (int r = 0; r < 8; r++) {
        int b = bitmap[cell_mem_addr + row_address(r)];
        for (int k = 0; k < 8; k++)
            cell_pixels[r][k] = (b >> k) & 1;
        for (int j = 0; j < 8; j++)
            if (b & (0x80 >> j))
                clear_rect(xofcell + 16 * j, yofcell + 16 * r, 16, 16, fore);
    }
    attr = a;
    if (grid_is_visible)
        draw_grid(xofcell, yofcell, 8, 8, gridcol);
    frame_current_cell(cell_line, cell_col);
    attr_debug = 0;
    return 0;
}
