// Timings of the editor's drawing, its idle main-loop pass and saving, each
// beside baselines run in the same process: the same number of 16-bit pixels
// written straight into the window's memory, one store a pixel (ratio) and
// as the compiler likes, several pixels a store (ratio_block).
#include "vellumkit.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

// The program's fsync goes through here (the benchmark links with
// --wrap=fsync): a save can be timed without its flushes to disk.
static bool flushes_skipped;
extern "C" int __real_fsync(int fd);
extern "C" int __wrap_fsync(int fd) { return flushes_skipped ? 0 : __real_fsync(fd); }

namespace {

using bench_clock = std::chrono::steady_clock;

double seconds_since(bench_clock::time_point t0)
{
    return std::chrono::duration<double>(bench_clock::now() - t0).count();
}

// A busy picture: stripes and checks, INK and PAPER varying cell by cell,
// BRIGHT rows, FLASH cells, and a third of the loading-area copies on.
void load_picture(void)
{
    new_empty_file();
    for (int i = 0; i < bitmap_size; i++)
        bitmap[i] = (unsigned char)((i * 37) ^ (i >> 5) ^ ((i & 256) ? 0xAA : 0x0F));
    for (int a = 0; a < attrs_size; a++) {
        int ink = a % 8, paper = (a / 8 + 3) % 8;
        if (paper == ink)
            paper = (paper + 1) % 8;
        int bright = (a / 32) % 3 == 0 ? 64 : 0;
        int flash = a % 7 == 0 ? 128 : 0;
        attrs[a] = (unsigned char)(flash | bright | (paper << 3) | ink);
    }
    for (int a = 0; a < attrs_size; a++)
        square_draw[a] = a % 3 == 0;
    line = 10;
    col = 13;
    get_new_attrs_of_cell(line, col);
    grid_is_visible = 1;
    small_scr = 1;
    big_scr = 1;
    flash_state = 0;
    flash_flag = 0;
}

// The window under SDL's dummy driver, opened and drawn as the program
// starts it on first use, closed at exit. The baselines store 16-bit pixels.
bool window_ready(benchmark::State &state)
{
    static int opened = -1;
    if (opened < 0) {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        opened = init_graphic_lib() == 0 && init_graphic_window() == 0;
        if (!opened) {
            fprintf(stderr, "vellumkit_bench: cannot open the window: %s\n", SDL_GetError());
        } else {
            atexit([] { close_graphic_lib(); });
            reset_state();
            load_picture();
            draw_start_up();
        }
    }
    if (!opened) {
        state.SkipWithError("cannot open the window");
        return false;
    }
    if (scrbuf->format->BytesPerPixel != 2) {
        state.SkipWithError("the window is not 16 bits deep");
        return false;
    }
    return true;
}

// Pixel writes, counted from the drawing geometry; overdraw counts, since
// every write is a store. For the busy picture: panel 8768 (28 glyphs of
// 256, five swatches of 256 + 64 frame), screen views 287616 (49152 * 5,
// 64 for each of the 256 loading copies, grid 25472), cell editor 26944
// (16384, 32 set pixels of 256, grid 2304, frame 64): 323328 a redraw.
long grid_writes(int lines, int cols) { return 32L * lines * cols + 16L * cols + 16L * lines; }

long panel_writes(void)
{
    const char *const labels[] = {"INK:", "PAPER:", "BRIGHT:", "FLASH:", "GRID:"};
    long n = 0;
    for (const char *s : labels)
        n += 256L * (long)strlen(s) + 256 + grid_writes(1, 1);
    return n;
}

long screen_writes(void)
{
    long flagged = 0;
    for (unsigned char f : square_draw)
        flagged += f != 0;
    long n = 49152L * (small_scr + 4 * big_scr) + 64 * flagged;
    if (grid_is_visible)
        n += grid_writes(24, 32);
    return n;
}

long cell_writes(void)
{
    int base = line * 32 + col + 1792 * (line / 8);
    long set = 0;
    for (int r = 0; r < 8; r++)
        set += __builtin_popcount(bitmap[base + 256 * r]);
    long n = 128 * 128 + 256 * set + grid_writes(1, 1);
    if (grid_is_visible)
        n += grid_writes(8, 8);
    return n;
}

long redraw_writes(void) { return panel_writes() + screen_writes() + cell_writes(); }

// The baseline: n 16-bit stores straight into the window, row after row,
// one store per pixel as putpixel makes them (volatile keeps the compiler
// from merging them into wide stores).
void write_pixels_direct(long n, Uint16 colour)
{
    Uint8 *base = (Uint8 *)scrbuf->pixels;
    int w = scrbuf->w, h = scrbuf->h, pitch = scrbuf->pitch;
    for (int y = 0; n > 0; y = (y + 1) % h) {
        volatile Uint16 *p = (volatile Uint16 *)(base + (long)y * pitch);
        int k = n < w ? (int)n : w;
        for (int x = 0; x < k; x++)
            p[x] = (Uint16)(colour + (x & 15));
        n -= k;
    }
    benchmark::ClobberMemory();
}

// The same loop left to the compiler, which writes several pixels a store.
void write_pixels_block(long n, Uint16 colour)
{
    Uint8 *base = (Uint8 *)scrbuf->pixels;
    int w = scrbuf->w, h = scrbuf->h, pitch = scrbuf->pitch;
    for (int y = 0; n > 0; y = (y + 1) % h) {
        Uint16 *p = (Uint16 *)(base + (long)y * pitch);
        int k = n < w ? (int)n : w;
        for (int x = 0; x < k; x++)
            p[x] = (Uint16)(colour + (x & 15));
        n -= k;
    }
    benchmark::ClobberMemory();
}

// The same bytes save_screen writes, with plain stdio over the same names.
void write_files_direct(void)
{
    unsigned char sum = 255;
    for (unsigned char b : bitmap)
        sum ^= b;
    for (unsigned char b : attrs)
        sum ^= b;
    FILE *f = fopen("vellmout.scr", "wb");
    if (f) {
        fwrite(bitmap, 1, sizeof bitmap, f);
        fwrite(attrs, 1, sizeof attrs, f);
        fclose(f);
    }
    f = fopen("vellmout.tap", "wb");
    if (f) {
        fwrite(tape, 1, tape_size, f);
        fwrite(bitmap, 1, sizeof bitmap, f);
        fwrite(attrs, 1, sizeof attrs, f);
        fwrite(&sum, 1, 1, f);
        fclose(f);
    }
}

// Per-iteration seconds of `iterations` baseline runs.
template <typename F> double time_baseline(benchmark::IterationCount iterations, F run)
{
    auto t0 = bench_clock::now();
    for (benchmark::IterationCount i = 0; i < iterations; i++)
        run();
    return seconds_since(t0) / (double)iterations;
}

void report(benchmark::State &state, long pixels, double per_iter, double baseline, double block)
{
    state.counters["pixels"] = (double)pixels;
    state.counters["base_us"] = baseline * 1e6;
    state.counters["ratio"] = baseline > 0 ? per_iter / baseline : 0;
    state.counters["block_us"] = block * 1e6;
    state.counters["ratio_block"] = block > 0 ? per_iter / block : 0;
}

// Times `draw` against both baselines over the same number of iterations.
template <typename F> void run_drawing(benchmark::State &state, long n, F draw)
{
    auto t0 = bench_clock::now();
    for (auto _ : state)
        draw();
    double t = seconds_since(t0) / (double)state.iterations();
    double b = time_baseline(state.iterations(), [n] { write_pixels_direct(n, 0x1234); });
    double v = time_baseline(state.iterations(), [n] { write_pixels_block(n, 0x1234); });
    report(state, n, t, b, v);
}

// The baseline alone: n pixels written straight into the surface.
void run_baseline(benchmark::State &state, long n, void (*write)(long, Uint16))
{
    if (!window_ready(state))
        return;
    load_picture();
    for (auto _ : state)
        write(n, 0x1234);
    state.counters["pixels"] = (double)n;
}

void BM_redraw_all(benchmark::State &state)
{
    if (!window_ready(state))
        return;
    load_picture();
    run_drawing(state, redraw_writes(), [] { redraw_all(); });
}

void BM_redraw_all_baseline(benchmark::State &state) { run_baseline(state, redraw_writes(), write_pixels_direct); }

void BM_redraw_all_block(benchmark::State &state) { run_baseline(state, redraw_writes(), write_pixels_block); }

void BM_draw_screen(benchmark::State &state)
{
    if (!window_ready(state))
        return;
    load_picture();
    run_drawing(state, screen_writes(), [] { draw_screen(); });
}

void BM_draw_screen_baseline(benchmark::State &state) { run_baseline(state, screen_writes(), write_pixels_direct); }

// One main-loop pass with nothing due. The effect stamps are put ten
// minutes ahead, so no step falls due while this runs; `seconds` is reset
// each pass to past any tm_sec, so do_flash still reads the clock but sees
// no phase change and does not redraw. No pixel is written, so the pass has
// no pixel baseline.
void BM_idle_pass(benchmark::State &state)
{
    if (!window_ready(state))
        return;
    load_picture();
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
    }
    finished_load = 0;
    attributes_done = 0;
    Uint32 ahead = SDL_GetTicks() + 600000;
    text_speed = ahead;
    pulse = ahead;
    int loops = 0;
    for (auto _ : state) {
        seconds = 61;
        loops += handle_events();
        text_scroll_efect();
        do_flash();
        loading_efect();
    }
    if (text_speed != ahead || pulse != ahead || flash_state != 0 || loops != (int)state.iterations())
        state.SkipWithError("something fell due during the idle pass");
    state.counters["pixels"] = 0;
}

// save_screen in a fresh directory; it ends with a full redraw, so its
// baseline is the redraw's stores plus the two files written plainly.
// Argument 0: with the flushes to disk skipped, to show what they cost.
void BM_save_screen(benchmark::State &state)
{
    flushes_skipped = state.range(0) == 0;
    if (!window_ready(state))
        return;
    char dir[] = "/tmp/vellumkit-bench-XXXXXX";
    if (!mkdtemp(dir)) {
        state.SkipWithError("cannot make a temporary directory");
        return;
    }
    char here[4096];
    if (!getcwd(here, sizeof here) || chdir(dir) != 0) {
        rmdir(dir);
        state.SkipWithError("cannot enter the temporary directory");
        return;
    }
    load_picture();
    long n = redraw_writes();
    int failed = 0;
    auto t0 = bench_clock::now();
    for (auto _ : state)
        failed |= save_screen();
    double t = seconds_since(t0) / (double)state.iterations();
    double b = time_baseline(state.iterations(), [n] {
        write_pixels_direct(n, 0x1234);
        write_files_direct();
    });
    double v = time_baseline(state.iterations(), [n] {
        write_pixels_block(n, 0x1234);
        write_files_direct();
    });
    if (failed)
        state.SkipWithError("save_screen failed");
    else
        report(state, n, t, b, v);
    flushes_skipped = false;
    unlink("vellmout.scr");
    unlink("vellmout.tap");
    if (chdir(here) != 0)
        perror("vellumkit_bench: chdir");
    rmdir(dir);
}

void BM_save_screen_baseline(benchmark::State &state)
{
    if (!window_ready(state))
        return;
    char dir[] = "/tmp/vellumkit-bench-XXXXXX";
    char here[4096];
    if (!mkdtemp(dir) || !getcwd(here, sizeof here) || chdir(dir) != 0) {
        state.SkipWithError("cannot use a temporary directory");
        return;
    }
    load_picture();
    long n = redraw_writes();
    for (auto _ : state) {
        write_pixels_direct(n, 0x1234);
        write_files_direct();
    }
    state.counters["pixels"] = (double)n;
    unlink("vellmout.scr");
    unlink("vellmout.tap");
    if (chdir(here) != 0)
        perror("vellumkit_bench: chdir");
    rmdir(dir);
}

BENCHMARK(BM_redraw_all)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_redraw_all_baseline)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_redraw_all_block)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_draw_screen)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_draw_screen_baseline)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_idle_pass)->Unit(benchmark::kNanosecond);
BENCHMARK(BM_save_screen)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_save_screen_baseline)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
