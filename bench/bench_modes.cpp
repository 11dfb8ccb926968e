// The screen modes' render (to PNG) and import, each beside the standard
// screen's doing the same in the same run: `base_us` is the standard
// screen's time and `ratio` the mode's over it.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <random>

#include "convert_fixtures.h"
#include "import.h"
#include "import_modes.h"
#include "read.h"
#include "write.h"

namespace {

using bench_clock = std::chrono::steady_clock;

// Runs `work` under the benchmark's loop and then `baseline` in a plain loop of the same length,
// so both averages share one divisor. The second loop runs after the benchmark's own timing has
// ended, so it adds nothing to the time reported for `work`.
template <typename W, typename B> void against_standard(benchmark::State &state, W work, B baseline)
{
    auto t0 = bench_clock::now();
    for (auto _ : state)
        work();
    const double t = std::chrono::duration<double>(bench_clock::now() - t0).count() / (double)state.iterations();
    t0 = bench_clock::now();
    for (benchmark::IterationCount i = 0; i < state.iterations(); i++)
        baseline();
    const double b = std::chrono::duration<double>(bench_clock::now() - t0).count() / (double)state.iterations();
    state.counters["base_us"] = b * 1e6;
    state.counters["ratio"] = b > 0 ? t / b : 0;
}

// Random bytes of the mode; chr$ as 32x24 cells, the screen's size.
vkc::screen mode_screen(screen_mode m)
{
    // This recurses one level only, since the inner call asks for the standard mode.
    if (m == screen_mode::chr)
        return *vkc::convert_screen(mode_screen(screen_mode::standard), m);
    const fixtures::bytes f = fixtures::random_mode_file(m, 3);
    const mode_info &i = mode_of(m);
    return *vkc::read_input(f.data(), f.size(), std::string("in.") + i.extension, {});
}

void BM_render_png(benchmark::State &state)
{
    const screen_mode m = (screen_mode)state.range(0);
    state.SetLabel(mode_of(m).name);
    // Both screens are built before any timing, so only the encoding is measured. For the standard
    // mode both come from the same seed, so its ratio should be near 1.
    const vkc::screen s = mode_screen(m), standard = mode_screen(screen_mode::standard);
    against_standard(
        state, [&] { benchmark::DoNotOptimize(vkc::encode_png(s, {})); },
        [&] { benchmark::DoNotOptimize(vkc::encode_png(standard, {})); });
}
// DenseRange includes both ends, and each argument is cast straight to a screen_mode.
BENCHMARK(BM_render_png)->DenseRange(0, mode_count - 1)->Unit(benchmark::kMicrosecond);

// Smooth shading under fine noise, 256x192.
vkc::rgb_image photo()
{
    vkc::rgb_image img;
    img.width = 256;
    img.height = 192;
    img.rgb.resize(256 * 192 * 3);
    // The fixed seed gives every mode the same picture.
    std::mt19937 rng(7);
    for (int y = 0; y < 192; y++)
        for (int x = 0; x < 256; x++) {
            unsigned char *p = &img.rgb[3 * (y * 256 + x)];
            // Noise from -12 to 12, added to red and green but taken from blue.
            const int n = (int)(rng() % 25) - 12;
            p[0] = (unsigned char)std::clamp(x + n, 0, 255);
            // Green stays within 16 to 240 (128 ± 100 ± 12), so the clamp matters only for red and
            // blue: x = 5 with n = -12 gives -7, stored as 0.
            p[1] = (unsigned char)std::clamp(128 + (int)(100 * std::sin((x + 2 * y) / 23.0)) + n, 0, 255);
            p[2] = (unsigned char)std::clamp(y * 4 / 3 - n, 0, 255);
        }
    return img;
}

void BM_import_mode(benchmark::State &state)
{
    const screen_mode m = (screen_mode)state.range(0);
    state.SetLabel(mode_of(m).name);
    const vkc::rgb_image img = photo();
    vkc::import_options o;
    o.palette = vkc::palette_id::c0;
    // Both sides get the same picture and options, so the ratio reflects the import path alone.
    against_standard(
        state, [&] { benchmark::DoNotOptimize(vkc::import_into(img, m, o)); },
        [&] { benchmark::DoNotOptimize(vkc::import_picture(img, o)); });
}
BENCHMARK(BM_import_mode)->DenseRange(0, mode_count - 1)->Unit(benchmark::kMicrosecond);

} // namespace
