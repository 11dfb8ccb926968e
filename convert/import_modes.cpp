// The import into the modes beyond the standard screen.
#include "import_modes.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <optional>

#include <stb_image_resize.h>

#include "ciede2000.h"
#include "distinct_colours.h"
#include "import.h"
#include "oklab.h"
#include "render.h"

namespace vkc {

namespace {

// Each pixel's error against k candidate colours on the import's measure
// (CIEDE2000, or squared OKLab distance), worked out once per distinct
// colour of the picture: every search below asks only this.
struct pixel_errors {
    colour_index ci;
    std::vector<float> e; // [distinct colour][k]
    int k = 0;
    const float *of(size_t pixel) const { return &e[(size_t)ci.of_pixel[pixel] * k]; }
};

pixel_errors errors_against(const rgb_image &img, const std::vector<rgb> &candidates, colour_metric metric)
{
    pixel_errors pe;
    pe.ci = index_colours(img.rgb.data(), img.width * img.height);
    pe.k = (int)candidates.size();
    const int n = pe.ci.count();
    pe.e.assign((size_t)n * pe.k, 0.0f);
    constexpr int chunk = 256;
    std::vector<float> l(chunk), a(chunk), b(chunk), c(chunk), out(chunk);
    std::vector<lab> q(candidates.size());
    std::vector<cielab> cq(candidates.size());
    for (size_t j = 0; j < candidates.size(); j++) {
        q[j] = oklab_from_srgb(candidates[j]);
        cq[j] = cielab_of(candidates[j].r, candidates[j].g, candidates[j].b);
    }
    for (int start = 0; start < n; start += chunk) {
        const int m = std::min(chunk, n - start);
        const unsigned char *bytes = &pe.ci.rgb[3 * (size_t)start];
        if (metric == colour_metric::ciede2000)
            cielab_from_srgb(bytes, m, l.data(), a.data(), b.data(), c.data());
        else
            oklab_from_srgb(bytes, m, l.data(), a.data(), b.data());
        for (int j = 0; j < pe.k; j++) {
            if (metric == colour_metric::ciede2000) {
                ciede2000(l.data(), a.data(), b.data(), c.data(), m, cq[j], out.data());
            } else {
                for (int i = 0; i < m; i++) {
                    const float dl = l[i] - q[j].l, da = a[i] - q[j].a, db = b[i] - q[j].b;
                    out[i] = dl * dl + da * da + db * db;
                }
            }
            for (int i = 0; i < m; i++)
                pe.e[(size_t)(start + i) * pe.k + j] = out[i];
        }
    }
    return pe;
}

std::vector<rgb> palette_colours(palette_id pal)
{
    std::vector<rgb> v(16);
    for (int i = 0; i < 16; i++)
        v[i] = palette_colour(pal, i);
    return v;
}

// The picture brought to out_w x out_h as fit_picture brings it to
// 256x192, for pixels `aspect` times as tall as wide (hi-res: 2).
rgb_image fit_to(const rgb_image &in, fit_mode mode, int out_w, int out_h, int aspect)
{
    // The frame starts black, which is what the fit mode leaves around a smaller picture and what
    // a picture that cannot be used comes back as.
    rgb_image out;
    out.width = out_w;
    out.height = out_h;
    out.rgb.assign((size_t)out_w * out_h * 3, 0);
    // This also keeps the divisions by in.width and in.height below from meeting zero, and the
    // resizer from reading past a buffer shorter than its stated size.
    if (in.width <= 0 || in.height <= 0 || in.rgb.size() != (size_t)in.width * in.height * 3)
        return out;
    // A picture already at the target size skips the resampler in every mode, so its colours stay
    // exact and can still match a palette entry for entry.
    if (in.width == out_w && in.height == out_h)
        return in;
    // s0, t0, s1 and t1 mark the part of the source to read, as fractions from 0 to 1. The output
    // stride is the full frame's, so a w x h smaller than the frame lands as a window inside it,
    // beginning at dst.
    auto resample = [&](float s0, float t0, float s1, float t1, int w, int h, unsigned char *dst) {
        stbir_resize_region(in.rgb.data(), in.width, in.height, in.width * 3, dst, w, h, out_w * 3, STBIR_TYPE_UINT8, 3,
                            STBIR_ALPHA_CHANNEL_NONE, 0, STBIR_EDGE_CLAMP, STBIR_EDGE_CLAMP, STBIR_FILTER_BOX,
                            STBIR_FILTER_BOX, STBIR_COLORSPACE_SRGB, nullptr, s0, t0, s1, t1);
    };
    // Heights are counted in pixel widths, so both scales share one unit: the 192 rows of hi-res
    // at aspect 2 stand 384 high. A 1024x384 source then has sx 0.5 and sy 1.
    const double shown_h = (double)out_h * aspect;
    const double sx = out_w / (double)in.width, sy = shown_h / in.height;
    if (mode == fit_mode::stretch) {
        resample(0, 0, 1, 1, out_w, out_h, out.rgb.data());
    } else if (mode == fit_mode::crop) {
        // The larger scale covers the frame, and the overhang is cut equally from both sides. For
        // 1024x384 into hi-res s is 1, so ms is (1 - 512 / 1024) / 2 = 0.25 and mt is 0: the
        // middle half of the width is read, at full height.
        const double s = std::max(sx, sy);
        const float ms = (float)((1 - out_w / (s * in.width)) / 2), mt = (float)((1 - shown_h / (s * in.height)) / 2);
        resample(ms, mt, 1 - ms, 1 - mt, out_w, out_h, out.rgb.data());
    } else {
        // The smaller scale keeps the whole picture inside. For 1024x384 into hi-res s is 0.5,
        // giving w 512 and h 384 * 0.5 / 2 = 96, placed 48 rows down. The lower clamp keeps at
        // least one pixel of a very thin picture; the upper one stops rounding from overrunning
        // the frame.
        const double s = std::min(sx, sy);
        const int w = std::clamp((int)std::lround(in.width * s), 1, out_w);
        const int h = std::clamp((int)std::lround(in.height * s / aspect), 1, out_h);
        resample(0, 0, 1, 1, w, h, &out.rgb[3 * ((size_t)(out_h - h) / 2 * out_w + (out_w - w) / 2)]);
    }
    return out;
}

palette_id palette_for(const rgb_image &img, const import_options &o)
{
    // The detection looks at the picture as it was fitted, so a resampled source, whose edges are
    // now blends, may match no palette and fall back to c0.
    return o.palette ? *o.palette : detect_palette(img).value_or(palette_id::c0);
}

// A cell's choice: BRIGHT and its two colours, INK and PAPER, and which
// pixels show INK.
struct cell_pick {
    // Colours are 0 to 7 without BRIGHT; the number among the 16 is colour + 8 * bright. The
    // pixels' own choice is not kept here: cells_into works it out again from the errors.
    int bright = 0, ink = 0, paper = 0;
};

// The exhaustive search of one cell of `n` pixels: each of the 72
// candidates (BRIGHT 0 or 1, two of the eight colours or one), the error
// the sum over the pixels of the nearer colour's; the least wins, BRIGHT 0
// before 1 and the lower colours on equal errors. `d[c][i]`: pixel i's
// error to colour c (0..15). `fixed` (attributes-only screens): pixel i
// shows INK exactly when fixed[i], so INK and PAPER are chosen apart.
cell_pick best_cell(const float (*d)[64], int n, int bright_only, const bool *fixed)
{
    cell_pick best;
    // Starting from infinity lets the first finite candidate in, and the strict comparisons below
    // then keep the earlier of two equal ones. The order of the loops is therefore the tie rule,
    // and changing it changes the output.
    float best_e = INFINITY;
    for (int b = 0; b < 2; b++) {
        if (bright_only >= 0 && b != bright_only)
            continue;
        // With the bitmap fixed, swapping INK and PAPER gives a different picture, so all 64
        // ordered pairs are tried for each BRIGHT rather than the 36 unordered ones.
        if (fixed) {
            for (int ink = 0; ink < 8; ink++)
                for (int paper = 0; paper < 8; paper++) {
                    float e = 0;
                    for (int i = 0; i < n; i++)
                        e += d[(fixed[i] ? ink : paper) + 8 * b][i];
                    if (e < best_e) {
                        best_e = e;
                        best = {b, ink, paper};
                    }
                }
            continue;
        }
        // hi starts at lo, so single colours are among the pairs. A flat cell of exactly colour 2
        // reaches error 0 first at the pair 0 and 2, before 2 and 2; the count below then makes 2
        // the PAPER and 0 an INK that no pixel shows.
        for (int lo = 0; lo < 8; lo++)
            for (int hi = lo; hi < 8; hi++) {
                const float *p = d[lo + 8 * b], *q = d[hi + 8 * b];
                float e = 0;
                for (int i = 0; i < n; i++)
                    e += std::min(p[i], q[i]);
                if (e < best_e) {
                    best_e = e;
                    // For now ink holds the lower colour and paper the higher; the roles are
                    // settled after the search.
                    best = {b, lo, hi};
                }
            }
    }
    if (fixed)
        return best;
    // PAPER the colour most pixels show, the higher on equal counts.
    int on_hi = 0;
    // Only pixels strictly nearer the higher colour are counted, so a pixel halfway belongs to the
    // lower one. cells_into must break ties the same way for its bits to agree with this count.
    for (int i = 0; i < n; i++)
        on_hi += d[best.paper + 8 * best.bright][i] < d[best.ink + 8 * best.bright][i];
    const int lo = best.ink, hi = best.paper;
    // In an 8x1 cell, 4 pixels on the higher colour give 8 >= 8 and make it PAPER; with 3 the
    // lower colour is PAPER. The copies lo and hi are needed because the fields are overwritten
    // here.
    if (on_hi * 2 >= n) {
        best.paper = hi;
        best.ink = lo;
    } else {
        best.paper = lo;
        best.ink = hi;
    }
    return best;
}

// Each pixel's error to the 16 colours.
std::vector<std::array<float, 16>> colour_errors(const rgb_image &img, palette_id pal, colour_metric metric)
{
    const pixel_errors pe = errors_against(img, palette_colours(pal), metric);
    std::vector<std::array<float, 16>> d((size_t)img.width * img.height);
    for (size_t i = 0; i < d.size(); i++)
        std::copy(pe.of(i), pe.of(i) + 16, d[i].begin());
    return d;
}

// A 256x192 picture in cells `cell` rows tall: the bitmap and each row's
// attributes, as layers.
void cells_into(const std::vector<std::array<float, 16>> &d, int stride, int x0, int y0, int cell, int bright,
                screen_layers &l, bool chequer)
{
    // Attributes are held one byte per cell column and pixel row whatever the cell's height, so a
    // taller cell repeats its byte on each of its rows.
    l.bitmap[0].assign(32 * 192, 0);
    l.attrs[0].assign(32 * 192, 0);
    // The errors are turned round to colour first, pixel second, so best_cell sums along runs of
    // adjacent floats. The 64 places limit a cell to 8 rows.
    float cd[16][64];
    bool fixed[64];
    for (int cy = 0; cy < 192 / cell; cy++)
        for (int cx = 0; cx < 32; cx++) {
            const int n = 8 * cell;
            for (int i = 0; i < n; i++) {
                // Pixel i of the cell runs in reading order: i = 13 is column 5 of row 1. x and y
                // count from the screen's corner; x0 and y0 shift only the lookup, which lets the
                // same loop read the screen out of a wider picture with a border.
                const int x = 8 * cx + i % 8, y = cell * cy + i / 8;
                const std::array<float, 16> &e = d[(size_t)(y + y0) * stride + x + x0];
                for (int c = 0; c < 16; c++)
                    cd[c][i] = e[c];
                // INK falls where x and y differ in parity, so even rows of the chequer are 0x55
                // and odd rows 0xAA. The pattern is worked out in either case but used only when
                // chequer is set.
                fixed[i] = (x ^ y) & 1;
            }
            const cell_pick p = best_cell(cd, n, bright, chequer ? fixed : nullptr);
            const int a = make_attr_byte(p.ink, p.paper, p.bright, 0);
            for (int r = 0; r < cell; r++) {
                const int y = cell * cy + r;
                unsigned char bits = 0;
                for (int k = 0; k < 8; k++) {
                    const int i = 8 * r + k;
                    // Equal errors show the lower colour number, whichever role it has, matching
                    // the count in best_cell. When INK and PAPER are the same colour neither test
                    // holds, so a one-colour cell gets no INK bits.
                    const bool ink =
                        chequer ? fixed[i]
                                : cd[p.ink + 8 * p.bright][i] < cd[p.paper + 8 * p.bright][i] ||
                                      (cd[p.ink + 8 * p.bright][i] == cd[p.paper + 8 * p.bright][i] && p.ink < p.paper);
                    if (ink)
                        bits |= (unsigned char)(0x80 >> k);
                }
                l.bitmap[0][32 * y + cx] = bits;
                l.attrs[0][32 * y + cx] = (unsigned char)a;
            }
        }
}

// The border of a 384x304 picture: each 8-pixel segment of a row the
// nearest of the eight colours (never BRIGHT) in total.
std::vector<unsigned char> border_segments(const std::vector<std::array<float, 16>> &d)
{
    // The bytes must start at zero because each segment's colour is OR-ed in at its own shift.
    std::vector<unsigned char> border(border_bytes, 0);
    for (int y = 0; y < border_height; y++)
        for (int x = 0; x < border_width; x += 8) {
            int shift;
            // border_segment gives the byte and the bit position for a segment; a negative answer
            // means nothing is stored for that place, and it is skipped before shift is used.
            const int at = border_segment(x, y, &shift);
            if (at < 0)
                continue;
            int best = 0;
            float best_e = INFINITY;
            // Only the first eight columns of the error table are read, and the strict comparison
            // leaves a tie with the lower colour.
            for (int c = 0; c < 8; c++) {
                float e = 0;
                for (int k = 0; k < 8; k++)
                    e += d[(size_t)y * border_width + x + k][c];
                if (e < best_e) {
                    best_e = e;
                    best = c;
                }
            }
            border[at] |= (unsigned char)(best << shift);
        }
    return border;
}

screen from_layers(screen_mode m, const screen_layers &l)
{
    // The layers go through the mode's byte form, so every importer that ends here builds its
    // screen the same way as one made from stored data.
    const std::vector<unsigned char> d = pack_screen(m, l);
    return make_screen(m, d.data(), d.size());
}

} // namespace

screen import_hires(const rgb_image &picture, const import_options &options)
{
    constexpr int w = 512, h = 192;
    const rgb_image img = fit_to(picture, options.fit, w, h, 2);
    const palette_id pal = options.palette ? *options.palette : palette_id::c0;
    const pixel_errors pe = errors_against(img, palette_colours(pal), options.metric);
    std::vector<int> count(pe.ci.count(), 0);
    for (int k : pe.ci.of_pixel)
        count[k]++;
    // The whole picture has one pair: INK c and PAPER 7 - c, both BRIGHT.
    // Each pixel takes the nearer; the code of least total error wins,
    // the lower on equal errors.
    int best = 0;
    double best_error = INFINITY;
    for (int c = 0; c < 8; c++) {
        double e = 0;
        for (int k = 0; k < pe.ci.count(); k++) {
            const float *d = &pe.e[(size_t)k * 16];
            e += (double)count[k] * std::min(d[8 + c], d[8 + 7 - c]);
        }
        if (e < best_error) {
            best_error = e;
            best = c;
        }
    }
    screen_layers l;
    l.width = w;
    l.bitmap[0].assign((size_t)w / 8 * h, 0);
    l.hires_port[0] = best << 3 | 6;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            if (pe.of((size_t)y * w + x)[8 + best] < pe.of((size_t)y * w + x)[8 + 7 - best])
                l.bitmap[0][(size_t)y * 64 + x / 8] |= (unsigned char)(0x80 >> (x & 7));
    const std::vector<unsigned char> d = pack_screen(screen_mode::timex_hires, l);
    return make_screen(screen_mode::timex_hires, d.data(), d.size());
}

} // namespace vkc

namespace vkc {

namespace {

// The 136 colours two frames show: each unordered pair of the 16, mixed as
// the render mixes them (in linear light).
int mix_index(int a, int b)
{
    // Mixing is symmetric, so both orders must reach the same entry; the formula below holds only
    // for a <= b.
    if (a > b)
        std::swap(a, b);
    // Row a holds the 16 - a pairs that start with a. For colours 2 and 5 the rows before take 16
    // + 15 = 31 entries, and 32 - 1 + 3 = 34 is the fourth of row 2. The last pair, 15 and 15,
    // gives 135.
    return a * 16 - a * (a - 1) / 2 + (b - a);
}

std::vector<rgb> mixes(palette_id pal)
{
    std::vector<rgb> m(136);
    for (int a = 0; a < 16; a++)
        for (int b = a; b < 16; b++)
            m[mix_index(a, b)] = mix_colours(palette_colour(pal, a), palette_colour(pal, b), mix_mode::linear);
    return m;
}

// The same for the 36 pairs of the 8 BRIGHT colours, numbered 0..7.
int bright_mix(int a, int b)
{
    if (a > b)
        std::swap(a, b);
    return a * 8 - a * (a - 1) / 2 + (b - a);
}

// lo <= hi, both 0 to 7 without BRIGHT. Which of them is INK stays open until write_attr_cell has
// counted the pixels.
struct attr_choice {
    int bright, lo, hi;
};

std::vector<attr_choice> all_attrs()
{
    // The list has 2 * 36 = 72 entries, and its order decides ties in import_gigascreen: entries 0
    // to 35 are BRIGHT 0, and entry 36 is BRIGHT 1 with black alone.
    std::vector<attr_choice> v;
    for (int b = 0; b < 2; b++)
        for (int lo = 0; lo < 8; lo++)
            for (int hi = lo; hi < 8; hi++)
                v.push_back({b, lo, hi});
    return v;
}

// One screen's attribute and bitmap from the colour each pixel takes on it.
void write_attr_cell(screen_layers &l, int k, int cx, int cy, const attr_choice &a, const bool *hi_side)
{
    // hi_side[i] says that pixel i shows a.hi on this screen.
    int count = 0;
    for (int i = 0; i < 64; i++)
        count += hi_side[i];
    // PAPER the colour most pixels show, the higher on equal counts.
    const bool paper_hi = count * 2 >= 64;
    const int paper = paper_hi ? a.hi : a.lo, ink = paper_hi ? a.lo : a.hi;
    // A bit is set where the pixel is not on PAPER's side. With 40 of 64 pixels on hi, PAPER is hi
    // and the bits mark the other 24; with 20 on hi, PAPER is lo and the bits mark those 20.
    for (int r = 0; r < 8; r++) {
        unsigned char bits = 0;
        for (int x = 0; x < 8; x++)
            if (hi_side[8 * r + x] != paper_hi)
                bits |= (unsigned char)(0x80 >> x);
        l.bitmap[k][32 * (8 * cy + r) + cx] = bits;
        l.attrs[k][32 * (8 * cy + r) + cx] = (unsigned char)make_attr_byte(ink, paper, a.bright, 0);
    }
}

} // namespace

screen import_gigascreen(const rgb_image &picture, const import_options &options)
{
    const rgb_image img = fit_picture(picture, options.fit);
    const palette_id pal = palette_for(img, options);
    const pixel_errors pe = errors_against(img, mixes(pal), options.metric);
    const std::vector<attr_choice> attrs = all_attrs();
    screen_layers l;
    l.screens = 2;
    for (int k = 0; k < 2; k++) {
        l.bitmap[k].assign(32 * 192, 0);
        l.attrs[k].assign(32 * 192, 0);
    }
    alignas(32) float d[136][64];
    for (int cy = 0; cy < 24; cy++)
        for (int cx = 0; cx < 32; cx++) {
            for (int i = 0; i < 64; i++) {
                const float *p = pe.of((size_t)(8 * cy + i / 8) * 256 + 8 * cx + i % 8);
                for (int m = 0; m < 136; m++)
                    d[m][i] = p[m];
            }
            // Every pair of attributes, the screens' order folded: each
            // pixel the best of its four mixes.
            float best_e = INFINITY;
            int best_a = 0, best_b = 0;
            for (int a = 0; a < 72; a++)
                for (int b = a; b < 72; b++) {
                    const attr_choice &A = attrs[a], &B = attrs[b];
                    const int al = A.lo + 8 * A.bright, ah = A.hi + 8 * A.bright;
                    const int bl = B.lo + 8 * B.bright, bh = B.hi + 8 * B.bright;
                    const float *m00 = d[mix_index(al, bl)], *m01 = d[mix_index(al, bh)], *m10 = d[mix_index(ah, bl)],
                                *m11 = d[mix_index(ah, bh)];
                    float e = 0;
                    for (int i = 0; i < 64; i++)
                        e += std::min(std::min(m00[i], m01[i]), std::min(m10[i], m11[i]));
                    if (e < best_e) {
                        best_e = e;
                        best_a = a;
                        best_b = b;
                    }
                }
            const attr_choice &A = attrs[best_a], &B = attrs[best_b];
            const int al = A.lo + 8 * A.bright, ah = A.hi + 8 * A.bright;
            const int bl = B.lo + 8 * B.bright, bh = B.hi + 8 * B.bright;
            bool a_hi[64], b_hi[64];
            for (int i = 0; i < 64; i++) {
                // The first of the four at the least error.
                const float e[4] = {d[mix_index(al, bl)][i], d[mix_index(al, bh)][i], d[mix_index(ah, bl)][i],
                                    d[mix_index(ah, bh)][i]};
                const int j = (int)(std::min_element(e, e + 4) - e);
                a_hi[i] = j >= 2;
                b_hi[i] = j & 1;
            }
            write_attr_cell(l, 0, cx, cy, A, a_hi);
            write_attr_cell(l, 1, cx, cy, B, b_hi);
        }
    return from_layers(screen_mode::gigascreen, l);
}

screen import_hires_gigascreen(const rgb_image &picture, const import_options &options)
{
    constexpr int w = 512, h = 192;
    const rgb_image img = fit_to(picture, options.fit, w, h, 2);
    // Only BRIGHT colours show: the 36 mixes of two of them, by mix_index
    // of their numbers 0..7.
    const palette_id pal = options.palette.value_or(palette_id::c0);
    std::vector<rgb> bright_mixes(36);
    for (int a = 0; a < 8; a++)
        for (int b = a; b < 8; b++)
            bright_mixes[bright_mix(a, b)] =
                mix_colours(palette_colour(pal, 8 + a), palette_colour(pal, 8 + b), mix_mode::linear);
    const pixel_errors pe = errors_against(img, bright_mixes, options.metric);
    std::vector<int> count(pe.ci.count(), 0);
    for (int k : pe.ci.of_pixel)
        count[k]++;
    // The two screens' INK codes c1 <= c2 (the order folded), each pixel
    // the best of its four mixes, over the whole picture.
    auto ink = [](int c) { return c; };
    auto paper = [](int c) { return 7 - c; };
    double best_e = INFINITY;
    int best1 = 0, best2 = 0;
    for (int c1 = 0; c1 < 8; c1++)
        for (int c2 = c1; c2 < 8; c2++) {
            const int m[4] = {bright_mix(paper(c1), paper(c2)), bright_mix(paper(c1), ink(c2)),
                              bright_mix(ink(c1), paper(c2)), bright_mix(ink(c1), ink(c2))};
            double e = 0;
            for (int k = 0; k < pe.ci.count(); k++) {
                const float *d = &pe.e[(size_t)k * 36];
                e += (double)count[k] * std::min(std::min(d[m[0]], d[m[1]]), std::min(d[m[2]], d[m[3]]));
            }
            if (e < best_e) {
                best_e = e;
                best1 = c1;
                best2 = c2;
            }
        }
    const int m[4] = {bright_mix(paper(best1), paper(best2)), bright_mix(paper(best1), ink(best2)),
                      bright_mix(ink(best1), paper(best2)), bright_mix(ink(best1), ink(best2))};
    screen_layers l;
    l.width = w;
    l.screens = 2;
    l.hires_port[0] = best1 << 3 | 6;
    l.hires_port[1] = best2 << 3 | 6;
    for (int k = 0; k < 2; k++)
        l.bitmap[k].assign((size_t)w / 8 * h, 0);
    for (size_t i = 0; i < (size_t)w * h; i++) {
        float e[4];
        for (int j = 0; j < 4; j++)
            e[j] = pe.of(i)[m[j]];
        const int j = (int)(std::min_element(e, e + 4) - e);
        const unsigned char bit = (unsigned char)(0x80 >> (i % w % 8));
        if (j >= 2)
            l.bitmap[0][i / 8] |= bit;
        if (j & 1)
            l.bitmap[1][i / 8] |= bit;
    }
    return from_layers(screen_mode::hires_gigascreen, l);
}

screen import_cells(const rgb_image &picture, screen_mode m, const import_options &options)
{
    const mode_info &info = mode_of(m);
    screen_layers l;
    if (info.own_border) {
        const rgb_image img = fit_to(picture, options.fit, border_width, border_height, 1);
        const std::vector<std::array<float, 16>> d = colour_errors(img, palette_for(img, options), options.metric);
        cells_into(d, border_width, border_screen_x, border_screen_y, info.cell_height, options.bright, l, false);
        l.border = border_segments(d);
        return from_layers(m, l);
    }
    const rgb_image img = fit_picture(picture, options.fit);
    const std::vector<std::array<float, 16>> d = colour_errors(img, palette_for(img, options), options.metric);
    cells_into(d, 256, 0, 0, m == screen_mode::attributes ? 8 : info.cell_height, options.bright, l,
               m == screen_mode::attributes);
    return from_layers(m, l);
}

namespace {

// The ULAplus byte nearest a colour in OKLab, where the clustering works.
int nearest_grb(const lab &c, const lab grb_lab[256])
{
    int best = 0;
    float best_e = INFINITY;
    for (int g = 0; g < 256; g++) {
        const float e = lab_distance2(c, grb_lab[g]);
        if (e < best_e) {
            best_e = e;
            best = g;
        }
    }
    return best;
}

} // namespace

std::vector<unsigned char> ulaplus_standard_palette(palette_id pal)
{
    lab grb_lab[256];
    for (int g = 0; g < 256; g++) {
        rgb c;
        ulaplus_rgb(g, &c.r, &c.g, &c.b);
        grb_lab[g] = oklab_from_srgb(c);
    }
    std::vector<unsigned char> palette(64);
    // Bits 0 to 2 of an entry are the colour and bit 4 is BRIGHT; bits 3 and 5 are ignored. Entry
    // 26 is 16 + 8 + 2, so it takes colour 2 + 8 = 10. INK and PAPER halves thus start alike, and
    // CLUTs 2 and 3 repeat 0 and 1.
    for (int e = 0; e < 64; e++)
        palette[e] =
            (unsigned char)nearest_grb(oklab_from_srgb(palette_colour(pal, (e & 7) + 8 * ((e >> 4) & 1))), grb_lab);
    return palette;
}

namespace {

// The cells and palette of a picture ULAplus shows exactly, when there is
// one: every colour at ULAplus levels, at most two in a cell, and the
// cells' pairs fitting four CLUTs of eight INK and eight PAPER entries.
// Two colours in one cell are INK and PAPER of one CLUT, so each group of
// colours linked through cells goes into one CLUT with its two sides apart
// (a link that closes an odd loop would need a colour twice: not sought);
// the groups are then packed into the CLUTs by a bounded search. Unused
// entries keep the standard colours.
std::optional<screen_layers> exact_ulaplus(const rgb_image &img, int cell, const std::vector<unsigned char> &standard)
{
    int level3[256], level2[256]; // the 3-bit value of an 8-bit level, -1 for none
    std::fill(std::begin(level3), std::end(level3), -1);
    std::fill(std::begin(level2), std::end(level2), -1);
    for (int v = 0; v < 8; v++)
        level3[ulaplus_level3(v)] = v;
    for (int g = 0; g < 256; g++) {
        rgb c;
        ulaplus_rgb(g, &c.r, &c.g, &c.b);
        level2[c.b] = g & 3;
    }
    auto code = [&](const unsigned char *p) {
        if (level3[p[0]] < 0 || level3[p[1]] < 0 || level2[p[2]] < 0)
            return -1;
        return level3[p[1]] << 5 | level3[p[0]] << 2 | level2[p[2]];
    };
    const int rows = 192 / cell, cells = rows * 32;
    std::vector<std::array<int, 2>> pair(cells, {-1, -1});
    bool used[256] = {};
    for (int c = 0; c < cells; c++) {
        const int cx = c % 32, cy = c / 32;
        for (int i = 0; i < 8 * cell; i++) {
            const int g = code(&img.rgb[3 * ((size_t)(cell * cy + i / 8) * 256 + 8 * cx + i % 8)]);
            if (g < 0)
                return std::nullopt;
            std::array<int, 2> &p = pair[c];
            if (p[0] < 0 || p[0] == g)
                p[0] = g;
            else if (p[1] < 0 || p[1] == g)
                p[1] = g;
            else
                return std::nullopt; // three colours
        }
        used[pair[c][0]] = true;
        if (pair[c][1] >= 0)
            used[pair[c][1]] = true;
    }
    // Each group's two sides: colours linked by a cell on opposite sides.
    int side[256];
    std::fill(std::begin(side), std::end(side), -1);
    std::vector<std::vector<int>> links(256);
    for (const std::array<int, 2> &p : pair)
        if (p[1] >= 0) {
            links[p[0]].push_back(p[1]);
            links[p[1]].push_back(p[0]);
        }
    struct group {
        std::vector<int> colours[2];
        int clut = -1, flip = 0;
    };
    std::vector<group> groups;
    int group_of[256];
    for (int g = 0; g < 256; g++) {
        if (!used[g] || side[g] >= 0)
            continue;
        group gr;
        std::vector<int> todo = {g};
        side[g] = 0;
        while (!todo.empty()) {
            const int at = todo.back();
            todo.pop_back();
            gr.colours[side[at]].push_back(at);
            group_of[at] = (int)groups.size();
            for (int to : links[at]) {
                if (side[to] < 0) {
                    side[to] = 1 - side[at];
                    todo.push_back(to);
                } else if (side[to] == side[at]) {
                    return std::nullopt; // an odd loop
                }
            }
        }
        if (gr.colours[0].size() > 8 || gr.colours[1].size() > 8)
            return std::nullopt;
        groups.push_back(gr);
    }
    // Packed into the CLUTs, the largest groups first; a CLUT not yet used
    // is tried once, whichever it is.
    std::vector<int> order(groups.size());
    for (size_t i = 0; i < order.size(); i++)
        order[i] = (int)i;
    std::sort(order.begin(), order.end(), [&](int a, int b) {
        return groups[a].colours[0].size() + groups[a].colours[1].size() >
               groups[b].colours[0].size() + groups[b].colours[1].size();
    });
    int ink_used[4] = {}, paper_used[4] = {};
    long steps = 0;
    std::function<bool(size_t)> place = [&](size_t k) {
        if (k == order.size())
            return true;
        if (++steps > 200000)
            return false;
        group &gr = groups[order[k]];
        bool tried_empty = false;
        for (int clut = 0; clut < 4; clut++) {
            const bool empty = ink_used[clut] == 0 && paper_used[clut] == 0;
            if (empty && tried_empty)
                continue;
            tried_empty = tried_empty || empty;
            for (int flip = 0; flip < 2; flip++) {
                const int ink = (int)gr.colours[flip].size(), paper = (int)gr.colours[1 - flip].size();
                if (ink_used[clut] + ink > 8 || paper_used[clut] + paper > 8)
                    continue;
                ink_used[clut] += ink;
                paper_used[clut] += paper;
                gr.clut = clut;
                gr.flip = flip;
                if (place(k + 1))
                    return true;
                ink_used[clut] -= ink;
                paper_used[clut] -= paper;
            }
        }
        return false;
    };
    if (!place(0))
        return std::nullopt;
    // The palette, and each colour's entry.
    screen_layers l;
    l.palette = standard;
    int entry[256];
    int next[4][2] = {};
    for (const group &gr : groups)
        for (int s = 0; s < 2; s++)
            for (int g : gr.colours[s ^ gr.flip]) {
                const int ink_side = s == 0, at = next[gr.clut][!ink_side]++;
                entry[g] = gr.clut * 16 + (ink_side ? 0 : 8) + at;
                l.palette[(size_t)entry[g]] = (unsigned char)g;
            }
    l.bitmap[0].assign(32 * 192, 0);
    l.attrs[0].assign(32 * 192, 0);
    for (int c = 0; c < cells; c++) {
        const int cx = c % 32, cy = c / 32;
        const int a = pair[c][0], b = pair[c][1];
        const int clut = groups[group_of[a]].clut;
        // INK and PAPER: the colours on those sides; a single colour is
        // PAPER when it is one, else INK over every pixel.
        int ink_colour = -1, paper_colour = -1;
        for (int g : {a, b})
            if (g >= 0)
                (entry[g] % 16 < 8 ? ink_colour : paper_colour) = g;
        const int ink = ink_colour >= 0 ? entry[ink_colour] % 8 : 0;
        const int paper = paper_colour >= 0 ? entry[paper_colour] % 8 : 0;
        const int attr = make_attr_byte(ink, paper, clut & 1, clut >> 1);
        for (int i = 0; i < 8 * cell; i++) {
            const int y = cell * cy + i / 8;
            if (code(&img.rgb[3 * ((size_t)y * 256 + 8 * cx + i % 8)]) == ink_colour)
                l.bitmap[0][32 * y + cx] |= (unsigned char)(0x80 >> (i % 8));
            l.attrs[0][32 * y + cx] = (unsigned char)attr;
        }
    }
    return l;
}

} // namespace

screen import_ulaplus(const rgb_image &picture, screen_mode m, const import_options &options)
{
    const int cell = m == screen_mode::ulaplus_hicolour ? 1 : 8, n = 8 * cell;
    const rgb_image img = fit_picture(picture, options.fit);
    const palette_id pal = palette_for(img, options);
    // A picture ULAplus shows exactly gets its own palette; only the others
    // are clustered.
    if (std::optional<screen_layers> exact = exact_ulaplus(img, cell, ulaplus_standard_palette(pal)))
        return from_layers(m, *exact);
    const size_t pixels = (size_t)256 * 192;
    std::vector<float> lin_r(pixels), lin_g(pixels), lin_b(pixels);
    linear_from_srgb(img.rgb.data(), (int)pixels, lin_r.data(), lin_g.data(), lin_b.data());
    // Each pixel's errors against the 64 entries of a palette, on the
    // import's measure.
    auto entry_errors = [&](const unsigned char *p) {
        std::vector<rgb> entry(64);
        for (int e = 0; e < 64; e++)
            ulaplus_rgb(p[e], &entry[e].r, &entry[e].g, &entry[e].b);
        return errors_against(img, entry, options.metric);
    };
    lab grb_lab[256];
    for (int g = 0; g < 256; g++) {
        rgb c;
        ulaplus_rgb(g, &c.r, &c.g, &c.b);
        grb_lab[g] = oklab_from_srgb(c);
    }
    // The palette starts as the standard colours at their nearest levels.
    unsigned char palette[64];
    const std::vector<unsigned char> standard = ulaplus_standard_palette(pal);
    memcpy(palette, standard.data(), 64);
    const int cells = 192 / cell * 32;
    std::vector<int> pick(cells); // clut << 6 | ink << 3 | paper
    std::vector<float> d(pixels * 64);
    // Lloyd's clustering from there: each cell's optimal attribute for the
    // palette, then each entry the mean (in linear light, at the nearest
    // level) of the pixels that show it; kept only while the error falls,
    // so never worse than the standard colours' optimum.
    double best_total = INFINITY;
    unsigned char best_palette[64];
    std::vector<int> best_pick;
    for (int round = 0; round < 8; round++) {
        const pixel_errors pe = entry_errors(palette);
        for (size_t i = 0; i < pixels; i++)
            std::copy(pe.of(i), pe.of(i) + 64, &d[i * 64]);
        double total = 0;
        for (int c = 0; c < cells; c++) {
            const int cx = c % 32, cy = c / 32;
            float best_e = INFINITY;
            for (int clut = 0; clut < 4; clut++)
                for (int ink = 0; ink < 8; ink++)
                    for (int paper = 0; paper < 8; paper++) {
                        float e = 0;
                        for (int i = 0; i < n; i++) {
                            const float *di = &d[((size_t)(cell * cy + i / 8) * 256 + 8 * cx + i % 8) * 64];
                            e += std::min(di[clut * 16 + ink], di[clut * 16 + 8 + paper]);
                        }
                        if (e < best_e) {
                            best_e = e;
                            pick[c] = clut << 6 | ink << 3 | paper;
                        }
                    }
            total += best_e;
        }
        if (total >= best_total)
            break;
        best_total = total;
        memcpy(best_palette, palette, 64);
        best_pick = pick;
        // The means.
        double sum[64][3] = {}, count[64] = {};
        for (int c = 0; c < cells; c++) {
            const int cx = c % 32, cy = c / 32, clut = pick[c] >> 6;
            const int ink = clut * 16 + ((pick[c] >> 3) & 7), paper = clut * 16 + 8 + (pick[c] & 7);
            for (int i = 0; i < n; i++) {
                const size_t at = (size_t)(cell * cy + i / 8) * 256 + 8 * cx + i % 8;
                const int e = d[at * 64 + ink] <= d[at * 64 + paper] ? ink : paper;
                sum[e][0] += lin_r[at];
                sum[e][1] += lin_g[at];
                sum[e][2] += lin_b[at];
                count[e]++;
            }
        }
        for (int e = 0; e < 64; e++)
            if (count[e] > 0) {
                float r = (float)(sum[e][0] / count[e]), g = (float)(sum[e][1] / count[e]),
                      b = (float)(sum[e][2] / count[e]);
                float l0, a0, b0;
                oklab_from_linear(&r, &g, &b, 1, &l0, &a0, &b0);
                palette[e] = (unsigned char)nearest_grb({l0, a0, b0}, grb_lab);
            }
    }
    // The best round's cells, each pixel the nearer of its two entries.
    const pixel_errors pe = entry_errors(best_palette);
    screen_layers l;
    l.bitmap[0].assign(32 * 192, 0);
    l.attrs[0].assign(32 * 192, 0);
    l.palette.assign(best_palette, best_palette + 64);
    for (int c = 0; c < cells; c++) {
        const int cx = c % 32, cy = c / 32, clut = best_pick[c] >> 6, ink = (best_pick[c] >> 3) & 7,
                  paper = best_pick[c] & 7;
        const int attr = make_attr_byte(ink, paper, clut & 1, clut >> 1);
        for (int i = 0; i < n; i++) {
            const int y = cell * cy + i / 8;
            const float *p = pe.of((size_t)y * 256 + 8 * cx + i % 8);
            if (p[clut * 16 + ink] < p[clut * 16 + 8 + paper])
                l.bitmap[0][32 * y + cx] |= (unsigned char)(0x80 >> (i % 8));
            l.attrs[0][32 * y + cx] = (unsigned char)attr;
        }
    }
    return from_layers(m, l);
}

namespace {

// The Bayer matrix of side n (4 or 8): the finest 2x2 step, 0 2 / 3 1,
// the most significant.
int bayer_at(int x, int y, int n)
{
    // Each pass adds a base-4 digit, the lowest bits of x and y first, so they end up most
    // significant. For n = 4, x 1 and y 0 give digits 2 and 0, which is 8; x 0 and y 1 give 3 and
    // 0, which is 12. The range is 0 to n * n - 1.
    int v = 0;
    for (int bit = 1; bit < n; bit *= 2) {
        const int bx = (x / bit) & 1, by = (y / bit) & 1;
        v = v * 4 + ((bx ^ by) << 1 | by);
    }
    return v;
}

// The array lets the loops below run over the channels by index.
struct linear_colour {
    float c[3];
};

linear_colour linear_of(rgb c) { return {{srgb_linear(c.r), srgb_linear(c.g), srgb_linear(c.b)}}; }

// Dithering inside each cell's colours, in linear light: every pixel of
// the screen's own picture (not a stored border) takes one of the colours
// its cell can show there (two, or four mixes of a Gigascreen), by a Bayer
// matrix or by diffusing the error in reading order, and the bitmaps are
// written again. The cells keep the colours the search chose.
screen dither_screen(const screen &s, const rgb_image &img, dither_mode mode, palette_id pal)
{
    const mode_info &info = mode_of(s.mode);
    screen_layers l = screen_unpack(s);
    const int ox = info.own_border ? border_screen_x : 0, oy = info.own_border ? border_screen_y : 0;
    const int w = l.width, h = l.height, cols = w / 8, n = mode == dither_mode::bayer4 ? 4 : 8;
    const bool ordered = mode == dither_mode::bayer4 || mode == dither_mode::bayer8;
    struct tap {
        int dx, dy;
        float weight;
    };
    static const tap floyd[] = {{1, 0, 7 / 16.0f}, {-1, 1, 3 / 16.0f}, {0, 1, 5 / 16.0f}, {1, 1, 1 / 16.0f}};
    static const tap atkinson[] = {{1, 0, 1 / 8.0f}, {2, 0, 1 / 8.0f}, {-1, 1, 1 / 8.0f},
                                   {0, 1, 1 / 8.0f}, {1, 1, 1 / 8.0f}, {0, 2, 1 / 8.0f}};
    const tap *kernel = mode == dither_mode::atkinson ? atkinson : floyd;
    const int taps = mode == dither_mode::atkinson ? 6 : 4;
    std::vector<float> err((size_t)w * h * 3, 0.0f);
    for (int k = 0; k < l.screens; k++)
        std::fill(l.bitmap[k].begin(), l.bitmap[k].end(), 0);
    // As the render shows them, 8-bit sRGB.
    auto code_colour = [&](int k, int x, int y, bool ink) -> rgb {
        if (l.attrs[k].empty()) {
            return palette_colour(pal, ink ? hires_ink(l.hires_port[k]) : hires_paper(l.hires_port[k]));
        }
        const int a = l.attrs[k][(size_t)y * cols + x / 8];
        if (info.ulaplus) {
            rgb c;
            ulaplus_rgb(l.palette[ulaplus_entry(a, ink)], &c.r, &c.g, &c.b);
            return c;
        }
        return palette_colour(pal, (ink ? attr_ink(a) : attr_paper(a)) + 8 * attr_bright(a));
    };
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            const unsigned char *p = &img.rgb[3 * ((size_t)(y + oy) * img.width + x + ox)];
            float v[3];
            for (int c = 0; c < 3; c++)
                v[c] = srgb_linear(p[c]) + err[3 * ((size_t)y * w + x) + c];
            // The candidates: INK or PAPER on each screen.
            linear_colour cand[4];
            const int count = l.screens == 2 ? 4 : 2;
            for (int j = 0; j < count; j++) {
                if (l.screens == 1)
                    cand[j] = linear_of(code_colour(0, x, y, j == 1));
                else
                    cand[j] = linear_of(
                        mix_colours(code_colour(0, x, y, j >= 2), code_colour(1, x, y, j & 1), mix_mode::linear));
            }
            if (ordered) {
                // Pushed along the candidates' spread by the matrix.
                const float t = (bayer_at(x, y, n) + 0.5f) / (float)(n * n) - 0.5f;
                for (int c = 0; c < 3; c++) {
                    float lo = cand[0].c[c], hi = cand[0].c[c];
                    for (int j = 1; j < count; j++) {
                        lo = std::min(lo, cand[j].c[c]);
                        hi = std::max(hi, cand[j].c[c]);
                    }
                    v[c] -= t * (hi - lo);
                }
            }
            int best = 0;
            float best_d = INFINITY;
            for (int j = 0; j < count; j++) {
                float d = 0;
                for (int c = 0; c < 3; c++)
                    d += (v[c] - cand[j].c[c]) * (v[c] - cand[j].c[c]);
                if (d < best_d) {
                    best_d = d;
                    best = j;
                }
            }
            const unsigned char bit = (unsigned char)(0x80 >> (x & 7));
            if (l.screens == 1 ? best == 1 : best >= 2)
                l.bitmap[0][(size_t)y * cols + x / 8] |= bit;
            if (l.screens == 2 && (best & 1))
                l.bitmap[1][(size_t)y * cols + x / 8] |= bit;
            if (ordered)
                continue;
            for (int k = 0; k < taps; k++) {
                const int nx = x + kernel[k].dx, ny = y + kernel[k].dy;
                if (nx < 0 || nx >= w || ny >= h)
                    continue;
                for (int c = 0; c < 3; c++) {
                    float &e = err[3 * ((size_t)ny * w + nx) + c];
                    // What a pixel passes on is bounded, so that a cell
                    // whose colours cannot reach its pixels never piles it up.
                    e = std::clamp(e + kernel[k].weight * (v[c] - cand[best].c[c]), -1.0f, 1.0f);
                }
            }
        }
    screen out = from_layers(s.mode, l);
    return out;
}

// Declared ahead because import_into calls it, while its definition follows in a later unnamed
// namespace, which is the same one within a source file.
screen undithered(const rgb_image &picture, screen_mode m, const import_options &options);

} // namespace

screen import_into(const rgb_image &picture, screen_mode m, const import_options &options)
{
    if (options.dither == dither_mode::none || m == screen_mode::standard || m == screen_mode::chr ||
        m == screen_mode::attributes)
        return undithered(picture, m, options);
    import_options plain = options;
    plain.dither = dither_mode::none;
    const screen s = undithered(picture, m, plain);
    const mode_info &info = mode_of(m);
    const rgb_image img = info.own_border ? fit_to(picture, options.fit, border_width, border_height, 1)
                          : info.hires()  ? fit_to(picture, options.fit, info.width, info.height, info.row_repeat)
                                          : fit_picture(picture, options.fit);
    return dither_screen(s, img, options.dither, options.palette ? *options.palette : palette_for(img, options));
}

namespace {

screen undithered(const rgb_image &picture, screen_mode m, const import_options &options)
{
    switch (m) {
    case screen_mode::standard:
        return import_picture(picture, options);
    case screen_mode::chr: {
        // chr$ is a standard import with its layers repacked in the other mode's byte form, so
        // both choose the same colours.
        const screen s = import_picture(picture, options);
        const std::vector<unsigned char> d = pack_screen(m, screen_unpack(s));
        return make_screen(m, d.data(), d.size());
    }
    case screen_mode::timex_hires:
        return import_hires(picture, options);
    case screen_mode::hires_gigascreen:
        return import_hires_gigascreen(picture, options);
    case screen_mode::gigascreen:
        return import_gigascreen(picture, options);
    case screen_mode::ulaplus:
    case screen_mode::ulaplus_hicolour:
        return import_ulaplus(picture, m, options);
    // What remains are the modes searched cell by cell: the attributes-only screen, the ones with
    // short cells and those with a border of their own.
    default:
        return import_cells(picture, m, options);
    }
}

} // namespace

} // namespace vkc
