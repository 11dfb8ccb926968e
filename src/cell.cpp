// The cell editor: the current cell magnified sixteen times.
#include "vellumkit.h"

#include <cstdio>

int attr_debug = 0;
int attr = 0;
int cell_mem_addr = 0;
char cell_pixels[8][8];
int xofcell = 672, yofcell = 214;

int draw_cell(int cell_line, int cell_col)
{
    if (debug) {
        printf("Draw cell: line - %d / col - %d\n", cell_line, cell_col);
        attr_debug = 1;
    }
    int a = get_me_attrnr_of_cell(line, col);
    int inverted = get_flash_by_attr(attrs[a]) != 0 && flash_state == 0;
    int ink = get_ink_by_attr(attrs[a]);
    int paper = get_paper_by_attr(attrs[a]);
    int back = inverted ? ink : paper;
    int fore = inverted ? paper : ink;
    clear_rect(xofcell, yofcell, 128, 128, back);
    if (debug)
        printf("Draw pixels in cell\n");

    cell_mem_addr = a + 1792 * (cell_line / 8);
    for (int r = 0; r < 8; r++) {
        int b = bitmap[cell_mem_addr + 256 * r];
        for (int k = 0; k < 8; k++)
            cell_pixels[r][k] = (b >> k) & 1;
        for (int j = 0; j < 8; j++)
            if (b & (0x80 >> j))
                clear_rect(xofcell + 16 * j, yofcell + 16 * r, 16, 16, fore);
    }
    attr = a;
    if (grid_is_visible)
        draw_grid(xofcell, yofcell, 8, 8, gridcol);
    draw_grid(16 * cell_col, 16 * cell_line, 1, 1, square_colour);
    attr_debug = 0;
    return 0;
}
