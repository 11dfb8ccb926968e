// Thumbnails as a file manager asks for them, of a 1 MB tape whose screen
// comes last, beside two baselines: libspectrum reading the same tape, and
// the PNG encoder alone writing the same thumbnail.
#include <benchmark/benchmark.h>
#include <libspectrum.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

#include "convert_fixtures.h"
#include "read.h"
#include "thumbnail.h"
#include "thumbnail_command.h"
#include "write.h"

namespace {

using fixtures::bytes;

// 150 headerless blocks of 7000 bytes, then a CODE header and the screen.
struct big_tape {
    std::string dir, tap, png;
    bytes data;

    big_tape()
    {
        char tmpl[] = "/tmp/vellumkit-bench.XXXXXX";
        dir = mkdtemp(tmpl);
        tap = dir + "/big.tap";
        png = dir + "/big.png";
        std::mt19937 rng(5);
        for (int i = 0; i < 150; i++) {
            bytes block(7000);
            for (unsigned char &c : block)
                c = (unsigned char)rng();
            const bytes b = fixtures::tap_block(0xff, block);
            data.insert(data.end(), b.begin(), b.end());
        }
        data = fixtures::cat({data, fixtures::tap_header(3, "screen", screen_size, 16384),
                              fixtures::tap_block(0xff, fixtures::screen_payload(fixtures::random_screen(6)))});
        FILE *f = fopen(tap.c_str(), "wb");
        if (!f || fwrite(data.data(), 1, data.size(), f) != data.size() || fclose(f) != 0)
            abort();
        // Also starts libspectrum for the baseline.
        if (!vkc::read_input(tap, vkc::read_options{}))
            abort();
    }
    ~big_tape()
    {
        remove(tap.c_str());
        remove(png.c_str());
        rmdir(dir.c_str());
    }
};

big_tape &tape()
{
    static big_tape t;
    return t;
}

// The whole command at the sizes GNOME asks for: read, find the screen,
// frame, scale, encode and write the PNG.
void BM_thumbnail_tape(benchmark::State &state)
{
    const std::string size = std::to_string(state.range(0));
    for (auto _ : state)
        if (vkc::run_thumbnail(size, tape().tap, tape().png) != 0)
            state.SkipWithError("no thumbnail");
    state.SetLabel(std::to_string(tape().data.size()) + "-byte tape");
}

// Baseline: the file read and libspectrum's parse of it, nothing else.
void BM_thumbnail_tape_baseline(benchmark::State &state)
{
    for (auto _ : state) {
        vkc::result<bytes> data = vkc::read_file(tape().tap);
        libspectrum_tape *t = libspectrum_tape_alloc();
        if (!data || libspectrum_tape_read(t, data->data(), data->size(), LIBSPECTRUM_ID_TAPE_TAP, nullptr))
            state.SkipWithError("tape not read");
        libspectrum_tape_free(t);
    }
}

// Baseline: the PNG encoder alone on the same thumbnail's pixels.
void BM_thumbnail_png_baseline(benchmark::State &state)
{
    vkc::result<vkc::screen> s = vkc::read_input(tape().tap, vkc::read_options{});
    const vkc::rgb_image picture = vkc::make_thumbnail(*s, (int)state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(vkc::encode_png_image(picture));
}

} // namespace

BENCHMARK(BM_thumbnail_tape)->Arg(128)->Arg(256)->Arg(1024)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_thumbnail_tape_baseline)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_thumbnail_png_baseline)->Arg(128)->Arg(256)->Arg(1024)->Unit(benchmark::kMillisecond);
