/*
 * Converts Spectrum-family screen files to and from one common in-memory form, and turns that form
 * into a colour number per pixel. unpack_screen spreads a file's bytes into the bitmap and
 * attribute rows of screen_layers; pack_screen goes the other way and returns an empty vector when
 * the target mode would lose something; decode_pixels and layers_flash only read the layers. They
 * take their flags and sizes from all_modes, which is indexed by the enum value, so its rows must
 * stay in the order of screen_mode. Byte positions come from shared helpers, so that reading and
 * writing agree on each layout.
 */
#include "modes.h"

#include <cctype>
#include <cstring>

#include "zxformat.h"

// clang-format off
const mode_info all_modes[mode_count] = {
    // mode                          name                extension title                          size   width height cell flash  ulaplus screens border rows added border
    {screen_mode::standard,         "standard",         "scr",  "standard screen",                  6912,  256, 192, 8, true,  false, 1, false, 1, mode_border::asked},
    {screen_mode::timex_hicolour,   "hicolour",         "scr",  "Timex hi-colour",                  12288, 256, 192, 1, true,  false, 1, false, 1, mode_border::asked},
    {screen_mode::timex_hires,      "hires",            "scr",  "Timex hi-res",                     12289, 512, 192, 0, false, false, 1, false, 2, mode_border::hires_paper},
    {screen_mode::multicolour_mlt,  "mlt",              "mlt",  "multicolour 8x1 (.mlt)",           12288, 256, 192, 1, true,  false, 1, false, 1, mode_border::asked},
    {screen_mode::multicolour_mc,   "mc",               "mc",   "multicolour 8x1 (.mc)",            12288, 256, 192, 1, true,  false, 1, false, 1, mode_border::asked},
    {screen_mode::multicolour_8x2,  "8x2",              "ifl",  "multicolour 8x2",                  9216,  256, 192, 2, true,  false, 1, false, 1, mode_border::asked},
    {screen_mode::multicolour_8x4,  "8x4",              "scr",  "multicolour 8x4",                  7680,  256, 192, 4, true,  false, 1, false, 1, mode_border::asked},
    {screen_mode::multicolour_bmc4, "bmc4",             "bmc4", "multicolour 8x4 with border",      11904, 384, 304, 4, true,  false, 1, true, 1, mode_border::asked},
    {screen_mode::ulaplus,          "ulaplus",          "scr",  "ULAplus",                          6976,  256, 192, 8, false, true,  1, false, 1, mode_border::ulaplus_paper},
    {screen_mode::ulaplus_hicolour, "ulaplus-hicolour", "scr",  "ULAplus hi-colour",                12352, 256, 192, 1, false, true,  1, false, 1, mode_border::ulaplus_paper},
    {screen_mode::gigascreen,       "gigascreen",       "img",  "Gigascreen",                       13824, 256, 192, 8, true,  false, 2, false, 1, mode_border::asked},
    {screen_mode::border_screen,    "bsc",              "bsc",  "border screen",                    11136, 384, 304, 8, true,  false, 1, true, 1, mode_border::asked},
    {screen_mode::attributes,       "atr",              "atr",  "attributes only",                  768,   256, 192, 8, true,  false, 1, false, 1, mode_border::asked},
    {screen_mode::chr,              "chr",              "ch$",  "chr$ cells",                       0,     0,   0,   8, true,  false, 1, false, 1, mode_border::asked},
    {screen_mode::hires_gigascreen, "hires-gigascreen", "hrg",  "hi-res Gigascreen",                24578, 512, 192, 0, false, false, 2, false, 2, mode_border::hires_paper},
};
// clang-format on

const mode_info &mode_of(screen_mode m) { return all_modes[(int)m]; }

// Only the caller's text is lowered, so the names in all_modes must be in lower case to be found.
// `name` is read at once and must not be null.
const mode_info *mode_by_name(const char *name)
{
    for (const mode_info &i : all_modes) {
        size_t n = 0;
        while (name[n] && i.name[n] && std::tolower((unsigned char)name[n]) == i.name[n])
            n++;
        // Both strings must end together: "hires" would otherwise also match "hires-gigascreen",
        // of which it is a prefix.
        if (!name[n] && !i.name[n])
            return &i;
    }
    return nullptr;
}

bool chr_dimensions(const unsigned char *data, size_t size, int *width, int *height, int *cell_bytes)
{
    // The length test comes first: it makes the signature and the three header bytes after it
    // readable.
    if (size < (size_t)chr_header || memcmp(data, "chr$", 4) != 0)
        return false;
    const int w = data[4], h = data[5], t = data[6];
    if (w < 1 || h < 1 || (t != 9 && t != 18))
        return false;
    // The size must match exactly, so trailing bytes are refused too. 32x24 cells of 9 bytes need
    // 7 + 32 * 24 * 9 = 6919 bytes. The outputs are written only after this last test, so a
    // refused file leaves the caller's values as they were.
    if (size != (size_t)chr_header + (size_t)w * h * t)
        return false;
    *width = w;
    *height = h;
    *cell_bytes = t;
    return true;
}

// Each byte spans 16 pixels, hence the x / 16, and the parity of x / 8 picks its half. Pixel (376,
// 100) is right of the screen: 64 * 24 + 36 * 8 + 4 + 56 / 16 = 1831, and 376 / 8 = 47 is odd, so
// the shift is 3. `shift` is left unset when the result is -1.
int border_segment(int x, int y, int *shift)
{
    int offset;
    // In row order: 64 rows of 24 bytes, 192 of 8, 48 of 24.
    if (y < border_screen_y) {
        offset = y * 24 + x / 16;
    } else if (y >= border_screen_y + 192) {
        offset = 64 * 24 + 192 * 8 + (y - border_screen_y - 192) * 24 + x / 16;
    } else if (x < border_screen_x) {
        offset = 64 * 24 + (y - border_screen_y) * 8 + x / 16;
    } else if (x >= border_screen_x + 256) {
        offset = 64 * 24 + (y - border_screen_y) * 8 + 4 + (x - border_screen_x - 256) / 16;
    } else {
        return -1;
    }
    *shift = (x / 8) % 2 ? 3 : 0;
    return offset;
}

// Repeating the bits makes 0 map to 0 and 7 to 255 with even steps between: 5 (101) gives 160 | 20
// | 2 = 182. `v` must be 0..7.
int ulaplus_level3(int v) { return (v << 5 | v << 2 | v >> 1) & 0xff; }

void ulaplus_rgb(int grb, unsigned char *r, unsigned char *g, unsigned char *b)
{
    *g = (unsigned char)ulaplus_level3((grb >> 5) & 7);
    *r = (unsigned char)ulaplus_level3((grb >> 2) & 7);
    // Blue is widened to three bits so that it shares the scale of the other two: 0, 1, 2, 3
    // become 0, 3, 5, 7, which gives the levels 0, 109, 182, 255.
    const int b2 = grb & 3;
    *b = (unsigned char)ulaplus_level3(b2 << 1 | ((b2 >> 1) | (b2 & 1)));
}

namespace {

// The offsets of a mode's bitmap byte and attribute byte of pixel row y,
// byte column c (0..31), from the start of its (first) screen.
int bitmap_at(screen_mode m, int y, int c)
{
    // Row 1 starts at byte 32 in the linear layout but at byte 256 in the display file's
    // interleaved one.
    return m == screen_mode::multicolour_mc ? 32 * y + c : row_address(y) + c;
}

// Rows of one cell map to the same offset, so pack_screen writes that byte once per row and must
// first check that those rows agree. Hi-res and .ch$ do not come here, and the attributes-only
// mode has no bitmap to skip, so its callers work out the offset themselves.
int attr_at(screen_mode m, int y, int c)
{
    switch (m) {
    case screen_mode::timex_hicolour:
    case screen_mode::ulaplus_hicolour:
        return bitmap_size + row_address(y) + c;
    case screen_mode::multicolour_mlt:
    case screen_mode::multicolour_mc:
        return bitmap_size + 32 * y + c;
    case screen_mode::multicolour_8x2:
        return bitmap_size + 32 * (y / 2) + c;
    case screen_mode::multicolour_8x4:
        return bitmap_size + 32 * (y / 4) + c;
    case screen_mode::multicolour_bmc4:
        // The upper halves of all the cells fill one 768-byte block and the lower halves the next.
        // Row 13 is row 5 of cell row 1, so it reads 6144 + 768 + 32 + c.
        return bitmap_size + ((y & 7) >= 4 ? attrs_size : 0) + 32 * (y / 8) + c;
    default:
        return bitmap_size + 32 * (y / 8) + c;
    }
}

// Where a mode keeps its border bytes and palette; -1 when it has none.
int border_at(screen_mode m)
{
    // Both offsets plus border_bytes end exactly at the file's size: 6912 + 4224 = 11136 and 7680
    // + 4224 = 11904.
    return m == screen_mode::border_screen      ? screen_size
           : m == screen_mode::multicolour_bmc4 ? bitmap_size + 2 * attrs_size
                                                : -1;
}

int palette_at(screen_mode m)
{
    return m == screen_mode::ulaplus ? screen_size : m == screen_mode::ulaplus_hicolour ? 2 * bitmap_size : -1;
}

// One hi-res screen is two display files and the port byte, 12289 bytes; this is also the distance
// between the two screens of a hi-res Gigascreen.
constexpr int hires_size = 2 * bitmap_size + 1;

// The two display files interleave by byte column: the first supplies the even columns and the
// second the odd ones, making rows of 64 bytes. attrs[k] stays empty, which is how later code
// recognises hi-res layers.
void unpack_hires(const unsigned char *d, screen_layers &l, int k)
{
    l.bitmap[k].resize(64 * 192);
    for (int y = 0; y < 192; y++)
        for (int n = 0; n < 32; n++) {
            l.bitmap[k][64 * y + 2 * n] = d[row_address(y) + n];
            l.bitmap[k][64 * y + 2 * n + 1] = d[bitmap_size + row_address(y) + n];
        }
    l.hires_port[k] = d[2 * bitmap_size];
}

// The inverse of unpack_hires. It reads 64 * 192 bytes of bitmap[k] and keeps the low eight bits
// of the port value.
void pack_hires(const screen_layers &l, int k, unsigned char *d)
{
    for (int y = 0; y < 192; y++)
        for (int n = 0; n < 32; n++) {
            d[row_address(y) + n] = l.bitmap[k][64 * y + 2 * n];
            d[bitmap_size + row_address(y) + n] = l.bitmap[k][64 * y + 2 * n + 1];
        }
    d[2 * bitmap_size] = (unsigned char)l.hires_port[k];
}

// The chequered bitmap of an attributes-only file: INK where x xor y is odd.
unsigned char chequer(int y) { return y & 1 ? 0xaa : 0x55; }

} // namespace

screen_layers unpack_screen(screen_mode m, const unsigned char *d, size_t size)
{
    screen_layers l;
    const mode_info &info = mode_of(m);
    if (info.hires()) {
        l.width = 512;
        l.screens = info.screens;
        for (int k = 0; k < l.screens; k++)
            unpack_hires(d + k * hires_size, l, k);
        return l;
    }
    if (m == screen_mode::chr) {
        int w = 0, h = 0, t = 0;
        chr_dimensions(d, size, &w, &h, &t);
        l.width = 8 * w;
        l.height = 8 * h;
        // 9 bytes a cell is one screen, 18 is two.
        l.screens = t / 9;
        for (int k = 0; k < l.screens; k++) {
            l.bitmap[k].resize((size_t)w * l.height);
            l.attrs[k].resize((size_t)w * l.height);
            for (int cy = 0; cy < h; cy++)
                for (int cx = 0; cx < w; cx++) {
                    // With 18-byte cells the two screens alternate cell by cell, so screen k
                    // starts 9 * k bytes into each cell: eight bitmap rows, then one attribute,
                    // which is copied to all eight pixel rows.
                    const unsigned char *cell = d + chr_header + ((size_t)cy * w + cx) * t + 9 * k;
                    for (int r = 0; r < 8; r++) {
                        l.bitmap[k][(size_t)(8 * cy + r) * w + cx] = cell[r];
                        l.attrs[k][(size_t)(8 * cy + r) * w + cx] = cell[8];
                    }
                }
        }
        return l;
    }
    l.screens = info.screens;
    for (int k = 0; k < l.screens; k++) {
        // Among the modes that reach this loop only Gigascreen has two screens, and each of those
        // is a plain 6912-byte one, so this step fits them all.
        const unsigned char *s = d + k * screen_size;
        l.bitmap[k].resize(32 * 192);
        l.attrs[k].resize(32 * 192);
        for (int y = 0; y < 192; y++)
            for (int c = 0; c < 32; c++) {
                if (m == screen_mode::attributes) {
                    l.bitmap[k][32 * y + c] = chequer(y);
                    l.attrs[k][32 * y + c] = s[32 * (y / 8) + c];
                } else {
                    l.bitmap[k][32 * y + c] = s[bitmap_at(m, y, c)];
                    l.attrs[k][32 * y + c] = s[attr_at(m, y, c)];
                }
            }
    }
    if (border_at(m) >= 0)
        l.border.assign(d + border_at(m), d + border_at(m) + border_bytes);
    if (palette_at(m) >= 0)
        l.palette.assign(d + palette_at(m), d + palette_at(m) + 64);
    return l;
}

// Every check guards against loss, so an empty result means that the mode cannot hold these
// layers, not that writing failed.
std::vector<unsigned char> pack_screen(screen_mode m, const screen_layers &l)
{
    const mode_info &info = mode_of(m);
    const bool hires = info.hires();
    std::vector<unsigned char> none;
    // Only what the mode holds: a second screen must equal the first when
    // the mode has one; a palette or border is kept only by modes with one
    // (a border of black is no border).
    if (hires != (l.width == 512) || l.attrs[0].empty() != hires || !!info.ulaplus != !l.palette.empty())
        return none;
    // A .ch$ file can hold either one or two screens, so it follows the layers instead of the
    // table.
    const int screens = m == screen_mode::chr ? l.screens : info.screens;
    // The port values are compared as well, because two hi-res screens may have equal bitmaps and
    // differ only in colour.
    auto same = [&](int a, int b) {
        return l.bitmap[a] == l.bitmap[b] && l.attrs[a] == l.attrs[b] && l.hires_port[a] == l.hires_port[b];
    };
    if (l.screens > screens && !same(0, 1))
        return none;
    // Layers with one screen fill both frames of a two-screen mode with that same screen, which
    // shows the same picture.
    auto screen_of = [&](int k) { return k < l.screens ? k : 0; };
    if (!info.own_border && !l.border.empty())
        for (unsigned char b : l.border)
            if (b & 0x3f)
                return none;
    if (hires) {
        std::vector<unsigned char> out((size_t)info.size);
        for (int k = 0; k < screens; k++)
            pack_hires(l, screen_of(k), out.data() + k * hires_size);
        return out;
    }
    const int cols = l.width / 8;
    if (m == screen_mode::chr) {
        // The header stores the width and height in cells in one byte each, hence the limit of
        // 255.
        if (l.width % 8 || l.height % 8 || cols > 255 || l.height / 8 > 255)
            return none;
        const int rows = l.height / 8, t = 9 * l.screens;
        std::vector<unsigned char> out(chr_header + (size_t)cols * rows * t);
        memcpy(out.data(), "chr$", 4);
        out[4] = (unsigned char)cols;
        out[5] = (unsigned char)rows;
        out[6] = (unsigned char)t;
        for (int k = 0; k < l.screens; k++)
            for (int cy = 0; cy < rows; cy++)
                for (int cx = 0; cx < cols; cx++) {
                    unsigned char *cell = out.data() + chr_header + ((size_t)cy * cols + cx) * t + 9 * k;
                    const unsigned char a = l.attrs[k][(size_t)8 * cy * cols + cx];
                    for (int r = 0; r < 8; r++) {
                        // A cell has room for one attribute, so all eight of its rows must carry
                        // that of the first; hi-colour detail inside a cell is refused here.
                        if (l.attrs[k][(size_t)(8 * cy + r) * cols + cx] != a)
                            return none;
                        cell[r] = l.bitmap[k][(size_t)(8 * cy + r) * cols + cx];
                    }
                    cell[8] = a;
                }
        return out;
    }
    // The test uses fixed numbers and not info.width: for the modes with a border the table gives
    // 384x304, while the layers hold the 256x192 screen alone.
    if (l.width != 256 || l.height != 192)
        return none;
    std::vector<unsigned char> out((size_t)info.size);
    const int cell = info.cell_height;
    for (int k = 0; k < screens; k++) {
        const int from = screen_of(k);
        unsigned char *s = out.data() + k * screen_size;
        for (int y = 0; y < 192; y++)
            for (int c = 0; c < 32; c++) {
                const unsigned char a = l.attrs[from][32 * y + c], b = l.bitmap[from][32 * y + c];
                // Each row is compared with the top row of its cell: for 4-row cells, row 7 looks
                // at 7 / 4 * 4 = 4. With 1-row cells a row meets itself and always passes. The
                // division needs a cell height above 0, and hi-res, which has 0, has already
                // returned.
                if (l.attrs[from][32 * (y / cell * cell) + c] != a)
                    return none;
                if (m == screen_mode::attributes) {
                    // The file has no bitmap, so only the pattern that unpack_screen would
                    // recreate can be dropped without loss.
                    if (b != chequer(y))
                        return none;
                    s[32 * (y / 8) + c] = a;
                } else {
                    s[bitmap_at(m, y, c)] = b;
                    s[attr_at(m, y, c)] = a;
                }
            }
    }
    // Without a border in the layers these bytes keep the zeros the vector started with, which is
    // a black border.
    if (border_at(m) >= 0 && !l.border.empty())
        memcpy(out.data() + border_at(m), l.border.data(), border_bytes);
    // The first check has already made sure that a palette is present for these modes; it must
    // have 64 bytes.
    if (palette_at(m) >= 0)
        memcpy(out.data() + palette_at(m), l.palette.data(), 64);
    return out;
}

int picture_width(screen_mode m, const screen_layers &l) { return mode_of(m).own_border ? border_width : l.width; }

int picture_height(screen_mode m, const screen_layers &l) { return mode_of(m).own_border ? border_height : l.height; }

bool layers_flash(screen_mode m, const screen_layers &l)
{
    // In the ULAplus modes bit 7 of an attribute helps to choose the palette entry, so it must not
    // be taken for flashing.
    if (!mode_of(m).flash)
        return false;
    for (int k = 0; k < l.screens; k++)
        for (unsigned char a : l.attrs[k])
            if (attr_flash(a))
                return true;
    return false;
}

// `first` and `second` must each hold picture_width * picture_height bytes. One-screen layers are
// decoded twice, so the caller can treat every mode as two frames.
void decode_pixels(screen_mode m, const screen_layers &l, int flash_phase, unsigned char *first, unsigned char *second)
{
    const int pw = picture_width(m, l), ph = picture_height(m, l);
    const int ox = mode_of(m).own_border ? border_screen_x : 0, oy = mode_of(m).own_border ? border_screen_y : 0;
    const bool plus = mode_of(m).ulaplus, flash = mode_of(m).flash;
    const int cols = l.width / 8;
    for (int k = 0; k < 2; k++) {
        const int from = k < l.screens ? k : 0;
        unsigned char *out = k ? second : first;
        if (!l.border.empty())
            for (int y = 0; y < ph; y++)
                for (int x = 0; x < pw; x++) {
                    int shift;
                    const int at = border_segment(x, y, &shift);
                    if (at >= 0)
                        out[(size_t)y * pw + x] = (l.border[at] >> shift) & 7;
                }
        for (int y = 0; y < l.height; y++) {
            // In modes with their own border the screen sits at (64, 64) of the wider picture, so
            // rows are pw apart in the output but only `cols` bytes apart in the layers.
            unsigned char *row = out + (size_t)(y + oy) * pw + ox;
            const unsigned char *bits = l.bitmap[from].data() + (size_t)y * cols;
            if (l.attrs[from].empty()) {
                // One port value colours the whole screen: bits 3-5 equal to 0 give INK 8 and
                // PAPER 15.
                const int ink = hires_ink(l.hires_port[from]), paper = hires_paper(l.hires_port[from]);
                for (int x = 0; x < l.width; x++)
                    row[x] = (unsigned char)((bits[x / 8] & (0x80 >> (x & 7))) ? ink : paper);
                continue;
            }
            const unsigned char *attrs = l.attrs[from].data() + (size_t)y * cols;
            for (int c = 0; c < cols; c++) {
                const int a = attrs[c];
                int ink, paper;
                if (plus) {
                    // Bits 7 and 6 select one of four groups of 16 entries, INK in its first eight
                    // and PAPER in the next. Attribute 0xC7 gives INK 3 * 16 + 7 = 55 and PAPER 3
                    // * 16 + 8 = 56.
                    ink = ulaplus_entry(a, true);
                    paper = ulaplus_entry(a, false);
                } else {
                    // BRIGHT lifts both colours of the cell: attribute 0x47 gives INK 15 and PAPER
                    // 8.
                    ink = attr_ink(a) + 8 * attr_bright(a);
                    paper = attr_paper(a) + 8 * attr_bright(a);
                    if (flash && attr_flash(a) && flash_phase == 0) {
                        const int t = ink;
                        ink = paper;
                        paper = t;
                    }
                }
                for (int bit = 0; bit < 8; bit++)
                    row[8 * c + bit] = (unsigned char)((bits[c] & (0x80 >> bit)) ? ink : paper);
            }
        }
    }
}
