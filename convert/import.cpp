#include "import.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include <stb_image_resize.h>

#include "oklab.h"

namespace vkc {

namespace {

constexpr int width = 256, height = 192;
constexpr int cell_cols = 32, cell_rows = 24, cells = cell_cols * cell_rows;

rgb_image black_picture(int w, int h)
{
    rgb_image out;
    out.width = w;
    out.height = h;
    out.rgb.assign((size_t)w * h * 3, 0);
    return out;
}

bool well_formed(const rgb_image &p)
{
    return p.width > 0 && p.height > 0 && p.rgb.size() == (size_t)p.width * p.height * 3;
}

// Resamples the region [s0, s1] x [t0, t1] (0..1 across the picture) to
// out_w x out_h in linear light with the box filter, which averages the
// area each output pixel covers and repeats pixels when enlarging.
void resample(const rgb_image &in, float s0, float t0, float s1, float t1, int out_w, int out_h,
              unsigned char *out, int out_stride)
{
    stbir_resize_region(in.rgb.data(), in.width, in.height, in.width * 3, out, out_w, out_h, out_stride,
                        STBIR_TYPE_UINT8, 3, STBIR_ALPHA_CHANNEL_NONE, 0, STBIR_EDGE_CLAMP, STBIR_EDGE_CLAMP,
                        STBIR_FILTER_BOX, STBIR_FILTER_BOX, STBIR_COLORSPACE_SRGB, nullptr, s0, t0, s1, t1);
}

// One cell's pixels in OKLab, and their squared distances to the 16
// palette colours.
struct cell_work {
    float l[64], a[64], b[64];
    float d[16][64];
};

void distances(cell_work &w, const lab pal[16], int first, int last)
{
    for (int c = first; c < last; c++)
        for (int p = 0; p < 64; p++) {
            float dl = w.l[p] - pal[c].l, da = w.a[p] - pal[c].a, db = w.b[p] - pal[c].b;
            w.d[c][p] = dl * dl + da * da + db * db;
        }
}

// Sum over the pixels of the distance to the nearer of colours i and j.
float pair_error(const cell_work &w, int i, int j)
{
    float sum = 0;
    for (int p = 0; p < 64; p++)
        sum += std::min(w.d[i][p], w.d[j][p]);
    return sum;
}

// Sum over the pixels of the squared distance to the segment from colour
// i to colour j: how well mixing the two would show them.
float segment_error(const cell_work &w, const lab pal[16], int i, int j)
{
    const lab &p = pal[i], &q = pal[j];
    float vl = q.l - p.l, va = q.a - p.a, vb = q.b - p.b;
    float vv = vl * vl + va * va + vb * vb;
    float sum = 0;
    for (int k = 0; k < 64; k++) {
        float el = w.l[k] - p.l, ea = w.a[k] - p.a, eb = w.b[k] - p.b;
        float t = vv > 0 ? std::clamp((el * vl + ea * va + eb * vb) / vv, 0.0f, 1.0f) : 0.0f;
        el -= t * vl;
        ea -= t * va;
        eb -= t * vb;
        sum += el * el + ea * ea + eb * eb;
    }
    return sum;
}

struct cell_choice {
    int bright, lo, hi; // colour numbers 0..7, lo <= hi
};

// The exhaustive search over the candidates `bright` allows (-1: both).
// Candidates are tried BRIGHT 0 first, then by colour numbers, and only a
// strictly better one replaces the best so far, which makes the tie rules.
cell_choice choose(cell_work &w, const lab pal[16], int bright)
{
    int b_first = bright == 1 ? 1 : 0, b_last = bright == 0 ? 0 : 1;
    distances(w, pal, 8 * b_first, 8 * b_last + 8);
    cell_choice best{b_first, 0, 0};
    float best_error = INFINITY, best_segment = -1; // -1: not needed yet
    for (int br = b_first; br <= b_last; br++)
        for (int lo = 0; lo < 8; lo++)
            for (int hi = lo; hi < 8; hi++) {
                float e = pair_error(w, 8 * br + lo, 8 * br + hi);
                if (e < best_error) {
                    best = {br, lo, hi};
                    best_error = e;
                    best_segment = -1;
                } else if (e == best_error) {
                    if (best_segment < 0)
                        best_segment = segment_error(w, pal, 8 * best.bright + best.lo, 8 * best.bright + best.hi);
                    float s = segment_error(w, pal, 8 * br + lo, 8 * br + hi);
                    if (s < best_segment) {
                        best = {br, lo, hi};
                        best_segment = s;
                    }
                }
            }
    return best;
}

// Each pixel to the nearer colour of the pair; halfway goes to the lower.
void nearest_in_pair(const cell_work &w, const cell_choice &c, unsigned char colour[64])
{
    const float *dlo = w.d[8 * c.bright + c.lo], *dhi = w.d[8 * c.bright + c.hi];
    for (int p = 0; p < 64; p++)
        colour[p] = (unsigned char)(dhi[p] < dlo[p] ? c.hi : c.lo);
}

// Writes one cell whose pixels show colours lo or hi: PAPER the colour of
// most pixels (the higher number on equal counts), INK the other.
void write_cell(screen &out, int cell, const cell_choice &c, const unsigned char colour[64])
{
    int hi_count = 0;
    for (int p = 0; p < 64; p++)
        hi_count += colour[p] == c.hi;
    int paper = hi_count >= 32 ? c.hi : c.lo;
    int ink = paper == c.hi ? c.lo : c.hi;
    int line = cell / cell_cols, col = cell % cell_cols;
    for (int row = 0; row < 8; row++) {
        unsigned char byte = 0;
        for (int x = 0; x < 8; x++)
            if (ink != paper && colour[8 * row + x] == ink)
                byte |= (unsigned char)(0x80 >> x);
        out.bytes[cell_address(line, col) + 256 * row] = byte;
    }
    out.bytes[bitmap_size + cell] = (unsigned char)make_attr_byte(ink, paper, c.bright, 0);
}

void load_cell(const rgb_image &img, int cell, cell_work &w)
{
    int x0 = 8 * (cell % cell_cols), y0 = 8 * (cell / cell_cols);
    for (int row = 0; row < 8; row++)
        oklab_from_srgb(&img.rgb[3 * ((size_t)(y0 + row) * width + x0)], 8, w.l + 8 * row, w.a + 8 * row,
                        w.b + 8 * row);
}

} // namespace

rgb_image fit_picture(const rgb_image &picture, fit_mode mode)
{
    if (!well_formed(picture))
        return black_picture(width, height);
    if (picture.width == width && picture.height == height)
        return picture;
    rgb_image out = black_picture(width, height);
    double sx = (double)width / picture.width, sy = (double)height / picture.height;
    if (mode == fit_mode::stretch) {
        resample(picture, 0, 0, 1, 1, width, height, out.rgb.data(), width * 3);
    } else if (mode == fit_mode::crop) {
        // Scaled to cover, the overhang split evenly between the two sides.
        double s = std::max(sx, sy);
        float ms = (float)((1 - width / (s * picture.width)) / 2);
        float mt = (float)((1 - height / (s * picture.height)) / 2);
        resample(picture, ms, mt, 1 - ms, 1 - mt, width, height, out.rgb.data(), width * 3);
    } else {
        double s = std::min(sx, sy);
        int w = std::clamp((int)std::lround(picture.width * s), 1, width);
        int h = std::clamp((int)std::lround(picture.height * s), 1, height);
        int x0 = (width - w) / 2, y0 = (height - h) / 2;
        resample(picture, 0, 0, 1, 1, w, h, &out.rgb[3 * ((size_t)y0 * width + x0)], width * 3);
    }
    return out;
}

std::optional<palette_id> detect_palette(const rgb_image &picture)
{
    if (!well_formed(picture))
        return std::nullopt;
    size_t n = (size_t)picture.width * picture.height;
    for (palette_id p : all_palettes) {
        uint32_t colours[spectrum_colours];
        for (int i = 0; i < spectrum_colours; i++) {
            rgb c = palette_colour(p, i);
            colours[i] = (uint32_t)c.r << 16 | c.g << 8 | c.b;
        }
        size_t i = 0;
        for (; i < n; i++) {
            const unsigned char *px = &picture.rgb[3 * i];
            uint32_t v = (uint32_t)px[0] << 16 | px[1] << 8 | px[2];
            if (std::find(colours, colours + spectrum_colours, v) == colours + spectrum_colours)
                break;
        }
        if (i == n)
            return p;
    }
    return std::nullopt;
}

screen import_picture(const rgb_image &picture, const import_options &options)
{
    rgb_image img = fit_picture(picture, options.fit);
    palette_id pal_id = options.palette ? *options.palette : detect_palette(img).value_or(palette_id::c0);
    lab pal[spectrum_colours];
    for (int i = 0; i < spectrum_colours; i++)
        pal[i] = oklab_from_srgb(palette_colour(pal_id, i));
    int bright = options.bright == 0 || options.bright == 1 ? options.bright : -1;

    screen out;
    cell_work w;
    unsigned char colour[64];
    for (int cell = 0; cell < cells; cell++) {
        load_cell(img, cell, w);
        cell_choice c = choose(w, pal, bright);
        nearest_in_pair(w, c, colour);
        write_cell(out, cell, c, colour);
    }
    return out;
}

} // namespace vkc
