// Moving the current cell with the arrow keys.
#include "vellumkit.h"

// Start values: reset_moving.
int &line = doc.line;
// Like line, this is a reference into doc, so assigning to it moves the document's current cell at
// once.
int &col = doc.col;

void reset_moving(void)
{
    line = 0;
    col = 0;
}

static void trace_move(const char *what)
{
    trace("%s\n", what);
    trace("Current cell: line - %d / col %d\n", line, col);
}

void move_up(void)
{
    trace_move("UP arrow pressed");
    if (line > 0)
        line--;
    finish_move();
}

void move_down(void)
{
    trace_move("Down arrow pressed");
    if (line < 23)
        line++;
    finish_move();
}

void move_left(void)
{
    trace_move("Left arrow pressed");
    if (col > 0)
        col--;
    finish_move();
}

void move_right(void)
{
    trace_move("Right arrow pressed");
    if (col < 31)
        col++;
    finish_move();
}

// Runs after each arrow key, even when an edge stopped the move: the mark is dropped and the
// selected ink and paper are taken from the cell, replacing what was picked.
void finish_move(void)
{
    doc.has_mark = false;
    keep_cell_in_view();
    int cur_attrib = get_me_attrnr_of_cell(line, col);
    new_ink = get_ink_by_attr(attrs[cur_attrib]);
    new_paper = get_paper_by_attr(attrs[cur_attrib]);
    redraw_all();
}
