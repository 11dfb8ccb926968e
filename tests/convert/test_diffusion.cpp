// Error diffusion: the weights of Floyd-Steinberg and Atkinson, and the
// picture diffused with the pairs it has, each against a diffusion written
// here from the import's contract (import.h).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "import.h"
#include "oklab.h"
#include "palette.h"

using namespace vkc;

namespace {

constexpr int W = 256, H = 192;

struct tap {
    int dx, dy;
    float weight;
};
// The published kernels: Floyd and Steinberg (1976), 7/16 to the right and
// 3/16, 5/16, 1/16 below; Atkinson's 1/8 to six neighbours, three quarters
// of the error in all.
const std::vector<tap> floyd_steinberg = {{1, 0, 7 / 16.0f}, {-1, 1, 3 / 16.0f}, {0, 1, 5 / 16.0f}, {1, 1, 1 / 16.0f}};
const std::vector<tap> atkinson = {{1, 0, 1 / 8.0f}, {2, 0, 1 / 8.0f}, {-1, 1, 1 / 8.0f},
                                   {0, 1, 1 / 8.0f}, {1, 1, 1 / 8.0f}, {0, 2, 1 / 8.0f}};

struct pair {
    int bright, lo, hi;
    bool operator==(const pair &o) const { return bright == o.bright && lo == o.lo && hi == o.hi; }
};

// Each cell's pair as the screen's attribute holds it.
std::vector<pair> pairs_of(const screen &s)
{
    std::vector<pair> v;
    for (int c = 0; c < 768; c++) {
        const int a = s.bytes[bitmap_size + c];
        v.push_back({attr_bright(a), std::min(attr_ink(a), attr_paper(a)), std::max(attr_ink(a), attr_paper(a))});
    }
    return v;
}

// The colour number (0..7) each pixel shows.
std::vector<int> colours_of(const screen &s)
{
    std::vector<int> v((size_t)W * H);
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++) {
            const int a = s.bytes[bitmap_size + (y / 8) * 32 + x / 8];
            const bool ink = (s.bytes[row_address(y) + x / 8] >> (7 - x % 8)) & 1;
            v[(size_t)y * W + x] = ink ? attr_ink(a) : attr_paper(a);
        }
    return v;
}

// Diffusion in reading order over the whole picture: each pixel, with the
// error it received, placed along its cell's pair in linear light, takes
// the nearer end and passes its difference along the pair to its
// neighbours, what falls outside the picture lost. Returns each pixel's
// colour number; `seen` gets the values with the received error.
std::vector<int> diffuse(const std::vector<float> &lin, const std::vector<pair> &pairs, const std::vector<tap> &kernel,
                         std::vector<float> *seen = nullptr)
{
    float pal[16][3];
    for (int i = 0; i < 16; i++) {
        const rgb c = palette_colour(palette_id::c0, i);
        pal[i][0] = srgb_linear(c.r);
        pal[i][1] = srgb_linear(c.g);
        pal[i][2] = srgb_linear(c.b);
    }
    std::vector<float> err((size_t)W * H * 3, 0.0f);
    std::vector<int> out((size_t)W * H);
    if (seen)
        seen->assign(lin.size(), 0.0f);
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++) {
            const size_t i = (size_t)y * W + x;
            const pair &p = pairs[(y / 8) * 32 + x / 8];
            const float *a = pal[8 * p.bright + p.lo], *b = pal[8 * p.bright + p.hi];
            float v[3], d[3], dd = 0, t = 0;
            for (int k = 0; k < 3; k++) {
                v[k] = lin[3 * i + k] + err[3 * i + k];
                d[k] = b[k] - a[k];
                dd += d[k] * d[k];
            }
            for (int k = 0; k < 3; k++)
                t += (v[k] - a[k]) * d[k];
            t = dd > 0 ? std::clamp(t / dd, 0.0f, 1.0f) : 0;
            if (seen)
                std::copy(v, v + 3, &(*seen)[3 * i]);
            const bool high = t > 0.5f;
            out[i] = high ? p.hi : p.lo;
            const float left = t - (high ? 1.0f : 0.0f);
            for (const tap &k : kernel) {
                const int nx = x + k.dx, ny = y + k.dy;
                if (nx < 0 || nx >= W || ny >= H)
                    continue;
                for (int c = 0; c < 3; c++)
                    err[3 * ((size_t)ny * W + nx) + c] += k.weight * left * d[c];
            }
        }
    return out;
}

std::vector<float> linear_of(const rgb_image &img)
{
    std::vector<float> v(img.rgb.size());
    for (size_t i = 0; i < v.size(); i++)
        v[i] = srgb_linear(img.rgb[i]);
    return v;
}

int differences(const std::vector<int> &a, const std::vector<int> &b)
{
    int n = 0;
    for (size_t i = 0; i < a.size(); i++)
        n += a[i] != b[i];
    return n;
}

} // namespace

TEST(Diffusion, WeightsOfFloydSteinbergAndAtkinson)
{
    // Greys between a quarter and three quarters of the light: with BRIGHT
    // forced, black and white show them exactly, so every cell takes that
    // pair in both passes and the picture is the diffusion alone.
    std::mt19937 rng(41);
    rgb_image grey;
    grey.width = W;
    grey.height = H;
    for (int i = 0; i < W * H; i++) {
        const unsigned char v = (unsigned char)(137 + rng() % 88);
        grey.rgb.insert(grey.rgb.end(), {v, v, v});
    }
    const std::vector<pair> black_white(768, pair{1, 0, 7});
    struct row {
        const char *name;
        dither_mode mode;
        const std::vector<tap> &kernel, &other;
    } rows[] = {
        {"floyd", dither_mode::floyd, floyd_steinberg, atkinson},
        {"atkinson", dither_mode::atkinson, atkinson, floyd_steinberg},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        import_options o;
        o.dither = r.mode;
        o.bright = 1;
        o.palette = palette_id::c0;
        const screen s = import_picture(grey, o);
        // Pairs are chosen by how their dither looks, so a cell here and
        // there may take another pair that shows its grey as well (red and
        // cyan); the diffusion is checked with the pairs taken.
        const std::vector<pair> got = pairs_of(s);
        int bw = 0;
        for (const pair &p : got)
            bw += p == black_white[0];
        EXPECT_GE(bw, 768 * 95 / 100);
        const std::vector<int> want = diffuse(linear_of(grey), got, r.kernel);
        EXPECT_EQ(differences(colours_of(s), want), 0);
        // The other kernel gives a picture far from it: the check can tell.
        EXPECT_GT(differences(diffuse(linear_of(grey), got, r.other), want), W * H / 10);
    }
}

// The pairs are chosen twice, the second time on what the pixels received
// (how they are judged is the import's own: each dithered within its
// cell, blurred and compared); whatever they are, the picture is the
// diffusion of the source with the pairs it has.
TEST(Diffusion, ThePictureIsDiffusedWithThePairsItHas)
{
    std::mt19937 rng(42);
    rgb_image noise;
    noise.width = W;
    noise.height = H;
    for (int i = 0; i < W * H * 3; i++)
        noise.rgb.push_back((unsigned char)(140 + rng() % 60));
    for (dither_mode mode : {dither_mode::floyd, dither_mode::atkinson}) {
        const std::vector<tap> &kernel = mode == dither_mode::floyd ? floyd_steinberg : atkinson;
        import_options o;
        o.dither = mode;
        o.palette = palette_id::c0;
        const screen s = import_picture(noise, o);
        const std::vector<pair> got = pairs_of(s);
        EXPECT_EQ(differences(colours_of(s), diffuse(linear_of(noise), got, kernel)), 0);
    }
}

// What the second pass does: a cell that is not smooth takes the pair
// chosen on what its pixels received in the first pass, which in noise is
// often another than its first; a smooth cell keeps its first pair, so an
// even area stays even.
TEST(Diffusion, PairsAreChosenAgainOnWhatThePixelsReceived)
{
    std::mt19937 rng(43);
    rgb_image picture;
    picture.width = W;
    picture.height = H;
    // Noise of every colour, and its left quarter a flat light grey.
    for (int i = 0; i < W * H; i++)
        for (int c = 0; c < 3; c++)
            picture.rgb.push_back(i % W < W / 4 ? (unsigned char)170 : (unsigned char)(rng() % 256));
    for (dither_mode mode : {dither_mode::floyd, dither_mode::atkinson}) {
        SCOPED_TRACE(mode == dither_mode::floyd ? "floyd" : "atkinson");
        const std::vector<tap> &kernel = mode == dither_mode::floyd ? floyd_steinberg : atkinson;
        import_options o;
        o.dither = mode;
        o.palette = palette_id::c0;
        const screen once = diffusion_first_pass(picture, o), twice = import_picture(picture, o);
        const std::vector<pair> first = pairs_of(once), second = pairs_of(twice);
        // Each pass is the diffusion with its own pairs.
        EXPECT_EQ(differences(colours_of(once), diffuse(linear_of(picture), first, kernel)), 0);
        EXPECT_EQ(differences(colours_of(twice), diffuse(linear_of(picture), second, kernel)), 0);
        int changed = 0, flat_changed = 0;
        for (int c = 0; c < 768; c++) {
            const bool flat = c % 32 < 8;
            (flat ? flat_changed : changed) += !(first[c] == second[c]);
        }
        EXPECT_EQ(flat_changed, 0);
        // 47 and 73 of the 576 here; none when the pairs are not chosen again.
        EXPECT_GE(changed, 20) << "noise cells that took another pair the second time";
    }
}
