// Timings of the converter, each beside a baseline run in the same process
// over the same number of iterations: `base_us` is the baseline's time and
// `ratio` the converter's time over it.
//
// To add one: write the work and its baseline as two callables and hand
// them to run_against() from a BENCHMARK function.
#include <SDL/SDL.h>
#include <SDL/SDL_image.h>
#include <benchmark/benchmark.h>
#include <png.h>

#include <chrono>
#include <random>
#include <vector>

#include "import.h"

namespace {

using bench_clock = std::chrono::steady_clock;

template <typename F> double seconds_per_run(benchmark::IterationCount n, F run)
{
    auto t0 = bench_clock::now();
    for (benchmark::IterationCount i = 0; i < n; i++)
        run();
    return std::chrono::duration<double>(bench_clock::now() - t0).count() / (double)n;
}

// Times `work` under the benchmark's loop, then `baseline` as many times.
template <typename W, typename B> void run_against(benchmark::State &state, W work, B baseline)
{
    auto t0 = bench_clock::now();
    for (auto _ : state)
        work();
    double t = std::chrono::duration<double>(bench_clock::now() - t0).count() / (double)state.iterations();
    double b = seconds_per_run(state.iterations(), baseline);
    state.counters["base_us"] = b * 1e6;
    state.counters["ratio"] = b > 0 ? t / b : 0;
}

// A photograph's worth of colours: smooth shading under fine noise.
vkc::rgb_image photo_like()
{
    vkc::rgb_image img;
    img.width = 256;
    img.height = 192;
    img.rgb.resize(256 * 192 * 3);
    std::mt19937 rng(7);
    for (int y = 0; y < 192; y++)
        for (int x = 0; x < 256; x++) {
            unsigned char *p = &img.rgb[3 * (y * 256 + x)];
            int n = (int)(rng() % 25) - 12;
            p[0] = (unsigned char)std::clamp(x + n, 0, 255);
            p[1] = (unsigned char)std::clamp(128 + (int)(100 * std::sin((x + 2 * y) / 23.0)) + n, 0, 255);
            p[2] = (unsigned char)std::clamp(y * 4 / 3 - n, 0, 255);
        }
    return img;
}

// A picture drawn in the editor's palette that keeps the attribute rules.
vkc::rgb_image palette_art()
{
    vkc::rgb_image img;
    img.width = 256;
    img.height = 192;
    img.rgb.resize(256 * 192 * 3);
    std::mt19937 rng(8);
    for (int cell = 0; cell < 768; cell++) {
        int bright = (int)(rng() % 2), ink = (int)(rng() % 8), paper = (int)(rng() % 8);
        for (int k = 0; k < 64; k++) {
            int x = 8 * (cell % 32) + k % 8, y = 8 * (cell / 32) + k / 8;
            bool on = ((x * 7 + y * 3) ^ cell) % 5 < 2;
            vkc::rgb c = vkc::palette_colour(vkc::palette_id::c0, (on ? ink : paper) + 8 * bright);
            unsigned char *p = &img.rgb[3 * (y * 256 + x)];
            p[0] = c.r;
            p[1] = c.g;
            p[2] = c.b;
        }
    }
    return img;
}

std::vector<unsigned char> encode_png(const vkc::rgb_image &img)
{
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    png.width = (png_uint_32)img.width;
    png.height = (png_uint_32)img.height;
    png.format = PNG_FORMAT_RGB;
    png_alloc_size_t size = 0;
    png_image_write_to_memory(&png, nullptr, &size, 0, img.rgb.data(), 0, nullptr);
    std::vector<unsigned char> out(size);
    if (!png_image_write_to_memory(&png, out.data(), &size, 0, img.rgb.data(), 0, nullptr))
        out.clear();
    out.resize(size);
    return out;
}

// The baseline: the same picture's PNG decoded by SDL_image.
void decode_png(const std::vector<unsigned char> &file)
{
    SDL_Surface *s = IMG_Load_RW(SDL_RWFromConstMem(file.data(), (int)file.size()), 1);
    benchmark::DoNotOptimize(s);
    SDL_FreeSurface(s);
}

void import_against_decoding(benchmark::State &state, const vkc::rgb_image &img,
                             vkc::dither_mode dither = vkc::dither_mode::none)
{
    std::vector<unsigned char> file = encode_png(img);
    if (file.empty()) {
        state.SkipWithError("cannot encode the PNG");
        return;
    }
    vkc::import_options options;
    options.dither = dither;
    run_against(
        state,
        [&] {
            vkc::screen s = vkc::import_picture(img, options);
            benchmark::DoNotOptimize(s.bytes);
        },
        [&] { decode_png(file); });
    state.counters["png_bytes"] = (double)file.size();
}

void BM_import_photo(benchmark::State &state) { import_against_decoding(state, photo_like()); }
void BM_import_palette_art(benchmark::State &state) { import_against_decoding(state, palette_art()); }
void BM_import_photo_bayer8(benchmark::State &state)
{
    import_against_decoding(state, photo_like(), vkc::dither_mode::bayer8);
}
void BM_import_photo_floyd(benchmark::State &state)
{
    import_against_decoding(state, photo_like(), vkc::dither_mode::floyd);
}

BENCHMARK(BM_import_photo)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_import_palette_art)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_import_photo_bayer8)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_import_photo_floyd)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
