// The document: picture, history, marked cells and the copy.
#include "document.h"

#include <algorithm>
#include <cstring>

// Changes the picture's bitmap and attribute bytes in place and keeps a history of the changed
// bytes. begin_step snapshots the picture, the caller then draws freely, and end_step compares the
// two and puts the differences on `done`. undo and redo pass steps between `done` and `undone`,
// then compare with the `saved` snapshot to set `modified`. The cell operations work through
// `copy`; cut_cells and paste open and close a step of their own, so they must not run inside
// another one.
const char *tool_name(tool t)
{
    switch (t) {
    case tool::select:
        return "select";
    case tool::draw:
        return "draw";
    case tool::line:
        return "line";
    case tool::rectangle:
        return "rectangle";
    case tool::filled_rectangle:
        return "filled rectangle";
    case tool::ellipse:
        return "ellipse";
    case tool::fill:
        return "fill";
    case tool::attribute_brush:
        return "attribute brush";
    }
    return "";
}

bool document::pixel(int x, int y) const
{
    // Bit 7 is the leftmost pixel: x = 10 reads byte 1, shifted right by 5. x and y are not
    // checked.
    return (bitmap[row_address(y) + x / 8] >> (7 - x % 8)) & 1;
}

void document::set_pixel(int x, int y, bool on)
{
    unsigned char &b = bitmap[row_address(y) + x / 8];
    unsigned char bit = (unsigned char)(0x80 >> (x % 8));
    b = on ? (unsigned char)(b | bit) : (unsigned char)(b & ~bit);
}

// `bright` is not read here. With ink 12 and paper 9 the parts are INK 4, PAPER 1 and BRIGHT on.
int document::chosen_attr(int old) const
{
    // PAPER's half gives BRIGHT; INK is in the same half.
    return make_attr_byte(ink & 7, paper & 7, paper > 7, attr_flash(old));
}

void document::colour_cell_of(int x, int y)
{
    unsigned char &a = attrs[32 * (y / 8) + x / 8];
    a = (unsigned char)chosen_attr(a);
}

void document::picture_to(unsigned char *out) const
{
    memcpy(out, bitmap, bitmap_size);
    memcpy(out + bitmap_size, attrs, attrs_size);
}

void document::begin_step()
{
    picture_to(step_start);
    stepping = true;
}

// The step stays open, so a preview can be taken back and redrawn many times before end_step.
void document::back_to_step_start()
{
    if (!stepping)
        return;
    memcpy(bitmap, step_start, bitmap_size);
    memcpy(attrs, step_start + bitmap_size, attrs_size);
}

bool document::end_step()
{
    if (!stepping)
        return false;
    stepping = false;
    unsigned char now[screen_size];
    picture_to(now);
    step s;
    for (int i = 0; i < screen_size; i++)
        if (now[i] != step_start[i])
            s.push_back({(uint16_t)i, step_start[i], now[i]});
    // Returning before undone.clear() keeps redo available after a step that changed nothing.
    if (s.empty())
        return false;
    undone.clear();
    done_changes += s.size();
    done.push_back(std::move(s));
    // Up to 1000 steps stay whatever they weigh; beyond that the oldest go while the changes pass
    // 48 MB, and beyond 4096 they go regardless. The count must drop before pop_front, while the
    // step can still be measured.
    while (done.size() > history_steps ||
           (done.size() > history_steps_kept && done_changes * sizeof(change) > history_bytes)) {
        done_changes -= done.front().size();
        done.pop_front();
    }
    modified = 1;
    return true;
}

void document::apply(const step &s, bool forward)
{
    // Changes hold whole byte values, not differences, so a step fits only the picture state next
    // to it in the history.
    for (const change &c : s) {
        unsigned char v = forward ? c.after : c.before;
        if (c.offset < bitmap_size)
            bitmap[c.offset] = v;
        else
            attrs[c.offset - bitmap_size] = v;
    }
}

// The last step of `from` taken back (undo) or made again (redo), onto `to`.
bool document::move_step(std::deque<step> &from, std::deque<step> &to, bool forward)
{
    if (stepping || from.empty())
        return false;
    apply(from.back(), forward);
    // Counted before the move below empties the step; steps in `undone` do not count.
    done_changes = forward ? done_changes + from.back().size() : done_changes - from.back().size();
    to.push_back(std::move(from.back()));
    from.pop_back();
    // Undoing back to the saved picture clears `modified`; undoing past a save sets it.
    modified = same_as_saved() ? 0 : 1;
    return true;
}

bool document::undo()
{
    return move_step(done, undone, false);
}

bool document::redo()
{
    return move_step(undone, done, true);
}

// Call it once the new picture is in place, since that picture becomes the saved one. `modified`
// is left as it is.
void document::start_history()
{
    done.clear();
    undone.clear();
    done_changes = 0;
    stepping = false;
    mark_saved();
}

void document::mark_saved()
{
    picture_to(saved);
}

bool document::same_as_saved() const
{
    unsigned char now[screen_size];
    picture_to(now);
    return memcmp(now, saved, screen_size) == 0;
}

cell_box document::chosen_cells() const
{
    return has_mark ? mark : cell_box{line, col, line, col};
}

void document::copy_cells()
{
    cell_box b = chosen_cells();
    copy.lines = b.lines();
    copy.cols = b.cols();
    copy.rows.assign((size_t)copy.lines * copy.cols * 8, 0);
    copy.attrs.assign((size_t)copy.lines * copy.cols, 0);
    for (int l = 0; l < copy.lines; l++)
        for (int c = 0; c < copy.cols; c++) {
            int sl = b.top() + l, sc = b.left() + c, n = l * copy.cols + c;
            for (int r = 0; r < 8; r++)
                copy.rows[(size_t)n * 8 + r] = bitmap[cell_address(sl, sc) + row_address(r)];
            copy.attrs[n] = attrs[32 * sl + sc];
        }
}

void document::cut_cells()
{
    copy_cells();
    cell_box b = chosen_cells();
    begin_step();
    for (int l = b.top(); l < b.top() + b.lines(); l++)
        for (int c = b.left(); c < b.left() + b.cols(); c++)
            for (int r = 0; r < 8; r++)
                bitmap[cell_address(l, c) + row_address(r)] = 0;
    end_step();
}

void document::paste()
{
    if (copy.empty())
        return;
    begin_step();
    for (int l = 0; l < copy.lines && line + l < 24; l++)
        for (int c = 0; c < copy.cols && col + c < 32; c++) {
            int dl = line + l, dc = col + c, n = l * copy.cols + c;
            for (int r = 0; r < 8; r++)
                bitmap[cell_address(dl, dc) + row_address(r)] = copy.rows[(size_t)n * 8 + r];
            if (!pixels_only)
                attrs[32 * dl + dc] = copy.attrs[n];
        }
    end_step();
}

namespace {

// Bit i goes to bit 7 - i: 0xC1 becomes 0x83.
unsigned char mirrored(unsigned char b)
{
    unsigned char m = 0;
    for (int i = 0; i < 8; i++)
        if (b & (1 << i))
            m = (unsigned char)(m | (0x80 >> i));
    return m;
}

} // namespace

void document::flip_copy_left_right()
{
    for (int l = 0; l < copy.lines; l++) {
        int first = l * copy.cols;
        std::reverse(copy.attrs.begin() + first, copy.attrs.begin() + first + copy.cols);
        for (int c = 0; c < copy.cols / 2; c++)
            for (int r = 0; r < 8; r++)
                std::swap(copy.rows[(size_t)(first + c) * 8 + r], copy.rows[(size_t)(first + copy.cols - 1 - c) * 8 + r]);
        // Swapping cells leaves the pixels inside them unmirrored, hence this second pass. With an
        // odd width the middle cell stays in place but is still mirrored here.
        for (int c = 0; c < copy.cols; c++)
            for (int r = 0; r < 8; r++) {
                unsigned char &b = copy.rows[(size_t)(first + c) * 8 + r];
                b = mirrored(b);
            }
    }
}

void document::flip_copy_top_bottom()
{
    // Pixel row r of the copy, counted over all its cells: cell line r / 8, row r % 8.
    int height = copy.lines * 8;
    for (int c = 0; c < copy.cols; c++)
        for (int r = 0; r < height / 2; r++) {
            int s = height - 1 - r;
            std::swap(copy.rows[(size_t)((r / 8) * copy.cols + c) * 8 + r % 8],
                      copy.rows[(size_t)((s / 8) * copy.cols + c) * 8 + s % 8]);
        }
    for (int l = 0; l < copy.lines / 2; l++)
        for (int c = 0; c < copy.cols; c++)
            std::swap(copy.attrs[(size_t)l * copy.cols + c], copy.attrs[(size_t)(copy.lines - 1 - l) * copy.cols + c]);
}
