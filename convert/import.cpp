#include "import.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include <stb_image_resize.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "box_bounds.h"
#include "ciede2000.h"
#include "distinct_colours.h"
#include "one_colour.h"
#include "oklab.h"

namespace vkc {

namespace {

// The search's loops inlined into one function, built for AVX2 as well
// where GCC can and the processor has it: the same operations in the same
// order either way.
#if defined(__GNUC__)
#define VKC_ALWAYS_INLINE __attribute__((always_inline))
#else
#define VKC_ALWAYS_INLINE
#endif
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define VKC_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define VKC_CLONES
#endif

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
void resample(const rgb_image &in, float s0, float t0, float s1, float t1, int out_w, int out_h, unsigned char *out,
              int out_stride)
{
    stbir_resize_region(in.rgb.data(), in.width, in.height, in.width * 3, out, out_w, out_h, out_stride,
                        STBIR_TYPE_UINT8, 3, STBIR_ALPHA_CHANNEL_NONE, 0, STBIR_EDGE_CLAMP, STBIR_EDGE_CLAMP,
                        STBIR_FILTER_BOX, STBIR_FILTER_BOX, STBIR_COLORSPACE_SRGB, nullptr, s0, t0, s1, t1);
}

// One cell's pixels in OKLab and in linear light, and their squared
// distances to the 16 palette colours.
struct cell_work {
    float l[64], a[64], b[64];
    float r[64], g[64], bl[64];
    float d[16][64];
};

// The palette as the search needs it: each colour in OKLab and in linear
// light, and for each pair the OKLab of its mixes in linear light, as a
// dither shows them, at 65 steps from the lower colour number (0) to the
// higher (64).
constexpr int mix_steps = 64;
struct palette_work {
    palette_id id;
    lab pal[16];
    cielab cie[16];
    const unsigned char *box; // box_bounds()
    float contrast[16][16];   // CIEDE2000 between two colours
    float lin[16][3];
    int same_as[16];      // an earlier colour of the same RGB (bright black), or -1
    std::vector<lab> mix; // [bright][lo][hi][step]

    const lab *mixes(int bright, int lo, int hi) const
    {
        return &mix[(size_t)((bright * 8 + lo) * 8 + hi) * (mix_steps + 1)];
    }
};

palette_work make_palette_work(palette_id id)
{
    palette_work pw;
    pw.id = id;
    pw.box = box_bounds(id);
    for (int i = 0; i < spectrum_colours; i++) {
        rgb c = palette_colour(id, i);
        pw.pal[i] = oklab_from_srgb(c);
        pw.cie[i] = cielab_of(c.r, c.g, c.b);
        pw.lin[i][0] = srgb_linear(c.r);
        pw.lin[i][1] = srgb_linear(c.g);
        pw.lin[i][2] = srgb_linear(c.b);
        pw.same_as[i] = -1;
        for (int j = 0; j < i && pw.same_as[i] < 0; j++) {
            rgb d = palette_colour(id, j);
            if (d.r == c.r && d.g == c.g && d.b == c.b)
                pw.same_as[i] = j;
        }
    }
    for (int i = 0; i < spectrum_colours; i++)
        for (int j = 0; j < spectrum_colours; j++)
            pw.contrast[i][j] = ciede2000(pw.cie[i], pw.cie[j]);
    const int n = 2 * 8 * 8 * (mix_steps + 1);
    std::vector<float> r(n), g(n), b(n), l(n), a(n), bo(n);
    for (int i = 0; i < n; i++) {
        int step = i % (mix_steps + 1), pair = i / (mix_steps + 1);
        const float *p = pw.lin[8 * (pair / 64) + pair / 8 % 8], *q = pw.lin[8 * (pair / 64) + pair % 8];
        float t = (float)step / mix_steps;
        // Written so that both ends are the colours exactly.
        r[i] = (1 - t) * p[0] + t * q[0];
        g[i] = (1 - t) * p[1] + t * q[1];
        b[i] = (1 - t) * p[2] + t * q[2];
    }
    oklab_from_linear(r.data(), g.data(), b.data(), n, l.data(), a.data(), bo.data());
    pw.mix.resize(n);
    for (int i = 0; i < n; i++)
        pw.mix[i] = {l[i], a[i], bo[i]};
    return pw;
}

// Made once for each palette, on first use.
const palette_work &palette_work_for(palette_id id)
{
    static const std::vector<palette_work> works = [] {
        std::vector<palette_work> v;
        for (palette_id p : all_palettes)
            v.push_back(make_palette_work(p));
        return v;
    }();
    for (const palette_work &pw : works)
        if (pw.id == id)
            return pw;
    return works[0];
}

// A pixel's place along a pair in linear light: 0 at the lower colour
// number, 1 at the higher, clamped.
struct pair_line {
    float a[3], d[3], inv; // from, direction, 1 / |direction|^2
};

VKC_ALWAYS_INLINE inline pair_line line_of(const palette_work &pw, int bright, int lo, int hi)
{
    pair_line p;
    float dd = 0;
    for (int k = 0; k < 3; k++) {
        p.a[k] = pw.lin[8 * bright + lo][k];
        p.d[k] = pw.lin[8 * bright + hi][k] - p.a[k];
        dd += p.d[k] * p.d[k];
    }
    p.inv = dd > 0 ? 1 / dd : 0;
    return p;
}

VKC_ALWAYS_INLINE inline float place(const pair_line &p, float r, float g, float b)
{
    float t = ((r - p.a[0]) * p.d[0] + (g - p.a[1]) * p.d[1] + (b - p.a[2]) * p.d[2]) * p.inv;
    return t > 0 ? (t < 1 ? t : 1) : 0;
}

// Sum of a cell's 64 values in eight running sums, added in a fixed
// order, which lets the compiler vectorise.
VKC_ALWAYS_INLINE inline float sum64(const float e[64])
{
    float acc[8] = {};
    for (int p = 0; p < 64; p += 8)
        for (int k = 0; k < 8; k++)
            acc[k] += e[p + k];
    return ((acc[0] + acc[1]) + (acc[2] + acc[3])) + ((acc[4] + acc[5]) + (acc[6] + acc[7]));
}

// Sum over the pixels of the distance to the nearer of colours i and j.
float pair_error(const cell_work &w, int i, int j)
{
    float e[64];
    for (int p = 0; p < 64; p++)
        e[p] = w.d[j][p] < w.d[i][p] ? w.d[j][p] : w.d[i][p];
    return sum64(e);
}

// Sum over the pixels of the squared distance to the mix of the pair
// that a dither would show for them: each pixel placed along the pair in
// linear light, its mix looked up in OKLab.
VKC_ALWAYS_INLINE inline float mixing_error(const cell_work &w, const palette_work &pw, int bright, int lo, int hi)
{
    pair_line line = line_of(pw, bright, lo, hi);
    const lab *mix = pw.mixes(bright, lo, hi);
    int step[64];
    for (int k = 0; k < 64; k++)
        step[k] = (int)(place(line, w.r[k], w.g[k], w.bl[k]) * mix_steps + 0.5f);
    float e[64];
    for (int k = 0; k < 64; k++) {
        const lab &m = mix[step[k]];
        float dl = w.l[k] - m.l, da = w.a[k] - m.a, db = w.b[k] - m.b;
        e[k] = dl * dl + da * da + db * db;
    }
    return sum64(e);
}

struct cell_choice {
    int bright, lo, hi; // colour numbers 0..7, lo <= hi
};

// How a candidate is measured: by the nearer colour of its pair (the
// picture as shown without dithering), or by the nearest mix of its two
// colours (what a dither of the pair can show).
enum class measure { nearest, mixing };

// The exhaustive search over the candidates `bright` allows (-1: both).
// Equal errors go to the candidate better on the other measure; then, as
// candidates are tried BRIGHT 0 first and by colour numbers and only a
// strictly better one replaces the best so far, to the first of them.
cell_choice choose(const cell_work &w, const palette_work &pw, int bright, measure m)
{
    int b_first = bright == 1 ? 1 : 0, b_last = bright == 0 ? 0 : 1;
    auto nearest = [&](const cell_choice &c) { return pair_error(w, 8 * c.bright + c.lo, 8 * c.bright + c.hi); };
    auto mixing = [&](const cell_choice &c) { return mixing_error(w, pw, c.bright, c.lo, c.hi); };
    auto first = [&](const cell_choice &c) { return m == measure::nearest ? nearest(c) : mixing(c); };
    auto second = [&](const cell_choice &c) { return m == measure::nearest ? mixing(c) : nearest(c); };
    cell_choice best{b_first, 0, 0};
    float best_error = INFINITY, best_second = -1; // -1: not needed yet
    for (int br = b_first; br <= b_last; br++)
        for (int lo = 0; lo < 8; lo++)
            for (int hi = lo; hi < 8; hi++) {
                cell_choice c{br, lo, hi};
                float e = first(c);
                if (e < best_error) {
                    best = c;
                    best_error = e;
                    best_second = -1;
                } else if (e == best_error) {
                    if (best_second < 0)
                        best_second = second(best);
                    float s = second(c);
                    if (s < best_second) {
                        best = c;
                        best_second = s;
                    }
                }
            }
    return best;
}

// Each pixel to the nearer colour of the pair; halfway goes to the lower.
VKC_ALWAYS_INLINE inline void nearest_in_pair(const cell_work &w, const cell_choice &c, unsigned char colour[64])
{
    const float *dlo = w.d[8 * c.bright + c.lo], *dhi = w.d[8 * c.bright + c.hi];
    for (int p = 0; p < 64; p++)
        colour[p] = (unsigned char)(dhi[p] < dlo[p] ? c.hi : c.lo);
}

// A bit a pixel: u[p] <= v[p].
VKC_ALWAYS_INLINE inline uint64_t no_more(const float u[64], const float v[64])
{
    uint64_t m = 0;
#if defined(__SSE2__)
    for (int p = 0; p < 64; p += 4)
        m |= (uint64_t)_mm_movemask_ps(_mm_cmple_ps(_mm_loadu_ps(u + p), _mm_loadu_ps(v + p))) << p;
#else
    for (int p = 0; p < 64; p++)
        m |= (uint64_t)(u[p] <= v[p]) << p;
#endif
    return m;
}

// out[k][p] = rows[p][k] in the table's units: sixteen pixels at a time,
// their rows of bytes transposed by four rounds of interleaving.
VKC_ALWAYS_INLINE inline void bounds_of_rows(const unsigned char rows[64][spectrum_colours], float out[16][64])
{
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const __m128 unit = _mm_set1_ps(1 / box_bound_units);
    for (int p0 = 0; p0 < 64; p0 += 16) {
        __m128i x[16], y[16];
        for (int i = 0; i < 16; i++)
            x[i] = _mm_loadu_si128((const __m128i *)rows[p0 + i]);
        for (int round = 0; round < 4; round++) {
            for (int i = 0; i < 8; i++) {
                y[2 * i] = _mm_unpacklo_epi8(x[i], x[i + 8]);
                y[2 * i + 1] = _mm_unpackhi_epi8(x[i], x[i + 8]);
            }
            std::memcpy(x, y, sizeof x);
        }
        for (int k = 0; k < 16; k++) {
            const __m128i lo = _mm_unpacklo_epi8(x[k], zero), hi = _mm_unpackhi_epi8(x[k], zero);
            const __m128i q[4] = {_mm_unpacklo_epi16(lo, zero), _mm_unpackhi_epi16(lo, zero),
                                  _mm_unpacklo_epi16(hi, zero), _mm_unpackhi_epi16(hi, zero)};
            for (int j = 0; j < 4; j++)
                _mm_storeu_ps(&out[k][p0 + 4 * j], _mm_mul_ps(_mm_cvtepi32_ps(q[j]), unit));
        }
    }
#else
    for (int k = 0; k < 16; k++)
        for (int p = 0; p < 64; p++)
            out[k][p] = rows[p][k] * (1 / box_bound_units);
#endif
}

// The optimum choose() finds by the nearer colour of each pair, found
// from lower bounds of the errors wherever they settle it: box_bounds(),
// read for each pixel from its sRGB bytes. A pixel's error in a pair is
// settled when the nearer colour's error is worked out and is no more than
// the other's (worked out, or its bound); a pair is settled when all its
// pixels are, and its error is then exactly choose()'s. A pair's error
// summed from bounds where unsettled is never above its true error, so the
// least unsettled pair has the errors that may be its pixels' nearer worked
// out, until every unsettled pair sums to more than the least settled one.
// Equal errors are then decided as choose() decides them. The pixels'
// CIELAB is in `px`, their boxes in px.box, w.r, w.g, w.bl their linear
// light; w.l, w.a, w.b (OKLab) are filled only when a tie needs the mixing
// measure. `colour` gets the colour each pixel shows.
struct cell_lab {
    const float *l, *a, *b, *c; // 64 values each
    const uint16_t *box;        // 64 pixels' boxes, box_of()
    const uint16_t *next;       // the next cell's, or null
};

VKC_CLONES cell_choice choose_by_bounds(cell_work &w, const cell_lab &px, const palette_work &pw, int bright,
                                        unsigned char colour[64])
{
    const int b_first = bright == 1 ? 1 : 0, b_last = bright == 0 ? 0 : 1;
    const int first = 8 * b_first, last = 8 * b_last + 8;
    // The colour whose errors stand for this one's (bright black: black's).
    auto base_of = [&](int k) VKC_ALWAYS_INLINE { return pw.same_as[k] >= first ? pw.same_as[k] : k; };
    float(&value)[16][64] = w.d; // bounds, then errors where worked out
    uint64_t known[16] = {};     // a bit a pixel
    {
        // The next cell's rows fetched ahead; this cell's rows first, all
        // their loads under way at once, then turned into bounds.
        unsigned char rows[64][spectrum_colours];
        if (px.next)
            for (int p = 0; p < 64; p++)
                __builtin_prefetch(pw.box + (size_t)px.next[p] * spectrum_colours);
        for (int p = 0; p < 64; p++)
            std::memcpy(rows[p], pw.box + (size_t)px.box[p] * spectrum_colours, spectrum_colours);
        bounds_of_rows(rows, value);
    }
    float least = INFINITY; // the least settled error so far
    float sum[2][8][8];
    bool settled[2][8][8];
    auto sum_of = [&](int br, int lo, int hi) VKC_ALWAYS_INLINE {
        const int i = 8 * br + lo, j = 8 * br + hi;
        const float *u = value[i], *v = value[j];
        float e[64];
        for (int p = 0; p < 64; p++)
            e[p] = v[p] < u[p] ? v[p] : u[p];
        sum[br][lo][hi] = sum64(e);
        // Settled where the nearer is worked out.
        settled[br][lo][hi] =
            (known[i] | known[j]) && ((known[i] & no_more(u, v)) | (known[j] & no_more(v, u))) == ~0ull;
    };
    for (int br = b_first; br <= b_last; br++)
        for (int lo = 0; lo < 8; lo++)
            for (int hi = lo; hi < 8; hi++)
                sum_of(br, lo, hi);
    // Works out colour k's errors at the pixels of `need`.
    auto work_out = [&](int k, uint64_t need) VKC_ALWAYS_INLINE {
        const int base = base_of(k);
        need &= ~known[base];
        if (!need)
            return;
        float l[64], a[64], b[64], c[64];
        int at[64], n = 0;
        for (uint64_t left = need; left; left &= left - 1) {
            const int p = __builtin_ctzll(left);
            l[n] = px.l[p];
            a[n] = px.a[p];
            b[n] = px.b[p];
            c[n] = px.c[p];
            at[n++] = p;
        }
        // Whole vectors of eight, the last pixel repeated: cheaper than
        // the few left over one at a time.
        const int padded = (n + 7) & ~7;
        for (int q = n; q < padded; q++) {
            l[q] = l[n - 1];
            a[q] = a[n - 1];
            b[q] = b[n - 1];
            c[q] = c[n - 1];
        }
        float e[64];
        ciede2000(l, a, b, c, padded, pw.cie[base], e);
        for (int m = first; m < last; m++)
            if (base_of(m) == base) {
                for (int q = 0; q < n; q++)
                    value[m][at[q]] = e[q];
                known[m] |= need;
            }
        // A settled pair's sum stays; one above the least settled error
        // can only grow and is out.
        for (int m = first; m < last; m++)
            if (base_of(m) == base)
                for (int j = 0; j < 8; j++) {
                    const int br = m / 8, lo = std::min(m % 8, j), hi = std::max(m % 8, j);
                    if (!settled[br][lo][hi] && !(sum[br][lo][hi] > least))
                        sum_of(br, lo, hi);
                }
    };
    // The pixels where colour i may be the nearer of i and j, not yet sure.
    auto doubt = [&](int i, int j) VKC_ALWAYS_INLINE { return no_more(value[i], value[j]) & ~known[i]; };
    auto settle = [&](int i, int j) VKC_ALWAYS_INLINE {
        uint64_t di = doubt(i, j), dj = doubt(j, i);
        work_out(i, di);
        work_out(j, dj);
    };
    for (;;) {
        float open_least = INFINITY;
        int open_br = -1, open_lo = 0, open_hi = 0;
        least = INFINITY;
        for (int br = b_first; br <= b_last; br++)
            for (int lo = 0; lo < 8; lo++)
                for (int hi = lo; hi < 8; hi++) {
                    const float e = sum[br][lo][hi];
                    if (settled[br][lo][hi]) {
                        least = std::min(least, e);
                    } else if (e < open_least) {
                        open_least = e;
                        open_br = br;
                        open_lo = lo;
                        open_hi = hi;
                    }
                }
        if (open_br < 0 || open_least > least)
            break;
        settle(8 * open_br + open_lo, 8 * open_br + open_hi);
    }
    // Of the pairs at the least error, in choose()'s order, the first with
    // the least mixing error.
    cell_choice best{b_first, 0, 0};
    bool found = false, have_oklab = false;
    float best_mixing = -1;
    for (int br = b_first; br <= b_last; br++)
        for (int lo = 0; lo < 8; lo++)
            for (int hi = lo; hi < 8; hi++) {
                if (!settled[br][lo][hi] || sum[br][lo][hi] != least)
                    continue;
                cell_choice c{br, lo, hi};
                if (!found) {
                    best = c;
                    found = true;
                    continue;
                }
                if (!have_oklab) {
                    oklab_from_linear(w.r, w.g, w.bl, 64, w.l, w.a, w.b);
                    have_oklab = true;
                }
                if (best_mixing < 0)
                    best_mixing = mixing_error(w, pw, best.bright, best.lo, best.hi);
                float m = mixing_error(w, pw, br, lo, hi);
                if (m < best_mixing) {
                    best = c;
                    best_mixing = m;
                }
            }
    // Each pixel to the nearer colour, halfway to the lower: sure once
    // neither colour is in doubt.
    settle(8 * best.bright + best.lo, 8 * best.bright + best.hi);
    nearest_in_pair(w, best, colour);
    return best;
}

// Writes one cell whose pixels show colours lo or hi: PAPER the colour of
// most pixels (the higher number on equal counts), INK the other. A cell
// showing one colour gets no pixel set and the INK and BRIGHT the PNG
// chunk foretells (one_colour.h), so that it costs the chunk nothing and
// drawing in it later shows, in the colour beside it: INK from the cells
// beside it, BRIGHT on black as the cell beside it. Only the first cell,
// with nothing beside it, keeps its pair's other colour as INK (when that
// shows on the PAPER) and its own BRIGHT. The cells before it must be
// written first.
void write_cell(screen &out, int cell, const cell_choice &c, const unsigned char colour[64])
{
    int hi_count = 0;
    for (int p = 0; p < 64; p++)
        hi_count += colour[p] == c.hi;
    int paper = hi_count >= 32 ? c.hi : c.lo;
    int ink = paper == c.hi ? c.lo : c.hi;
    int bright = c.bright;
    unsigned char *attrs = out.bytes + bitmap_size;
    if (hi_count == 0 || hi_count == 64 || ink == paper) {
        const int beside = one_colour_ink_beside(attrs, cell, paper);
        ink = beside >= 0 ? beside : ink != paper ? ink : one_colour_ink(attrs, cell, paper);
        if (paper == 0 && cell > 0)
            bright = one_colour_black_bright(attrs, cell);
    }
    int line = cell / cell_cols, col = cell % cell_cols;
    for (int row = 0; row < 8; row++) {
        unsigned char byte = 0;
        for (int x = 0; x < 8; x++)
            if (ink != paper && colour[8 * row + x] == ink)
                byte |= (unsigned char)(0x80 >> x);
        out.bytes[cell_address(line, col) + 256 * row] = byte;
    }
    attrs[cell] = (unsigned char)make_attr_byte(ink, paper, bright, 0);
}

// Per-pixel values in cell order: cell after cell, 64 pixels each in rows.
constexpr int pixels = width * height;
inline int cell_index(int x, int y) { return ((y >> 3) * cell_cols + (x >> 3)) * 64 + (y & 7) * 8 + (x & 7); }

struct planes {
    std::vector<float> c0, c1, c2;
    planes() : c0(pixels), c1(pixels), c2(pixels) {}
};

std::vector<unsigned char> in_cell_order(const rgb_image &img)
{
    std::vector<unsigned char> bytes(3 * pixels);
    unsigned char *out = bytes.data();
    for (int cell = 0; cell < cells; cell++) {
        int x0 = 8 * (cell % cell_cols), y0 = 8 * (cell / cell_cols);
        for (int row = 0; row < 8; row++, out += 24)
            std::memcpy(out, &img.rgb[3 * ((size_t)(y0 + row) * width + x0)], 24);
    }
    return bytes;
}

} // namespace

colour_index index_colours(const unsigned char *bytes, int n, int limit)
{
    // Room for twice the colours there can be, at most one past the limit.
    const int most = std::min(n, limit + 1);
    int bits = 4;
    while ((1 << bits) < 2 * most)
        bits++;
    const uint32_t mask = (1u << bits) - 1;
    std::vector<uint32_t> slot(mask + 1, 0); // colour + 1; 0: free
    std::vector<int> at(mask + 1);
    colour_index ci;
    ci.of_pixel.resize(n);
    for (int i = 0; i < n; i++) {
        const unsigned char *p = bytes + 3 * i;
        uint32_t key = (uint32_t)p[0] << 16 | (uint32_t)p[1] << 8 | p[2];
        uint32_t h = (key * 2654435761u) >> (32 - bits);
        while (slot[h] && slot[h] != key + 1)
            h = (h + 1) & mask;
        if (!slot[h]) {
            slot[h] = key + 1;
            at[h] = ci.count();
            ci.rgb.insert(ci.rgb.end(), p, p + 3);
        }
        ci.of_pixel[i] = at[h];
        if (ci.count() > limit)
            break;
    }
    return ci;
}

namespace {

// A pixel's error against each palette colour, under the metric: the
// CIEDE2000 difference, or the squared OKLab distance. n colours in
// planes, out[16][n]; only colours first..last-1 are filled.
struct colour_planes {
    const float *l, *a, *b, *c;
};

void palette_errors(const colour_planes &px, int n, const palette_work &pw, colour_metric metric, int first, int last,
                    float *out, int stride)
{
    for (int colour = first; colour < last; colour++) {
        float *e = out + (size_t)colour * stride;
        if (pw.same_as[colour] >= first) {
            std::memcpy(e, out + (size_t)pw.same_as[colour] * stride, sizeof(float) * n);
        } else if (metric == colour_metric::ciede2000) {
            ciede2000(px.l, px.a, px.b, px.c, n, pw.cie[colour], e);
        } else {
            const lab q = pw.pal[colour];
            for (int i = 0; i < n; i++) {
                float dl = px.l[i] - q.l, da = px.a[i] - q.a, db = px.b[i] - q.b;
                e[i] = dl * dl + da * da + db * db;
            }
        }
    }
}

// Per distinct colour: its 16 errors in a row, and its OKLab (which the
// mixing measure uses).
struct colour_errors {
    std::vector<float> e; // [colour][16]
    std::vector<float> l, a, b;
};

colour_errors errors_of_colours(const colour_index &ci, const palette_work &pw, colour_metric metric, int first,
                                int last)
{
    const int n = ci.count();
    colour_errors ce;
    ce.e.assign((size_t)n * 16, 0.0f);
    ce.l.resize(n);
    ce.a.resize(n);
    ce.b.resize(n);
    oklab_from_srgb(ci.rgb.data(), n, ce.l.data(), ce.a.data(), ce.b.data());
    constexpr int chunk = 256;
    float l[chunk], a[chunk], b[chunk], c[chunk];
    float part[16 * chunk];
    for (int start = 0; start < n; start += chunk) {
        const int k = std::min(chunk, n - start);
        colour_planes px{&ce.l[start], &ce.a[start], &ce.b[start], nullptr};
        if (metric == colour_metric::ciede2000) {
            cielab_from_srgb(&ci.rgb[3 * (size_t)start], k, l, a, b, c);
            px = {l, a, b, c};
        }
        palette_errors(px, k, pw, metric, first, last, part, chunk);
        for (int i = 0; i < k; i++)
            for (int colour = first; colour < last; colour++)
                ce.e[(size_t)(start + i) * 16 + colour] = part[colour * chunk + i];
    }
    return ce;
}

// One cell's work from the picture's tables.
void load_cell(cell_work &w, int cell, const colour_index &ci, const colour_errors &ce, const planes &lin, int first,
               int last)
{
    const int *idx = &ci.of_pixel[64 * (size_t)cell];
    for (int p = 0; p < 64; p++) {
        const int k = idx[p];
        w.l[p] = ce.l[k];
        w.a[p] = ce.a[k];
        w.b[p] = ce.b[k];
        const float *e = &ce.e[(size_t)k * 16];
        for (int colour = first; colour < last; colour++)
            w.d[colour][p] = e[colour];
    }
    std::memcpy(w.r, &lin.c0[64 * cell], sizeof w.r);
    std::memcpy(w.g, &lin.c1[64 * cell], sizeof w.g);
    std::memcpy(w.bl, &lin.c2[64 * cell], sizeof w.bl);
}

// One cell's work from values in linear light, which need not be sRGB
// bytes (a pixel with the error diffused to it).
void load_cell_linear(cell_work &w, int cell, const planes &lin, const palette_work &pw, colour_metric metric,
                      int first, int last)
{
    std::memcpy(w.r, &lin.c0[64 * cell], sizeof w.r);
    std::memcpy(w.g, &lin.c1[64 * cell], sizeof w.g);
    std::memcpy(w.bl, &lin.c2[64 * cell], sizeof w.bl);
    oklab_from_linear(w.r, w.g, w.bl, 64, w.l, w.a, w.b);
    colour_planes px{w.l, w.a, w.b, nullptr};
    float l[64], a[64], b[64], c[64];
    if (metric == colour_metric::ciede2000) {
        cielab_from_linear(w.r, w.g, w.bl, 64, l, a, b, c);
        px = {l, a, b, c};
    }
    palette_errors(px, 64, pw, metric, first, last, &w.d[0][0], 64);
}

VKC_ALWAYS_INLINE inline pair_line line_of(const palette_work &pw, const cell_choice &c)
{
    return line_of(pw, c.bright, c.lo, c.hi);
}

// Bayer matrix entry 0..n*n-1 for n a power of two.
int bayer(int x, int y, int n)
{
    static const int m2[2][2] = {{0, 2}, {3, 1}};
    if (n == 1)
        return 0;
    int h = n / 2;
    return 4 * bayer(x % h, y % h, h) + m2[y / h][x / h];
}

void ordered_dither(const planes &lin, const cell_choice choice[cells], const palette_work &pw, int n,
                    unsigned char colour[pixels])
{
    float threshold[8][8];
    for (int y = 0; y < n; y++)
        for (int x = 0; x < n; x++)
            threshold[y][x] = (bayer(x, y, n) + 0.5f) / (float)(n * n);
    for (int cell = 0; cell < cells; cell++) {
        pair_line line = line_of(pw, choice[cell]);
        for (int k = 0; k < 64; k++) {
            int i = 64 * cell + k, x = 8 * (cell % cell_cols) + k % 8, y = 8 * (cell / cell_cols) + k / 8;
            float t = place(line, lin.c0[i], lin.c1[i], lin.c2[i]);
            colour[i] = (unsigned char)(t > threshold[y % n][x % n] ? choice[cell].hi : choice[cell].lo);
        }
    }
}

struct spread {
    int dx, dy;
    float weight;
};
const spread floyd_steinberg[] = {{1, 0, 7 / 16.0f}, {-1, 1, 3 / 16.0f}, {0, 1, 5 / 16.0f}, {1, 1, 1 / 16.0f}};
const spread atkinson[] = {{1, 0, 1 / 8.0f}, {2, 0, 1 / 8.0f}, {-1, 1, 1 / 8.0f},
                           {0, 1, 1 / 8.0f}, {1, 1, 1 / 8.0f}, {0, 2, 1 / 8.0f}};

// Error diffusion in linear light, in reading order over the whole
// picture. Each pixel, with the error it has received, is placed along
// its cell's pair and takes the nearer end; what is passed on is the
// difference along the pair, so a cell never receives more than a pair's
// worth of error. `seen` gets each pixel's value with its received error.
void diffuse(const planes &lin, const cell_choice choice[cells], const palette_work &pw, dither_mode mode,
             unsigned char colour[pixels], planes *seen)
{
    const spread *kernel = mode == dither_mode::atkinson ? atkinson : floyd_steinberg;
    int taps = mode == dither_mode::atkinson ? 6 : 4;
    std::vector<float> err(3 * pixels, 0.0f); // raster order
    pair_line lines[cells];
    for (int cell = 0; cell < cells; cell++)
        lines[cell] = line_of(pw, choice[cell]);
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++) {
            int i = cell_index(x, y), cell = i / 64;
            float *e = &err[3 * (y * width + x)];
            float r = lin.c0[i] + e[0], g = lin.c1[i] + e[1], b = lin.c2[i] + e[2];
            if (seen) {
                seen->c0[i] = r;
                seen->c1[i] = g;
                seen->c2[i] = b;
            }
            const pair_line &line = lines[cell];
            float t = place(line, r, g, b);
            bool hi = t > 0.5f;
            colour[i] = (unsigned char)(hi ? choice[cell].hi : choice[cell].lo);
            float left = t - (hi ? 1.0f : 0.0f);
            for (int k = 0; k < taps; k++) {
                int nx = x + kernel[k].dx, ny = y + kernel[k].dy;
                if (nx < 0 || nx >= width || ny >= height)
                    continue;
                float *ne = &err[3 * (ny * width + nx)];
                for (int c = 0; c < 3; c++)
                    ne[c] += kernel[k].weight * left * line.d[c];
            }
        }
}

// ---- Pairs for a dither --------------------------------------------------

// A candidate for a dithered cell is judged by what the dither shows: the
// cell dithered with the pair, blurred as the eye blurs it (a Gaussian of
// sigma one pixel, in linear light, clamped at the cell's edges), against
// the source blurred the same way, by the sum of the CIEDE2000 differences.
// The candidates judged so are the few whose mixes come nearest the
// pixels, the undithered optimum and the nearest flat colour.
//
// Error diffusion is judged within the cell alone, which the diffusion
// over the whole picture follows less closely: it gets fewer candidates,
// and the flat colour only where the source is smooth.
constexpr int shortlist = 6, shortlist_diffused = 3;
// Pairs of two colours within near_share of the best look alike, and of
// those the one whose mixes come nearest is taken (the least contrast
// would take red and cyan for greys that black and white show as well).
constexpr float near_share = 0.02f;
// A single colour is taken when it comes within flat_near CIEDE2000 units
// a pixel (on the average) of the pair, one being about the least
// difference people see.
constexpr float flat_near = 0.75f, flat_near_diffused = 0.5f;
// Where the source is smooth, more: the blur that judges a dither hides
// dots the eye sees plainly on a plain area, the more the farther apart
// the pair's colours. There a single colour is taken when it is within
// flat_share of the pair's contrast (CIEDE2000 between its colours) of
// the source, or within flat_near_share of it of the pair's error. For
// black and bright white (100 apart) that is 3.5 units: a grey from 0xB8
// to 0xCC stays flat white (3 units off at most), from 0xF0 up flat
// bright white; between, where a flat colour is 4 to 7 units off, the
// shade is plainly wrong and the dither is the better picture.
constexpr float flat_share = 0.035f, flat_near_share = 0.016f;
// Smooth: the source's pixels within flat_texture units of their mean on
// the average (a grain the eye hardly sees) get that preference in full,
// fading to nothing at smooth_texture. Only smooth cells are chosen once.
constexpr float flat_texture = 1.0f, smooth_texture = 2.0f;

void blur_cell(const float in[64], float out[64])
{
    // exp(-d^2 / 2) for d = 0, 1, 2, normalised.
    constexpr float k0 = 0.40261996f, k1 = 0.24420134f, k2 = 0.05448868f;
    auto at = [](int v) { return v < 0 ? 0 : v > 7 ? 7 : v; };
    float tmp[64];
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 8; x++) {
            const float *row = in + 8 * y;
            tmp[8 * y + x] =
                k0 * row[x] + k1 * (row[at(x - 1)] + row[at(x + 1)]) + k2 * (row[at(x - 2)] + row[at(x + 2)]);
        }
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 8; x++)
            out[8 * y + x] = k0 * tmp[8 * y + x] + k1 * (tmp[8 * at(y - 1) + x] + tmp[8 * at(y + 1) + x]) +
                             k2 * (tmp[8 * at(y - 2) + x] + tmp[8 * at(y + 2) + x]);
}

// One cell as a dither sees it: the values it dithers (with any error
// received), the source blurred, in CIELAB, and how smooth the source is.
struct dither_cell_view {
    const float *r, *g, *b; // 64 values each
    bool diffused;          // the values have had the error diffused to them
    float sl[64], sa[64], sb[64], sc[64];
    float texture; // the source's mean CIEDE2000 from its mean colour
};

void blurred_source(const planes &source, int cell, dither_cell_view &v)
{
    float r[64], g[64], b[64];
    blur_cell(&source.c0[64 * cell], r);
    blur_cell(&source.c1[64 * cell], g);
    blur_cell(&source.c2[64 * cell], b);
    cielab_from_linear(r, g, b, 64, v.sl, v.sa, v.sb, v.sc);
    // How far the source's pixels are from their mean, in CIEDE2000.
    const float *pr = &source.c0[64 * cell], *pg = &source.c1[64 * cell], *pb = &source.c2[64 * cell];
    float mr = sum64(pr) / 64, mg = sum64(pg) / 64, mb = sum64(pb) / 64;
    cielab m;
    cielab_from_linear(&mr, &mg, &mb, 1, &m.l, &m.a, &m.b, &m.c);
    float l[64], a[64], bo[64], c[64], e[64];
    cielab_from_linear(pr, pg, pb, 64, l, a, bo, c);
    ciede2000(l, a, bo, c, 64, m, e);
    v.texture = sum64(e) / 64;
}

// The cell dithered with one pair on its own: ordered by the matrix, or
// diffused within the cell (what leaves the cell is dropped).
void dither_one_cell(const dither_cell_view &v, const palette_work &pw, const cell_choice &c, dither_mode mode,
                     unsigned char colour[64]);

// The error, and whether the dither shows both colours.
float dithered_error(const dither_cell_view &v, const palette_work &pw, const cell_choice &c, dither_mode mode,
                     bool &both)
{
    unsigned char colour[64];
    dither_one_cell(v, pw, c, mode, colour);
    int his = 0;
    for (int k = 0; k < 64; k++)
        his += colour[k] == c.hi;
    both = c.lo != c.hi && his > 0 && his < 64;
    float r[64], g[64], b[64];
    for (int k = 0; k < 64; k++) {
        const float *lin = pw.lin[8 * c.bright + colour[k]];
        r[k] = lin[0];
        g[k] = lin[1];
        b[k] = lin[2];
    }
    float br[64], bg[64], bb[64];
    blur_cell(r, br);
    blur_cell(g, bg);
    blur_cell(b, bb);
    float l[64], a[64], bo[64], ch[64], e[64];
    cielab_from_linear(br, bg, bb, 64, l, a, bo, ch);
    ciede2000_pairs(l, a, bo, ch, v.sl, v.sa, v.sb, v.sc, 64, e);
    return sum64(e);
}

// Ordered, or on a smooth source, a single colour is that colour alone.
// Diffused on a textured one, a pair whose dither shows one colour keeps
// its pair, to pass on the error it receives.
cell_choice choose_for_dither(const cell_work &w, const dither_cell_view &v, const palette_work &pw, int bright,
                              dither_mode mode)
{
    struct scored {
        cell_choice c;
        float mixing, error;
        bool both; // the dither shows both colours
    };
    std::vector<scored> all;
    all.reserve(72);
    int b_first = bright == 1 ? 1 : 0, b_last = bright == 0 ? 0 : 1;
    for (int br = b_first; br <= b_last; br++)
        for (int lo = 0; lo < 8; lo++)
            for (int hi = lo; hi < 8; hi++)
                all.push_back({{br, lo, hi}, mixing_error(w, pw, br, lo, hi), 0, false});
    const bool ordered = mode == dither_mode::bayer4 || mode == dither_mode::bayer8;
    const bool smooth = v.texture < smooth_texture;
    // Stable, so equal mixes keep the candidates' order.
    std::stable_sort(all.begin(), all.end(), [](const scored &p, const scored &q) { return p.mixing < q.mixing; });
    all.resize(ordered ? shortlist : shortlist_diffused);
    // The undithered optimum, and the nearest flat colour.
    cell_choice flat{b_first, 0, 0};
    float flat_error = INFINITY;
    for (int br = b_first; br <= b_last; br++)
        for (int c = 0; c < 8; c++) {
            float e = pair_error(w, 8 * br + c, 8 * br + c);
            if (e < flat_error) {
                flat_error = e;
                flat = {br, c, c};
            }
        }
    for (const cell_choice &extra : {choose(w, pw, bright, measure::nearest), flat}) {
        if (!ordered && !smooth && extra.lo == extra.hi && extra.lo == flat.lo)
            continue;
        bool listed = false;
        for (const scored &s : all)
            listed |= s.c.bright == extra.bright && s.c.lo == extra.lo && s.c.hi == extra.hi;
        if (!listed)
            all.push_back({extra, 0, 0, false});
    }
    float best_pair = INFINITY;
    for (scored &s : all) {
        s.error = dithered_error(v, pw, s.c, mode, s.both);
        if (s.both)
            best_pair = std::min(best_pair, s.error);
    }
    auto contrast = [&](const cell_choice &c) { return pw.contrast[8 * c.bright + c.lo][8 * c.bright + c.hi]; };
    // The pair: of those within near_share of the best, the first, whose
    // mixes come nearest the pixels.
    const scored *pair = nullptr;
    for (const scored &s : all)
        if (s.both && s.error <= best_pair * (1 + near_share)) {
            pair = &s;
            break;
        }
    // The candidate showing one colour best.
    const scored *one = nullptr;
    for (const scored &s : all)
        if (!s.both &&
            (!one || s.error < one->error || (s.error == one->error && ordered && contrast(s.c) < contrast(one->c))))
            one = &s;
    if (pair && one) {
        const float weight = std::clamp((smooth_texture - v.texture) / (smooth_texture - flat_texture), 0.0f, 1.0f);
        const float c = contrast(pair->c);
        const float near = std::max(ordered ? flat_near : flat_near_diffused, weight * flat_near_share * c);
        if (one->error > pair->error + 64 * near && one->error > 64 * weight * flat_share * c)
            one = nullptr;
    }
    if (!one)
        return pair->c;
    if (one->c.lo != one->c.hi && (ordered || smooth)) {
        unsigned char colour[64];
        dither_one_cell(v, pw, one->c, mode, colour);
        return {one->c.bright, colour[0], colour[0]};
    }
    return one->c;
}

void dither_one_cell(const dither_cell_view &v, const palette_work &pw, const cell_choice &c, dither_mode mode,
                     unsigned char colour[64])
{
    pair_line line = line_of(pw, c);
    if (mode == dither_mode::bayer4 || mode == dither_mode::bayer8) {
        const int n = mode == dither_mode::bayer4 ? 4 : 8;
        for (int k = 0; k < 64; k++) {
            float threshold = (bayer(k % 8 % n, k / 8 % n, n) + 0.5f) / (float)(n * n);
            colour[k] = (unsigned char)(place(line, v.r[k], v.g[k], v.b[k]) > threshold ? c.hi : c.lo);
        }
        return;
    }
    const spread *kernel = mode == dither_mode::atkinson ? atkinson : floyd_steinberg;
    const int taps = v.diffused ? 0 : mode == dither_mode::atkinson ? 6 : 4;
    // Along the pair the error is one number: a place moved by it.
    float raw[64], err[64] = {};
    for (int k = 0; k < 64; k++) {
        float t =
            ((v.r[k] - line.a[0]) * line.d[0] + (v.g[k] - line.a[1]) * line.d[1] + (v.b[k] - line.a[2]) * line.d[2]) *
            line.inv;
        raw[k] = t;
    }
    for (int k = 0; k < 64; k++) {
        float t = raw[k] + err[k];
        t = t > 0 ? (t < 1 ? t : 1) : 0;
        bool hi = t > 0.5f;
        colour[k] = (unsigned char)(hi ? c.hi : c.lo);
        float left = t - (hi ? 1.0f : 0.0f);
        int x = k % 8, y = k / 8;
        for (int i = 0; i < taps; i++) {
            int nx = x + kernel[i].dx, ny = y + kernel[i].dy;
            if (nx >= 0 && nx < 8 && ny < 8)
                err[8 * ny + nx] += kernel[i].weight * left;
        }
    }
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
    // For each channel value, the palette colours that have it: bit
    // 16 * palette + colour. A pixel is in a palette when its three
    // channels share a colour of it.
    constexpr int n_palettes = sizeof all_palettes / sizeof all_palettes[0];
    static_assert(16 * n_palettes <= 64, "one bit per palette colour");
    uint64_t has[3][256] = {};
    for (int p = 0; p < n_palettes; p++)
        for (int i = 0; i < spectrum_colours; i++) {
            rgb c = palette_colour(all_palettes[p], i);
            uint64_t bit = 1ull << (16 * p + i);
            has[0][c.r] |= bit;
            has[1][c.g] |= bit;
            has[2][c.b] |= bit;
        }
    uint64_t alive = ~0ull; // palettes all pixels so far are in, as masks
    const unsigned char *px = picture.rgb.data(), *end = px + picture.rgb.size();
    for (; px < end && alive; px += 3) {
        uint64_t in = has[0][px[0]] & has[1][px[1]] & has[2][px[2]], keep = 0;
        for (int p = 0; p < n_palettes; p++)
            if ((in >> (16 * p)) & 0xFFFF)
                keep |= 0xFFFFull << (16 * p);
        alive &= keep;
    }
    for (int p = 0; p < n_palettes; p++)
        if ((alive >> (16 * p)) & 0xFFFF)
            return all_palettes[p];
    return std::nullopt;
}

namespace {

// `first_pass`: error diffusion stops after its first choice of pairs and
// the first diffusion with them.
screen import_picture_passes(const rgb_image &picture, const import_options &options, bool first_pass)
{
    const bool ready = well_formed(picture) && picture.width == width && picture.height == height;
    rgb_image fitted;
    if (!ready)
        fitted = fit_picture(picture, options.fit);
    const rgb_image &img = ready ? picture : fitted;
    palette_id pal_id = options.palette ? *options.palette : detect_palette(img).value_or(palette_id::c0);
    const palette_work &pw = palette_work_for(pal_id);
    int bright = options.bright == 0 || options.bright == 1 ? options.bright : -1;

    std::vector<unsigned char> bytes = in_cell_order(img);
    planes lin;
    linear_from_srgb(bytes.data(), pixels, lin.c0.data(), lin.c1.data(), lin.c2.data());
    const int first = bright == 1 ? 8 : 0, last = bright == 0 ? 8 : 16;
    // CIEDE2000 costs enough to be worked out once per distinct colour;
    // squared OKLab distances cost less than looking them up.
    cell_work w;
    const bool by_colour = options.metric == colour_metric::ciede2000;
    colour_index ci;
    colour_errors ce;
    // With a colour of its own for most pixels (photographs), the errors
    // are worked out cell by cell only where their bounds leave a pair in
    // doubt: about two errors a pixel of the fifteen.
    const bool undithered = options.dither == dither_mode::none;
    const int few_colours = 4 * pixels / 15;
    if (by_colour)
        ci = index_colours(bytes.data(), pixels, undithered ? few_colours : pixels);
    if (by_colour && undithered && ci.count() > few_colours) {
        std::vector<float> cl(pixels), ca(pixels), cb(pixels), cc(pixels);
        cielab_from_linear(lin.c0.data(), lin.c1.data(), lin.c2.data(), pixels, cl.data(), ca.data(), cb.data(),
                           cc.data());
        std::vector<uint16_t> box(pixels);
        for (int p = 0; p < pixels; p++)
            box[p] = (uint16_t)box_of(bytes[3 * p], bytes[3 * p + 1], bytes[3 * p + 2]);
        screen out;
        unsigned char colour[64];
        for (int cell = 0; cell < cells; cell++) {
            const cell_lab px{&cl[64 * cell], &ca[64 * cell],  &cb[64 * cell],
                              &cc[64 * cell], &box[64 * cell], cell + 1 < cells ? &box[64 * (cell + 1)] : nullptr};
            std::memcpy(w.r, &lin.c0[64 * cell], sizeof w.r);
            std::memcpy(w.g, &lin.c1[64 * cell], sizeof w.g);
            std::memcpy(w.bl, &lin.c2[64 * cell], sizeof w.bl);
            cell_choice c = choose_by_bounds(w, px, pw, bright, colour);
            write_cell(out, cell, c, colour);
        }
        return out;
    }
    if (by_colour)
        ce = errors_of_colours(ci, pw, options.metric, first, last);
    auto load = [&](int cell) {
        if (by_colour)
            load_cell(w, cell, ci, ce, lin, first, last);
        else
            load_cell_linear(w, cell, lin, pw, options.metric, first, last);
    };
    std::vector<cell_choice> choice(cells);
    std::vector<unsigned char> colour(pixels);
    if (options.dither == dither_mode::none) {
        // The optimum, cell by cell.
        for (int cell = 0; cell < cells; cell++) {
            load(cell);
            choice[cell] = choose(w, pw, bright, measure::nearest);
            nearest_in_pair(w, choice[cell], colour.data() + 64 * cell);
        }
    } else {
        dither_cell_view v;
        std::vector<bool> smooth(cells);
        for (int cell = 0; cell < cells; cell++) {
            load(cell);
            v.r = w.r;
            v.g = w.g;
            v.b = w.bl;
            v.diffused = false;
            blurred_source(lin, cell, v);
            smooth[cell] = v.texture < smooth_texture;
            choice[cell] = choose_for_dither(w, v, pw, bright, options.dither);
        }
        if (options.dither == dither_mode::bayer4 || options.dither == dither_mode::bayer8) {
            ordered_dither(lin, choice.data(), pw, options.dither == dither_mode::bayer4 ? 4 : 8, colour.data());
        } else {
            // Once diffused, each cell's pair is chosen again on the values
            // its pixels saw, error included, and the picture diffused
            // afresh with those pairs; but a smooth cell keeps its choice,
            // so an even area stays even.
            planes seen;
            diffuse(lin, choice.data(), pw, options.dither, colour.data(), &seen);
            for (int cell = 0; cell < cells && !first_pass; cell++) {
                if (smooth[cell])
                    continue;
                load_cell_linear(w, cell, seen, pw, options.metric, first, last);
                v.r = w.r;
                v.g = w.g;
                v.b = w.bl;
                v.diffused = true;
                blurred_source(lin, cell, v);
                choice[cell] = choose_for_dither(w, v, pw, bright, options.dither);
            }
            if (!first_pass)
                diffuse(lin, choice.data(), pw, options.dither, colour.data(), nullptr);
        }
    }

    screen out;
    for (int cell = 0; cell < cells; cell++)
        write_cell(out, cell, choice[cell], colour.data() + 64 * cell);
    return out;
}

} // namespace

screen import_picture(const rgb_image &picture, const import_options &options)
{
    return import_picture_passes(picture, options, false);
}

screen diffusion_first_pass(const rgb_image &picture, const import_options &options)
{
    return import_picture_passes(picture, options, true);
}

} // namespace vkc
