#include "write.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csetjmp>
#include <cstring>
#include <mutex>

#include <gif_lib.h>
#include <libspectrum.h>
#include <png.h>
#include <zlib.h>

#include "file_name.h"
#include "file_write.h"
#include "pngio.h"
#include "spectrum.h"

namespace vkc {

const char *output_extension(output_kind kind)
{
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

std::optional<output_kind> output_kind_by_name(const std::string &name)
{
    std::string lower = name;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    for (output_kind k : all_output_kinds)
        if (lower == output_extension(k))
            return k;
    return std::nullopt;
}

std::optional<output_kind> output_kind_for_path(const std::string &path)
{
    return output_kind_by_name(lower_extension(path));
}

bytes encode_scr(const screen &s) { return bytes(s.bytes, s.bytes + screen_size); }

bytes encode_tap(const screen &s)
{
    bytes out(tap_image_size);
    make_tap_image(s.bytes, s.bytes + bitmap_size, out.data());
    return out;
}

result<bytes> encode_tzx(const screen &s)
{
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

// A picture as PNG: indexed (4 bits a pixel) when `palette` is given,
// else RGB. `chunk` may be null.
result<bytes> png_encode(int width, int height, const unsigned char *pixels, const rgb *palette,
                         const unsigned char *chunk, size_t chunk_size)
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
    png_set_IHDR(png, info, width, height, palette ? 4 : 8, palette ? PNG_COLOR_TYPE_PALETTE : PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (palette) {
        png_color colours[16];
        for (int i = 0; i < 16; i++)
            colours[i] = {palette[i].r, palette[i].g, palette[i].b};
        png_set_PLTE(png, info, colours, 16);
        // Rows of palette indices gain nothing from filters. Run-length
        // matching is four times faster than zlib's default search on
        // busy screens, for files about a tenth larger.
        png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
        png_set_compression_strategy(png, Z_RLE);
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
    if (palette) {
        const size_t row_bytes = ((size_t)width + 1) / 2;
        packed.resize(row_bytes);
        for (int y = 0; y < height; y++) {
            const unsigned char *p = pixels + (size_t)y * width;
            const size_t pairs = (size_t)width / 2;
            for (size_t i = 0; i < pairs; i++)
                packed[i] = (unsigned char)(p[2 * i] << 4 | p[2 * i + 1]);
            if (width % 2)
                packed[pairs] = (unsigned char)(p[width - 1] << 4);
            png_write_row(png, packed.data());
        }
    } else {
        for (int y = 0; y < height; y++)
            png_write_row(png, (png_bytep)pixels + (size_t)y * width * 3);
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

} // namespace

result<bytes> encode_png(const screen &s, const render_options &o)
{
    const int w = render_width(o), h = render_height(o);
    std::vector<unsigned char> index((size_t)w * h);
    render_indexed(s, o, index.data());
    rgb palette[16];
    for (int i = 0; i < 16; i++)
        palette[i] = palette_colour(o.palette, i);
    unsigned char chunk[png_chunk_size];
    chunk[0] = 1;
    chunk[1] = (unsigned char)o.scale;
    chunk[2] = (unsigned char)(o.border >= 0 ? o.border : 255);
    chunk[3] = (unsigned char)o.flash_phase;
    chunk[4] = (unsigned char)o.palette;
    memcpy(chunk + png_chunk_header, s.bytes, screen_size);
    return png_encode(w, h, index.data(), palette, chunk, sizeof chunk);
}

result<bytes> encode_png_image(const rgb_image &picture)
{
    if (picture.width <= 0 || picture.height <= 0 || picture.rgb.size() != (size_t)picture.width * picture.height * 3)
        return error{"no picture to write"};
    return png_encode(picture.width, picture.height, picture.rgb.data(), nullptr, nullptr, 0);
}

std::optional<screen> png_chunk_screen(const unsigned char *data, size_t size, const rgb_image &pixels)
{
    result<png_header> h = read_png_header(data, size);
    if (!h || h->chunk.size() != (size_t)png_chunk_size || h->chunk[0] != 1)
        return std::nullopt;
    const unsigned char *c = h->chunk.data();
    render_options o;
    o.scale = c[1];
    o.border = c[2] == 255 ? -1 : c[2];
    o.flash_phase = c[3];
    if (o.scale < 1 || o.scale > 8 || o.border > 7 || o.flash_phase > 1 || c[4] >= std::size(all_palettes))
        return std::nullopt;
    o.palette = all_palettes[c[4]];
    screen s;
    memcpy(s.bytes, c + png_chunk_header, screen_size);
    if (render_width(o) != pixels.width || render_height(o) != pixels.height)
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
    const int w = render_width(o), h = render_height(o);
    const bool animate = has_flash(s);
    bytes out;
    int err = 0;
    GifFileType *gif = EGifOpen(&out, gif_append, &err);
    if (!gif)
        return error{gif_message(err)};
    GifColorType colours[16];
    for (int i = 0; i < 16; i++) {
        const rgb c = palette_colour(o.palette, i);
        colours[i] = {c.r, c.g, c.b};
    }
    ColorMapObject *map = GifMakeMapObject(16, colours);
    std::vector<unsigned char> index((size_t)w * h);
    bool ok = map != nullptr;
    if (ok) {
        EGifSetGifVersion(gif, animate);
        ok = EGifPutScreenDesc(gif, w, h, 4, 0, map) == GIF_OK;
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
        render_options fo = o;
        fo.flash_phase = frame == 0 ? o.flash_phase : 1 - o.flash_phase;
        render_indexed(s, fo, index.data());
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
            ok = EGifPutLine(gif, index.data() + (size_t)y * w, w) == GIF_OK;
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
    switch (kind) {
    case output_kind::png:
        return encode_png(s, o);
    case output_kind::gif:
        return encode_gif(s, o);
    case output_kind::tap:
        return encode_tap(s);
    case output_kind::tzx:
        return encode_tzx(s);
    default:
        return encode_scr(s);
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
