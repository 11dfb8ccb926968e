// PNG through libpng: pictures decoded, their size read from the header,
// screens written, and the private chunk that carries a SCREEN$, written
// and read back side by side.
#include "png_file.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <csetjmp>
#include <cstring>

#include <libdeflate.h>
#include <png.h>
#include <zlib.h>

#include "converter_limits.h"
#include "decoders.h"
#include "import.h"
#include "one_colour.h"

namespace vkc {

namespace {

// libpng's complaints: an error ends the call, its message (the first one)
// kept in the std::string given as the error pointer; warnings are dropped.
void png_stop(png_structp png, png_const_charp message)
{
    std::string *m = (std::string *)png_get_error_ptr(png);
    if (m->empty())
        *m = message;
    png_longjmp(png, 1);
}

void png_quiet(png_structp, png_const_charp) {}

// A read struct and its info, reporting to `message`; false when out of
// memory.
bool open_reader(png_structp &png, png_infop &info, std::string *message)
{
    png = png_create_read_struct(PNG_LIBPNG_VER_STRING, message, png_stop, png_quiet);
    info = png ? png_create_info_struct(png) : nullptr;
    if (png && !info)
        png_destroy_read_struct(&png, nullptr, nullptr);
    return info != nullptr;
}

} // namespace

namespace decoders {

namespace {

// ---- PNG: libpng's progressive reader, fed until the last row is in.
// The sequential reader inflates whatever follows the last row to find the
// end of the stream, however long that is.

struct png_state {
    rgb_image img;
    std::string message;
    bool too_large = false; // the message says how large
    bool interlaced = false;
    long long rows_wanted = 0, rows_done = 0;
    int pass = 0;
    long long row = 0; // the last row delivered, in its pass
};

void png_info_ready(png_structp png, png_infop info)
{
    png_state *s = (png_state *)png_get_progressive_ptr(png);
    const png_uint_32 w = png_get_image_width(png, info), h = png_get_image_height(png, info);
    if (!fits(w, h)) {
        s->message = too_large(w, h).message;
        s->too_large = true;
        png_error(png, "");
    }
    png_set_expand(png);
    png_set_scale_16(png);
    png_set_gray_to_rgb(png);
    png_set_add_alpha(png, 0xff, PNG_FILLER_AFTER);
    s->interlaced = png_get_interlace_type(png, info) != PNG_INTERLACE_NONE;
    png_read_update_info(png, info);
    if (png_get_rowbytes(png, info) != (size_t)w * 4)
        png_error(png, "unexpected row layout");
    s->img = blank((int)w, (int)h);
    if (!s->interlaced) {
        s->rows_wanted = h;
        return;
    }
    for (int p = 0; p < 7; p++)
        if (PNG_PASS_COLS(w, p) > 0)
            s->rows_wanted += PNG_PASS_ROWS(h, p);
}

void png_row_ready(png_structp png, png_bytep row, png_uint_32 row_num, int pass)
{
    png_state *s = (png_state *)png_get_progressive_ptr(png);
    if (!row)
        return;
    const int w = s->img.width;
    unsigned char *out = s->img.rgb.data();
    if (!s->interlaced) {
        if ((int)row_num >= s->img.height)
            return;
        out += (size_t)row_num * w * 3;
        for (int x = 0; x < w; x++)
            over_black(out + 3 * x, row + 4 * x);
    } else {
        const png_uint_32 y = PNG_ROW_FROM_PASS_ROW(row_num, pass);
        const png_uint_32 n = PNG_PASS_COLS((png_uint_32)w, pass);
        if (y >= (png_uint_32)s->img.height)
            return;
        out += (size_t)y * w * 3;
        for (png_uint_32 i = 0; i < n; i++)
            over_black(out + 3 * PNG_COL_FROM_PASS_COL(i, pass), row + 4 * i);
    }
    s->rows_done++;
    s->pass = pass;
    s->row = row_num;
}

// Ancillary chunks that need memory and tell nothing about the pixels.
const png_byte ignored_chunks[] = "bKGD\0cHRM\0eXIf\0gAMA\0hIST\0iCCP\0iTXt\0oFFs\0pCAL\0pHYs\0"
                                  "sBIT\0sCAL\0sPLT\0sRGB\0tEXt\0tIME\0zTXt";

} // namespace

result<rgb_image> png(const unsigned char *data, size_t size)
{
    png_state s;
    png_structp png;
    png_infop info;
    if (!open_reader(png, info, &s.message))
        return error{"out of memory", error_kind::internal};
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        if (s.too_large)
            return error{s.message, error_kind::too_large};
        return error{"PNG: " + s.message, error_kind::damaged};
    }
    png_set_user_limits(png, max_picture_side, max_picture_side);
    png_set_chunk_malloc_max(png, max_png_chunk_bytes);
    png_set_chunk_cache_max(png, 64);
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, 0);
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, ignored_chunks, (int)(sizeof ignored_chunks / 5));
    png_set_progressive_read_fn(png, &s, png_info_ready, png_row_ready, nullptr);
    size_t at = 0;
    while (at < size && (s.rows_wanted == 0 || s.rows_done < s.rows_wanted)) {
        const size_t n = std::min<size_t>(size - at, 16384);
        png_process_data(png, info, (png_bytep)data + at, n);
        at += n;
    }
    png_destroy_read_struct(&png, &info, nullptr);
    if (s.rows_wanted == 0)
        return error{"PNG: file ends before the picture", error_kind::damaged};
    if (s.rows_done < s.rows_wanted) {
        if (!s.interlaced)
            return error{"PNG: IDAT truncated at row " + std::to_string(s.rows_done), error_kind::damaged};
        return error{"PNG: IDAT truncated in interlace pass " + std::to_string(s.pass + 1) + " of 7",
                     error_kind::damaged};
    }
    return std::move(s.img);
}

} // namespace decoders

// ---- The header

namespace {

struct reader {
    const unsigned char *data;
    size_t size, at;
};

void read_bytes(png_structp png, png_bytep out, png_size_t n)
{
    reader *r = (reader *)png_get_io_ptr(png);
    if (n > r->size - r->at)
        png_error(png, "truncated");
    memcpy(out, r->data + r->at, n);
    r->at += n;
}

} // namespace

result<png_header> read_png_header(const unsigned char *data, size_t size)
{
    std::string message;
    png_structp png;
    png_infop info;
    if (!open_reader(png, info, &message))
        return error{"out of memory", error_kind::internal};
    reader r{data, size, 0};
    png_header h;
    if (setjmp(png_jmpbuf(png))) {
        // A header read before the failure still tells the size.
        const int w = (int)png_get_image_width(png, info), hh = (int)png_get_image_height(png, info);
        png_destroy_read_struct(&png, &info, nullptr);
        if (w > 0 && hh > 0) {
            png_header partial;
            partial.width = w;
            partial.height = hh;
            partial.whole = false;
            return partial;
        }
        return error{"bad PNG: " + message, error_kind::damaged};
    }
    png_set_read_fn(png, &r, read_bytes);
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_ALWAYS, (png_const_bytep)png_chunk_name, 1);
    png_read_info(png, info);
    h.width = (int)png_get_image_width(png, info);
    h.height = (int)png_get_image_height(png, info);
    png_unknown_chunkp chunks = nullptr;
    int n = png_get_unknown_chunks(png, info, &chunks);
    for (int i = 0; i < n; i++)
        if (memcmp(chunks[i].name, png_chunk_name, 4) == 0)
            h.chunk.assign(chunks[i].data, chunks[i].data + chunks[i].size);
    png_destroy_read_struct(&png, &info, nullptr);
    return h;
}

// ---- Writing

namespace {

void append_bytes(png_structp png, png_bytep data, png_size_t n)
{
    bytes *out = (bytes *)png_get_io_ptr(png);
    out->insert(out->end(), data, data + n);
}

void no_flush(png_structp) {}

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

// A PNG's image data, quickly: its rows, each after its filter byte (none),
// as one zlib stream from libdeflate's quickest search, which takes three
// fifths of the time zlib's run-length matching does and comes out smaller
// (by a seventh on imported pictures).
bool deflate_rows(const unsigned char *rows, size_t row_bytes, int height, std::vector<unsigned char> &out)
{
    struct kept_compressor {
        libdeflate_compressor *c = libdeflate_alloc_compressor(1);
        ~kept_compressor() { libdeflate_free_compressor(c); }
    };
    thread_local kept_compressor kept;
    if (!kept.c)
        return false;
    std::vector<unsigned char> filtered((row_bytes + 1) * height);
    for (int y = 0; y < height; y++) {
        filtered[(row_bytes + 1) * y] = PNG_FILTER_VALUE_NONE;
        memcpy(&filtered[(row_bytes + 1) * y + 1], rows + row_bytes * y, row_bytes);
    }
    out.resize(libdeflate_zlib_compress_bound(kept.c, filtered.size()));
    const size_t n = libdeflate_zlib_compress(kept.c, filtered.data(), filtered.size(), out.data(), out.size());
    out.resize(n);
    return n != 0;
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
                         packed_picture *ready = nullptr, png_effort effort = png_effort::small)
{
    std::string message;
    png_structp png =
        png_create_write_struct_2(PNG_LIBPNG_VER_STRING, &message, png_stop, png_quiet, nullptr, png_take, png_give);
    if (!png)
        return error{"out of memory", error_kind::internal};
    png_infop info = png_create_info_struct(png);
    bytes out;
    std::vector<unsigned char> packed, deflated;
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return error{"cannot write PNG: " + message, error_kind::internal};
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
    const bool fast = effort == png_effort::fast && (palette || ready);
    const bool quick = fast && (long long)packed.size() <= max_one_piece_png_rows;
    if (((palette && !wide) || ready) || fast) {
        // Rows of palette indices gain nothing from filters.
        png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
        const png_compression how =
            fast ? png_compression{Z_RLE, 1} : png_compression_for(packed.data(), packed.size());
        png_set_compression_strategy(png, how.strategy);
        png_set_compression_level(png, how.level);
        png_set_compression_mem_level(png, 9);
    }
    if (quick && !deflate_rows(packed.data(), row_bytes, height, deflated)) {
        png_destroy_write_struct(&png, &info);
        return error{"cannot compress the PNG", error_kind::internal};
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
    if (quick) {
        png_write_chunk(png, (png_const_bytep) "IDAT", deflated.data(), deflated.size());
        png_write_chunk(png, (png_const_bytep) "IEND", nullptr, 0);
        png_destroy_write_struct(&png, &info);
        return out;
    }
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

// The attributes, from the pixels and the planes. When `writing`, `real`
// gives the attributes and the planes and `one` (a byte for each cell of
// one colour) are filled in; else the planes and `one` give them and `real`
// is filled in. Returns the bytes of `one` used, or -1 when it is too short.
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
                          (int)p.colours.size(), 0, nullptr, o.png);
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
        return error{"cannot compress the PNG chunk", error_kind::internal};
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
        return error{"cannot compress the PNG chunk", error_kind::internal};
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
        return png_encode(w, h, nullptr, nullptr, chunk.data(), chunk.size(), 16, 0, &p, o.png);
    }
    std::vector<unsigned char> index((size_t)w * h);
    render_indexed(s, o, index.data());
    return png_encode(w, h, index.data(), palette, chunk.data(), chunk.size(), 16, shown, nullptr, o.png);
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

} // namespace vkc
