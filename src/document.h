// The picture being edited and everything an artist works with on it: its
// history, the chosen colours, the current and marked cells, the copy and
// the tool. No SDL here: the views draw a document, the tools change one.
#ifndef VELLUMKIT_DOCUMENT_H
#define VELLUMKIT_DOCUMENT_H

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

#include "zxformat.h"

enum class tool { select, draw, line, rectangle, filled_rectangle, ellipse, fill, attribute_brush };
constexpr int tool_count = (int)tool::attribute_brush + 1;
// "line", "filled rectangle": the name the title shows.
const char *tool_name(tool t);

// Cells from (line0, col0) to (line1, col1), both corners included, in
// any order.
struct cell_box {
    int line0, col0, line1, col1;
    int top() const { return line0 < line1 ? line0 : line1; }
    int left() const { return col0 < col1 ? col0 : col1; }
    int lines() const { return (line0 < line1 ? line1 - line0 : line0 - line1) + 1; }
    int cols() const { return (col0 < col1 ? col1 - col0 : col0 - col1) + 1; }
    bool contains(int l, int c) const
    {
        return l >= top() && l < top() + lines() && c >= left() && c < left() + cols();
    }
};

// Copied cells: for each of `lines` x `cols` cells, 8 pixel rows of one
// byte (bit 7 leftmost) and the attribute.
struct cell_copy {
    int lines = 0, cols = 0;
    std::vector<unsigned char> rows;  // (line * cols + col) * 8 + pixel row
    std::vector<unsigned char> attrs; // line * cols + col
    bool empty() const { return lines == 0; }
};

// How many steps the history keeps at most, and how much memory: past
// either the oldest go first, but the last 1000 steps always stay (each is
// at most a whole picture's changes, 27 KB).
constexpr size_t history_steps = 4096;
constexpr size_t history_bytes = 48u << 20;
constexpr size_t history_steps_kept = 1000;

class document {
public:
    // The picture, as it is stored: bitmap then attributes.
    unsigned char bitmap[bitmap_size] = {};
    unsigned char attrs[attrs_size] = {};

    // The current cell.
    int line = 0, col = 0;
    // The chosen INK and PAPER as colour indices (BRIGHT adds 8, both in
    // the same half); the chosen BRIGHT; the current cell's FLASH.
    int ink = 0, paper = 7, bright = 0, flash = 0;
    // Changes since the picture was opened or saved.
    int modified = 0;

    tool current_tool = tool::select;
    // The drawing tools leave the attributes alone.
    bool pixels_only = false;
    // The marked cells, when `has_mark`.
    bool has_mark = false;
    cell_box mark{0, 0, 0, 0};
    cell_copy copy;

    // Pixel (x, y) of the screen, 0..255 by 0..191.
    bool pixel(int x, int y) const;
    void set_pixel(int x, int y, bool on);
    // The attribute the chosen colours give a cell whose attribute is `old`:
    // the chosen INK and PAPER, BRIGHT from their half, FLASH kept.
    int chosen_attr(int old) const;
    // Give the cell holding pixel (x, y) the chosen colours.
    void colour_cell_of(int x, int y);

    // History. A step is what changed between begin_step and end_step;
    // a step that changed nothing is not kept. undo and redo return false
    // when there is nothing to undo or redo.
    void begin_step();
    bool in_step() const { return stepping; }
    // The picture back to what it was at begin_step (a shape's preview).
    void back_to_step_start();
    // True when the step changed the picture: it is kept, and the picture
    // counts as modified.
    bool end_step();
    bool undo();
    bool redo();
    size_t undo_count() const { return done.size(); }
    size_t redo_count() const { return undone.size(); }
    // A fresh history on the picture as it is now, which counts as saved.
    void start_history();
    // The picture as it is now is the one on disk.
    void mark_saved();
    bool same_as_saved() const;

    // The marked cells, or the current cell when none are marked.
    cell_box chosen_cells() const;
    // Copy the chosen cells; cut also clears their pixels (one step).
    void copy_cells();
    void cut_cells();
    // The copy with its top-left at the current cell, clipped at the
    // screen's edges (one step). With pixels_only the attributes stay.
    void paste();
    void flip_copy_left_right();
    void flip_copy_top_bottom();

private:
    struct change {
        uint16_t offset;
        unsigned char before, after;
    };
    using step = std::vector<change>;
    std::deque<step> done, undone;
    size_t done_changes = 0; // in all of `done`
    unsigned char step_start[screen_size] = {};
    unsigned char saved[screen_size] = {};
    bool stepping = false;
    void picture_to(unsigned char *out) const;
    void apply(const step &s, bool forward);
    bool move_step(std::deque<step> &from, std::deque<step> &to, bool forward);
};

#endif
