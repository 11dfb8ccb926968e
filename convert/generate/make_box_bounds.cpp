// Writes the import's table of CIEDE2000 bounds (box_bounds.h): for each
// palette, each box of 8x8x8 sRGB byte values and each colour, the least
// difference of the box's 512 colours to the colour, in quarter units
// rounded down, at most 255. Run at build time; every colour of the cube
// is worked out, so it takes a few seconds of processor time, spread over
// the cores.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <thread>
#include <vector>

#include "box_bounds.h"
#include "ciede2000.h"
#include "oklab.h"
#include "palette.h"
#include "zxformat.h"

using namespace vkc;

namespace {

// The colours of all palettes, each once.
struct unique_colours {
    std::vector<rgb> colour;
    std::vector<int> of[std::size(all_palettes)]; // palette, index -> colour
};

unique_colours find_colours()
{
    unique_colours u;
    for (size_t p = 0; p < std::size(all_palettes); p++)
        for (int i = 0; i < spectrum_colours; i++) {
            rgb c = palette_colour(all_palettes[p], i);
            size_t k = 0;
            while (k < u.colour.size() && !(u.colour[k].r == c.r && u.colour[k].g == c.g && u.colour[k].b == c.b))
                k++;
            if (k == u.colour.size())
                u.colour.push_back(c);
            u.of[p].push_back((int)k);
        }
    return u;
}

// The boxes from `first` to `last` against every colour: out[box * n + k].
void work(const std::vector<cielab> &cie, int first, int last, unsigned char *out)
{
    const int n = (int)cie.size();
    unsigned char bytes[3 * 512];
    float r[512], g[512], b[512], l[512], a[512], bo[512], c[512], e[512];
    for (int box = first; box < last; box++) {
        const int r0 = box_r(box), g0 = box_g(box), b0 = box_b(box);
        for (int i = 0; i < 512; i++) {
            bytes[3 * i] = (unsigned char)(r0 + (i >> 6));
            bytes[3 * i + 1] = (unsigned char)(g0 + (i >> 3 & 7));
            bytes[3 * i + 2] = (unsigned char)(b0 + (i & 7));
        }
        // The import's own path from bytes to CIELAB, for the very same floats.
        linear_from_srgb(bytes, 512, r, g, b);
        cielab_from_linear(r, g, b, 512, l, a, bo, c);
        for (int k = 0; k < n; k++) {
            ciede2000(l, a, bo, c, 512, cie[k], e);
            const float least = *std::min_element(e, e + 512);
            out[(size_t)box * n + k] = (unsigned char)std::min(255.0f, std::floor(least * box_bound_units));
        }
    }
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT\n", argv[0]);
        return 2;
    }
    const unique_colours u = find_colours();
    std::vector<cielab> cie;
    for (rgb c : u.colour)
        cie.push_back(cielab_of(c.r, c.g, c.b));
    const int n = (int)cie.size();
    std::vector<unsigned char> least((size_t)box_count * n);
    const int threads = (int)std::clamp(std::thread::hardware_concurrency(), 1u, 64u);
    std::vector<std::thread> running;
    for (int t = 0; t < threads; t++)
        running.emplace_back(work, std::cref(cie), box_count * t / threads, box_count * (t + 1) / threads,
                             least.data());
    for (std::thread &t : running)
        t.join();
    std::vector<unsigned char> table;
    table.reserve((size_t)std::size(all_palettes) * box_count * spectrum_colours);
    for (size_t p = 0; p < std::size(all_palettes); p++)
        for (int box = 0; box < box_count; box++)
            for (int i = 0; i < spectrum_colours; i++)
                table.push_back(least[(size_t)box * n + u.of[p][i]]);
    std::FILE *f = std::fopen(argv[1], "wb");
    if (!f || std::fwrite(table.data(), 1, table.size(), f) != table.size() || std::fclose(f) != 0) {
        std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[1]);
        return 1;
    }
    return 0;
}
