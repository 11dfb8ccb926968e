// The drawing tools, the history, the copy, the zoom, the title and the
// files of the window, through handle_events and the views.
#include "harness.h"

#include <cstring>
#include <sys/stat.h>

#include "read.h"

namespace {

class DrawingTest : public StartedEditorTest {};

void key(SDLKey sym, SDLMod mod = KMOD_NONE)
{
    SDL_Event e;
    memset(&e, 0, sizeof e);
    e.type = SDL_KEYUP;
    e.key.type = SDL_KEYUP;
    e.key.state = SDL_RELEASED;
    e.key.keysym.sym = sym;
    e.key.keysym.mod = mod;
    ASSERT_EQ(SDL_PushEvent(&e), 0);
    EXPECT_EQ(handle_events(), 1);
}

// A key typed in the prompt: its press gives the character.
void type(const char *text)
{
    for (const char *p = text; *p; p++) {
        SDL_Event e;
        memset(&e, 0, sizeof e);
        e.type = SDL_KEYDOWN;
        e.key.type = SDL_KEYDOWN;
        e.key.keysym.sym = (SDLKey)(*p >= 'A' && *p <= 'Z' ? *p - 'A' + 'a' : *p);
        e.key.keysym.unicode = (Uint16)*p;
        ASSERT_EQ(SDL_PushEvent(&e), 0);
        e.type = SDL_KEYUP;
        e.key.type = SDL_KEYUP;
        e.key.keysym.unicode = 0;
        ASSERT_EQ(SDL_PushEvent(&e), 0);
    }
    EXPECT_EQ(handle_events(), 1);
}

void motion(int x, int y)
{
    SDL_Event e;
    memset(&e, 0, sizeof e);
    e.type = SDL_MOUSEMOTION;
    e.motion.type = SDL_MOUSEMOTION;
    e.motion.x = (Uint16)x;
    e.motion.y = (Uint16)y;
    ASSERT_EQ(SDL_PushEvent(&e), 0);
}

// A drag in window pixels with a button, handled at once.
void drag(int button, int x0, int y0, int x1, int y1)
{
    push_button(button, x0, y0, false);
    motion((x0 + x1) / 2, (y0 + y1) / 2);
    motion(x1, y1);
    push_button(button, x1, y1, true);
    EXPECT_EQ(handle_events(), 1);
}

bool screen_pixel(int x, int y)
{
    return (bitmap[row_address(y) + x / 8] >> (7 - x % 8)) & 1;
}

TEST_F(DrawingTest, ToolsDrawOnThePixelUnderThePointerAtEveryFactor)
{
    struct row {
        int factor;
        int wx, wy; // window pixel
        int sx, sy; // the screen pixel under it
    } rows[] = {
        {2, 101, 51, 50, 25},
        {4, 0, 0, 128, 96},     // current cell (31, 23): the view shows 128-255 by 96-191
        {4, 511, 383, 255, 191},
        {8, 13, 70, 192 + 1, 144 + 8},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.factor);
        start_editor();
        line = 23;
        col = 31;
        while (zoom < r.factor)
            key(SDLK_EQUALS);
        EXPECT_EQ(zoom, r.factor);
        key(SDLK_d);
        push_button(SDL_BUTTON_LEFT, r.wx, r.wy, false);
        push_button(SDL_BUTTON_LEFT, r.wx, r.wy, true);
        EXPECT_EQ(handle_events(), 1);
        EXPECT_TRUE(screen_pixel(r.sx, r.sy));
        int set = 0;
        for (int i = 0; i < bitmap_size; i++)
            set += __builtin_popcount(bitmap[i]);
        EXPECT_EQ(set, 1);
        EXPECT_EQ(line, 23) << "drawing leaves the current cell";
        // The pixel shows magnified in the cell's colours: black INK (inside
        // the grid and the current cell's frame).
        int wx = r.wx - r.wx % r.factor, wy = r.wy - r.wy % r.factor;
        EXPECT_EQ(pixel_at(wx + 1, wy + 1), palette_rgb(0));
    }
}

TEST_F(DrawingTest, TheDrawToolDragsInTheCellEditorInsideItsCell)
{
    line = 3;
    col = 4;
    key(SDLK_d);
    // From the cell's pixel (0, 0) along its top row, on past its right edge.
    drag(SDL_BUTTON_LEFT, cell_editor.x + 2, cell_editor.y + 2, cell_editor.x + 200, cell_editor.y + 2);
    EXPECT_EQ(bitmap[cell_address(3, 4)], 0xff);
    int set = 0;
    for (int i = 0; i < bitmap_size; i++)
        set += __builtin_popcount(bitmap[i]);
    EXPECT_EQ(set, 8) << "nothing outside the cell";
    EXPECT_EQ(doc.undo_count(), 1u);
    // The right button clears, down the left column.
    drag(SDL_BUTTON_RIGHT, cell_editor.x + 2, cell_editor.y + 2, cell_editor.x + 2, cell_editor.y + 127);
    EXPECT_EQ(bitmap[cell_address(3, 4)], 0x7f);
    // With the select tool a click sets one pixel, as it always did.
    key(SDLK_s);
    click_left(cell_editor.x + 2, cell_editor.y + 20);
    EXPECT_EQ(bitmap[cell_address(3, 4) + 256], 0x80);
}

TEST_F(DrawingTest, AStrokeIsOneUndoStepAndSelectStaysAsItWas)
{
    key(SDLK_l);
    std::vector<unsigned char> blank = current_picture();
    drag(SDL_BUTTON_LEFT, 10, 10, 300, 200);
    EXPECT_TRUE(screen_pixel(5, 5) && screen_pixel(150, 100));
    EXPECT_EQ(screen_is_modif, 1);
    std::vector<unsigned char> line_drawn = current_picture();
    key(SDLK_r, KMOD_LSHIFT);
    drag(SDL_BUTTON_RIGHT, 0, 0, 40, 40);
    EXPECT_FALSE(screen_pixel(5, 5)) << "PAPER clears";

    key(SDLK_z, KMOD_LCTRL);
    EXPECT_EQ(current_picture(), line_drawn);
    key(SDLK_u);
    EXPECT_EQ(current_picture(), blank);
    EXPECT_EQ(screen_is_modif, 0) << "back to the picture as it started";
    key(SDLK_u, KMOD_LSHIFT);
    EXPECT_EQ(current_picture(), line_drawn);
    key(SDLK_y, KMOD_LCTRL);
    key(SDLK_z, (SDLMod)(KMOD_LCTRL | KMOD_LSHIFT));
    EXPECT_TRUE(!screen_pixel(5, 5) && screen_pixel(150, 100));

    // With the select tool a click on the magnified screen picks a cell.
    key(SDLK_s);
    click_left(100, 100);
    EXPECT_EQ(line, 6);
    EXPECT_EQ(col, 6);
    // A cell editor click and a BRIGHT toggle are a step each.
    click_left(680, 220);
    click_left(bright_switch.x + 2, bright_switch.y + 2);
    std::vector<unsigned char> both = current_picture();
    key(SDLK_u);
    EXPECT_EQ(current_picture()[bitmap_size + 6 * 32 + 6] & 64, 0);
    key(SDLK_u);
    EXPECT_FALSE(screen_pixel(48, 48));
    key(SDLK_u, KMOD_LSHIFT);
    key(SDLK_u, KMOD_LSHIFT);
    EXPECT_EQ(current_picture(), both);
}

TEST_F(DrawingTest, KeysWaitForTheStrokesEndAndEscTakesItBack)
{
    std::vector<unsigned char> blank = current_picture();
    key(SDLK_r, KMOD_LSHIFT);
    push_button(SDL_BUTTON_LEFT, 10, 10, false);
    motion(200, 150);
    EXPECT_EQ(handle_events(), 1);
    ASSERT_NE(current_picture(), blank) << "the preview";
    key(SDLK_F2);
    key(SDLK_u);
    key(SDLK_v, KMOD_LCTRL);
    EXPECT_TRUE(stroke_active());
    key(SDLK_ESCAPE);
    EXPECT_FALSE(stroke_active());
    EXPECT_EQ(current_picture(), blank);
    EXPECT_EQ(screen_is_modif, 0);
    // The release after it draws nothing.
    push_button(SDL_BUTTON_LEFT, 200, 150, true);
    EXPECT_EQ(handle_events(), 1);
    EXPECT_EQ(current_picture(), blank);
}

TEST_F(DrawingTest, MarkCopyFlipAndPasteCells)
{
    // Cell (0, 0): its left column set.
    for (int r = 0; r < 8; r++)
        bitmap[row_address(r)] = 0x80;
    attrs[0] = 2 | 5 << 3;
    redraw_all();
    SDL_SetModState(KMOD_LSHIFT);
    click_left(20, 5); // to cell (0, 1) from the current cell (0, 0)
    SDL_SetModState(KMOD_NONE);
    ASSERT_TRUE(doc.has_mark);
    EXPECT_EQ(pixel_at(31, 15), palette_rgb(mark_colour)) << "the mark's frame";
    key(SDLK_DOWN, KMOD_LSHIFT);
    EXPECT_EQ(doc.mark.lines(), 2);
    key(SDLK_c, KMOD_LCTRL);
    EXPECT_EQ(doc.copy.cols, 2);
    EXPECT_EQ(doc.copy.lines, 2);
    key(SDLK_x);
    click_left(16 * 30 + 1, 16 * 23 + 1); // cell (23, 30): clipped to one line
    EXPECT_FALSE(doc.has_mark);
    key(SDLK_v, KMOD_LCTRL);
    // Flipped left to right: the set column is the right edge of cell (23, 31).
    for (int r = 0; r < 8; r++) {
        EXPECT_EQ(bitmap[cell_address(23, 31) + row_address(r)], 0x01);
        EXPECT_EQ(bitmap[cell_address(23, 30) + row_address(r)], 0x00);
    }
    EXPECT_EQ(attrs[23 * 32 + 31], 2 | 5 << 3);
    key(SDLK_z, KMOD_LCTRL);
    EXPECT_EQ(attrs[23 * 32 + 31], empty_attr);
    // Cut: the pixels go, the colours stay.
    line = 0;
    col = 0;
    key(SDLK_x, KMOD_LCTRL);
    EXPECT_EQ(bitmap[0], 0);
    EXPECT_EQ(attrs[0], 2 | 5 << 3);
}

TEST_F(DrawingTest, ZoomCentresOnTheCellAndArrowsScrollByWholeCells)
{
    line = 23;
    col = 31;
    key(SDLK_KP_PLUS);
    EXPECT_EQ(zoom, 4);
    EXPECT_EQ(view_col * 8, 128);
    EXPECT_EQ(view_line * 8, 96);
    EXPECT_EQ(screen_x_at(511), 255);
    key(SDLK_PLUS);
    EXPECT_EQ(zoom, 8);
    EXPECT_EQ(view_col, 24);
    key(SDLK_PLUS);
    EXPECT_EQ(zoom, 8) << "8 times at most";
    for (int i = 0; i < 8; i++)
        key(SDLK_LEFT);
    EXPECT_EQ(col, 23);
    EXPECT_EQ(view_col, 23) << "just far enough";
    key(SDLK_MINUS);
    key(SDLK_KP_MINUS);
    key(SDLK_MINUS);
    EXPECT_EQ(zoom, 2);
    EXPECT_EQ(view_col, 0);
    // The wheel steps too.
    push_button(SDL_BUTTON_WHEELUP, 100, 100, false);
    EXPECT_EQ(handle_events(), 1);
    EXPECT_EQ(zoom, 4);
}

TEST_F(DrawingTest, TitleSaysTheFileUnsavedChangesToolAndFactor)
{
    update_title();
    EXPECT_STREQ(window_title(), "SCREEN$ editor V0.9 - vellmout.scr - select - 2x");
    key(SDLK_l);
    key(SDLK_EQUALS);
    drag(SDL_BUTTON_LEFT, 10, 10, 20, 20);
    update_title();
    EXPECT_STREQ(window_title(), "SCREEN$ editor V0.9 - vellmout.scr* - line - 4x");
}

TEST_F(DrawingTest, SaveAsOpenAndExportFromTheWindow)
{
    temp_cwd dir;
    key(SDLK_d);
    drag(SDL_BUTTON_LEFT, 0, 0, 100, 0);
    key(SDLK_s, (SDLMod)(KMOD_LCTRL | KMOD_LSHIFT));
    ASSERT_TRUE(prompt_active());
    type("sunsex");
    key(SDLK_BACKSPACE);
    type("t.scr");
    EXPECT_STREQ(prompt_text(), "Save as: sunset.scr_");
    EXPECT_EQ(handle_events(), 1);
    key(SDLK_RETURN);
    EXPECT_FALSE(prompt_active());
    std::vector<unsigned char> saved = read_file(dir.file("sunset.scr"));
    EXPECT_EQ(saved, current_picture());
    EXPECT_EQ(read_file(dir.file("vellmout.tap")).size(), saved_tape_size);
    EXPECT_EQ(screen_is_modif, 0);
    EXPECT_NE(std::string(ticker_message()).find("Saved sunset.scr"), std::string::npos);

    // Later saves go there.
    drag(SDL_BUTTON_LEFT, 0, 10, 100, 10);
    key(SDLK_s, KMOD_LCTRL);
    EXPECT_EQ(read_file(dir.file("sunset.scr")), current_picture());

    // Export: a PNG beside it that reads back as the same screen.
    key(SDLK_e, KMOD_LCTRL);
    vkc::result<vkc::screen> back = vkc::read_input(dir.file("sunset.png"), vkc::read_options{});
    ASSERT_TRUE(back) << back.message;
    EXPECT_EQ(std::vector<unsigned char>(back->bytes, back->bytes + screen_size), current_picture());

    // A name that another program's file would have is refused; Escape leaves.
    key(SDLK_s, (SDLMod)(KMOD_LCTRL | KMOD_LSHIFT));
    type("art.png");
    key(SDLK_RETURN);
    EXPECT_EQ(path_contents(dir.file("art.png")), "missing");
    key(SDLK_o, KMOD_LCTRL);
    type("x");
    key(SDLK_ESCAPE);
    EXPECT_FALSE(prompt_active());

    // Open, asking first about the unsaved stroke; a missing file keeps the picture.
    std::vector<unsigned char> other(screen_size, 0);
    for (int i = bitmap_size; i < screen_size; i++)
        other[i] = 2 | 6 << 3;
    write_file(dir.file("other.scr"), other);
    drag(SDL_BUTTON_LEFT, 0, 20, 100, 20);
    std::vector<unsigned char> work = current_picture();
    key(SDLK_o, KMOD_LCTRL);
    type("missing.scr");
    key(SDLK_RETURN);
    EXPECT_EQ(ask, 1) << "the save prompt first";
    click_left(cancel_button.x + 2, cancel_button.y + 2);
    EXPECT_EQ(current_picture(), work) << "a file that cannot be opened changes nothing";
    EXPECT_NE(std::string(ticker_message()).find("Cannot open missing.scr"), std::string::npos);
    EXPECT_EQ(screen_is_modif, 1) << "still unsaved";
    key(SDLK_o, KMOD_LCTRL);
    type("other.scr");
    key(SDLK_RETURN);
    click_left(cancel_button.x + 2, cancel_button.y + 2);
    EXPECT_EQ(current_picture(), other);
    EXPECT_STREQ(screen_name, "other.scr");
    EXPECT_EQ(doc.undo_count(), 0u) << "a fresh history";
    EXPECT_EQ(screen_is_modif, 0);
}

} // namespace
