// The screen modes of the Spectrum family and their files: sizes, byte
// layouts and the colour each pixel shows. No SDL, no I/O.
#ifndef VELLUMKIT_MODES_H
#define VELLUMKIT_MODES_H

#include <cstddef>
#include <vector>

#include "zxformat.h"

enum class screen_mode {
    standard,         // 6912 bytes: 8x8 cells
    timex_hicolour,   // .scr, 12288: attributes in the second display file, 8x1 cells
    timex_hires,      // .scr, 12289: 512x192 in two colours
    multicolour_mlt,  // .mlt, 12288: 8x1 cells, linear attributes
    multicolour_mc,   // .mc, 12288: linear bitmap and attributes, 8x1 cells
    multicolour_8x2,  // .ifl, 9216
    multicolour_8x4,  // 7680
    multicolour_bmc4, // .bmc4, 11904: 8x4 cells and a border
    ulaplus,          // .scr, 6976: 6912 and a 64-entry palette
    ulaplus_hicolour, // .scr, 12352: Timex hi-colour and a 64-entry palette
    gigascreen,       // .img, 13824: two standard screens on alternate frames
    border_screen,    // .bsc, 11136: 6912 and the border
    attributes,       // .atr, 768: attributes over a chequered bitmap
    chr,              // .ch$: a "chr$" header and cells, any size
    hires_gigascreen, // .hrg, 24578: two hi-res screens
};
constexpr int mode_count = 15;

// Where the colour of a border drawn around a mode's picture comes from.
enum class mode_border {
    asked,         // the colour asked for, from the palette (shown mixed with itself on two frames)
    hires_paper,   // the BRIGHT PAPER of the hi-res port byte, whatever is asked: what a Timex shows
    ulaplus_paper, // the PAPER entry of the first CLUT for the colour asked for
};

struct mode_info {
    screen_mode mode;
    const char *name;      // as --mode and --to take it
    const char *extension; // of its files, without the dot
    const char *title;     // for people
    int size;              // bytes of its file; 0 for .ch$, whose size its header gives
    int width, height;     // the picture it stores, in pixels (hi-res 512x192; .bsc with its border)
    int cell_height;       // rows an attribute covers; 0: none (hi-res)
    bool flash;            // FLASH cells alternate
    bool ulaplus;          // colours from the 64-entry palette
    int screens;           // 2: shown on alternate frames
    bool own_border;       // the file holds its border
    int row_repeat;        // rows of the picture each stored row shows: 2 for hi-res, so it keeps its shape
    mode_border border;    // where the colour of a border added to it comes from

    // Two colours a row, no attributes: Timex hi-res.
    bool hires() const { return cell_height == 0; }
};

// Hi-res colours, from bits 3-5 of the Timex screen port (where an
// attribute keeps PAPER): INK that colour, PAPER its complement, both
// BRIGHT. Colour numbers 8..15.
constexpr int hires_ink(int port) { return 8 + attr_paper(port); }
constexpr int hires_paper(int port) { return 8 + 7 - attr_paper(port); }

extern const mode_info all_modes[mode_count];
const mode_info &mode_of(screen_mode m);
// By --mode / --to name, case-insensitive; nullptr when none.
const mode_info *mode_by_name(const char *name);

// Bytes of a .ch$ header: "chr$", width and height in cells, bytes a cell.
constexpr int chr_header = 7;
// Width and height in cells, and the bytes a cell (9 or 18), when `data`
// is a .ch$ file of exactly the size its header announces; false otherwise.
bool chr_dimensions(const unsigned char *data, size_t size, int *width, int *height, int *cell_bytes);

// Border bytes of a .bsc and .bmc4, in row order: rows 0-63 and 256-303 of
// the 384x304 picture at 24 bytes a row, rows 64-255 at 8 (4 left, 4
// right). Each byte
// colours two 8-pixel segments: bits 0-2 the left one, 3-5 the right one.
constexpr int border_bytes = 4224;
constexpr int border_width = 384, border_height = 304;
constexpr int border_screen_x = 64, border_screen_y = 64;
// Offset in the border bytes of the segment holding pixel (x, y) of the
// 384x304 picture outside the screen, and the shift of its colour (0 or 3).
// -1 inside the screen.
int border_segment(int x, int y, int *shift);

// ULAplus: a palette byte GGGRRRBB as 8-bit levels. Three bits are
// replicated to eight; blue's two bits b1 b0 become b1 b0 (b1 or b0) first.
int ulaplus_level3(int v);
void ulaplus_rgb(int grb, unsigned char *r, unsigned char *g, unsigned char *b);
// The palette entry of a cell's INK or PAPER.
constexpr int ulaplus_entry(int attr, bool ink)
{
    return (attr_flash(attr) * 2 + attr_bright(attr)) * 16 + (ink ? attr_ink(attr) : 8 + attr_paper(attr));
}

// A stored screen unpacked: one or two bitmaps, their attributes a pixel
// row at a time, the hi-res colour byte, the palette and the border. Every
// mode unpacks to this and packs from it when it can hold what it holds,
// which is what a lossless conversion between modes is.
struct screen_layers {
    int width = 256, height = 192; // pixels (hi-res 512 wide)
    int screens = 1;
    std::vector<unsigned char> bitmap[2]; // width/8 bytes a row, bit 7 leftmost, a set bit INK
    std::vector<unsigned char> attrs[2];  // the attribute of each 8-pixel byte of the bitmap; empty for hi-res
    int hires_port[2] = {-1, -1};         // hi-res: the Timex screen port value
    std::vector<unsigned char> palette;   // ULAplus: 64 bytes GGGRRRBB
    std::vector<unsigned char> border;    // border_bytes, for the modes that store one
};

// `size` must be the mode's size (for .ch$, what chr_dimensions takes).
screen_layers unpack_screen(screen_mode m, const unsigned char *data, size_t size);
// The mode's file, or empty when the mode cannot hold these layers exactly
// (cells of another height, a second screen, a border, a palette...).
std::vector<unsigned char> pack_screen(screen_mode m, const screen_layers &l);

// The picture the layers show, in pixels: theirs, or with the border the
// mode stores (384x304).
int picture_width(screen_mode m, const screen_layers &l);
int picture_height(screen_mode m, const screen_layers &l);

// The colour of every pixel, row by row over the picture: the colour
// 0..15 (BRIGHT adds 8) shown on the first and on the second frame (equal
// when the mode has one screen); for the ULAplus modes the palette entry
// 0..63 in both. `flash_phase` 0 shows the INK and PAPER of FLASH cells
// exchanged. A border the mode stores is part of its picture.
void decode_pixels(screen_mode m, const screen_layers &l, int flash_phase, unsigned char *first, unsigned char *second);

// True when a cell with FLASH set shows.
bool layers_flash(screen_mode m, const screen_layers &l);

#endif
