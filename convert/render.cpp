/*
 * Turns a screen into pixels: colour indices with a palette, or plain RGB. Standard screens go
 * straight from bitmap and attribute bytes through render_indexed; the other modes are first
 * unpacked into layers, and render_layers builds their colour table as it meets each colour. The
 * size functions and the renderers apply the same border and scale rules, so a caller can size a
 * buffer before drawing into it. render_frames draws a flashing screen once per flash phase, and
 * render_screen looks the indices up to give RGB.
 */
#include "render.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace vkc {

// A negative border means none at all, while 0 is a real black border. Scaling comes last, so the
// border grows with the picture.
int render_width(const render_options &o) { return (256 + (o.border >= 0 ? 2 * border_left_right : 0)) * o.scale; }

int render_height(const render_options &o) { return (192 + (o.border >= 0 ? 2 * border_top_bottom : 0)) * o.scale; }

bool has_flash(const screen &s)
{
    // The other modes keep their colours elsewhere, so their layers have to answer.
    if (s.mode != screen_mode::standard)
        return layers_flash(s.mode, screen_unpack(s));
    // Only the attributes, which follow the bitmap, hold FLASH bits; one flashing cell is enough,
    // even if its INK and PAPER are equal.
    for (int i = bitmap_size; i < screen_size; i++)
        if (attr_flash(s.bytes[i]))
            return true;
    return false;
}

namespace {

// For each bitmap byte, 0xff where a pixel is INK, leftmost pixel first.
struct ink_masks {
    unsigned char m[256][8];
    constexpr ink_masks() : m()
    {
        // Bit 7 is the leftmost pixel: 0x81 gives 0xff at places 0 and 7 and 0 between them.
        for (int b = 0; b < 256; b++)
            for (int bit = 0; bit < 8; bit++)
                m[b][bit] = (b & (0x80 >> bit)) ? 0xff : 0;
    }
};
constexpr ink_masks ink_mask;

} // namespace

// Writes one byte per pixel, 0 to 15, into `out`, which the caller must have sized as render_width
// times render_height.
void render_indexed(const screen &s, const render_options &o, unsigned char *out)
{
    const int scale = o.scale, width = render_width(o), height = render_height(o);
    const int left = o.border >= 0 ? border_left_right * scale : 0;
    const int top = o.border >= 0 ? border_top_bottom * scale : 0;
    // Fills the whole picture, not just the edges; the pixel rows then overwrite the middle.
    // Without a border those rows cover every byte, so no fill is needed.
    if (o.border >= 0)
        memset(out, o.border & 7, (size_t)width * height);
    unsigned char row[256];
    for (int y = 0; y < 192; y++) {
        const unsigned char *bits = s.bytes + row_address(y);
        // Eight pixel rows share one row of 32 attributes: y = 100 is in cell row 12, at offset
        // 384.
        const unsigned char *attrs = s.bytes + bitmap_size + (y >> 3) * 32;
        for (int col = 0; col < 32; col++) {
            const int a = attrs[col];
            // BRIGHT moves both colours of the cell to the upper half of the palette, 8 to 15.
            int ink = attr_ink(a) + 8 * attr_bright(a), paper = attr_paper(a) + 8 * attr_bright(a);
            // Phase 0 shows flashing cells with INK and PAPER swapped; any other phase shows them
            // as stored.
            if (attr_flash(a) && o.flash_phase == 0) {
                const int t = ink;
                ink = paper;
                paper = t;
            }
            // Eight pixels at once: INK where the mask is set, else PAPER.
            uint64_t mask;
            // Mask and result are both copied in memory order, so the pixels come out left to
            // right whatever the machine's byte order.
            memcpy(&mask, ink_mask.m[bits[col]], 8);
            // Multiplying by this repeats a colour in all eight bytes: 9 becomes
            // 0x0909090909090909. Colours stay below 16, so no byte carries into the next.
            const uint64_t ones = 0x0101010101010101ull;
            const uint64_t eight = (ink * ones & mask) | (paper * ones & ~mask);
            memcpy(row + col * 8, &eight, 8);
        }
        unsigned char *dst = out + (size_t)(top + y * scale) * width + left;
        if (scale == 1) {
            memcpy(dst, row, 256);
            continue;
        }
        for (int x = 0; x < 256; x++)
            memset(dst + x * scale, row[x], scale);
        // The first output row is already stretched sideways; the rest of the scaled row are
        // copies of it.
        for (int r = 1; r < scale; r++)
            memcpy(dst + (size_t)r * width, dst, 256 * scale);
    }
}

namespace {

// Rows of the picture shown for each stored row: hi-res rows twice.
int row_repeat(const screen &s) { return mode_of(s.mode).row_repeat; }

// The border --border adds, in shown pixels: wider for hi-res.
void added_border(const screen &s, const render_options &o, int *lr, int *tb)
{
    *lr = *tb = 0;
    // A mode flagged own_border gets nothing added, even when a border colour is asked for.
    if (o.border < 0 || mode_of(s.mode).own_border)
        return;
    *lr = border_left_right * row_repeat(s);
    *tb = border_top_bottom * row_repeat(s);
}

// The sRGB curve, from a 0 to 255 code to linear light between 0 and 1.
float to_linear(int v)
{
    const float c = v / 255.0f;
    return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
}

// The inverse of to_linear, clamped before rounding so that float error cannot leave the byte's
// range.
unsigned char from_linear(float l)
{
    const float c = l <= 0.0031308f ? l * 12.92f : 1.055f * std::pow(l, 1 / 2.4f) - 0.055f;
    return (unsigned char)std::lround(std::fmin(std::fmax(c, 0.0f), 1.0f) * 255);
}

} // namespace

// Averages either the codes, rounding halves up, or the light they stand for. Black with 255 gives
// 128 by codes but 188 by light. The order of the two colours does not matter.
rgb mix_colours(rgb a, rgb b, mix_mode mix)
{
    if (mix == mix_mode::codes)
        return {(unsigned char)((a.r + b.r + 1) / 2), (unsigned char)((a.g + b.g + 1) / 2),
                (unsigned char)((a.b + b.b + 1) / 2)};
    return {from_linear((to_linear(a.r) + to_linear(b.r)) / 2), from_linear((to_linear(a.g) + to_linear(b.g)) / 2),
            from_linear((to_linear(a.b) + to_linear(b.b)) / 2)};
}

int render_width(const screen &s, const render_options &o)
{
    if (s.mode == screen_mode::standard)
        return render_width(o);
    const screen_layers l = screen_unpack(s);
    int lr, tb;
    added_border(s, o, &lr, &tb);
    return (picture_width(s.mode, l) + 2 * lr) * o.scale;
}

int render_height(const screen &s, const render_options &o)
{
    if (s.mode == screen_mode::standard)
        return render_height(o);
    const screen_layers l = screen_unpack(s);
    int lr, tb;
    added_border(s, o, &lr, &tb);
    // Stored rows are repeated before the border is added; the width has no such factor, as only
    // rows are doubled.
    return (picture_height(s.mode, l) * row_repeat(s) + 2 * tb) * o.scale;
}

namespace {

indexed_picture render_standard(const screen &s, const render_options &o)
{
    indexed_picture p;
    p.width = render_width(o);
    p.height = render_height(o);
    p.index.resize((size_t)p.width * p.height);
    render_indexed(s, o, p.index.data());
    // All 16 colours go in, used or not, because the indices are the Spectrum's own colour
    // numbers.
    for (int i = 0; i < 16; i++)
        p.colours.push_back(palette_colour(o.palette, i));
    return p;
}

// Another mode's picture, from its layers.
indexed_picture render_layers(const screen &s, const screen_layers &l, const render_options &o)
{
    indexed_picture p;
    const mode_info &info = mode_of(s.mode);
    const int pw = picture_width(s.mode, l), ph = picture_height(s.mode, l), rep = row_repeat(s);
    std::vector<unsigned char> first((size_t)pw * ph), second((size_t)pw * ph);
    decode_pixels(s.mode, l, o.flash_phase, first.data(), second.data());
    // Each pixel's key: its colour, its palette entry, or the pair of
    // colours of its two frames (in either order); then the keys in use,
    // in order, are the picture's colours.
    auto key = [&](size_t i) -> int {
        if (l.screens == 1)
            return first[i];
        const int a = first[i], b = second[i];
        // The smaller colour goes in the high four bits, so 2 over 5 and 5 over 2 both give 37 and
        // share one palette entry.
        return a < b ? a << 4 | b : b << 4 | a;
    };
    auto colour_of = [&](int k) -> rgb {
        if (info.ulaplus) {
            rgb c;
            ulaplus_rgb(l.palette[k], &c.r, &c.g, &c.b);
            return c;
        }
        if (l.screens == 1)
            return palette_colour(o.palette, k);
        return mix_colours(palette_colour(o.palette, k >> 4), palette_colour(o.palette, k & 15), o.mix);
    };
    int lr, tb;
    added_border(s, o, &lr, &tb);
    // Maps a key to its place in p.colours, -1 while unseen. A pair of four-bit colours fits the
    // 256 entries.
    int slot[256];
    for (int &v : slot)
        v = -1;
    auto index_of = [&](int k) {
        if (slot[k] < 0) {
            slot[k] = (int)p.colours.size();
            p.colours.push_back(colour_of(k));
        }
        return (unsigned char)slot[k];
    };
    // With two frames the border is the same colour in both: 2 becomes the pair 0x22.
    int border_key = l.screens == 1 ? (o.border & 7) : ((o.border & 7) << 4 | (o.border & 7));
    if (info.border == mode_border::hires_paper) {
        // In hi-res a Timex machine shows its border in the BRIGHT PAPER
        // colour, whatever the colour asked for.
        auto paper = [&](int k) { return hires_paper(l.hires_port[k < l.screens ? k : 0]); };
        // Two frames may have different papers, so the pair is put in the same smaller-first order
        // as key() uses.
        border_key = l.screens == 1 ? paper(0) : std::min(paper(0), paper(1)) << 4 | std::max(paper(0), paper(1));
    }
    unsigned char border_index = 0;
    // Done before any pixel, so a border's colour is entry 0 of the table.
    if (lr) {
        if (info.border == mode_border::ulaplus_paper) {
            // The ULAplus border is a PAPER entry of the first CLUT.
            border_index = (unsigned char)p.colours.size();
            rgb c;
            ulaplus_rgb(l.palette[8 + (o.border & 7)], &c.r, &c.g, &c.b);
            // Added without a slot, so a pixel using the same entry gets a second, equal colour.
            p.colours.push_back(c);
        } else {
            border_index = index_of(border_key);
        }
    }
    p.width = (pw + 2 * lr) * o.scale;
    p.height = (ph * rep + 2 * tb) * o.scale;
    p.index.assign((size_t)p.width * p.height, border_index);
    std::vector<unsigned char> row((size_t)pw);
    for (int y = 0; y < ph; y++) {
        for (int x = 0; x < pw; x++)
            row[x] = index_of(key((size_t)y * pw + x));
        for (int r = 0; r < rep * o.scale; r++) {
            // With rep 2, scale 3 and no border, stored row 10 fills output rows 60 to 65.
            unsigned char *dst = p.index.data() + (size_t)((tb + y * rep) * o.scale + r) * p.width + lr * o.scale;
            for (int x = 0; x < pw; x++)
                memset(dst + (size_t)x * o.scale, row[x], o.scale);
        }
    }
    return p;
}

} // namespace

indexed_picture render_picture(const screen &s, const render_options &o)
{
    if (s.mode == screen_mode::standard)
        return render_standard(s, o);
    return render_layers(s, screen_unpack(s), o);
}

// One picture when nothing flashes, else two, the asked phase first. Each has its own colour
// table: in layered modes the order of first use can differ between phases, so an index must be
// read with its own frame's colours.
std::vector<indexed_picture> render_frames(const screen &s, const render_options &o)
{
    render_options other = o;
    // Swaps 0 and 1, the only phases this works for.
    other.flash_phase = 1 - o.flash_phase;
    if (s.mode == screen_mode::standard) {
        if (!has_flash(s))
            return {render_standard(s, o)};
        return {render_standard(s, o), render_standard(s, other)};
    }
    const screen_layers l = screen_unpack(s);
    if (!layers_flash(s.mode, l))
        return {render_layers(s, l, o)};
    return {render_layers(s, l, o), render_layers(s, l, other)};
}

rgb_image render_screen(const screen &s, const render_options &o)
{
    if (s.mode != screen_mode::standard) {
        const indexed_picture p = render_picture(s, o);
        rgb_image img;
        img.width = p.width;
        img.height = p.height;
        img.rgb.resize(p.index.size() * 3);
        unsigned char *q = img.rgb.data();
        // Three bytes per pixel, with no padding at the end of a row.
        for (unsigned char i : p.index) {
            *q++ = p.colours[i].r;
            *q++ = p.colours[i].g;
            *q++ = p.colours[i].b;
        }
        return img;
    }
    rgb_image img;
    img.width = render_width(o);
    img.height = render_height(o);
    std::vector<unsigned char> index((size_t)img.width * img.height);
    render_indexed(s, o, index.data());
    rgb colours[16];
    for (int i = 0; i < 16; i++)
        colours[i] = palette_colour(o.palette, i);
    img.rgb.resize(index.size() * 3);
    unsigned char *p = img.rgb.data();
    for (unsigned char i : index) {
        *p++ = colours[i].r;
        *p++ = colours[i].g;
        *p++ = colours[i].b;
    }
    return img;
}

} // namespace vkc
