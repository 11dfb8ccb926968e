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
#include "import.h"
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

// A picture as PNG: indexed (4 bits a pixel for up to 16 colours, else 8)
// when `palette` is given, else RGB. `chunk` may be null.
result<bytes> png_encode(int width, int height, const unsigned char *pixels, const rgb *palette, int colours,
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
    const bool nibbles = palette && colours <= 16;
    png_set_IHDR(png, info, width, height, nibbles ? 4 : 8, palette ? PNG_COLOR_TYPE_PALETTE : PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (palette) {
        png_color plte[256];
        for (int i = 0; i < colours; i++)
            plte[i] = {palette[i].r, palette[i].g, palette[i].b};
        png_set_PLTE(png, info, plte, colours);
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
    if (palette && !nibbles) {
        for (int y = 0; y < height; y++)
            png_write_row(png, (png_bytep)pixels + (size_t)y * width);
    } else if (palette) {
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
    if (s.mode != screen_mode::standard) {
        const indexed_picture p = render_picture(s, o);
        bytes chunk(png_chunk_header_v2);
        chunk[0] = 2;
        chunk[1] = (unsigned char)s.mode;
        chunk[2] = (unsigned char)o.scale;
        chunk[3] = (unsigned char)(o.border >= 0 ? o.border : 255);
        chunk[4] = (unsigned char)o.flash_phase;
        chunk[5] = (unsigned char)o.palette;
        chunk[6] = (unsigned char)o.mix;
        chunk.insert(chunk.end(), s.store.begin(), s.store.end());
        return png_encode(p.width, p.height, p.index.data(), p.colours.data(), (int)p.colours.size(), chunk.data(),
                          chunk.size());
    }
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
    return png_encode(w, h, index.data(), palette, 16, chunk, sizeof chunk);
}

result<bytes> encode_png_image(const rgb_image &picture)
{
    if (picture.width <= 0 || picture.height <= 0 || picture.rgb.size() != (size_t)picture.width * picture.height * 3)
        return error{"no picture to write"};
    return png_encode(picture.width, picture.height, picture.rgb.data(), nullptr, 0, nullptr, 0);
}

std::optional<screen> png_chunk_screen(const unsigned char *data, size_t size, const rgb_image &pixels)
{
    result<png_header> h = read_png_header(data, size);
    if (!h || h->chunk.size() < (size_t)png_chunk_header)
        return std::nullopt;
    const unsigned char *c = h->chunk.data();
    const size_t n = h->chunk.size();
    // The render options: scale, border, FLASH phase, palette; after the
    // mode in version 2.
    const unsigned char *r = c[0] == 2 ? c + 2 : c + 1;
    render_options o;
    o.scale = r[0];
    o.border = r[1] == 255 ? -1 : r[1];
    o.flash_phase = r[2];
    if (o.scale < 1 || o.scale > 8 || o.border > 7 || o.flash_phase > 1 || r[3] >= std::size(all_palettes))
        return std::nullopt;
    o.palette = all_palettes[r[3]];
    screen s;
    if (c[0] == 1 && n == (size_t)png_chunk_size) {
        memcpy(s.bytes, c + png_chunk_header, screen_size);
    } else if (c[0] == 2 && n >= (size_t)png_chunk_header_v2 && c[1] != (int)screen_mode::standard &&
               c[1] < mode_count && c[6] <= 1) {
        const screen_mode m = (screen_mode)c[1];
        o.mix = (mix_mode)c[6];
        const unsigned char *d = c + png_chunk_header_v2;
        const size_t dn = n - png_chunk_header_v2;
        int w, hh, t;
        if (m == screen_mode::chr ? !chr_dimensions(d, dn, &w, &hh, &t) : dn != (size_t)mode_of(m).size)
            return std::nullopt;
        s = make_screen(m, d, dn);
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
