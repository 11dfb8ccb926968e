// The window's regions, named once. Drawing takes a region's top-left
// corner and size; hit-testing takes its pixels, edges included.
#ifndef VELLUMKIT_LAYOUT_H
#define VELLUMKIT_LAYOUT_H

struct rect {
    int x, y, w, h;
};

// (x, y) is one of the w x h pixels from (r.x, r.y) to (r.x + w - 1, r.y + h - 1).
constexpr bool contains(rect r, int x, int y)
{
    return x >= r.x && x <= r.x + r.w - 1 && y >= r.y && y <= r.y + r.h - 1;
}

constexpr rect window_area{0, 0, 800, 600};

// The picture: magnified twice, 1:1, and replayed as a tape load.
constexpr rect magnified_screen{0, 0, 512, 384};
constexpr rect preview_area{544, 0, 256, 192};
constexpr rect loading_area{0, 408, 256, 192};

// The save prompt and the About panel lie over the preview.
constexpr rect dialog_panel = preview_area;
constexpr rect dialog_sign{550, 2, 32, 32};
constexpr rect ok_icon{608, 152, 32, 32};
constexpr rect cancel_icon{704, 152, 32, 32};
// The buttons answer one column and one row beyond their icons.
constexpr rect ok_button{608, 152, 33, 33};
constexpr rect cancel_button{704, 152, 33, 33};

// Palette swatches 16x16 from (544, 195); a click counts on the row below too.
constexpr rect palette_area{544, 195, 256, 16};
constexpr rect palette_pick{544, 195, 256, 17};

// The attribute panel: five labelled rows 20 apart, each swatch 16x16 at
// x 652; BRIGHT, FLASH and GRID answer clicks one column and row beyond.
constexpr rect attribute_panel{544, 230, 124, 96};
constexpr int swatch_offset = 108;
constexpr rect panel_switch(int row)
{
    return {attribute_panel.x + swatch_offset, attribute_panel.y + 20 * row, 17, 17};
}
constexpr rect bright_switch = panel_switch(2);
constexpr rect flash_switch = panel_switch(3);
constexpr rect grid_switch = panel_switch(4);

constexpr rect cell_editor{672, 214, 128, 128};

constexpr rect ticker_box{272, 568, 392, 32};

// The toolbar, bottom right.
constexpr rect toolbar{672, 568, 128, 32};
constexpr rect newfile_icon{672, 568, 32, 32};
constexpr rect save_icon{704, 568, 32, 32};
constexpr rect stop_icon{736, 568, 32, 32};
constexpr rect help_icon{768, 568, 32, 32};

#endif
