// Event dispatch: keys act on release; buttons on release, and with a
// drawing tool on the magnified screen also on press and motion.
#include "vellumkit.h"

// Start values: reset_events.
int &screen_is_modif = doc.modified;
// Tested before want_new_file when the prompt is answered, so while it is set an answer ends the
// program.
int want_exit;
int want_new_file;
SDL_Event event;

namespace {

// The stroke of the button held down with a drawing tool.
stroke current_stroke;
int stroke_button;
// The stroke was started in the cell editor, and stays inside its cell.
bool in_cell_editor;

// The screen pixel under a window pixel, for the stroke's view: the
// magnified screen, or the cell editor's pixels of the current cell.
int stroke_x(int x)
{
    if (!in_cell_editor)
        return screen_x_at(x);
    int k = (x - cell_editor.x) / 16;
    return 8 * col + (x < cell_editor.x ? 0 : k > 7 ? 7 : k);
}

int stroke_y(int y)
{
    if (!in_cell_editor)
        return screen_y_at(y);
    int r = (y - cell_editor.y) / 16;
    return 8 * line + (y < cell_editor.y ? 0 : r > 7 ? 7 : r);
}
// A change waiting for the redraw after the queue is empty.
bool redraw_due;
// The character each key gave when pressed: keys act on release, and SDL
// translates only presses.
Uint16 typed[SDLK_LAST];
// The modifiers held when each key went down: Ctrl or Shift let go before
// the key still make the chord.
SDLMod held_with[SDLK_LAST];

void end_stroke(int x, int y)
{
    current_stroke.release(doc, stroke_x(x), stroke_y(y));
    redraw_due = true;
}

} // namespace

void reset_events(void)
{
    screen_is_modif = 0;
    want_exit = 0;
    want_new_file = 0;
    current_stroke = stroke();
    stroke_button = 0;
    in_cell_editor = false;
    redraw_due = false;
}

bool stroke_active(void)
{
    return current_stroke.active();
}

// Clear the loading replay and start an empty picture.
void new_file_sequence(void)
{
    clear_loading_area();
    new_empty_file();
}

// Returns 0 when the program may stop now, 1 when the save prompt was shown.
static int exit_request(void)
{
    if (!screen_is_modif)
        return 0;
    want_exit = 1;
    // A modified picture is not dropped here: the caller gets 1, the main loop goes on, and
    // carry_out_request finishes the exit after the answer.
    small_scr = 0;
    ask_for_save();
    return 1;
}

void new_file_request(void)
{
    // Drops an exit request whose prompt went unanswered; otherwise answering this prompt would
    // quit instead of starting a new picture.
    want_exit = 0;
    if (screen_is_modif) {
        want_new_file = 1;
        small_scr = 0;
        ask_for_save();
        return;
    }
    new_file_sequence();
    redraw_all();
}

void toggle_grid(void)
{
    grid_is_visible = grid_is_visible ? 0 : 1;
    // Withdraws a pending prompt: mouse_button_release_left ignores its buttons while ask is 0.
    ask = 0;
    redraw_all();
}

static void choose_tool(tool t)
{
    doc.current_tool = t;
}

static void step_zoom(int direction)
{
    int factor = direction > 0 ? (zoom < 8 ? zoom * 2 : 8) : (zoom > 2 ? zoom / 2 : 2);
    if (factor == zoom)
        return;
    set_zoom(factor);
    redraw_all();
}

static void history_move(bool forward)
{
    if (forward ? doc.redo() : doc.undo())
        redraw_all();
}

// Ctrl and a key. False when the key means nothing with Ctrl.
static bool control_key(SDLKey sym, bool shift)
{
    switch (sym) {
    case SDLK_z:
        history_move(shift);
        return true;
    case SDLK_y:
        history_move(true);
        return true;
    case SDLK_c:
        doc.copy_cells();
        return true;
    case SDLK_x:
        doc.cut_cells();
        redraw_all();
        return true;
    case SDLK_v:
        doc.paste();
        redraw_all();
        return true;
    case SDLK_s:
        if (shift)
            start_prompt(prompt_kind::save_as);
        else
            save_screen();
        return true;
    case SDLK_o:
        start_prompt(prompt_kind::open);
        return true;
    case SDLK_e:
        export_png();
        return true;
    default:
        return false;
    }
}

// The keys the drawing tools and the history add; false for the others.
static bool tool_key(SDLKey sym, bool shift)
{
    switch (sym) {
    case SDLK_s:
        choose_tool(tool::select);
        return true;
    case SDLK_d:
        choose_tool(tool::draw);
        return true;
    case SDLK_l:
        choose_tool(tool::line);
        return true;
    case SDLK_r:
        choose_tool(shift ? tool::filled_rectangle : tool::rectangle);
        return true;
    case SDLK_c:
        choose_tool(tool::ellipse);
        return true;
    case SDLK_f:
        choose_tool(tool::fill);
        return true;
    case SDLK_a:
        choose_tool(tool::attribute_brush);
        return true;
    case SDLK_p:
        doc.pixels_only = !doc.pixels_only;
        return true;
    case SDLK_u:
        history_move(shift);
        return true;
    case SDLK_x:
        doc.flip_copy_left_right();
        return true;
    case SDLK_y:
        doc.flip_copy_top_bottom();
        return true;
    case SDLK_PLUS:
    case SDLK_EQUALS:
    case SDLK_KP_PLUS:
        step_zoom(1);
        return true;
    case SDLK_MINUS:
    case SDLK_KP_MINUS:
        step_zoom(-1);
        return true;
    default:
        return false;
    }
}

static void key_released(const SDL_KeyboardEvent &key)
{
    SDLKey sym = key.keysym.sym;
    bool shift = key.keysym.mod & KMOD_SHIFT, ctrl = key.keysym.mod & KMOD_CTRL;
    if (ctrl && control_key(sym, shift))
        return;
    if (shift) {
        switch (sym) {
        case SDLK_UP:
            grow_mark(-1, 0);
            return;
        case SDLK_DOWN:
            grow_mark(1, 0);
            return;
        case SDLK_LEFT:
            grow_mark(0, -1);
            return;
        case SDLK_RIGHT:
            grow_mark(0, 1);
            return;
        default:
            break;
        }
    }
    if (!ctrl && tool_key(sym, shift))
        return;
    switch (sym) {
    case SDLK_F1:
        small_scr = 0;
        about();
        ask = 0;
        break;
    case SDLK_F2:
        new_file_request();
        break;
    case SDLK_F3:
        save_screen();
        break;
    case SDLK_F5:
    case SDLK_g:
        toggle_grid();
        break;
    case SDLK_UP:
        move_up();
        break;
    case SDLK_DOWN:
        move_down();
        break;
    case SDLK_RIGHT:
        move_right();
        break;
    case SDLK_LEFT:
        move_left();
        break;
    default:
        break;
    }
}

// A press with a drawing tool on the magnified screen, or with the draw
// tool in the cell editor, starts a stroke; the wheel steps the factor.
static void button_pressed(const SDL_MouseButtonEvent &b)
{
    if (b.button == SDL_BUTTON_WHEELUP || b.button == SDL_BUTTON_WHEELDOWN) {
        step_zoom(b.button == SDL_BUTTON_WHEELUP ? 1 : -1);
        return;
    }
    if (doc.current_tool == tool::select || current_stroke.active())
        return;
    if (b.button != SDL_BUTTON_LEFT && b.button != SDL_BUTTON_RIGHT)
        return;
    bool cell = doc.current_tool == tool::draw && contains(cell_editor, b.x, b.y);
    if (!cell && !contains(magnified_screen, b.x, b.y))
        return;
    in_cell_editor = cell;
    stroke_button = b.button;
    small_scr = 1;
    ask = 0;
    current_stroke.press(doc, stroke_x(b.x), stroke_y(b.y), b.button == SDL_BUTTON_LEFT);
    redraw_due = true;
}

int handle_events(void)
{
    while (SDL_PollEvent(&event)) {
        switch (event.type) {
        case SDL_MOUSEBUTTONDOWN:
            button_pressed(event.button);
            break;
        case SDL_MOUSEMOTION:
            if (current_stroke.active()) {
                current_stroke.motion(doc, stroke_x(event.motion.x), stroke_y(event.motion.y));
                redraw_due = true;
            }
            break;
        case SDL_MOUSEBUTTONUP: {
            int x = event.button.x, y = event.button.y;
            if (current_stroke.active()) {
                if (event.button.button == stroke_button)
                    end_stroke(x, y);
                break;
            }
            if (event.button.button == SDL_BUTTON_LEFT) {
                if (contains(stop_icon, x, y))
                    return exit_request();
                // A drawing tool's release on the magnified screen ends
                // nothing when its press was elsewhere.
                if (doc.current_tool != tool::select && contains(magnified_screen, x, y))
                    break;
                if (doc.current_tool == tool::select && contains(magnified_screen, x, y) &&
                    (SDL_GetModState() & KMOD_SHIFT)) {
                    mark_cells_to(screen_y_at(y) / 8, screen_x_at(x) / 8);
                    break;
                }
                mouse_button_release_left(x, y);
            } else if (event.button.button == SDL_BUTTON_RIGHT) {
                if (doc.current_tool != tool::select && contains(magnified_screen, x, y))
                    break;
                mouse_button_release_right(x, y);
            }
            break;
        }
        case SDL_QUIT:
            return exit_request();
        case SDL_KEYDOWN:
            typed[event.key.keysym.sym] = event.key.keysym.unicode;
            held_with[event.key.keysym.sym] = event.key.keysym.mod;
            break;
        case SDL_KEYUP: {
            SDLKey sym = event.key.keysym.sym;
            event.key.keysym.mod = (SDLMod)(event.key.keysym.mod | held_with[sym]);
            held_with[sym] = KMOD_NONE;
            // Esc during a stroke takes the stroke back; other keys wait
            // for its end, so that nothing changes the picture under it.
            if (current_stroke.active()) {
                if (sym == SDLK_ESCAPE) {
                    current_stroke.cancel(doc);
                    redraw_due = true;
                }
                break;
            }
            if (prompt_active()) {
                prompt_key(sym, typed[sym]);
                break;
            }
            if (sym == SDLK_ESCAPE || sym == SDLK_F10)
                return exit_request();
            key_released(event.key);
            break;
        }
        default:
            break;
        }
    }
    if (redraw_due) {
        redraw_due = false;
        redraw_all();
    }
    return 1;
}
