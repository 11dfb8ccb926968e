// Event dispatch: keys and buttons act on release.
#include "vellumkit.h"

// Start values: reset_events.
int screen_is_modif;
// Tested before want_new_file when the prompt is answered, so while it is set an answer ends the
// program.
int want_exit;
int want_new_file;
SDL_Event event;

void reset_events(void)
{
    screen_is_modif = 0;
    want_exit = 0;
    want_new_file = 0;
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

// Drains the SDL queue and returns 0 to end the main loop, 1 to keep it going. An exit request
// returns at once, so events still queued wait for the next call.
int handle_events(void)
{
    while (SDL_PollEvent(&event)) {
        switch (event.type) {
        case SDL_MOUSEBUTTONUP: {
            int x = event.button.x, y = event.button.y;
            if (event.button.button == SDL_BUTTON_LEFT) {
                // Handled here because the result must reach the main loop, and
                // mouse_button_release_left returns nothing.
                if (contains(stop_icon, x, y))
                    return exit_request();
                mouse_button_release_left(x, y);
            } else if (event.button.button == SDL_BUTTON_RIGHT) {
                mouse_button_release_right(x, y);
            }
            break;
        }
        case SDL_QUIT:
            return exit_request();
        case SDL_KEYUP:
            switch (event.key.keysym.sym) {
            case SDLK_ESCAPE:
            case SDLK_F10:
                return exit_request();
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
            break;
        default:
            break;
        }
    }
    return 1;
}
