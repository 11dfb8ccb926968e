// The import into the other screen modes: its optimum against a brute
// force written here (every attribute and every bitmap of small patches,
// errors in the test's own CIEDE2000 and OKLab), exact pictures back in each mode,
// and the ULAplus palette never worse than the standard colours.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "colour_reference.h"
#include "convert_fixtures.h"
#include "import.h"
#include "import_modes.h"
#include "read.h"
#include "render.h"
#include "write.h"

using namespace vkc;
using fixtures::bytes;

namespace {

using fixtures::ref_lab;
using colour = ref_lab;

double linear(int v)
{
    const double c = v / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

// The import's measure, from the test's own formulas: CIEDE2000 by
// default, the squared OKLab distance with --metric oklab.
struct measure {
    colour_metric metric;
    ref_lab (*convert)(rgb);
    double (*error)(const ref_lab &, const ref_lab &);
};
const measure ciede = {colour_metric::ciede2000, fixtures::ref_cielab, fixtures::ref_ciede2000};
const measure ok = {colour_metric::oklab, fixtures::ref_oklab, fixtures::ref_distance2};

colour in(const measure &m, int r, int g, int b)
{
    return m.convert({(unsigned char)r, (unsigned char)g, (unsigned char)b});
}

// The Spectrum colour `code` (BRIGHT adds 8) at levels 192 and 255, as sRGB.
void spectrum(int code, int rgb[3])
{
    const int level = code >= 8 ? 255 : 192, c = code & 7;
    rgb[0] = c & 2 ? level : 0;
    rgb[1] = c & 4 ? level : 0;
    rgb[2] = c & 1 ? level : 0;
}

colour code_lab(const measure &m, int code)
{
    int c[3];
    spectrum(code, c);
    return in(m, c[0], c[1], c[2]);
}

// Two codes on alternate frames: their average in linear light, as the
// 8-bit colour a picture shows it in.
colour mix_lab(const measure &m, int a, int b)
{
    int p[3], q[3];
    spectrum(a, p);
    spectrum(b, q);
    int out[3];
    for (int k = 0; k < 3; k++) {
        const double l = (linear(p[k]) + linear(q[k])) / 2;
        const double c = l <= 0.0031308 ? 12.92 * l : 1.055 * std::pow(l, 1 / 2.4) - 0.055;
        out[k] = (int)std::lround(c * 255);
    }
    return in(m, out[0], out[1], out[2]);
}

colour pixel_lab(const measure &m, const rgb_image &img, int x, int y)
{
    const unsigned char *p = &img.rgb[3 * ((size_t)y * img.width + x)];
    return in(m, p[0], p[1], p[2]);
}

// The error of a screen's render against the picture it was imported from:
// `rows` shown rows to a source row (hi-res: 2).
double render_error(const measure &m, const screen &s, const rgb_image &source, int rows = 1)
{
    const rgb_image shown = render_screen(s, {});
    double e = 0;
    for (int y = 0; y < source.height; y++)
        for (int x = 0; x < source.width; x++) {
            const unsigned char *p = &shown.rgb[3 * ((size_t)y * rows * shown.width + x)];
            const unsigned char *q = &source.rgb[3 * ((size_t)y * source.width + x)];
            if (std::equal(p, p + 3, q))
                continue; // the same colour: no error on either measure
            e += m.error(in(m, p[0], p[1], p[2]), in(m, q[0], q[1], q[2]));
        }
    return e;
}

rgb_image black(int w, int h)
{
    rgb_image img;
    img.width = w;
    img.height = h;
    img.rgb.assign((size_t)w * h * 3, 0);
    return img;
}

// Smooth shading across the screen in all three channels.
rgb_image shaded()
{
    rgb_image img = black(256, 192);
    for (int y = 0; y < 192; y++)
        for (int x = 0; x < 256; x++) {
            unsigned char *p = &img.rgb[3 * ((size_t)y * 256 + x)];
            p[0] = (unsigned char)x;
            p[1] = (unsigned char)(y * 4 / 3);
            p[2] = (unsigned char)(255 - x / 2);
        }
    return img;
}

// Random colours, from `low` up.
void random_patch(rgb_image &img, int x0, int y0, int w, int h, unsigned seed, int low = 0)
{
    std::mt19937 rng(seed);
    for (int y = y0; y < y0 + h; y++)
        for (int x = x0; x < x0 + w; x++)
            for (int k = 0; k < 3; k++)
                img.rgb[3 * ((size_t)y * img.width + x) + k] = (unsigned char)(low + rng() % (256 - low));
}

import_options c0(const measure &m)
{
    import_options o;
    o.palette = palette_id::c0;
    o.metric = m.metric;
    return o;
}

// Each brute force on CIEDE2000 for every seed, and on OKLab once.
struct measured_seed {
    unsigned seed;
    const measure *m;
};

} // namespace

TEST(ImportModes, EightByOneCellsAreTheBruteForceOptimum)
{
    for (const measured_seed &c : {measured_seed{1, &ciede}, {2, &ciede}, {3, &ciede}, {3, &ok}}) {
        const unsigned seed = c.seed;
        const measure &me = *c.m;
        // Four 8x1 cells of random colours on black, light ones (where
        // BRIGHT counts) for the last seed.
        rgb_image img = black(256, 192);
        random_patch(img, 40, 21, 16, 2, seed, seed == 3 ? 235 : 0);
        double brute = 0;
        for (int y = 21; y < 23; y++)
            for (int cx = 5; cx < 7; cx++) {
                double d[8][16];
                for (int k = 0; k < 8; k++)
                    for (int code = 0; code < 16; code++)
                        d[k][code] = me.error(pixel_lab(me, img, 8 * cx + k, y), code_lab(me, code));
                double best = INFINITY;
                for (int bright = 0; bright < 2; bright++)
                    for (int ink = 0; ink < 8; ink++)
                        for (int paper = 0; paper < 8; paper++)
                            for (int bits = 0; bits < 256; bits++) {
                                double e = 0;
                                for (int k = 0; k < 8; k++)
                                    e += d[k][(bits >> (7 - k) & 1 ? ink : paper) + 8 * bright];
                                best = std::min(best, e);
                            }
                brute += best;
            }
        for (screen_mode m : {screen_mode::multicolour_mlt, screen_mode::timex_hicolour, screen_mode::multicolour_mc}) {
            const screen s = import_into(img, m, c0(me));
            ASSERT_EQ(s.mode, m);
            EXPECT_NEAR(render_error(me, s, img), brute, 1e-3 * brute + 1e-6)
                << mode_of(m).name << " seed " << seed << (&me == &ok ? " oklab" : "");
        }
    }
}

TEST(ImportModes, HiResIsTheBruteForceOptimum)
{
    const int grounds[3][3] = {{90, 90, 90}, {200, 30, 40}, {40, 180, 220}};
    for (const measured_seed &c : {measured_seed{0, &ciede}, {1, &ciede}, {2, &ciede}, {1, &ok}}) {
        const unsigned seed = c.seed;
        const measure &me = *c.m;
        // Five pixels of random colours in a 512x192 picture of one colour.
        const int *ground = grounds[seed];
        rgb_image img = black(512, 192);
        for (size_t i = 0; i < img.rgb.size(); i++)
            img.rgb[i] = (unsigned char)ground[i % 3];
        random_patch(img, 300, 100, 5, 1, seed);
        double brute = INFINITY;
        for (int code = 0; code < 8; code++) {
            const colour ink = code_lab(me, 8 + code), paper = code_lab(me, 8 + 7 - code);
            const colour g = in(me, ground[0], ground[1], ground[2]);
            double rest = (512.0 * 192 - 5) * std::min(me.error(g, ink), me.error(g, paper));
            double best_patch = INFINITY;
            for (int bits = 0; bits < 32; bits++) {
                double e = 0;
                for (int k = 0; k < 5; k++)
                    e += me.error(pixel_lab(me, img, 300 + k, 100), bits >> k & 1 ? ink : paper);
                best_patch = std::min(best_patch, e);
            }
            brute = std::min(brute, rest + best_patch);
        }
        const screen s = import_into(img, screen_mode::timex_hires, c0(me));
        EXPECT_NEAR(render_error(me, s, img, 2), brute, 1e-3 * brute)
            << "seed " << seed << (&me == &ok ? " oklab" : "");
    }
}

TEST(ImportModes, GigascreenIsTheBruteForceOptimum)
{
    for (const measured_seed &c : {measured_seed{7, &ciede}, {8, &ciede}, {8, &ok}}) {
        const unsigned seed = c.seed;
        const measure &me = *c.m;
        // One cell: 6 pixels of random colours, the rest black.
        rgb_image img = black(256, 192);
        random_patch(img, 82, 43, 3, 2, seed);
        // Every attribute of each screen, in both orders, and each pixel's
        // bit on each screen.
        static double d[16][16][64];
        for (int p = 0; p < 16; p++)
            for (int q = p; q < 16; q++)
                for (int i = 0; i < 64; i++)
                    d[p][q][i] = d[q][p][i] = me.error(pixel_lab(me, img, 80 + i % 8, 40 + i / 8), mix_lab(me, p, q));
        double brute = INFINITY;
        for (int a = 0; a < 128; a++)
            for (int b = 0; b < 128; b++) {
                const int ai = (a & 7) + 8 * (a >> 6), ap = ((a >> 3) & 7) + 8 * (a >> 6);
                const int bi = (b & 7) + 8 * (b >> 6), bp = ((b >> 3) & 7) + 8 * (b >> 6);
                double e = 0;
                for (int i = 0; i < 64; i++)
                    e += std::min(std::min(d[ai][bi][i], d[ai][bp][i]), std::min(d[ap][bi][i], d[ap][bp][i]));
                brute = std::min(brute, e);
            }
        const screen s = import_into(img, screen_mode::gigascreen, c0(me));
        ASSERT_EQ(s.mode, screen_mode::gigascreen);
        EXPECT_NEAR(render_error(me, s, img), brute, 1e-3 * brute) << "seed " << seed << (&me == &ok ? " oklab" : "");
    }
}

TEST(ImportModes, ExactPicturesComeBackInEveryMode)
{
    for (const mode_info &m : all_modes) {
        if (m.mode == screen_mode::chr)
            continue; // chr$ of any size
        bytes f = fixtures::random_mode_file(m.mode, 31);
        // ULAplus: 64 different colours, in an order the import has to find.
        if (m.ulaplus)
            for (int e = 0; e < 64; e++)
                f[f.size() - 64 + (size_t)e] = (unsigned char)((e * 97 + 13) % 256);
        result<screen> s = read_input(f.data(), f.size(), std::string("a.") + m.extension, {});
        ASSERT_TRUE(s) << m.name;
        const rgb_image picture = render_screen(*s, {});
        // Hi-res pictures are shown with each row twice: imported from the
        // 512x192 they store.
        rgb_image source = picture;
        if (m.width == 512) {
            source.height = 192;
            source.rgb.clear();
            for (int y = 0; y < 192; y++)
                source.rgb.insert(source.rgb.end(), picture.rgb.begin() + (size_t)2 * y * 512 * 3,
                                  picture.rgb.begin() + (size_t)(2 * y + 1) * 512 * 3);
        }
        for (dither_mode d : {dither_mode::none, dither_mode::floyd, dither_mode::atkinson, dither_mode::bayer8}) {
            if (d == dither_mode::bayer8 && m.screens == 2)
                continue; // four mixes a pixel: the matrix may push past the nearest
            import_options o = c0(ciede);
            o.dither = d;
            const screen back = import_into(source, m.mode, o);
            EXPECT_EQ(back.mode, m.mode);
            EXPECT_EQ(render_screen(back, {}).rgb, picture.rgb) << m.name << " dither " << (int)d;
        }
    }
}

TEST(ImportModes, UlaplusPicturesOutsideItsPalettesAreClustered)
{
    // Colours at ULAplus levels, but three in a cell, or a fourth group of
    // linked colours too many for a CLUT: no exact palette; the clustering
    // still finds one no worse than the standard colours.
    rgb_image three = black(256, 192), wide = black(256, 192);
    for (int y = 0; y < 192; y++)
        for (int x = 0; x < 256; x++) {
            unsigned char *p = &three.rgb[3 * ((size_t)y * 256 + x)];
            ulaplus_rgb(x % 3 == 0 ? 0x1c : x % 3 == 1 ? 0xe0 : 0x03, p, p + 1, p + 2);
            // Cells along a row link 9 colours on one side: more than a CLUT's 8.
            unsigned char *q = &wide.rgb[3 * ((size_t)y * 256 + x)];
            ulaplus_rgb(x % 8 < 4 ? 0xff : 8 * (x / 8 % 9) + 1, q, q + 1, q + 2);
        }
    for (const rgb_image *p : {&three, &wide}) {
        const screen plus = import_into(*p, screen_mode::ulaplus, c0(ciede));
        ASSERT_EQ(plus.mode, screen_mode::ulaplus);
        EXPECT_NE(render_screen(plus, {}).rgb, p->rgb);
        result<screen> standard = convert_screen(import_into(*p, screen_mode::standard, c0(ciede)), plus.mode);
        ASSERT_TRUE(standard);
        EXPECT_LE(render_error(ciede, plus, *p), render_error(ciede, *standard, *p) * (1 + 1e-6));
    }
}

TEST(ImportModes, DitheringStaysInsideEachCellsColours)
{
    const rgb_image shades = shaded();
    for (screen_mode m : {screen_mode::timex_hicolour, screen_mode::multicolour_8x2, screen_mode::gigascreen,
                          screen_mode::ulaplus, screen_mode::timex_hires, screen_mode::border_screen}) {
        const screen plain = import_into(shades, m, c0(ciede));
        const screen_layers p = screen_unpack(plain);
        for (dither_mode d : {dither_mode::bayer4, dither_mode::floyd}) {
            import_options o = c0(ciede);
            o.dither = d;
            const screen dithered = import_into(shades, m, o);
            const screen_layers q = screen_unpack(dithered);
            // The same colours everywhere; only which pixel shows which.
            for (int k = 0; k < p.screens; k++) {
                EXPECT_EQ(q.attrs[k], p.attrs[k]) << mode_of(m).name;
                EXPECT_EQ(q.hires_port[k], p.hires_port[k]) << mode_of(m).name;
            }
            EXPECT_EQ(q.palette, p.palette) << mode_of(m).name;
            EXPECT_EQ(q.border, p.border) << mode_of(m).name;
            EXPECT_NE(q.bitmap[0], p.bitmap[0]) << mode_of(m).name << ": dithered";
        }
    }
}

TEST(ImportModes, UlaplusIsNeverWorseThanTheStandardColours)
{
    std::vector<rgb_image> pictures;
    rgb_image noise = black(256, 192);
    random_patch(noise, 0, 0, 256, 192, 9);
    pictures.push_back(noise);
    const rgb_image shades = shaded();
    pictures.push_back(shades);
    for (const rgb_image &p : pictures)
        for (screen_mode m : {screen_mode::ulaplus, screen_mode::ulaplus_hicolour}) {
            const screen plus = import_into(p, m, c0(ciede));
            ASSERT_EQ(plus.mode, m);
            // The standard (or 8x1) optimum, shown in ULAplus's nearest
            // colours to the standard ones.
            const screen standard = import_into(
                p, m == screen_mode::ulaplus ? screen_mode::standard : screen_mode::timex_hicolour, c0(ciede));
            result<screen> shown = convert_screen(standard, m);
            ASSERT_TRUE(shown);
            const double e_plus = render_error(ciede, plus, p), e_standard = render_error(ciede, *shown, p);
            EXPECT_LE(e_plus, e_standard * (1 + 1e-6)) << mode_of(m).name;
            // On smooth shading the clustering does better.
            if (&p == &pictures[1]) {
                EXPECT_LT(e_plus, 0.9 * e_standard) << mode_of(m).name;
            }
        }
}
