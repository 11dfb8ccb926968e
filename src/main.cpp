// Vellumkit: a ZX Spectrum SCREEN$ editor.
#include "vellumkit.h"

#include <cstdio>

int main(int argc, char **argv)
{
    if (debug)
        printf("%s: START\n", argv[0]);
    load_screen(argc > 1 ? argv[1] : nullptr);

    if (debug)
        printf("Init SDL: ");
    if (init_graphic_lib())
        return 1;
    if (debug)
        printf("Open main window: ");
    if (init_graphic_window())
        return 1;

    if (debug)
        printf("Clear screen\n");
    clear_rect(0, 0, 800, 600, bgcol);
    clear_rect(0, 408, 256, 192, 7);
    draw_icons();
    draw_screen();
    draw_colour_palette(xofpalette, yofpalette);
    draw_cell(line, col);
    new_ink = get_ink_by_attr(attrs[0]);
    new_paper = get_paper_by_attr(attrs[0]);
    show_current_selected_attribure(xofattrs, yofattrs, new_ink, new_paper);
    pulse = SDL_GetTicks();
    update_screen();

    int mainloop;
    do {
        mainloop = handle_events();
        text_scroll_efect();
        do_flash();
        loading_efect();
    } while (mainloop);
    close_graphic_lib();
    return 0;
}
