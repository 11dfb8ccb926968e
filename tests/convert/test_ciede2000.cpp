// CIEDE2000 against the test pairs its authors published with it (Sharma,
// Wu and Dalal, "The CIEDE2000 color-difference formula: implementation
// notes, supplementary test data, and mathematical observations", 2005,
// table 1), and CIELAB against its definition.
#include <gtest/gtest.h>

#include <cmath>

#include <algorithm>
#include <random>
#include <vector>

#include "box_bounds.h"
#include "ciede2000.h"
#include "oklab.h"
#include "palette.h"

using namespace vkc;

namespace {

cielab lab_of(double l, double a, double b) { return {(float)l, (float)a, (float)b, (float)std::hypot(a, b)}; }

} // namespace

TEST(Ciede2000, PublishedTestPairs)
{
    struct row {
        double l1, a1, b1, l2, a2, b2, de;
    } rows[] = {
        {50.0000, 2.6772, -79.7751, 50.0000, 0.0000, -82.7485, 2.0425},
        {50.0000, 3.1571, -77.2803, 50.0000, 0.0000, -82.7485, 2.8615},
        {50.0000, 2.8361, -74.0200, 50.0000, 0.0000, -82.7485, 3.4412},
        {50.0000, -1.3802, -84.2814, 50.0000, 0.0000, -82.7485, 1.0000},
        {50.0000, -1.1848, -84.8006, 50.0000, 0.0000, -82.7485, 1.0000},
        {50.0000, -0.9009, -85.5211, 50.0000, 0.0000, -82.7485, 1.0000},
        {50.0000, 0.0000, 0.0000, 50.0000, -1.0000, 2.0000, 2.3669},
        {50.0000, -1.0000, 2.0000, 50.0000, 0.0000, 0.0000, 2.3669},
        {50.0000, 2.4900, -0.0010, 50.0000, -2.4900, 0.0009, 7.1792},
        {50.0000, 2.4900, -0.0010, 50.0000, -2.4900, 0.0010, 7.1792},
        {50.0000, 2.4900, -0.0010, 50.0000, -2.4900, 0.0011, 7.2195},
        {50.0000, 2.4900, -0.0010, 50.0000, -2.4900, 0.0012, 7.2195},
        {50.0000, -0.0010, 2.4900, 50.0000, 0.0009, -2.4900, 4.8045},
        {50.0000, -0.0010, 2.4900, 50.0000, 0.0010, -2.4900, 4.8045},
        {50.0000, -0.0010, 2.4900, 50.0000, 0.0011, -2.4900, 4.7461},
        {50.0000, 2.5000, 0.0000, 50.0000, 0.0000, -2.5000, 4.3065},
        {50.0000, 2.5000, 0.0000, 73.0000, 25.0000, -18.0000, 27.1492},
        {50.0000, 2.5000, 0.0000, 61.0000, -5.0000, 29.0000, 22.8977},
        {50.0000, 2.5000, 0.0000, 56.0000, -27.0000, -3.0000, 31.9030},
        {50.0000, 2.5000, 0.0000, 58.0000, 24.0000, 15.0000, 19.4535},
        {50.0000, 2.5000, 0.0000, 50.0000, 3.1736, 0.5854, 1.0000},
        {50.0000, 2.5000, 0.0000, 50.0000, 3.2972, 0.0000, 1.0000},
        {50.0000, 2.5000, 0.0000, 50.0000, 1.8634, 0.5757, 1.0000},
        {50.0000, 2.5000, 0.0000, 50.0000, 3.2592, 0.3350, 1.0000},
        {60.2574, -34.0099, 36.2677, 60.4626, -34.1751, 39.4387, 1.2644},
        {63.0109, -31.0961, -5.8663, 62.8187, -29.7946, -4.0864, 1.2630},
        {61.2901, 3.7196, -5.3901, 61.4292, 2.2480, -4.9620, 1.8731},
        {35.0831, -44.1164, 3.7933, 35.0232, -40.0716, 1.5901, 1.8645},
        {22.7233, 20.0904, -46.6940, 23.0331, 14.9730, -42.5619, 2.0373},
        {36.4612, 47.8580, 18.3852, 36.2715, 50.5065, 21.2231, 1.4146},
        {90.8027, -2.0831, 1.4410, 91.1528, -1.6435, 0.0447, 1.4441},
        {90.9257, -0.5406, -0.9208, 88.6381, -0.8985, -0.7239, 1.5381},
        {6.7747, -0.2908, -2.4247, 5.8714, -0.0985, -2.2286, 0.6377},
        {2.0776, 0.0795, -1.1350, 0.9033, -0.0636, -0.5514, 0.9082},
    };
    int pair = 1;
    for (const row &r : rows) {
        cielab p = lab_of(r.l1, r.a1, r.b1), q = lab_of(r.l2, r.a2, r.b2);
        // The table gives four decimals; the difference is symmetric.
        EXPECT_NEAR(ciede2000(p, q), r.de, 1e-4) << "pair " << pair;
        EXPECT_NEAR(ciede2000(q, p), r.de, 1e-4) << "pair " << pair << " reversed";
        // The many-colour forms give the same floats as the single one.
        float one = ciede2000(p, q), many = -1, pairwise = -1;
        ciede2000(&p.l, &p.a, &p.b, &p.c, 1, q, &many);
        ciede2000_pairs(&p.l, &p.a, &p.b, &p.c, &q.l, &q.a, &q.b, &q.c, 1, &pairwise);
        EXPECT_EQ(one, many) << "pair " << pair;
        EXPECT_EQ(one, pairwise) << "pair " << pair;
        pair++;
    }
}

// sRGB to CIELAB (D65) from the definitions, in double.
TEST(Ciede2000, CielabOfSrgbBytes)
{
    auto reference = [](int r8, int g8, int b8) {
        auto lin = [](int v) {
            double x = v / 255.0;
            return x <= 0.04045 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4);
        };
        double r = lin(r8), g = lin(g8), b = lin(b8);
        double x = (0.4124564 * r + 0.3575761 * g + 0.1804375 * b) / 0.95047;
        double y = 0.2126729 * r + 0.7151522 * g + 0.0721750 * b;
        double z = (0.0193339 * r + 0.1191920 * g + 0.9503041 * b) / 1.08883;
        auto f = [](double t) { return t > 216.0 / 24389 ? std::cbrt(t) : (24389.0 / 27 * t + 16) / 116; };
        return std::array<double, 3>{116 * f(y) - 16, 500 * (f(x) - f(y)), 200 * (f(y) - f(z))};
    };
    const int colours[][3] = {{0, 0, 0}, {255, 255, 255}, {59, 58, 47},  {192, 0, 0}, {0, 0, 255},
                              {1, 2, 3}, {128, 200, 30},  {255, 255, 0}, {10, 10, 10}};
    for (const auto &c : colours) {
        cielab got = cielab_of((unsigned char)c[0], (unsigned char)c[1], (unsigned char)c[2]);
        std::array<double, 3> want = reference(c[0], c[1], c[2]);
        EXPECT_NEAR(got.l, want[0], 2e-3) << c[0] << "," << c[1] << "," << c[2];
        EXPECT_NEAR(got.a, want[1], 2e-3) << c[0] << "," << c[1] << "," << c[2];
        EXPECT_NEAR(got.b, want[2], 2e-3) << c[0] << "," << c[1] << "," << c[2];
        EXPECT_NEAR(got.c, std::hypot(want[1], want[2]), 2e-3);
    }
}

// The import skips errors the table of box bounds shows cannot matter, so
// each entry must be the least difference of its box's 512 colours, as
// the import works them out (bytes to linear light to CIELAB), in quarter
// units rounded down: never above any of them, and no lower than it need
// be. Random boxes, the greys' and those of each palette colour, where
// differences are least, against every colour of every palette.
TEST(Ciede2000, BoxBoundsAreTheLeastOfTheirBoxes)
{
    std::vector<int> boxes;
    std::mt19937 rng(11);
    for (int i = 0; i < 200; i++)
        boxes.push_back((int)(rng() % box_count));
    for (int v = 0; v < 256; v += 8)
        boxes.push_back(box_of((unsigned char)v, (unsigned char)v, (unsigned char)v));
    for (palette_id p : all_palettes)
        for (int k = 0; k < 16; k++) {
            rgb c = palette_colour(p, k);
            boxes.push_back(box_of(c.r, c.g, c.b));
        }
    for (palette_id p : all_palettes) {
        const unsigned char *table = box_bounds(p);
        cielab q[16];
        for (int k = 0; k < 16; k++) {
            rgb c = palette_colour(p, k);
            q[k] = cielab_of(c.r, c.g, c.b);
        }
        for (int box : boxes) {
            unsigned char bytes[3 * 512];
            for (int i = 0; i < 512; i++) {
                // The box's corner from its number, worked out here.
                bytes[3 * i] = (unsigned char)((box >> 10) * 8 + i / 64);
                bytes[3 * i + 1] = (unsigned char)((box >> 5) % 32 * 8 + i / 8 % 8);
                bytes[3 * i + 2] = (unsigned char)(box % 32 * 8 + i % 8);
                ASSERT_EQ(box_of(bytes[3 * i], bytes[3 * i + 1], bytes[3 * i + 2]), box);
            }
            float r[512], g[512], b[512], l[512], a[512], bo[512], c[512], e[512];
            linear_from_srgb(bytes, 512, r, g, b);
            cielab_from_linear(r, g, b, 512, l, a, bo, c);
            for (int k = 0; k < 16; k++) {
                ciede2000(l, a, bo, c, 512, q[k], e);
                const float least = *std::min_element(e, e + 512);
                const float bound = table[16 * box + k] / 4.0f;
                EXPECT_LE(bound, least) << palette_name(p) << " box " << box << " colour " << k;
                EXPECT_EQ(table[16 * box + k], (int)std::min(255.0f, std::floor(least * 4)))
                    << palette_name(p) << " box " << box << " colour " << k;
            }
        }
    }
}
