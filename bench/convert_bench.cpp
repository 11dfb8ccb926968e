// Timings of the converter, each beside a baseline run in the same process
// over the same number of iterations: `base_us` is the baseline's time and
// `ratio` the converter's time over it.
//
// To add one: write the work and its baseline as two callables and hand
// them to run_against() from a BENCHMARK function.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <png.h>
#include <zlib.h>

#include <chrono>
#include <csetjmp>
#include <random>
#include <vector>

#include "import.h"
#include "read.h"
#include "render.h"
#include "write.h"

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

// A black 256x192 picture to draw on.
vkc::rgb_image screen_sized_picture()
{
    vkc::rgb_image img;
    img.width = 256;
    img.height = 192;
    img.rgb.resize(256 * 192 * 3);
    return img;
}

// A photograph's worth of colours: smooth shading under fine noise.
vkc::rgb_image photo_like()
{
    vkc::rgb_image img = screen_sized_picture();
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
    vkc::rgb_image img = screen_sized_picture();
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

// The baseline: the same picture's PNG decoded to RGB by libpng's own
// simplified reader, from memory.
void decode_png(const std::vector<unsigned char> &file)
{
    static std::vector<unsigned char> pixels;
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&png, file.data(), file.size()))
        return;
    png.format = PNG_FORMAT_RGB;
    pixels.resize(PNG_IMAGE_SIZE(png));
    png_image_finish_read(&png, nullptr, pixels.data(), 0, nullptr);
    benchmark::DoNotOptimize(pixels.data());
}

void import_against_decoding(benchmark::State &state, const vkc::rgb_image &img,
                             vkc::dither_mode dither = vkc::dither_mode::none,
                             vkc::colour_metric metric = vkc::colour_metric::ciede2000)
{
    std::vector<unsigned char> file = encode_png(img);
    if (file.empty()) {
        state.SkipWithError("cannot encode the PNG");
        return;
    }
    vkc::import_options options;
    options.dither = dither;
    options.metric = metric;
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
// The import as it was, measuring squared OKLab distance.
void BM_import_photo_oklab(benchmark::State &state)
{
    import_against_decoding(state, photo_like(), vkc::dither_mode::none, vkc::colour_metric::oklab);
}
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
BENCHMARK(BM_import_photo_oklab)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_import_photo_bayer8)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_import_photo_floyd)->Unit(benchmark::kMicrosecond);

// ---- Export ------------------------------------------------------------

// A screen with some of everything: random bitmap, every attribute value.
vkc::screen random_screen()
{
    vkc::screen s;
    std::mt19937 rng(9);
    for (int i = 0; i < bitmap_size; i++)
        s.bytes[i] = (unsigned char)rng();
    for (int i = 0; i < attrs_size; i++)
        s.bytes[bitmap_size + i] = (unsigned char)(i * 37 + 5);
    return s;
}

// A drawing: mostly empty paper, lines and text-sized detail, a few colours.
vkc::screen drawing_screen()
{
    vkc::screen s;
    std::mt19937 rng(10);
    for (int y = 0; y < 192; y++)
        for (int x = 0; x < 256; x += 8) {
            unsigned char b = 0;
            if (y % 24 == 0 || x == 8 * (y / 6))
                b = 0xff;
            else if ((x / 8 + y / 8) % 7 == 0)
                b = (unsigned char)(rng() & rng());
            s.bytes[row_address(y) + x / 8] = b;
        }
    for (int i = 0; i < attrs_size; i++)
        s.bytes[bitmap_size + i] = (unsigned char)(i / 96 % 2 ? 0x38 : 0x0f + 0x40 * (i % 2));
    return s;
}

void png_append(png_structp png, png_bytep data, png_size_t n)
{
    auto *out = (std::vector<unsigned char> *)png_get_io_ptr(png);
    out->insert(out->end(), data, data + n);
}
void png_no_flush(png_structp) {}

// The baseline: libpng alone writing the same picture as the converter's
// PNG, with the same settings (the colours used, in order of appearance,
// in as few bits a pixel as they need, no row filter, zlib's default search
// at the converter's level), from rows already packed.
void libpng_alone(const std::vector<unsigned char> &rows, const png_color *palette, int colours, int depth,
                  int png_strategy, int png_level, std::vector<unsigned char> &out)
{
    out.clear();
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        out.clear();
        return;
    }
    png_set_write_fn(png, &out, png_append, png_no_flush);
    png_set_IHDR(png, info, 256, 192, depth, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_set_PLTE(png, info, palette, colours);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    png_set_compression_strategy(png, png_strategy);
    png_set_compression_level(png, png_level);
    png_set_compression_mem_level(png, 9);
    png_write_info(png, info);
    for (int y = 0; y < 192; y++)
        png_write_row(png, (png_bytep)rows.data() + y * (rows.size() / 192));
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
}

// SCREEN$ bytes to PNG bytes: recognising the input, rendering, the chunk
// and encoding, against libpng encoding the rendered pixels.
void export_against_libpng(benchmark::State &state, const vkc::screen &s)
{
    vkc::render_options render;
    vkc::read_options read;
    std::vector<unsigned char> index(256 * 192), rows(128 * 192), base_out;
    vkc::render_indexed(s, render, index.data());
    // The converter's palette: the colours used, in order of appearance.
    int slot[16], used = 0;
    std::fill(slot, slot + 16, -1);
    png_color palette[16];
    for (unsigned char i : index)
        if (slot[i] < 0) {
            vkc::rgb c = vkc::palette_colour(render.palette, i);
            int same = 0;
            while (same < used &&
                   !(palette[same].red == c.r && palette[same].green == c.g && palette[same].blue == c.b))
                same++;
            if (same == used)
                palette[used++] = {c.r, c.g, c.b};
            slot[i] = same;
        }
    const int depth = used <= 2 ? 1 : used <= 4 ? 2 : 4, per_byte = 8 / depth;
    const int row_bytes = 256 / per_byte;
    rows.assign(row_bytes * 192, 0);
    for (int i = 0; i < 256 * 192; i++)
        rows[i / per_byte] |= (unsigned char)(slot[index[i]] << (8 - depth - depth * (i % per_byte)));
    // The converter's choice, made on 2 KB from the middle of the rows:
    // run-length matching where it is no larger than level 1 and a tenth
    // smaller than level 6; else level 1 when it keeps more than half;
    // else level 7.
    size_t band_size[3];
    const int levels[3] = {6, 1, 6}, strategies[3] = {Z_RLE, Z_DEFAULT_STRATEGY, Z_DEFAULT_STRATEGY};
    for (int i = 0; i < 3; i++) {
        z_stream z{};
        std::vector<unsigned char> band(4096);
        deflateInit2(&z, levels[i], Z_DEFLATED, 12, 8, strategies[i]);
        z.next_in = &rows[(rows.size() - 2048) / 2];
        z.avail_in = 2048;
        z.next_out = band.data();
        z.avail_out = (uInt)band.size();
        deflate(&z, Z_FINISH);
        band_size[i] = z.total_out;
        deflateEnd(&z);
    }
    const bool runs = band_size[0] <= band_size[1] && band_size[0] * 100 <= band_size[2] * 90;
    const int strategy = runs ? Z_RLE : Z_DEFAULT_STRATEGY;
    const int level = runs ? 6 : band_size[0] <= band_size[1] || band_size[1] * 2 <= 2048 ? 7 : 1;
    size_t out_size = 0;
    run_against(
        state,
        [&] {
            vkc::result<vkc::screen> in = vkc::read_input(s.bytes, screen_size, "in.scr", read);
            vkc::result<vkc::bytes> png = vkc::encode_png(*in, render);
            out_size = png->size();
            benchmark::DoNotOptimize(png->data());
        },
        [&] {
            libpng_alone(rows, palette, used, depth, strategy, level, base_out);
            benchmark::DoNotOptimize(base_out.data());
        });
    state.counters["png_bytes"] = (double)out_size;
    state.counters["base_bytes"] = (double)base_out.size();
}

void BM_export_random(benchmark::State &state) { export_against_libpng(state, random_screen()); }
void BM_export_drawing(benchmark::State &state) { export_against_libpng(state, drawing_screen()); }

BENCHMARK(BM_export_random)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_export_drawing)->Unit(benchmark::kMicrosecond);

} // namespace

// Freed memory stays with the process: otherwise whichever side happens to
// free the top of the heap pays for the system handing it back and
// faulting it in again, and the ratios measure the heap's layout.
int main(int argc, char **argv)
{
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
    mallopt(M_MMAP_THRESHOLD, 256 << 20);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
