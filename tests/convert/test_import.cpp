// Import: fitting, exact pictures, the per-cell optimum against a brute
// force with its own colour maths, the attribute rules and dithering.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <vector>

#include "colour_reference.h"
#include "import.h"

using namespace vkc;

namespace {

constexpr int W = 256, H = 192;

rgb_image solid(int w, int h, rgb c)
{
    rgb_image img;
    img.width = w;
    img.height = h;
    for (int i = 0; i < w * h; i++)
        img.rgb.insert(img.rgb.end(), {c.r, c.g, c.b});
    return img;
}

rgb pixel_of(const rgb_image &img, int x, int y)
{
    const unsigned char *p = &img.rgb[3 * ((size_t)y * img.width + x)];
    return {p[0], p[1], p[2]};
}

void set_pixel(rgb_image &img, int x, int y, rgb c)
{
    unsigned char *p = &img.rgb[3 * ((size_t)y * img.width + x)];
    p[0] = c.r;
    p[1] = c.g;
    p[2] = c.b;
}

bool operator==(rgb p, rgb q) { return p.r == q.r && p.g == q.g && p.b == q.b; }

bool ink_at(const screen &s, int x, int y) { return s.bytes[row_address(y) + x / 8] & (0x80 >> (x % 8)); }
int attr_at(const screen &s, int x, int y) { return s.bytes[bitmap_size + 32 * (y / 8) + x / 8]; }

// Colour number 0..15 the screen shows at (x, y), INK as INK.
int shown_index(const screen &s, int x, int y)
{
    int a = attr_at(s, x, y);
    return (ink_at(s, x, y) ? attr_ink(a) : attr_paper(a)) + 8 * attr_bright(a);
}

rgb_image render(const screen &s, palette_id p)
{
    rgb_image img = solid(W, H, {0, 0, 0});
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++)
            set_pixel(img, x, y, palette_colour(p, shown_index(s, x, y)));
    return img;
}

// The rules every import keeps: no FLASH; PAPER shows in at least half of
// the cell, the higher colour number on an even split; a one-colour cell
// (INK equal to PAPER) has no INK bits.
void expect_attribute_rules(const screen &s)
{
    for (int cell = 0; cell < 768; cell++) {
        int a = s.bytes[bitmap_size + cell], x0 = 8 * (cell % 32), y0 = 8 * (cell / 32);
        ASSERT_EQ(attr_flash(a), 0) << "cell " << cell;
        int inks = 0;
        for (int y = y0; y < y0 + 8; y++)
            for (int x = x0; x < x0 + 8; x++)
                inks += ink_at(s, x, y);
        if (attr_ink(a) == attr_paper(a)) {
            EXPECT_EQ(inks, 0) << "cell " << cell;
        }
        EXPECT_LE(inks, 32) << "cell " << cell;
        if (inks == 32) {
            EXPECT_GT(attr_paper(a), attr_ink(a)) << "cell " << cell;
        }
    }
}

using fixtures::ref_ciede2000;
using fixtures::ref_cielab;
using fixtures::ref_distance2;
using fixtures::ref_lab;
using fixtures::ref_oklab;

// A pixel's error against a colour under each metric.
struct ref_metric {
    colour_metric metric;
    ref_lab (*convert)(rgb);
    double (*error)(const ref_lab &, const ref_lab &);
};
const ref_metric ref_ciede = {colour_metric::ciede2000, ref_cielab, ref_ciede2000};
const ref_metric ref_ok = {colour_metric::oklab, ref_oklab, ref_distance2};

// Total error of the picture as the screen shows it, and the least total
// error any INK, PAPER and BRIGHT could reach, cell by cell, by trying
// them all.
struct errors {
    double shown = 0, least = 0;
};

errors brute_force(const rgb_image &img, const screen &s, palette_id p, int bright, const ref_metric &m)
{
    ref_lab pal[16];
    for (int i = 0; i < 16; i++)
        pal[i] = m.convert(palette_colour(p, i));
    errors e;
    std::vector<std::array<double, 16>> px(64); // each pixel's error against each colour
    for (int cell = 0; cell < 768; cell++) {
        int x0 = 8 * (cell % 32), y0 = 8 * (cell / 32);
        for (int k = 0; k < 64; k++) {
            int x = x0 + k % 8, y = y0 + k / 8;
            ref_lab q = m.convert(pixel_of(img, x, y));
            for (int i = 0; i < 16; i++)
                px[k][i] = m.error(q, pal[i]);
            e.shown += px[k][shown_index(s, x, y)];
        }
        double least = INFINITY;
        for (int br = 0; br < 2; br++) {
            if (bright >= 0 && br != bright)
                continue;
            for (int ink = 8 * br; ink < 8 * br + 8; ink++)
                for (int paper = 8 * br; paper < 8 * br + 8; paper++) {
                    double sum = 0;
                    for (const std::array<double, 16> &q : px)
                        sum += std::min(q[ink], q[paper]);
                    least = std::min(least, sum);
                }
        }
        e.least += least;
    }
    return e;
}

// Pictures that are not drawn in any palette.
rgb_image noise(unsigned seed)
{
    std::mt19937 rng(seed);
    rgb_image img = solid(W, H, {0, 0, 0});
    for (unsigned char &v : img.rgb)
        v = (unsigned char)rng();
    return img;
}

// Dark colours near neutral, where hues are least sure.
rgb_image dark_noise(unsigned seed)
{
    std::mt19937 rng(seed);
    rgb_image img = solid(W, H, {0, 0, 0});
    for (unsigned char &v : img.rgb)
        v = (unsigned char)(rng() % 72);
    return img;
}

// Noise in six levels a channel: few colours, each met many times.
rgb_image posterised(unsigned seed)
{
    rgb_image img = noise(seed);
    for (unsigned char &v : img.rgb)
        v = (unsigned char)(v / 43 * 51);
    return img;
}

rgb_image gradient()
{
    rgb_image img = solid(W, H, {0, 0, 0});
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++)
            set_pixel(img, x, y, {(unsigned char)x, (unsigned char)(y * 255 / 191), (unsigned char)(255 - x)});
    return img;
}

// Soft noise around a few muddy colours: close calls between pairs.
rgb_image muddy(unsigned seed)
{
    std::mt19937 rng(seed);
    rgb_image img = solid(W, H, {0, 0, 0});
    const rgb base[] = {{150, 90, 40}, {90, 110, 140}, {200, 200, 120}, {40, 60, 30}};
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++) {
            rgb c = base[(x / 8 + 3 * (y / 8)) % 4];
            auto jitter = [&](int v) { return (unsigned char)std::clamp(v + (int)(rng() % 61) - 30, 0, 255); };
            set_pixel(img, x, y, {jitter(c.r), jitter(c.g), jitter(c.b)});
        }
    return img;
}

// A random screen that keeps the rules, with FLASH set here and there,
// and the awkward cells: one colour, INK equal to PAPER, BRIGHT black.
screen random_screen(unsigned seed)
{
    std::mt19937 rng(seed);
    screen s;
    for (int i = 0; i < bitmap_size; i++)
        s.bytes[i] = (unsigned char)rng();
    for (int cell = 0; cell < 768; cell++)
        s.bytes[bitmap_size + cell] = (unsigned char)rng();
    for (int cell = 0; cell < 768; cell += 7) {
        for (int row = 0; row < 8; row++)
            s.bytes[cell_address(cell / 32, cell % 32) + 256 * row] = 0;
    }
    for (int cell = 3; cell < 768; cell += 11)
        s.bytes[bitmap_size + cell] = (unsigned char)make_attr_byte(cell % 8, cell % 8, cell % 2, 0);
    for (int cell = 5; cell < 768; cell += 13)
        s.bytes[bitmap_size + cell] = (unsigned char)make_attr_byte(0, cell % 8, 1, 1);
    return s;
}

} // namespace

TEST(ImportOptimum, ReachesTheBruteForceMinimumInEveryCell)
{
    struct row {
        const char *name;
        rgb_image picture;
        int bright;
        std::optional<palette_id> palette;
        const ref_metric &metric;
    } rows[] = {
        {"noise", noise(1), -1, std::nullopt, ref_ciede},
        {"gradient", gradient(), -1, std::nullopt, ref_ciede},
        {"muddy", muddy(2), -1, std::nullopt, ref_ciede},
        {"muddy, cd", muddy(3), -1, palette_id::cd, ref_ciede},
        {"gradient, BRIGHT 0", gradient(), 0, std::nullopt, ref_ciede},
        {"noise, BRIGHT 1, d7", noise(4), 1, palette_id::d7, ref_ciede},
        {"dark noise", dark_noise(5), -1, std::nullopt, ref_ciede},
        {"posterised", posterised(6), -1, std::nullopt, ref_ciede},
        {"posterised, BRIGHT 1, cd", posterised(7), 1, palette_id::cd, ref_ciede},
        {"OKLab: noise", noise(1), -1, std::nullopt, ref_ok},
        {"OKLab: muddy, cd", muddy(3), -1, palette_id::cd, ref_ok},
        {"OKLab: gradient, BRIGHT 0", gradient(), 0, std::nullopt, ref_ok},
        {"OKLab: noise, BRIGHT 1, d7", noise(4), 1, palette_id::d7, ref_ok},
    };
    for (const row &r : rows) {
        import_options o;
        o.bright = r.bright;
        o.palette = r.palette;
        o.metric = r.metric.metric;
        screen s = import_picture(r.picture, o);
        errors e = brute_force(r.picture, s, r.palette.value_or(palette_id::c0), r.bright, r.metric);
        EXPECT_LE(e.shown, e.least * (1 + 1e-5) + 1e-6) << r.name;
        expect_attribute_rules(s);
        for (int cell = 0; r.bright >= 0 && cell < 768; cell++)
            ASSERT_EQ(attr_bright(s.bytes[bitmap_size + cell]), r.bright) << r.name << " cell " << cell;
    }
}

TEST(ImportExact, RandomScreensComeBackPixelForPixelInEachPalette)
{
    unsigned seed = 10;
    for (palette_id p : all_palettes) {
        screen original = random_screen(seed++);
        rgb_image picture = render(original, p);
        EXPECT_EQ(detect_palette(picture), p) << palette_name(p);
        // The palette given or detected; and every dither, which has
        // nothing to spread on a picture it can show exactly.
        struct run {
            dither_mode dither;
            std::optional<palette_id> given;
        } runs[] = {
            {dither_mode::none, p},
            {dither_mode::none, std::nullopt},
            {dither_mode::bayer4, std::nullopt},
            {dither_mode::bayer8, std::nullopt},
            {dither_mode::floyd, std::nullopt},
            {dither_mode::atkinson, std::nullopt},
        };
        for (const run &r : runs) {
            screen s = import_picture(picture, import_options{fit_mode::fit, r.dither, -1, r.given, std::nullopt});
            ASSERT_TRUE(render(s, p).rgb == picture.rgb)
                << palette_name(p) << (r.given ? " given" : " detected") << " dither " << (int)r.dither;
            expect_attribute_rules(s);
        }
    }
}

TEST(ImportExact, PaletteDetection)
{
    rgb_image mixed = render(random_screen(20), palette_id::cd);
    set_pixel(mixed, 100, 100, {0xC0, 0, 0});
    rgb_image bright_only = solid(W, H, {0xFF, 0xFF, 0});
    set_pixel(bright_only, 3, 3, {0, 0, 0});
    struct row {
        const char *name;
        rgb_image picture;
        std::optional<palette_id> want;
    } rows[] = {
        {"cd with one c0 pixel", mixed, std::nullopt},
        {"black and bright colours only", bright_only, palette_id::c0},
        {"one off-level pixel",
         [] {
             rgb_image img = solid(W, H, {0, 0, 0xD7});
             set_pixel(img, 255, 191, {0, 0, 0xD6});
             return img;
         }(),
         std::nullopt},
        {"all d7", solid(W, H, {0xD7, 0, 0xD7}), palette_id::d7},
    };
    for (const row &r : rows)
        EXPECT_EQ(detect_palette(r.picture), r.want) << r.name;
}

// The tie rules on flat and evenly split cells.
TEST(ImportAttributes, FlatAndEvenCells)
{
    auto halves = [](rgb left, rgb right) {
        rgb_image img = solid(W, H, left);
        for (int y = 0; y < H; y++)
            for (int x = 4; x < W; x += 8)
                for (int k = 0; k < 4; k++)
                    set_pixel(img, x + k, y, right);
        return img;
    };
    struct row {
        const char *name;
        rgb_image picture;
        int bright;
        int want_attr;
        unsigned char want_row; // every bitmap byte
    } rows[] = {
        {"white", solid(W, H, {0xC0, 0xC0, 0xC0}), -1, make_attr_byte(0, 7, 0, 0), 0},
        // A cell of one colour never hides its INK in the PAPER.
        {"black", solid(W, H, {0, 0, 0}), -1, make_attr_byte(7, 0, 0, 0), 0},
        {"black, BRIGHT forced", solid(W, H, {0, 0, 0}), 1, make_attr_byte(7, 0, 1, 0), 0},
        {"bright red", solid(W, H, {0xFF, 0, 0}), -1, make_attr_byte(0, 2, 1, 0), 0},
        // Orange is nearest red; yellow is the colour it would mix with.
        {"orange", solid(W, H, {0xC0, 0x50, 0}), -1, make_attr_byte(6, 2, 0, 0), 0},
        {"black | white", halves({0, 0, 0}, {0xC0, 0xC0, 0xC0}), -1, make_attr_byte(0, 7, 0, 0), 0xF0},
        {"white | black", halves({0xC0, 0xC0, 0xC0}, {0, 0, 0}), -1, make_attr_byte(0, 7, 0, 0), 0x0F},
        {"blue | red", halves({0, 0, 0xC0}, {0xC0, 0, 0}), -1, make_attr_byte(1, 2, 0, 0), 0xF0},
    };
    for (const row &r : rows) {
        import_options o;
        o.bright = r.bright;
        screen s = import_picture(r.picture, o);
        for (int cell = 0; cell < 768; cell++)
            ASSERT_EQ(s.bytes[bitmap_size + cell], r.want_attr) << r.name << " cell " << cell;
        for (int i = 0; i < bitmap_size; i++)
            ASSERT_EQ(s.bytes[i], r.want_row) << r.name << " byte " << i;
    }
}

// Cells of one colour get no pixel set and an INK that shows on their
// PAPER and goes on from the cells beside them (the left cell's INK, else
// its PAPER, else the same of the cell above), and on black the BRIGHT of
// the cell beside them, so that drawing in them continues the picture.
TEST(ImportAttributes, OneColourCellsTakeTheirInkFromBesideThem)
{
    const rgb white{0xC0, 0xC0, 0xC0}, black{0, 0, 0}, red{0xC0, 0, 0}, yellow{0xC0, 0xC0, 0},
        bright_white{0xFF, 0xFF, 0xFF};
    rgb_image img = solid(W, H, white);
    auto fill = [&](int line0, int col0, int line1, int col1, rgb c) {
        for (int y = 8 * line0; y < 8 * line1; y++)
            for (int x = 8 * col0; x < 8 * col1; x++)
                set_pixel(img, x, y, c);
    };
    fill(0, 0, 1, 1, white);
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 4; x++)
            set_pixel(img, x, y, black); // cell (0,0): black | white
    fill(8, 8, 16, 24, black);
    fill(10, 12, 11, 13, yellow);
    for (int y = 80; y < 88; y++)
        for (int x = 96; x < 100; x++)
            set_pixel(img, x, y, red); // cell (10,12): red | yellow
    fill(20, 0, 21, 4, bright_white);
    fill(20, 4, 21, 32, black);
    fill(21, 0, 24, 32, black);
    // Worked out by hand from the rule above.
    auto want = [](int line, int col) {
        if (line == 0 && col == 0)
            return make_attr_byte(0, 7, 0, 0); // two colours: PAPER the higher
        if (line == 10 && col == 12)
            return make_attr_byte(2, 6, 0, 0);
        if (line == 10 && col > 12)
            return make_attr_byte(2, col < 24 ? 0 : 7, 0, 0); // red goes on along the line
        if (line >= 8 && line < 16 && col >= 8 && col < 24)
            return make_attr_byte(7, 0, 0, 0); // white, the left cell's PAPER
        if (line == 20 && col < 4)
            return make_attr_byte(0, 7, 1, 0);
        if (line >= 20)
            return make_attr_byte(7, 0, 1, 0); // BRIGHT from the left, or above
        return make_attr_byte(0, 7, 0, 0);
    };
    for (dither_mode d :
         {dither_mode::none, dither_mode::bayer4, dither_mode::bayer8, dither_mode::floyd, dither_mode::atkinson}) {
        import_options o;
        o.dither = d;
        const screen s = import_picture(img, o);
        for (int cell = 0; cell < 768; cell++) {
            const int line = cell / 32, col = cell % 32;
            EXPECT_EQ(s.bytes[bitmap_size + cell], want(line, col))
                << "dither " << (int)d << " cell (" << line << "," << col << ")";
            const bool halves = (line == 0 && col == 0) || (line == 10 && col == 12);
            for (int row = 0; row < 8; row++)
                EXPECT_EQ(s.bytes[cell_address(line, col) + 256 * row], halves ? 0xF0 : 0)
                    << "dither " << (int)d << " cell (" << line << "," << col << ")";
        }
    }
}

// A cell's pair depends on its own pixels alone. Pictures of many colours
// are searched from bounds of the errors, pictures of few from every
// error worked out: the same top half, over a black or a noisy bottom
// half, must come out the same. Its cells are flat colours (where every
// pair with an unused colour ties and the mixing measure decides) and
// halves of two colours.
TEST(ImportOptimum, CellsComeOutTheSameWhateverTheRestOfThePicture)
{
    std::mt19937 rng(9);
    rgb_image top = solid(W, H, {0, 0, 0});
    for (int cell = 0; cell < 384; cell++) {
        rgb a{(unsigned char)rng(), (unsigned char)rng(), (unsigned char)rng()};
        rgb b = cell % 3 ? a : rgb{(unsigned char)rng(), (unsigned char)rng(), (unsigned char)rng()};
        for (int k = 0; k < 64; k++)
            set_pixel(top, 8 * (cell % 32) + k % 8, 8 * (cell / 32) + k / 8, k % 8 < 3 ? b : a);
    }
    rgb_image noisy = top, bottom = noise(10);
    std::copy(bottom.rgb.begin() + 3 * W * H / 2, bottom.rgb.end(), noisy.rgb.begin() + 3 * W * H / 2);
    for (int bright : {-1, 0, 1}) {
        import_options o;
        o.bright = bright;
        screen few = import_picture(top, o), many = import_picture(noisy, o);
        for (int cell = 0; cell < 384; cell++) {
            ASSERT_EQ(few.bytes[bitmap_size + cell], many.bytes[bitmap_size + cell])
                << "BRIGHT " << bright << " cell " << cell;
            for (int row = 0; row < 8; row++) {
                int at = cell_address(cell / 32, cell % 32) + 256 * row;
                ASSERT_EQ(few.bytes[at], many.bytes[at]) << "BRIGHT " << bright << " cell " << cell;
            }
        }
    }
}

TEST(ImportFit, GeometryOfFitStretchAndCrop)
{
    const rgb red = {0xC0, 0, 0}, blue = {0, 0, 0xC0}, black = {0, 0, 0};
    // 100x50: red on the left half, blue on the right.
    rgb_image wide = solid(100, 50, red);
    for (int y = 0; y < 50; y++)
        for (int x = 50; x < 100; x++)
            set_pixel(wide, x, y, blue);
    rgb_image tall = solid(50, 100, blue);
    rgb_image dot = solid(1, 1, red);

    // Each row: a picture, a mode, and the box [x0, x1) x [y0, y1) the
    // picture covers; outside it the screen is black. Inside, the colour
    // left of `split` is red and from it on blue.
    struct row {
        const char *name;
        const rgb_image &picture;
        fit_mode mode;
        int x0, y0, x1, y1, split;
    } rows[] = {
        {"wide fit", wide, fit_mode::fit, 0, 32, 256, 160, 128},
        {"wide stretch", wide, fit_mode::stretch, 0, 0, 256, 192, 128},
        {"wide crop", wide, fit_mode::crop, 0, 0, 256, 192, 128},
        {"tall fit", tall, fit_mode::fit, 80, 0, 176, 192, 0},
        {"tall crop", tall, fit_mode::crop, 0, 0, 256, 192, 0},
        {"dot fit", dot, fit_mode::fit, 32, 0, 224, 192, 256},
        {"dot stretch", dot, fit_mode::stretch, 0, 0, 256, 192, 256},
        {"dot crop", dot, fit_mode::crop, 0, 0, 256, 192, 256},
    };
    for (const row &r : rows) {
        rgb_image out = fit_picture(r.picture, r.mode);
        ASSERT_EQ(out.width, W);
        ASSERT_EQ(out.height, H);
        for (int y = 0; y < H; y++)
            for (int x = 0; x < W; x++) {
                bool inside = x >= r.x0 && x < r.x1 && y >= r.y0 && y < r.y1;
                // Resampling may blend the two pixels either side of the split.
                if (inside && (x == r.split - 1 || x == r.split))
                    continue;
                rgb want = !inside ? black : x < r.split ? red : blue;
                ASSERT_TRUE(pixel_of(out, x, y) == want) << r.name << " at " << x << "," << y;
            }
    }
}

TEST(ImportFit, ShrinkingAveragesTheAreaInLinearLight)
{
    // Black and bright white pixels in a pattern finer than the screen:
    // each screen pixel covers `lit` white pixels out of `of`, so it takes
    // that share of white in linear light; averaging the bytes instead
    // would give 128 for the checkerboard, sampling would give 0 or 255.
    struct row {
        const char *name;
        int scale; // source pixels per screen pixel, each way
        int lit, of;
    } rows[] = {
        {"checkerboard, halved", 2, 2, 4},
        {"one column in three, a third", 3, 3, 9},
    };
    for (const row &r : rows) {
        rgb_image big = solid(r.scale * W, r.scale * H, {0, 0, 0});
        for (int y = 0; y < big.height; y++)
            for (int x = 0; x < big.width; x++)
                if (r.scale == 2 ? (x + y) % 2 == 0 : x % 3 == 0)
                    set_pixel(big, x, y, {0xFF, 0xFF, 0xFF});
        double share = (double)r.lit / r.of;
        double x = share <= 0.0031308 ? share * 12.92 : 1.055 * std::pow(share, 1 / 2.4) - 0.055;
        int want = (int)std::lround(x * 255);
        rgb_image out = fit_picture(big, fit_mode::stretch);
        for (size_t i = 0; i < out.rgb.size(); i++)
            ASSERT_NEAR(out.rgb[i], want, 1) << r.name << " byte " << i;
    }
}

TEST(ImportFit, HalvingAnExactPictureKeepsItExact)
{
    // 512x384, each pixel of a random screen drawn as a 2x2 block.
    screen original = random_screen(30);
    rgb_image small = render(original, palette_id::cd);
    rgb_image big = solid(2 * W, 2 * H, {0, 0, 0});
    for (int y = 0; y < 2 * H; y++)
        for (int x = 0; x < 2 * W; x++)
            set_pixel(big, x, y, pixel_of(small, x / 2, y / 2));
    for (fit_mode mode : {fit_mode::fit, fit_mode::stretch, fit_mode::crop}) {
        EXPECT_TRUE(fit_picture(big, mode).rgb == small.rgb);
        screen s = import_picture(big, import_options{mode, dither_mode::none, -1, std::nullopt, std::nullopt});
        EXPECT_TRUE(render(s, palette_id::cd).rgb == small.rgb);
    }
}

namespace {

double linear(int v)
{
    double x = v / 255.0;
    return x <= 0.04045 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4);
}

int srgb_byte(double lin)
{
    double x = lin <= 0.0031308 ? lin * 12.92 : 1.055 * std::pow(lin, 1 / 2.4) - 0.055;
    return (int)std::lround(std::clamp(x, 0.0, 1.0) * 255);
}

} // namespace

// Left half grey from black to white; right half mixes of red and yellow,
// from red to yellow, made in linear light. Each cell should be dithered
// between the two ends of its half and keep its mean level, or be left flat
// in the end colour when that is nearly as close.
TEST(ImportDither, StaysInThePairAndKeepsTheShadeOfEachCell)
{
    rgb_image picture = solid(W, H, {0, 0, 0});
    const double white = linear(0xC0);
    // Every row the same, so the error diffused from the grey side runs
    // into the coloured side.
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++) {
            double t = (x % 128) / 127.0;
            int v = srgb_byte(t * white);
            set_pixel(picture, x, y,
                      x < 128 ? rgb{(unsigned char)v, (unsigned char)v, (unsigned char)v}
                              : rgb{0xC0, (unsigned char)v, 0});
        }
    screen plain = import_picture(picture, import_options{});
    struct row {
        dither_mode mode;
        double tolerance; // of a cell's mean level in linear light, 0..1
    } rows[] = {
        // Half a step of the matrix, and a little; Atkinson drops a quarter
        // of the error, which shows in the darkest cells.
        {dither_mode::bayer4, 0.035},
        {dither_mode::bayer8, 0.02},
        {dither_mode::floyd, 0.06},
        {dither_mode::atkinson, 0.15},
    };
    for (const row &r : rows) {
        import_options o;
        o.dither = r.mode;
        screen s = import_picture(picture, o);
        expect_attribute_rules(s);
        EXPECT_FALSE(std::equal(s.bytes, s.bytes + screen_size, plain.bytes)) << (int)r.mode;
        int two_colour_cells = 0;
        for (int cell = 0; cell < 768; cell++) {
            int x0 = 8 * (cell % 32), y0 = 8 * (cell / 32);
            bool seen[16] = {};
            double want = 0, got = 0; // mean of the varying channel
            for (int k = 0; k < 64; k++) {
                int x = x0 + k % 8, y = y0 + k / 8, shown = shown_index(s, x, y);
                seen[shown] = true;
                want += linear(pixel_of(picture, x, y).g) / 64;
                got += linear(palette_colour(palette_id::c0, shown).g) / 64;
            }
            // Black and white, or red and yellow, and nothing else.
            const std::vector<int> allowed = x0 < 128 ? std::vector<int>{0, 7, 8, 15} : std::vector<int>{2, 6};
            for (int i = 0; i < 16; i++) {
                if (seen[i]) {
                    ASSERT_NE(std::find(allowed.begin(), allowed.end(), i), allowed.end())
                        << "mode " << (int)r.mode << " cell " << cell << " shows colour " << i;
                }
            }
            const bool two = std::count(seen, seen + 16, true) == 2;
            two_colour_cells += two;
            // A cell near an end may be left flat when that looks nearly as
            // close: within a just-noticeable difference, some 0.05 in
            // linear light at this level.
            EXPECT_NEAR(got, want, two ? r.tolerance : std::max(r.tolerance, 0.05))
                << "mode " << (int)r.mode << " cell " << cell;
        }
        EXPECT_GT(two_colour_cells, 500) << (int)r.mode;
    }
}

// Dark olive is nearest black to the eye; squared OKLab puts red and blue
// nearer.
TEST(ImportMetric, DarkNeutralComesOutBlack)
{
    const rgb olive = {59, 58, 47};
    ref_lab p = ref_cielab(olive);
    EXPECT_NEAR(ref_ciede2000(p, ref_cielab({0, 0, 0})), 16.8, 0.1);
    EXPECT_NEAR(ref_ciede2000(p, ref_cielab({0xC0, 0, 0})), 33.9, 0.1);
    rgb_image picture = solid(W, H, {0xC0, 0xC0, 0xC0});
    for (int y = 64; y < 128; y++)
        for (int x = 96; x < 160; x++)
            set_pixel(picture, x, y, olive);
    for (colour_metric metric : {colour_metric::ciede2000, colour_metric::oklab}) {
        import_options o;
        o.metric = metric;
        screen s = import_picture(picture, o);
        int black = 0;
        for (int y = 64; y < 128; y++)
            for (int x = 96; x < 160; x++)
                black += shown_index(s, x, y) % 8 == 0;
        if (metric == colour_metric::ciede2000)
            EXPECT_EQ(black, 64 * 64);
        else
            EXPECT_EQ(black, 0) << "OKLab shows the patch in colour";
    }
}

// A flat light area, grey or slightly tinted, even with a little grain,
// stays flat under every dither: each cell shows one colour, the nearest
// (by the CIEDE2000 written here), as checks of black and bright white
// that match its level are hardly nearer to the eye. Greys midway between
// white (0xC0) and bright white, which either is plainly off, are dithered
// with black and bright white. Either way every cell of an area is alike,
// as it is for the greys and tints near the bounds, whichever they take.
// Two pictures hold them, in bands of cells.
TEST(ImportDither, FlatLightAreasStayFlatAndEven)
{
    enum kind { flat, midway, even };
    struct band {
        rgb colour;
        kind k;
        int grain = 0; // each pixel made lighter or darker by up to this much
    };
    auto grey = [](int v) { return rgb{(unsigned char)v, (unsigned char)v, (unsigned char)v}; };
    std::vector<band> flats, others;
    for (int v = 0xB8; v <= 0xCC; v += 4)
        flats.push_back({grey(v), flat});
    for (int v = 0xF0; v <= 0xFF; v = v == 0xFC ? 0xFF : v + 4)
        flats.push_back({grey(v), flat});
    // A warm and a cool light wall, a pale sky, a cream; two greys at the
    // ends of the flat ranges with grain.
    for (const band &b :
         {band{{0xC8, 0xC4, 0xBC}, flat}, band{{0xC4, 0xC8, 0xD0}, flat}, band{{0xF0, 0xF4, 0xFC}, flat},
          band{{0xF8, 0xF8, 0xF0}, flat}, band{grey(0xCC), flat, 4}, band{grey(0xF0), flat, 4}})
        flats.push_back(b);
    // Greys at the bounds, and tints that some dithers show with bright
    // cyan or blue.
    others.push_back({grey(0xD0), even});
    for (int v = 0xD4; v <= 0xE8; v += 4)
        others.push_back({grey(v), midway});
    for (const band &b : {band{grey(0xEC), even}, band{{0xF0, 0xF8, 0xF8}, even}, band{{0xF4, 0xF4, 0xFC}, even}})
        others.push_back(b);
    std::mt19937 rng(7);
    for (const std::vector<band> *bands : {&flats, &others}) {
        // Bands as tall as the picture allows, in whole cells.
        const int rows = 24 / (int)bands->size();
        ASSERT_GE(rows, 1);
        rgb_image picture = solid(W, H, {0xC0, 0xC0, 0xC0});
        for (int y = 0; y < 8 * rows * (int)bands->size(); y++)
            for (int x = 0; x < W; x++) {
                const band &b = (*bands)[y / (8 * rows)];
                const int d = (int)(rng() % (2 * b.grain + 1)) - b.grain;
                auto at = [d](unsigned char c) { return (unsigned char)std::clamp(c + d, 0, 255); };
                set_pixel(picture, x, y, {at(b.colour.r), at(b.colour.g), at(b.colour.b)});
            }
        for (dither_mode mode :
             {dither_mode::none, dither_mode::bayer4, dither_mode::bayer8, dither_mode::floyd, dither_mode::atkinson}) {
            import_options o;
            o.dither = mode;
            const screen s = import_picture(picture, o);
            for (size_t i = 0; i < bands->size(); i++) {
                const band &b = (*bands)[i];
                SCOPED_TRACE(testing::Message()
                             << "colour " << std::hex << (int)b.colour.r << " " << (int)b.colour.g << " "
                             << (int)b.colour.b << " grain " << std::dec << b.grain << " mode " << (int)mode);
                int nearest = 0;
                for (int c = 1; c < 16; c++)
                    if (ref_ciede2000(ref_cielab(b.colour), ref_cielab(palette_colour(palette_id::c0, c))) <
                        ref_ciede2000(ref_cielab(b.colour), ref_cielab(palette_colour(palette_id::c0, nearest))))
                        nearest = c;
                std::vector<bool> want(16, false);
                if (b.k == flat || mode == dither_mode::none) {
                    want[nearest] = true;
                } else if (b.k == midway) {
                    want[8] = want[15] = true;
                }
                for (int cell = 32 * rows * (int)i; cell < 32 * rows * (int)(i + 1); cell++) {
                    std::vector<bool> seen(16, false);
                    for (int k = 0; k < 64; k++)
                        seen[shown_index(s, 8 * (cell % 32) + k % 8, 8 * (cell / 32) + k / 8)] = true;
                    if (b.k == even && mode != dither_mode::none && cell == 32 * rows * (int)i)
                        want = seen; // the first cell's, whatever it is
                    ASSERT_EQ(seen, want) << "cell " << cell;
                }
            }
        }
    }
}
