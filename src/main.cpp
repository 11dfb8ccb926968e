// Vellumkit: a ZX Spectrum SCREEN$ editor.
#include "vellumkit.h"

#include <cstdio>

// Runs the editor until handle_events returns 0. The picture is loaded before SDL starts, so its
// message waits for the ticker. Each pass steps the animations, then sleeps in wait_for_work
// unless the loop is ending.
int main(int argc, char **argv)
{
    reset_state();
    trace("%s: START\n", argv[0]);
    load_screen(argc > 1 ? argv[1] : nullptr);

    trace("Init SDL: ");
    if (init_graphic_lib())
        return 1;
    trace("Open main window: ");
    if (init_graphic_window())
        return 1;

    draw_start_up();
    startup_message_to_ticker();
    keep_unsaved_work();

    int mainloop;
    do {
        mainloop = handle_events();
        text_scroll_efect();
        do_flash();
        loading_efect();
        update_title();
        if (mainloop)
            wait_for_work();
    } while (mainloop);
    close_graphic_lib();
    return 0;
}
