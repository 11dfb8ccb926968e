#include "write.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <csetjmp>
#include <cstring>
#include <mutex>

#include <gif_lib.h>
#include <libspectrum.h>
#include <png.h>
#include <zlib.h>

#include "file_name.h"
#include "file_write.h"
#include "import.h"
#include "one_colour.h"
#include "pngio.h"
#include "spectrum.h"

namespace vkc {

const output_kind all_output_kinds[output_kind_count] = {
    output_kind::scr,      output_kind::png,     output_kind::gif,
    output_kind::tap,      output_kind::tzx,     output_kind::standard,
    output_kind::hicolour, output_kind::hires,   output_kind::mlt,
    output_kind::mc,       output_kind::ifl,     output_kind::multicolour_8x4,
    output_kind::bmc4,     output_kind::ulaplus, output_kind::ulaplus_hicolour,
    output_kind::img,      output_kind::bsc,     output_kind::atr,
    output_kind::chr,      output_kind::hrg,
};

std::optional<screen_mode> output_mode(output_kind kind)
{
    if ((int)kind < (int)output_kind::standard)
        return std::nullopt;
    return (screen_mode)((int)kind - (int)output_kind::standard);
}

output_kind output_kind_of_mode(screen_mode m) { return (output_kind)((int)output_kind::standard + (int)m); }

const char *output_extension(output_kind kind)
{
    if (std::optional<screen_mode> m = output_mode(kind))
        return mode_of(*m).extension;
    switch (kind) {
    case output_kind::png:
        return "png";
    case output_kind::gif:
        return "gif";
    case output_kind::tap:
        return "tap";
    case output_kind::tzx:
        return "tzx";
    default:
        return "scr";
    }
}

const char *output_kind_name(output_kind kind)
{
    if (std::optional<screen_mode> m = output_mode(kind)) {
        const mode_info &i = mode_of(*m);
        return std::strcmp(i.extension, "scr") == 0 || *m == screen_mode::chr ? i.name : i.extension;
    }
    return output_extension(kind);
}

std::optional<output_kind> output_kind_by_name(const std::string &name)
{
    std::string lower = name;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    for (output_kind k : all_output_kinds)
        if (lower == output_kind_name(k))
            return k;
    // The extensions of the modes that have their own (ch$), and each
    // mode's name (gigascreen, 8x2).
    for (output_kind k : all_output_kinds)
        if (output_mode(k) && strcmp(output_extension(k), "scr") != 0 && lower == output_extension(k))
            return k;
    if (const mode_info *m = mode_by_name(lower.c_str()))
        return output_kind_of_mode(m->mode);
    return std::nullopt;
}

std::optional<output_kind> output_kind_for_path(const std::string &path)
{
    // By extension only: .scr is `scr`, before the modes whose files are .scr.
    const std::string ext = lower_extension(path);
    for (output_kind k : all_output_kinds)
        if (ext == output_extension(k))
            return k;
    return std::nullopt;
}

screen make_screen(screen_mode m, const unsigned char *data, size_t size)
{
    screen s;
    s.mode = m;
    if (m == screen_mode::standard)
        memcpy(s.bytes, data, std::min(size, (size_t)screen_size));
    else
        s.store.assign(data, data + size);
    return s;
}

result<screen> convert_screen(const screen &s, screen_mode target)
{
    if (s.mode == target)
        return s;
    screen_layers l = screen_unpack(s);
    // A standard screen's colours in the ULAplus palette, each CLUT the
    // BRIGHT level its FLASH and BRIGHT bits choose: the nearest colours
    // the palette has, so not exact.
    if (mode_of(target).ulaplus && l.palette.empty() && l.width == 256)
        l.palette = ulaplus_standard_palette(palette_id::c0);
    // A border the target cannot store is left behind.
    if (!mode_of(target).own_border)
        l.border.clear();
    std::vector<unsigned char> packed = pack_screen(target, l);
    if (packed.empty()) {
        // The picture does not fit the mode: its render imported as a
        // standard screen, then that in the mode.
        render_options o;
        rgb_image picture = render_screen(s, o);
        if (mode_of(s.mode).own_border && !mode_of(target).own_border) {
            // The screen inside the border.
            rgb_image inner;
            inner.width = 256;
            inner.height = 192;
            for (int y = 0; y < 192; y++) {
                const unsigned char *row =
                    &picture.rgb[3 * ((size_t)(y + border_screen_y) * border_width + border_screen_x)];
                inner.rgb.insert(inner.rgb.end(), row, row + 3 * 256);
            }
            picture = inner;
        }
        import_options io;
        io.palette = palette_id::c0;
        io.fit = fit_mode::stretch;
        if (picture.width == 512 && picture.height == 384) {
            // A hi-res picture's rows are shown twice: one of each pair.
            for (int y = 0; y < 192; y++)
                memmove(&picture.rgb[(size_t)y * 512 * 3], &picture.rgb[(size_t)2 * y * 512 * 3], 512 * 3);
            picture.height = 192;
            picture.rgb.resize((size_t)512 * 192 * 3);
        }
        screen imported = import_into(picture, target, io);
        imported.border = s.border;
        imported.warning = s.warning;
        return imported;
    }
    screen out = make_screen(target, packed.data(), packed.size());
    out.border = s.border;
    out.warning = s.warning;
    return out;
}

bytes encode_scr(const screen &s)
{
    const unsigned char *d = screen_data(s);
    return bytes(d, d + screen_data_size(s));
}

namespace {

bytes encode_tap_standard(const screen &s)
{
    bytes out(tap_image_size);
    make_tap_image(s.bytes, s.bytes + bitmap_size, out.data());
    return out;
}

const char tape_refused[] = "only the standard screen is written to tape";

} // namespace

bytes encode_tap(const screen &s) { return s.mode == screen_mode::standard ? encode_tap_standard(s) : bytes(); }

result<bytes> encode_tzx(const screen &s)
{
    if (s.mode != screen_mode::standard)
        return error{std::string(tape_refused) + "; this is a " + mode_of(s.mode).title};
    libraries_init();
    // The .tap's blocks, read back by libspectrum, become standard-speed
    // data blocks of a .tzx.
    const bytes tap = encode_tap(s);
    libspectrum_tape *t = libspectrum_tape_alloc();
    spectrum_message_clear();
    if (libspectrum_tape_read(t, tap.data(), tap.size(), LIBSPECTRUM_ID_TAPE_TAP, nullptr) != LIBSPECTRUM_ERROR_NONE) {
        libspectrum_tape_free(t);
        return error{spectrum_message("cannot make the tape")};
    }
    libspectrum_byte *buf = nullptr;
    size_t length = 0;
    const libspectrum_error e = libspectrum_tape_write(&buf, &length, t, LIBSPECTRUM_ID_TAPE_TZX);
    libspectrum_tape_free(t);
    if (e != LIBSPECTRUM_ERROR_NONE) {
        libspectrum_free(buf);
        return error{spectrum_message("cannot write the tape")};
    }
    bytes out(buf, buf + length);
    libspectrum_free(buf);
    return out;
}

namespace {

void append_bytes(png_structp png, png_bytep data, png_size_t n)
{
    bytes *out = (bytes *)png_get_io_ptr(png);
    out->insert(out->end(), data, data + n);
}

void no_flush(png_structp) {}

void png_stop(png_structp png, png_const_charp message)
{
    *(std::string *)png_get_error_ptr(png) = message;
    png_longjmp(png, 1);
}

void png_quiet(png_structp, png_const_charp) {}

// libpng's and zlib's working memory, a few hundred kilobytes a picture,
// kept per thread from one PNG to the next: handed back to the system and
// faulted in again each time, it cost as much as the compression.
struct png_memory {
    static constexpr size_t header = 16; // the block's size, keeping alignment
    static constexpr size_t kept = 16;
    void *blocks[kept];
    size_t count = 0;
    ~png_memory()
    {
        for (size_t i = 0; i < count; i++)
            free(blocks[i]);
    }
};
thread_local png_memory png_kept;

png_voidp png_take(png_structp, png_alloc_size_t size)
{
    png_memory &m = png_kept;
    for (size_t i = 0; i < m.count; i++) {
        unsigned char *b = (unsigned char *)m.blocks[i];
        if (*(size_t *)b == size) {
            m.blocks[i] = m.blocks[--m.count];
            return b + png_memory::header;
        }
    }
    unsigned char *b = (unsigned char *)malloc(png_memory::header + size);
    if (!b)
        return nullptr;
    *(size_t *)b = size;
    return b + png_memory::header;
}

void png_give(png_structp, png_voidp p)
{
    if (!p)
        return;
    unsigned char *b = (unsigned char *)p - png_memory::header;
    png_memory &m = png_kept;
    if (m.count < png_memory::kept)
        m.blocks[m.count++] = b;
    else
        free(b);
}

// How zlib compresses a picture's packed rows, tried on a band of them.
// A band looks more like runs than the whole (its matches have no history
// to reach back to), so run-length matching is taken only where it is no
// larger than level 1's search and beats the default search by a tenth
// there (runs of paper, where it is also much the faster); else level 1
// where that keeps more than half (noise, where a longer search costs
// twice as long for nothing); else the default search at level 7, which is
// ImageMagick's (level 6 left a third of the dithers and photographs a few
// percent larger than its files; 8 and 9 cost three to six times as long).
struct png_compression {
    int strategy, level;
};

constexpr size_t png_band = 2048;

// The fewest bits a prefix code can give symbols of these counts (the
// Huffman code's).
double fewest_bits(std::vector<unsigned> counts)
{
    counts.erase(std::remove(counts.begin(), counts.end(), 0u), counts.end());
    if (counts.size() < 2)
        return counts.empty() ? 0 : counts[0];
    std::sort(counts.begin(), counts.end());
    // Two queues: the counts in order, and the merged nodes, also in order.
    std::vector<double> merged;
    size_t a = 0, b = 0;
    double total = 0;
    auto take = [&] {
        if (b >= merged.size() || (a < counts.size() && counts[a] <= merged[b]))
            return (double)counts[a++];
        return merged[b++];
    };
    while ((counts.size() - a) + (merged.size() - b) > 1) {
        const double w = take() + take();
        total += w;
        merged.push_back(w);
    }
    return total;
}

// Fewer bytes than zlib's run-length matching makes of `n` bytes in one
// block, as of a band: it takes a run of three or more of the byte before
// as one length (distance 1), anything else as a literal. A dynamic block
// costs at least its header's fixed fields, half a bit for each code
// length it sends and the Huffman code's bits; a fixed block exactly its
// fixed codes; a stored block the bytes. Noise is told by this, which
// costs far less than a trial.
size_t runs_at_least(const unsigned char *d, size_t n)
{
    std::vector<unsigned> count(286, 0); // literals, the end of the block, lengths
    double extra = 0, fixed = 3 + 7;     // the block's type; the end's code
    unsigned lengths = 0;
    count[256] = 1;
    for (size_t p = 0; p < n;) {
        size_t run = 0;
        while (p > 0 && n - p >= 3 && run < 258 && p + run < n && d[p + run] == d[p - 1])
            run++;
        if (run >= 3) {
            int e = 0;
            if (run > 10 && run < 258)
                while ((run - 3) >> (e + 3))
                    e++;
            const int code = run <= 10    ? 257 + (int)run - 3
                             : run == 258 ? 285
                                          : 261 + 4 * e + ((int)(run - 3) >> e & 3);
            count[code]++;
            extra += e;
            fixed += (code < 280 ? 7 : 8) + 5 + e;
            lengths++;
            p += run;
        } else {
            count[d[p]]++;
            fixed += d[p] < 144 ? 8 : 9;
            p++;
        }
    }
    unsigned used = 0;
    for (unsigned c : count)
        used += c != 0;
    const double dynamic = 3 + 14 + 12 + 0.5 * used + fewest_bits(count) + extra + lengths;
    const double least = std::min({dynamic, fixed, 8.0 * (double)(n + 4)});
    // The zlib header and check besides.
    return (size_t)(least / 8) + 6;
}

png_compression png_compression_for(const unsigned char *rows, size_t size)
{
    struct kept_stream {
        z_stream z{};
        bool ready;
        kept_stream(int level, int strategy) { ready = deflateInit2(&z, level, Z_DEFLATED, 12, 8, strategy) == Z_OK; }
        ~kept_stream() { deflateEnd(&z); }
    };
    thread_local kept_stream runs(6, Z_RLE), fast(1, Z_DEFAULT_STRATEGY), thorough(6, Z_DEFAULT_STRATEGY);
    static thread_local unsigned char out[png_band + 1024];
    const png_compression standard{Z_DEFAULT_STRATEGY, 7};
    if (size < 2 * png_band)
        return standard;
    auto trial = [&](kept_stream &k) -> size_t {
        if (!k.ready || deflateReset(&k.z) != Z_OK)
            return 0;
        k.z.next_in = (Bytef *)rows + (size - png_band) / 2;
        k.z.avail_in = png_band;
        k.z.next_out = out;
        k.z.avail_out = sizeof out;
        return deflate(&k.z, Z_FINISH) == Z_STREAM_END ? k.z.total_out : 0;
    };
    const size_t by_fast = trial(fast);
    if (!by_fast)
        return standard;
    if (runs_at_least(rows + (size - png_band) / 2, png_band) > by_fast)
        return by_fast * 2 > png_band ? png_compression{Z_DEFAULT_STRATEGY, 1} : standard;
    const size_t by_runs = trial(runs);
    if (!by_runs)
        return standard;
    if (by_runs <= by_fast) {
        const size_t by_thorough = trial(thorough);
        return by_thorough && by_runs * 100 <= by_thorough * 90 ? png_compression{Z_RLE, 6} : standard;
    }
    return by_fast * 2 > png_band ? png_compression{Z_DEFAULT_STRATEGY, 1} : standard;
}

// The entry of colour c among the `used` colours of a PNG palette, added
// when it has none (BRIGHT black is black: one entry for both).
int entry_of(const rgb &c, png_color *colours, int &used)
{
    int same = 0;
    while (same < used && !(colours[same].red == c.r && colours[same].green == c.g && colours[same].blue == c.b))
        same++;
    if (same == used)
        colours[used++] = {c.r, c.g, c.b};
    return same;
}

// Each colour number with no entry yet (-1) gets its colour's entry, if
// the palette has it.
void entries_of_the_rest(int slot[16], const rgb palette[16], const png_color *colours, int used)
{
    for (int i = 0; i < 16; i++)
        for (int j = 0; slot[i] < 0 && j < used; j++)
            if (colours[j].red == palette[i].r && colours[j].green == palette[i].g && colours[j].blue == palette[i].b)
                slot[i] = j;
}

// A picture of up to 16 colours already in its PNG form: the colours it
// uses in the order they first appear, as few bits a pixel as they need,
// and its rows packed so.
struct packed_picture {
    int used = 0, depth = 1;
    png_color colours[16];
    std::vector<unsigned char> rows;
};

// A picture as PNG: indexed when `palette` is given (its `count` colours;
// up to 16 in as few bits a pixel as they need, more in 8), else RGB; or
// `ready`, packed already. `chunk` may be null. `shown`, when not 0, is how
// many different colours the pixels show: the search for them stops once
// all are found.
result<bytes> png_encode(int width, int height, const unsigned char *pixels, const rgb *palette,
                         const unsigned char *chunk, size_t chunk_size, int count = 16, int shown = 0,
                         packed_picture *ready = nullptr)
{
    std::string message;
    png_structp png =
        png_create_write_struct_2(PNG_LIBPNG_VER_STRING, &message, png_stop, png_quiet, nullptr, png_take, png_give);
    if (!png)
        return error{"out of memory"};
    png_infop info = png_create_info_struct(png);
    bytes out;
    std::vector<unsigned char> packed;
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return error{"cannot write PNG: " + message};
    }
    png_set_write_fn(png, &out, append_bytes, no_flush);
    // The picture's own palette: the colours it uses, in the order they
    // first appear (which zlib finds a little easier), in as few bits a
    // pixel as they need.
    // More than 16 colours (another mode's picture): 8 bits a pixel, the
    // palette as given.
    const bool wide = palette && count > 16;
    int slot[16], used = 0, depth = 8;
    png_color colours[256];
    if (ready) {
        used = ready->used;
        depth = ready->depth;
        std::copy(ready->colours, ready->colours + used, colours);
    } else if (wide) {
        used = count;
        for (int i = 0; i < count; i++)
            colours[i] = {palette[i].r, palette[i].g, palette[i].b};
    } else if (palette) {
        std::fill(slot, slot + 16, -1);
        const unsigned char *end = pixels + (size_t)width * height;
        int seen = 0;
        for (const unsigned char *p = pixels; p < end && seen < 16 && (!shown || used < shown); p++)
            if (slot[*p & 15] < 0) {
                seen++;
                slot[*p & 15] = entry_of(palette[*p & 15], colours, used);
            }
        // Stopped early: the numbers not met yet show colours already met.
        if (shown && used == shown)
            entries_of_the_rest(slot, palette, colours, used);
        depth = used <= 2 ? 1 : used <= 4 ? 2 : 4;
    }
    png_set_IHDR(png, info, width, height, depth, palette || ready ? PNG_COLOR_TYPE_PALETTE : PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // Palette pictures are packed first: their compression is chosen on
    // a band of the rows.
    const int per_byte = 8 / depth;
    const size_t row_bytes = palette || ready ? ((size_t)width + per_byte - 1) / per_byte : 0;
    if (ready) {
        packed.swap(ready->rows);
        png_set_PLTE(png, info, colours, used);
    } else if (wide) {
        packed.assign(pixels, pixels + (size_t)width * height);
        png_set_PLTE(png, info, colours, used);
    } else if (palette) {
        unsigned char code[16];
        for (int i = 0; i < 16; i++)
            code[i] = (unsigned char)(slot[i] < 0 ? 0 : slot[i]);
        packed.resize(row_bytes * height);
        if (depth == 4 && width % 2 == 0) {
            // Two pixels a byte, through a table of pairs.
            unsigned char pair[256];
            for (int i = 0; i < 256; i++)
                pair[i] = (unsigned char)(code[i >> 4] << 4 | code[i & 15]);
            const size_t n = packed.size();
            for (size_t i = 0; i < n; i++)
                packed[i] = pair[(pixels[2 * i] & 15) << 4 | (pixels[2 * i + 1] & 15)];
        }
        for (int y = 0; y < height && !(depth == 4 && width % 2 == 0); y++) {
            const unsigned char *p = pixels + (size_t)y * width;
            unsigned char *row = &packed[row_bytes * y];
            const int whole = width / per_byte;
            for (int i = 0; i < whole; i++, p += per_byte) {
                unsigned byte = 0;
                for (int k = 0; k < per_byte; k++)
                    byte = byte << depth | code[p[k] & 15];
                row[i] = (unsigned char)byte;
            }
            if (whole < (int)row_bytes) {
                unsigned byte = 0;
                for (int k = 0; k < per_byte; k++)
                    byte = byte << depth | (whole * per_byte + k < width ? code[p[k] & 15] : 0);
                row[whole] = (unsigned char)byte;
            }
        }
        png_set_PLTE(png, info, colours, used);
    }
    if ((palette && !wide) || ready) {
        // Rows of palette indices gain nothing from filters.
        png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
        const png_compression how = png_compression_for(packed.data(), packed.size());
        png_set_compression_strategy(png, how.strategy);
        png_set_compression_level(png, how.level);
        png_set_compression_mem_level(png, 9);
    }
    if (chunk) {
        png_unknown_chunk c;
        memcpy(c.name, png_chunk_name, 5);
        c.data = (png_bytep)chunk;
        c.size = chunk_size;
        c.location = PNG_HAVE_PLTE;
        png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_ALWAYS, (png_const_bytep)png_chunk_name, 1);
        png_set_unknown_chunks(png, info, &c, 1);
    }
    png_write_info(png, info);
    if (palette || ready) {
        for (int y = 0; y < height; y++)
            png_write_row(png, &packed[row_bytes * y]);
    } else {
        for (int y = 0; y < height; y++)
            png_write_row(png, (png_bytep)pixels + (size_t)y * width * 3);
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

} // namespace

namespace {

// What the pixels show of each cell: a colour class a pixel, 0..15, black
// always 0 (BRIGHT black looks the same), in screen order.
using shown_pixels = std::vector<unsigned char>;

// What the pixels show of one cell: one or two colour classes, in order,
// and how many pixels show each.
struct cell_view {
    int n, colour[2], count[2];
};

// False when a cell shows more than two colours, or normal and bright
// ones: no screen looks like that.
bool view_cells(const shown_pixels &px, cell_view cells[attrs_size])
{
    for (int cell = 0; cell < attrs_size; cell++) {
        int count[16] = {};
        const int x0 = 8 * (cell % 32), y0 = 8 * (cell / 32);
        for (int k = 0; k < 64; k++)
            count[px[256 * (y0 + k / 8) + x0 + k % 8]]++;
        cell_view &v = cells[cell];
        v.n = 0;
        for (int c = 0; c < 16; c++)
            if (count[c]) {
                if (v.n == 2)
                    return false;
                v.colour[v.n] = c;
                v.count[v.n++] = count[c];
            }
        if (v.n == 2 && v.colour[0] != 0 && (v.colour[0] >= 8) != (v.colour[1] >= 8))
            return false;
    }
    return true;
}

// The hidden part, before compression: three planes of a bit a cell
// (FLASH; BRIGHT where only black shows, in version 3 XOR the BRIGHT the
// import gives such a cell; for cells of two colours, INK and PAPER the
// other way round from the import's rule, PAPER the colour of most pixels
// and the higher number on equal counts), then a byte for each cell of one
// colour (its INK and PAPER bits XOR those foretold: the colour shown as
// PAPER on, in version 3, the INK the import gives such a cell, in version
// 2 the INK of the last such cell of that colour, at first 0; in version 3
// the INK bits of INK equal to the PAPER shown, and those of 1, trade
// places), then the eight bitmap bytes of each cell whose INK and PAPER are
// the same colour.
constexpr int plane_bytes = attrs_size / 8;
constexpr int hidden_max = 3 * plane_bytes + attrs_size + bitmap_size;

bool bit(const unsigned char *plane, int cell) { return plane[cell / 8] >> (cell % 8) & 1; }

// The attributes, from the pixels and the planes. `rest` is null when
// writing: then `real` gives the attributes and the planes and bytes are
// filled in; else `rest` gives them and `real` is filled in.
// Returns the bytes used after the planes.
int hidden_attributes(const cell_view cells[attrs_size], unsigned char *planes, std::vector<unsigned char> &one,
                      unsigned char real[attrs_size], bool writing, int version)
{
    unsigned char *flash = planes, *black_bright = planes + plane_bytes, *swapped = planes + 2 * plane_bytes;
    int last_ink[16] = {};
    size_t used = 0;
    for (int cell = 0; cell < attrs_size; cell++) {
        const cell_view &v = cells[cell];
        const int mask = 1 << (cell % 8);
        if (writing && attr_flash(real[cell]))
            flash[cell / 8] |= (unsigned char)mask;
        const int fl = bit(flash, cell);
        if (v.n == 2) {
            const int bright = v.colour[1] >= 8;
            int paper = v.colour[1], ink = v.colour[0];
            if (v.count[0] > v.count[1])
                std::swap(paper, ink);
            const int a = make_attr_byte(ink % 8, paper % 8, bright, fl);
            if (writing && a != real[cell])
                swapped[cell / 8] |= (unsigned char)mask;
            if (!writing)
                real[cell] = (unsigned char)(bit(swapped, cell) ? make_attr_byte(paper % 8, ink % 8, bright, fl) : a);
            continue;
        }
        const int c = v.colour[0];
        const int bright_guess = version >= 3 && c == 0 ? one_colour_black_bright(real, cell) : 0;
        if (writing && c == 0 && attr_bright(real[cell]) != bright_guess)
            black_bright[cell / 8] |= (unsigned char)mask;
        const int bright = c >= 8 || (c == 0 && bit(black_bright, cell) != bright_guess);
        const int guess_ink = version >= 3 ? one_colour_ink(real, cell, c % 8) : last_ink[c] % 8;
        const int guess = make_attr_byte(guess_ink, c % 8, 0, 0);
        // Version 3 never foretells INK as the PAPER shown, which is how
        // colour is hidden by hand: that INK is written as 1 (and 1 as it).
        const int hidden_ink = version >= 3 ? (c % 8) ^ guess_ink : 1;
        auto code = [&](int x) { return x == hidden_ink ? 1 : x == 1 ? hidden_ink : x; };
        if (writing) {
            const int d = (real[cell] ^ guess) & 0x3F;
            one.push_back((unsigned char)((d & 0x38) | code(d & 7)));
        } else {
            if (used >= one.size())
                return -1;
            const int d = (one[used] & 0x38) | code(one[used] & 7);
            real[cell] = (unsigned char)(((guess ^ d) & 0x3F) | bright << 6 | fl << 7);
        }
        used++;
        last_ink[c] = attr_ink(real[cell]);
    }
    return (int)used;
}

// The bitmap foretold from the pixels and the real attributes: 1 where a
// pixel shows INK (PAPER in a FLASH cell of phase 0); 0 where INK and
// PAPER are the same colour.
void foretell_bitmap(const shown_pixels &px, const unsigned char *attrs, int flash_phase, unsigned char *bitmap)
{
    for (int y = 0; y < 192; y++)
        for (int col = 0; col < 32; col++) {
            const int a = attrs[32 * (y / 8) + col];
            auto cls = [&](int c) { return c + 8 * attr_bright(a) == 8 ? 0 : c + 8 * attr_bright(a); };
            int ink = cls(attr_ink(a)), paper = cls(attr_paper(a));
            if (attr_flash(a) && flash_phase == 0)
                std::swap(ink, paper);
            unsigned char byte = 0;
            if (ink != paper)
                for (int x = 0; x < 8; x++)
                    if (px[256 * y + 8 * col + x] == ink)
                        byte |= (unsigned char)(0x80 >> x);
            bitmap[row_address(y) + col] = byte;
        }
}

bool same_colours(int a) { return attr_ink(a) == attr_paper(a); }

// The same views, straight from a screen's bytes.
void view_screen(const screen &s, int flash_phase, cell_view cells[attrs_size])
{
    for (int cell = 0; cell < attrs_size; cell++) {
        const int a = s.bytes[bitmap_size + cell];
        auto cls = [&](int c) { return c + 8 * attr_bright(a) == 8 ? 0 : c + 8 * attr_bright(a); };
        int ink = cls(attr_ink(a)), paper = cls(attr_paper(a));
        if (attr_flash(a) && flash_phase == 0)
            std::swap(ink, paper);
        static const auto bits_in = [] {
            std::array<unsigned char, 256> t{};
            for (int i = 1; i < 256; i++)
                t[i] = (unsigned char)((i & 1) + t[i / 2]);
            return t;
        }();
        int ones = 0;
        for (int row = 0; row < 8; row++)
            ones += bits_in[s.bytes[cell_address(cell / 32, cell % 32) + 256 * row]];
        cell_view &v = cells[cell];
        if (ink == paper || ones == 0 || ones == 64) {
            v.n = 1;
            v.colour[0] = ones == 64 ? ink : paper;
            v.count[0] = 64;
        } else {
            v.n = 2;
            const bool ink_first = ink < paper;
            v.colour[0] = ink_first ? ink : paper;
            v.colour[1] = ink_first ? paper : ink;
            v.count[0] = ink_first ? ones : 64 - ones;
            v.count[1] = 64 - v.count[0];
        }
    }
}

// A standard screen drawn at scale 1 without a border, packed straight
// from its bytes as png_encode packs the render: the colours in the order
// they first appear (the first pixel of each eight its colour first), each
// eight pixels from its bitmap byte. `shown`: how many colours it shows.
void pack_screen_rows(const screen &s, int flash_phase, const rgb palette[16], int shown, packed_picture &p)
{
    int slot[16];
    std::fill(slot, slot + 16, -1);
    auto meet = [&](int i) {
        if (slot[i] < 0)
            slot[i] = entry_of(palette[i], p.colours, p.used);
    };
    auto colours_of = [&](int a, int &ink, int &paper) {
        ink = attr_ink(a) + 8 * attr_bright(a);
        paper = attr_paper(a) + 8 * attr_bright(a);
        if (attr_flash(a) && flash_phase == 0)
            std::swap(ink, paper);
    };
    for (int y = 0; y < 192 && p.used < shown; y++)
        for (int col = 0; col < 32; col++) {
            int ink, paper;
            colours_of(s.bytes[bitmap_size + 32 * (y / 8) + col], ink, paper);
            const int bits = s.bytes[row_address(y) + col];
            meet(bits & 0x80 ? ink : paper);
            if (bits != 0 && bits != 0xff)
                meet(bits & 0x80 ? paper : ink);
        }
    entries_of_the_rest(slot, palette, p.colours, p.used);
    p.depth = p.used <= 2 ? 1 : p.used <= 4 ? 2 : 4;
    const int row_bytes = 256 * p.depth / 8;
    p.rows.resize((size_t)row_bytes * 192);
    // Cell by cell: the packed bytes of each group of pixels a byte holds
    // (8, 4 or 2 pixels), then the cell's eight rows through them.
    const int per_byte = 8 / p.depth, groups = 1 << per_byte;
    for (int cell = 0; cell < attrs_size; cell++) {
        int ink, paper;
        colours_of(s.bytes[bitmap_size + cell], ink, paper);
        const unsigned i = (unsigned)std::max(slot[ink], 0), q = (unsigned)std::max(slot[paper], 0);
        unsigned char group[16];
        for (int g = 0; g < groups && p.depth > 1; g++) {
            unsigned byte = 0;
            for (int k = per_byte - 1; k >= 0; k--)
                byte = byte << p.depth | (g >> k & 1 ? i : q);
            group[g] = (unsigned char)byte;
        }
        const int line = cell / 32, col = cell % 32;
        const unsigned char *bits = s.bytes + cell_address(line, col);
        unsigned char *out = &p.rows[(size_t)row_bytes * 8 * line + (size_t)col * p.depth];
        for (int row = 0; row < 8; row++, out += row_bytes) {
            const unsigned b = bits[256 * row];
            if (p.depth == 1) {
                out[0] = (unsigned char)((i ? b : 0) | (q ? ~b & 0xff : 0));
            } else if (p.depth == 2) {
                out[0] = group[b >> 4];
                out[1] = group[b & 15];
            } else {
                out[0] = group[b >> 6];
                out[1] = group[b >> 4 & 3];
                out[2] = group[b >> 2 & 3];
                out[3] = group[b & 3];
            }
        }
    }
}

} // namespace

result<bytes> encode_png(const screen &s, const render_options &o)
{
    if (s.mode != screen_mode::standard) {
        const indexed_picture p = render_picture(s, o);
        bytes chunk(png_chunk_mode_header);
        chunk[0] = 2;
        chunk[1] = (unsigned char)s.mode;
        chunk[2] = (unsigned char)o.scale;
        chunk[3] = (unsigned char)(o.border >= 0 ? o.border : 255);
        chunk[4] = (unsigned char)o.flash_phase;
        chunk[5] = (unsigned char)o.palette;
        chunk[6] = (unsigned char)o.mix;
        chunk.insert(chunk.end(), s.store.begin(), s.store.end());
        return png_encode(p.width, p.height, p.index.data(), p.colours.data(), chunk.data(), chunk.size(),
                          (int)p.colours.size());
    }
    const int w = render_width(o), h = render_height(o);
    rgb palette[16];
    for (int i = 0; i < 16; i++)
        palette[i] = palette_colour(o.palette, i);
    // What the pixels cannot show.
    cell_view cells[attrs_size];
    view_screen(s, o.flash_phase, cells);
    std::vector<unsigned char> hidden(3 * plane_bytes, 0), one;
    unsigned char attrs[attrs_size];
    memcpy(attrs, s.bytes + bitmap_size, attrs_size);
    hidden_attributes(cells, hidden.data(), one, attrs, true, 3);
    hidden.insert(hidden.end(), one.begin(), one.end());
    for (int cell = 0; cell < attrs_size; cell++)
        if (same_colours(attrs[cell]))
            for (int row = 0; row < 8; row++)
                hidden.push_back(s.bytes[cell_address(cell / 32, cell % 32) + 256 * row]);
    // A few kilobytes, mostly zeros and small values: run-length matching
    // and a small window do (a fifth smaller than level 1's search on
    // imported pictures), and a stream kept per thread costs nothing to set
    // up again.
    struct kept_stream {
        z_stream z{};
        bool ready = deflateInit2(&z, 6, Z_DEFLATED, 13, 6, Z_RLE) == Z_OK;
        ~kept_stream() { deflateEnd(&z); }
    };
    thread_local kept_stream kept;
    if (!kept.ready || deflateReset(&kept.z) != Z_OK)
        return error{"cannot compress the PNG chunk"};
    uLong packed = deflateBound(&kept.z, hidden.size());
    std::vector<unsigned char> chunk(png_chunk_header + packed);
    chunk[0] = 3;
    chunk[1] = png_mode_standard;
    chunk[2] = (unsigned char)o.scale;
    chunk[3] = (unsigned char)(o.border >= 0 ? o.border : 255);
    chunk[4] = (unsigned char)o.flash_phase;
    chunk[5] = (unsigned char)o.palette;
    kept.z.next_in = hidden.data();
    kept.z.avail_in = (uInt)hidden.size();
    kept.z.next_out = chunk.data() + png_chunk_header;
    kept.z.avail_out = (uInt)packed;
    if (deflate(&kept.z, Z_FINISH) != Z_STREAM_END)
        return error{"cannot compress the PNG chunk"};
    chunk.resize(png_chunk_header + kept.z.total_out);
    // The colours shown: the cells', and the border's.
    bool present[16] = {};
    for (const cell_view &v : cells)
        for (int k = 0; k < v.n; k++)
            present[v.colour[k]] = true;
    if (o.border >= 0)
        present[o.border & 7] = true;
    int shown = 0;
    for (int i = 0; i < 16; i++) {
        bool again = false;
        for (int j = 0; j < i && !again; j++)
            again = present[j] && palette[j].r == palette[i].r && palette[j].g == palette[i].g &&
                    palette[j].b == palette[i].b;
        shown += present[i] && !again;
    }
    if (o.scale == 1 && o.border < 0) {
        packed_picture p;
        pack_screen_rows(s, o.flash_phase, palette, shown, p);
        return png_encode(w, h, nullptr, nullptr, chunk.data(), chunk.size(), 16, 0, &p);
    }
    std::vector<unsigned char> index((size_t)w * h);
    render_indexed(s, o, index.data());
    return png_encode(w, h, index.data(), palette, chunk.data(), chunk.size(), 16, shown);
}

result<bytes> encode_png_image(const rgb_image &picture)
{
    if (picture.width <= 0 || picture.height <= 0 || picture.rgb.size() != (size_t)picture.width * picture.height * 3)
        return error{"no picture to write"};
    return png_encode(picture.width, picture.height, picture.rgb.data(), nullptr, nullptr, 0, 0);
}

namespace {

bool chunk_render_options(const unsigned char *c, render_options &o)
{
    o.scale = c[0];
    o.border = c[1] == 255 ? -1 : c[1];
    o.flash_phase = c[2];
    if (o.scale < 1 || o.scale > 8 || o.border > 7 || o.flash_phase > 1 || c[3] >= std::size(all_palettes))
        return false;
    o.palette = all_palettes[c[3]];
    return true;
}

// The 256x192 colour classes of a render, if every pixel is one of the
// palette's colours and each block of scale x scale pixels one colour.
std::optional<shown_pixels> shown_in(const rgb_image &pixels, const render_options &o)
{
    if (render_width(o) != pixels.width || render_height(o) != pixels.height ||
        pixels.rgb.size() != (size_t)pixels.width * pixels.height * 3)
        return std::nullopt;
    rgb palette[16];
    for (int i = 0; i < 16; i++)
        palette[i] = palette_colour(o.palette, i);
    const int x0 = o.border >= 0 ? border_left_right * o.scale : 0;
    const int y0 = o.border >= 0 ? border_top_bottom * o.scale : 0;
    shown_pixels px(256 * 192);
    for (int y = 0; y < 192; y++)
        for (int x = 0; x < 256; x++) {
            const unsigned char *p = &pixels.rgb[3 * ((size_t)(y0 + y * o.scale) * pixels.width + x0 + x * o.scale)];
            int c = 0;
            while (c < 16 && (c == 8 || palette[c].r != p[0] || palette[c].g != p[1] || palette[c].b != p[2]))
                c++;
            if (c == 16)
                return std::nullopt;
            px[256 * y + x] = (unsigned char)c;
        }
    return px;
}

} // namespace

std::optional<screen> png_chunk_screen(const unsigned char *data, size_t size, const rgb_image &pixels)
{
    result<png_header> h = read_png_header(data, size);
    if (!h || h->chunk.empty())
        return std::nullopt;
    const std::vector<unsigned char> &c = h->chunk;
    render_options o;
    screen s;
    if (c[0] == 1) {
        if (c.size() != (size_t)png_chunk_v1_size || !chunk_render_options(&c[1], o))
            return std::nullopt;
        memcpy(s.bytes, &c[png_chunk_v1_header], screen_size);
    } else if (c[0] == 2 && c.size() > 1 && c[1] != png_mode_standard) {
        // Another mode: its bytes as they are, after the mix.
        if (c.size() < (size_t)png_chunk_mode_header || c[1] >= mode_count || c[6] > 1 ||
            !chunk_render_options(&c[2], o))
            return std::nullopt;
        const screen_mode m = (screen_mode)c[1];
        o.mix = (mix_mode)c[6];
        const unsigned char *d = &c[png_chunk_mode_header];
        const size_t dn = c.size() - png_chunk_mode_header;
        int w, hh, t;
        if (m == screen_mode::chr ? !chr_dimensions(d, dn, &w, &hh, &t) : dn != (size_t)mode_of(m).size)
            return std::nullopt;
        s = make_screen(m, d, dn);
    } else if (c[0] == 2 || c[0] == 3) {
        if (c.size() <= (size_t)png_chunk_header || c[1] != png_mode_standard || !chunk_render_options(&c[2], o))
            return std::nullopt;
        std::optional<shown_pixels> px = shown_in(pixels, o);
        if (!px)
            return std::nullopt;
        cell_view cells[attrs_size];
        if (!view_cells(*px, cells))
            return std::nullopt;
        // Inflated into a buffer of the largest size there can be: more is
        // refused, not made.
        std::vector<unsigned char> hidden(hidden_max + 1);
        uLongf got = hidden.size();
        const int z = uncompress(hidden.data(), &got, &c[png_chunk_header], c.size() - png_chunk_header);
        if (z != Z_OK || got < (uLongf)(3 * plane_bytes))
            return std::nullopt;
        std::vector<unsigned char> one(hidden.begin() + 3 * plane_bytes, hidden.begin() + got);
        const int used = hidden_attributes(cells, hidden.data(), one, s.bytes + bitmap_size, false, c[0]);
        if (used < 0)
            return std::nullopt;
        foretell_bitmap(*px, s.bytes + bitmap_size, o.flash_phase, s.bytes);
        size_t at = 3 * plane_bytes + (size_t)used;
        for (int cell = 0; cell < attrs_size; cell++)
            if (same_colours(s.bytes[bitmap_size + cell])) {
                if (at + 8 > got)
                    return std::nullopt;
                for (int row = 0; row < 8; row++)
                    s.bytes[cell_address(cell / 32, cell % 32) + 256 * row] = hidden[at++];
            }
        if (at != got)
            return std::nullopt;
    } else {
        return std::nullopt;
    }
    if (render_width(s, o) != pixels.width || render_height(s, o) != pixels.height)
        return std::nullopt;
    if (render_screen(s, o).rgb != pixels.rgb)
        return std::nullopt;
    return s;
}

namespace {

int gif_append(GifFileType *gif, const GifByteType *data, int n)
{
    bytes *out = (bytes *)gif->UserData;
    out->insert(out->end(), data, data + n);
    return n;
}

std::string gif_message(int code)
{
    const char *m = GifErrorString(code);
    return std::string("cannot write GIF: ") + (m ? m : "unknown error");
}

} // namespace

result<bytes> encode_gif(const screen &s, const render_options &o)
{
    const int w = render_width(s, o), h = render_height(s, o);
    const bool animate = has_flash(s);
    // Both phases' pictures, in one colour table.
    indexed_picture frames[2];
    std::vector<rgb> table;
    for (int f = 0; f < (animate ? 2 : 1); f++) {
        render_options fo = o;
        fo.flash_phase = f == 0 ? o.flash_phase : 1 - o.flash_phase;
        frames[f] = render_picture(s, fo);
    }
    table = frames[0].colours;
    if (animate) {
        // The second frame's indices into the first's table, extended.
        std::vector<int> map(frames[1].colours.size());
        for (size_t i = 0; i < map.size(); i++) {
            const rgb c = frames[1].colours[i];
            auto same = [&](size_t j) { return table[j].r == c.r && table[j].g == c.g && table[j].b == c.b; };
            size_t j = i < table.size() && same(i) ? i : 0;
            while (j < table.size() && !same(j))
                j++;
            if (j == table.size())
                table.push_back(c);
            map[i] = (int)j;
        }
        for (unsigned char &v : frames[1].index)
            v = (unsigned char)map[v];
    }
    int depth = 1;
    while ((1 << depth) < (int)table.size())
        depth++;
    bytes out;
    int err = 0;
    GifFileType *gif = EGifOpen(&out, gif_append, &err);
    if (!gif)
        return error{gif_message(err)};
    GifColorType colours[256] = {};
    for (size_t i = 0; i < table.size(); i++)
        colours[i] = {table[i].r, table[i].g, table[i].b};
    ColorMapObject *map = GifMakeMapObject(1 << depth, colours);
    bool ok = map != nullptr && table.size() <= 256;
    if (ok) {
        EGifSetGifVersion(gif, animate);
        ok = EGifPutScreenDesc(gif, w, h, depth, 0, map) == GIF_OK;
    }
    GifFreeMapObject(map);
    if (ok && animate) {
        // Loop for ever.
        static const unsigned char loop[3] = {1, 0, 0};
        ok = EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE) == GIF_OK &&
             EGifPutExtensionBlock(gif, 11, "NETSCAPE2.0") == GIF_OK && EGifPutExtensionBlock(gif, 3, loop) == GIF_OK &&
             EGifPutExtensionTrailer(gif) == GIF_OK;
    }
    // The chosen phase first, then the other one.
    for (int frame = 0; ok && frame < (animate ? 2 : 1); frame++) {
        const std::vector<unsigned char> &index = frames[frame].index;
        if (animate) {
            GraphicsControlBlock gcb;
            gcb.DisposalMode = DISPOSE_DO_NOT;
            gcb.UserInputFlag = false;
            gcb.DelayTime = gif_flash_delay_cs;
            gcb.TransparentColor = NO_TRANSPARENT_COLOR;
            GifByteType ext[4];
            const size_t n = EGifGCBToExtension(&gcb, ext);
            ok = EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, (int)n, ext) == GIF_OK;
        }
        ok = ok && EGifPutImageDesc(gif, 0, 0, w, h, false, nullptr) == GIF_OK;
        for (int y = 0; ok && y < h; y++)
            ok = EGifPutLine(gif, (GifPixelType *)index.data() + (size_t)y * w, w) == GIF_OK;
    }
    const int last = gif->Error;
    if (EGifCloseFile(gif, &err) != GIF_OK && ok) {
        ok = false;
    } else if (!ok) {
        err = last;
    }
    if (!ok)
        return error{gif_message(err)};
    return out;
}

result<bytes> encode_output(output_kind kind, const screen &s, const render_options &o)
{
    // A chr$ of 255x255 cells magnified 8 times would be 266 million pixels.
    if ((kind == output_kind::png || kind == output_kind::gif) &&
        (long long)render_width(s, o) * render_height(s, o) > max_render_pixels)
        return error{"too large to draw at this scale (" + std::to_string(render_width(s, o)) + "x" +
                     std::to_string(render_height(s, o)) + " pixels)"};
    switch (kind) {
    case output_kind::png:
        return encode_png(s, o);
    case output_kind::gif:
        return encode_gif(s, o);
    case output_kind::tap:
        if (s.mode != screen_mode::standard)
            return error{std::string(tape_refused) + "; this is a " + mode_of(s.mode).title};
        return encode_tap(s);
    case output_kind::tzx:
        return encode_tzx(s);
    case output_kind::scr: {
        // The screen's own .scr, an 8x1 multicolour file as the Timex
        // hi-colour screen it is, anything else as a standard screen.
        screen_mode m = s.mode;
        if (m == screen_mode::multicolour_mlt || m == screen_mode::multicolour_mc)
            m = screen_mode::timex_hicolour;
        else if (strcmp(mode_of(m).extension, "scr") != 0)
            m = screen_mode::standard;
        result<screen> c = convert_screen(s, m);
        if (!c)
            return error{c.message};
        return encode_scr(*c);
    }
    default: {
        result<screen> c = convert_screen(s, *output_mode(kind));
        if (!c)
            return error{c.message};
        return encode_scr(*c);
    }
    }
}

result<bool> write_file_atomic(const std::string &path, const bytes &data)
{
    write_options options;
    options.likely_new = true;
    result<bool> written = write_file(path, {{data.data(), data.size()}}, options);
    if (!written)
        return error{"cannot write: " + written.message};
    return true;
}

} // namespace vkc
