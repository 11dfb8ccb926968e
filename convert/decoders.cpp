/*
 * Turns the bytes of a JPEG, TIFF, WebP, BMP, TGA, PNM, ICO or CUR file held in memory into a
 * picture of three bytes a pixel, or into an error with a message and a kind. Each public function
 * at the end hands over to a decoder in the unnamed namespace, which drives its library through
 * callbacks or buffers and turns that library's way of failing into a result. Transparency is
 * flattened over black on the way. ICO decoding goes back into the others: it picks one entry and
 * passes it to png(), or to the stb_image path behind a file header built for it.
 */
#include "decoders.h"

#include "converter_limits.h"

#include <algorithm>
#include <csetjmp>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#if VKC_PIXBUF
#include <gdk-pixbuf/gdk-pixbuf.h>
#endif
#include <gif_lib.h>
#include <jpeglib.h>
#include <jerror.h>
#include <png.h>
#include <tiffio.h>
#include <webp/decode.h>
#include <webp/demux.h>

#include "png_file.h"

// stb_image for BMP, TGA and binary PNM only, private to this file.
#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_ONLY_BMP
#define STBI_ONLY_TGA
#define STBI_ONLY_PNM
#define STBI_NO_STDIO
// This and the macros above must stand before the include, since stb_image reads them while its
// implementation is compiled. It then refuses longer sides itself, before the size check that
// follows its decoding.
#define STBI_MAX_DIMENSIONS vkc::max_picture_side
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#include <stb_image.h>
#pragma GCC diagnostic pop

namespace vkc {
namespace decoders {

namespace {

// ---- JPEG: libjpeg-turbo. A warning that data is missing or damaged
// refuses the picture: libjpeg would fill the rest with grey.

struct jpeg_state {
    // Must stay the first member: libjpeg hands back only a pointer to the error manager, and the
    // callbacks cast that pointer to jpeg_state.
    jpeg_error_mgr mgr;
    // Set in jpeg_decode(), whose frame has to be live whenever a callback jumps.
    jmp_buf jump;
    std::string message;
    // Changed only for a picture over the size limits, whose message then goes out without the
    // "JPEG: " prefix.
    error_kind kind = error_kind::damaged;
};

// libjpeg's error_exit, which must not return to its caller. It keeps a message already set,
// otherwise takes libjpeg's own text, and jumps back into jpeg_decode(), where the decoder is
// destroyed.
void jpeg_stop(j_common_ptr c)
{
    jpeg_state *s = (jpeg_state *)c->err;
    if (s->message.empty() && c->err->msg_code == JERR_NO_BACKING_STORE)
        s->message = "a picture of many scans this large needs more than 128 MB to decode";
    if (s->message.empty()) {
        // A plain array, so the jump below passes over no destructor.
        char buf[JMSG_LENGTH_MAX];
        c->err->format_message(c, buf);
        s->message = buf;
    }
    longjmp(s->jump, 1);
}

// Stray bytes between markers cost no picture data, so that one warning is let through; the other
// warnings end the decoding like errors.
void jpeg_note(j_common_ptr c, int level)
{
    // Level -1 is a warning about the data; the rest are traces.
    if (level >= 0 || c->err->msg_code == JWRN_EXTRANEOUS_DATA)
        return;
    jpeg_stop(c);
}

// A progressive JPEG can have scans without end, each a pass over the
// whole picture.
void jpeg_progress(j_common_ptr c)
{
    // The count is of scans in the input, so scan 100 still passes and scan 101 stops. The cast to
    // a decompressor is valid only once is_decompressor has been tested.
    if (!c->is_decompressor || ((j_decompress_ptr)c)->input_scan_number <= 100)
        return;
    ((jpeg_state *)c->err)->message = "more than 100 scans";
    longjmp(((jpeg_state *)c->err)->jump, 1);
}

// Decodes row by row between one setjmp and the destruction of the decoder. A failure, whether
// raised by libjpeg, the callbacks or this function, goes through the same jump, so there is a
// single place that cleans up and builds the error.
result<rgb_image> jpeg_decode(const unsigned char *data, size_t size)
{
    jpeg_decompress_struct cinfo;
    jpeg_state s;
    jpeg_progress_mgr progress{};
    // The picture and the row buffer are declared ahead of setjmp, so a jump back never leaves
    // their scope and their destructors run on the normal return.
    rgb_image img;
    std::vector<unsigned char> line;
    // The error manager has to be in place before the decoder is created, because creation itself
    // reports errors through it.
    cinfo.err = jpeg_std_error(&s.mgr);
    s.mgr.error_exit = jpeg_stop;
    s.mgr.emit_message = jpeg_note;
    // Silences libjpeg's default, which prints to stderr.
    s.mgr.output_message = [](j_common_ptr) {};
    // Zero on the first pass; a longjmp comes back here with 1, and the block releases what
    // libjpeg allocated.
    if (setjmp(s.jump)) {
        jpeg_destroy_decompress(&cinfo);
        if (s.kind == error_kind::too_large)
            return error{s.message, s.kind};
        return error{"JPEG: " + s.message, error_kind::damaged};
    }
    jpeg_create_decompress(&cinfo);
    // The whole-picture buffers of a progressive JPEG; libjpeg-turbo has no
    // backing store, so more is refused.
    cinfo.mem->max_memory_to_use = max_jpeg_memory;
    // Attached after jpeg_create_decompress(), which clears the struct apart from a few fields
    // such as err; set earlier, the scan limit would be lost.
    progress.progress_monitor = jpeg_progress;
    cinfo.progress = &progress;
    jpeg_mem_src(&cinfo, data, (unsigned long)size);
    jpeg_read_header(&cinfo, TRUE);
    // Only the header has been read here, so an oversized picture is refused before libjpeg
    // allocates its working buffers in jpeg_start_decompress().
    if (!fits(cinfo.image_width, cinfo.image_height)) {
        s.message = too_large(cinfo.image_width, cinfo.image_height).message;
        s.kind = error_kind::too_large;
        longjmp(s.jump, 1);
    }
    // libjpeg converts YCCK no further than CMYK, so both are asked for as CMYK and turned into
    // RGB below; the other colour spaces are left to libjpeg.
    const bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
    cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_RGB;
    jpeg_start_decompress(&cinfo);
    const int w = (int)cinfo.output_width, h = (int)cinfo.output_height, n = cinfo.output_components;
    img = blank(w, h);
    // One row as libjpeg delivers it: three bytes a pixel for RGB, four for CMYK.
    line.resize((size_t)w * n);
    while ((int)cinfo.output_scanline < h) {
        JSAMPROW row = line.data();
        // Worked out before the read, which moves output_scanline on to the next row.
        unsigned char *out = &img.rgb[(size_t)cinfo.output_scanline * w * 3];
        if (jpeg_read_scanlines(&cinfo, &row, 1) != 1) {
            s.message = "file ends inside the picture";
            longjmp(s.jump, 1);
        }
        if (!cmyk) {
            memcpy(out, line.data(), (size_t)w * 3);
            continue;
        }
        // Adobe's CMYK JPEGs store the inks inverted.
        for (int x = 0; x < w; x++) {
            const unsigned char *p = &line[4 * x];
            const bool inverted = cinfo.saw_Adobe_marker;
            // Both cases are brought to light left over rather than ink laid down, then
            // multiplied, with 127 added to round to nearest. With the Adobe marker, a colour byte
            // of 200 and a black byte of 128 give (200 * 128 + 127) / 255 = 100; without it, 55
            // and 127 stand for the same colour and give the same 100.
            const unsigned k = inverted ? p[3] : 255 - p[3];
            for (int c = 0; c < 3; c++)
                out[3 * x + c] = (unsigned char)(((inverted ? p[c] : 255 - p[c]) * k + 127) / 255);
        }
    }
    // Not jpeg_finish_decompress: nothing after the last row matters.
    jpeg_destroy_decompress(&cinfo);
    return img;
}

// ---- TIFF: libtiff's RGBA interface, a band of rows at a time.

struct tiff_state {
    // The file and the read position, shared by the callbacks below through the handle.
    byte_source src;
    std::string message;
};

// Keeps the first complaint, which is nearest to the cause, cut to 255 characters. Returning 1
// tells libtiff the message is dealt with, so it does not go on to the global handler.
int tiff_complaint(TIFF *, void *user, const char *, const char *fmt, va_list ap)
{
    tiff_state *s = (tiff_state *)user;
    if (s->message.empty()) {
        char buf[256];
        vsnprintf(buf, sizeof buf, fmt, ap);
        s->message = buf;
    }
    return 1;
}

// Warnings are dropped and, unlike complaints, do not make the decoding fail.
int tiff_warning(TIFF *, void *, const char *, const char *, va_list) { return 1; }

// Opens the file through callbacks over memory, then has libtiff convert it to RGBA in bands, so
// that the full picture is never held a second time at four bytes a pixel.
result<rgb_image> tiff_decode(const unsigned char *data, size_t size)
{
    tiff_state s{{data, size}, ""};
    auto read = [](thandle_t h, void *out, tmsize_t n) -> tmsize_t {
        byte_source *b = &((tiff_state *)h)->src;
        // The inner min keeps the subtraction from wrapping when a seek has gone past the end;
        // such a read gives 0 bytes.
        const size_t k = std::min((size_t)n, b->size - std::min(b->at, b->size));
        memcpy(out, b->data + b->at, k);
        b->at += k;
        return (tmsize_t)k;
    };
    auto write = [](thandle_t, void *, tmsize_t) -> tmsize_t { return 0; };
    auto seek = [](thandle_t h, toff_t off, int whence) -> toff_t {
        byte_source *b = &((tiff_state *)h)->src;
        const toff_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? b->at : b->size;
        // Positions past the end are all brought to size + 1: in a file of 100 bytes a seek to 500
        // lands on 101, and the next read finds nothing.
        b->at = (size_t)std::min<toff_t>(base + off, (toff_t)b->size + 1);
        return b->at;
    };
    auto close = [](thandle_t) { return 0; };
    auto size_of = [](thandle_t h) -> toff_t { return ((tiff_state *)h)->src.size; };
    // Returning 0 says that mapping is not possible, and the "m" in the open mode asks for none,
    // so the data comes through read.
    auto map = [](thandle_t, void **, toff_t *) { return 0; };
    auto unmap = [](thandle_t, void *, toff_t) {};
    TIFFOpenOptions *opts = TIFFOpenOptionsAlloc();
    if (!opts)
        return error{"out of memory", error_kind::internal};
    // Handlers set on this one handle keep the messages in s and leave libtiff's process-wide
    // handlers alone.
    TIFFOpenOptionsSetErrorHandlerExtR(opts, tiff_complaint, &s);
    TIFFOpenOptionsSetWarningHandlerExtR(opts, tiff_warning, &s);
    // One strip or tile, or one table, at most.
    TIFFOpenOptionsSetMaxSingleMemAlloc(opts, max_tiff_allocation);
    TIFF *tif = TIFFClientOpenExt("TIFF", "rm", (thandle_t)&s, read, write, seek, close, size_of, map, unmap, opts);
    TIFFOpenOptionsFree(opts);
    // Prefers what libtiff said; the fallback serves when it failed without a word.
    auto failed = [&s](const char *fallback) {
        return error{"TIFF: " + (s.message.empty() ? std::string(fallback) : s.message), error_kind::damaged};
    };
    if (!tif)
        return failed("not a TIFF file");
    // Closes the file on every return from here on. It is declared after s, so it runs while s,
    // which the callbacks still use, is alive.
    struct closer {
        TIFF *t;
        ~closer() { TIFFClose(t); }
    } closing{tif};
    uint32_t w = 0, h = 0;
    if (!TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w) || !TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h))
        return failed("no picture size");
    if (!fits(w, h))
        return too_large(w, h);
    char why[1024] = "";
    TIFFRGBAImage rgba;
    if (!TIFFRGBAImageOK(tif, why) || !TIFFRGBAImageBegin(&rgba, tif, 1, why))
        return failed(why);
    // Without this libtiff puts the bottom row first, and the rows of each band would be stored
    // upside down.
    rgba.req_orientation = ORIENTATION_TOPLEFT;
    rgb_image img = blank((int)w, (int)h);
    // At most 4194304 pixels a band, a raster of 16 MiB: a picture 10000 wide goes 419 rows at a
    // time. The division needs w above zero.
    const uint32_t band = std::max<uint32_t>(1, std::min<uint32_t>(h, (1u << 22) / w));
    std::vector<uint32_t> raster((size_t)w * band);
    bool ok = true;
    for (uint32_t y = 0; ok && y < h; y += band) {
        const uint32_t rows = std::min(band, h - y);
        rgba.row_offset = (int)y;
        rgba.col_offset = 0;
        // A complaint counts as failure even if the call reports success, so a partly decoded
        // picture is not returned.
        ok = TIFFRGBAImageGet(&rgba, raster.data(), w, rows) && s.message.empty();
        // Premultiplied: over black is the colour as it is.
        for (size_t i = 0; ok && i < (size_t)w * rows; i++) {
            unsigned char *out = &img.rgb[((size_t)y * w + i) * 3];
            out[0] = (unsigned char)TIFFGetR(raster[i]);
            out[1] = (unsigned char)TIFFGetG(raster[i]);
            out[2] = (unsigned char)TIFFGetB(raster[i]);
        }
    }
    // Comes before the test of ok, so both outcomes free what TIFFRGBAImageBegin() set up.
    TIFFRGBAImageEnd(&rgba);
    if (!ok)
        return failed("cannot decode the picture");
    return img;
}

// ---- WebP: libwebp, lossy, lossless and with alpha; the first frame of
// an animation through its demuxer.

const char *webp_reason(VP8StatusCode status)
{
    // The default takes in codes with no wording of their own, such as a suspended or aborted
    // decoding.
    switch (status) {
    case VP8_STATUS_OUT_OF_MEMORY:
        return "out of memory";
    case VP8_STATUS_INVALID_PARAM:
        return "invalid parameter";
    case VP8_STATUS_BITSTREAM_ERROR:
        return "corrupt data";
    case VP8_STATUS_UNSUPPORTED_FEATURE:
        return "unsupported feature";
    case VP8_STATUS_NOT_ENOUGH_DATA:
        return "file ends inside the picture";
    default:
        return "cannot decode";
    }
}

// For pixels whose colours are not yet multiplied by their alpha; stride is in bytes and may
// exceed 4 * w.
rgb_image rgba_over_black(const unsigned char *rgba, int w, int h, int stride)
{
    rgb_image img = blank(w, h);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            over_black(&img.rgb[((size_t)y * w + x) * 3], rgba + (size_t)y * stride + 4 * x);
    return img;
}

// Reads the features first, to check the size and choose a path: an animation goes through the
// demuxer and gives its first frame, a still picture is decoded straight into the result's own
// memory.
result<rgb_image> webp_decode(const unsigned char *data, size_t size)
{
    WebPBitstreamFeatures f;
    VP8StatusCode status = WebPGetFeatures(data, size, &f);
    if (status != VP8_STATUS_OK)
        return error{std::string("WebP: ") + webp_reason(status), error_kind::damaged};
    if (!fits(f.width, f.height))
        return too_large(f.width, f.height);
    if (f.has_animation) {
        WebPAnimDecoderOptions o;
        if (!WebPAnimDecoderOptionsInit(&o))
            return error{"WebP: cannot start the decoder", error_kind::damaged};
        // Colours not premultiplied, as rgba_over_black() does the blending; the still path below
        // asks for the premultiplied mode instead.
        o.color_mode = MODE_RGBA;
        o.use_threads = 0;
        const WebPData whole{data, size};
        WebPAnimDecoder *dec = WebPAnimDecoderNew(&whole, &o);
        if (!dec)
            return error{"WebP: animation cut short or corrupt", error_kind::damaged};
        WebPAnimInfo info;
        uint8_t *frame = nullptr;
        int timestamp;
        // Starts as the error and is replaced only once a frame has been delivered.
        result<rgb_image> out = error{"WebP: animation with no frame", error_kind::damaged};
        if (WebPAnimDecoderGetInfo(dec, &info) && fits(info.canvas_width, info.canvas_height) &&
            WebPAnimDecoderGetNext(dec, &frame, &timestamp) && frame)
            out = rgba_over_black(frame, (int)info.canvas_width, (int)info.canvas_height, 4 * info.canvas_width);
        // The frame belongs to the decoder, so it must be converted before this.
        WebPAnimDecoderDelete(dec);
        return out;
    }
    // Straight into the picture: RGB, or premultiplied RGBA (which over
    // black is its RGB) packed down in place.
    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config))
        return error{"WebP: cannot start the decoder", error_kind::damaged};
    const int bytes_per_pixel = f.has_alpha ? 4 : 3;
    rgb_image img = blank(f.width, f.height);
    // With alpha the buffer first grows to four bytes a pixel, and is cut back to three after
    // packing.
    img.rgb.resize((size_t)f.width * f.height * bytes_per_pixel);
    config.output.colorspace = f.has_alpha ? MODE_rgbA : MODE_RGB;
    // Makes libwebp write into img.rgb, which must not be resized until decoding is over, and
    // keeps WebPFreeDecBuffer() from freeing it.
    config.output.is_external_memory = 1;
    config.output.u.RGBA.rgba = img.rgb.data();
    config.output.u.RGBA.stride = f.width * bytes_per_pixel;
    config.output.u.RGBA.size = img.rgb.size();
    config.options.use_threads = 0;
    status = WebPDecode(data, size, &config);
    WebPFreeDecBuffer(&config.output);
    if (status != VP8_STATUS_OK)
        return error{std::string("WebP: ") + webp_reason(status), error_kind::damaged};
    if (f.has_alpha) {
        // Runs front to back, as the target at 3 * i never passes the source at 4 * i and no
        // unread pixel is overwritten. The ranges can overlap, hence memmove: pixel 1 goes from
        // bytes 4 to 6 to bytes 3 to 5.
        for (size_t i = 0; i < (size_t)f.width * f.height; i++)
            memmove(&img.rgb[3 * i], &img.rgb[4 * i], 3);
        img.rgb.resize((size_t)f.width * f.height * 3);
    }
    return img;
}

// ---- BMP, TGA, PNM: stb_image, through callbacks that notice when it asks
// for bytes past the end (it would read zeros and say nothing).

struct stb_source {
    const unsigned char *data;
    // Neither callback moves at beyond size, which keeps size - at from wrapping.
    size_t size, at = 0;
    bool ran_out = false;
    char *buffer = nullptr; // stb_image's own read-ahead buffer
};

// Decodes from memory and treats any sign of missing bytes as failure, even when stb_image returns
// a picture. The format only names the kind in messages; stb_image finds out the real one itself.
result<rgb_image> stb_decode(const unsigned char *data, size_t size, const char *format)
{
    stb_source src{data, size};
    stbi_io_callbacks io;
    io.read = [](void *user, char *out, int n) -> int {
        // The first read fills stb_image's buffer, and so do the later ones
        // into it; those may come short at the end of the file. A read
        // elsewhere is for a whole run of pixels, which must all be there.
        stb_source *s = (stb_source *)user;
        if (!s->buffer)
            s->buffer = out;
        const size_t k = std::min((size_t)n, s->size - s->at);
        // A short refill of the read-ahead buffer is normal at the end of a file; asking again
        // once nothing is left is not, nor is a short read straight into the pixels.
        if ((k == 0 && n > 0) || (k < (size_t)n && out != s->buffer))
            s->ran_out = true;
        memcpy(out, s->data + s->at, k);
        s->at += k;
        return (int)k;
    };
    io.skip = [](void *user, int n) {
        stb_source *s = (stb_source *)user;
        if (n > 0 && (size_t)n > s->size - s->at) {
            // Moving to the end as well makes eof answer true from now on.
            s->ran_out = true;
            s->at = s->size;
        } else if (n > 0) {
            s->at += (size_t)n;
        }
    };
    io.eof = [](void *user) -> int {
        stb_source *s = (stb_source *)user;
        return s->at >= s->size;
    };
    // In the file's own channels: stb_image 2.27 converts 16-bit PNM
    // pictures to other channel counts past the end of its buffer.
    int w = 0, h = 0, comp = 0;
    unsigned char *pixels = stbi_load_from_callbacks(&io, &src, &w, &h, &comp, 0);
    const std::string name = format;
    if (!pixels) {
        const char *why = stbi_failure_reason();
        // Tested before stb_image's own reason, which for a file cut short may name some later
        // effect of the missing bytes.
        if (src.ran_out)
            return error{name + ": file ends inside the picture", error_kind::damaged};
        // Matches stb_image's wording exactly, so that a valid but unsupported file is reported as
        // refused and not as damaged.
        if (why && strcmp(why, "BMP RLE") == 0)
            return error{name + ": run-length compressed BMPs are not read", error_kind::refused};
        return error{name + ": " + (why ? why : "cannot decode"), error_kind::damaged};
    }
    if (src.ran_out || !fits(w, h) || comp < 1 || comp > 4) {
        stbi_image_free(pixels);
        return src.ran_out ? error{name + ": file ends inside the picture", error_kind::damaged} : too_large(w, h);
    }
    rgb_image img = blank(w, h);
    for (size_t i = 0; i < (size_t)w * h; i++) {
        const unsigned char *p = pixels + i * comp;
        // One or two channels are grey, repeated for green and blue; an even count has alpha last.
        // Two channels of 90 and 128 become 90, 90, 90, 128.
        const unsigned char rgba[4] = {p[0], p[comp >= 3 ? 1 : 0], p[comp >= 3 ? 2 : 0],
                                       comp == 2 || comp == 4 ? p[comp - 1] : (unsigned char)255};
        over_black(&img.rgb[3 * i], rgba);
    }
    stbi_image_free(pixels);
    return img;
}

#if VKC_PIXBUF
// ---- ASCII PNM, binary PBM and run-length BMP: gdk-pixbuf's loaders,
// fed the file from memory. They say when the file ends inside the picture
// or is corrupt, on closing.

result<rgb_image> pixbuf_decode(const unsigned char *data, size_t size, const char *loader, const char *format)
{
    const std::string name = format;
    GError *err = nullptr;
    GdkPixbufLoader *l = gdk_pixbuf_loader_new_with_type(loader, &err);
    if (!l) {
        const std::string why = err ? err->message : "no loader";
        g_clear_error(&err);
        return error{name + ": cannot decode (" + why + ")", error_kind::damaged};
    }
    // The rows the loader has decoded: it says nothing of a file that ends
    // inside the picture, and leaves the rest blank.
    std::vector<char> rows;
    // The plus turns the lambda into a plain function pointer, which G_CALLBACK can cast. The rows
    // are clipped to the vector, so an area outside the announced height marks nothing.
    g_signal_connect(l, "area-updated", G_CALLBACK(+[](GdkPixbufLoader *, int, int y, int, int height, gpointer user) {
                         std::vector<char> &r = *(std::vector<char> *)user;
                         for (int i = std::max(y, 0); i < y + height && i < (int)r.size(); i++)
                             r[(size_t)i] = 1;
                     }),
                     &rows);
    // Said again for each part of a text file.
    g_signal_connect(l, "size-prepared", G_CALLBACK(+[](GdkPixbufLoader *, int, int height, gpointer user) {
                         std::vector<char> &r = *(std::vector<char> *)user;
                         // Assigning again at an unchanged height would wipe the marks of rows
                         // already decoded.
                         if (r.size() != (size_t)std::max(height, 0))
                             r.assign((size_t)std::max(height, 0), 0);
                     }),
                     &rows);
    const bool written = gdk_pixbuf_loader_write(l, data, size, &err);
    // Closed in every case: a loader left open complains on its own.
    GError *closing = nullptr;
    // After a failed write err already holds the reason, so the error of closing is not asked for.
    const bool closed = gdk_pixbuf_loader_close(l, written ? &closing : nullptr);
    if (!written || !closed) {
        GError *e = err ? err : closing;
        const std::string why = e && e->message ? e->message : "cannot decode";
        g_clear_error(&err);
        g_clear_error(&closing);
        g_object_unref(l);
        return error{name + ": " + why, error_kind::damaged};
    }
    GdkPixbuf *pb = gdk_pixbuf_loader_get_pixbuf(l);
    if (!pb) {
        g_object_unref(l);
        return error{name + ": cannot decode", error_kind::damaged};
    }
    const int w = gdk_pixbuf_get_width(pb), h = gdk_pixbuf_get_height(pb), n = gdk_pixbuf_get_n_channels(pb);
    const bool alpha = gdk_pixbuf_get_has_alpha(pb);
    if (!fits(w, h) || gdk_pixbuf_get_bits_per_sample(pb) != 8 || n < 3 || n > 4) {
        g_object_unref(l);
        return fits(w, h) ? error{name + ": cannot decode", error_kind::damaged} : too_large(w, h);
    }
    // Each row must have been reported at least once; a single unmarked one means the data stopped
    // early.
    if (rows.size() != (size_t)h || std::find(rows.begin(), rows.end(), 0) != rows.end()) {
        g_object_unref(l);
        return error{name + ": file ends inside the picture", error_kind::damaged};
    }
    rgb_image img = blank(w, h);
    // Rows may be padded, so the step between them is not simply w * n.
    const int stride = gdk_pixbuf_get_rowstride(pb);
    const unsigned char *pixels = gdk_pixbuf_read_pixels(pb);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            const unsigned char *p = pixels + (size_t)y * stride + (size_t)x * n;
            const unsigned char rgba[4] = {p[0], p[1], p[2], alpha ? p[3] : (unsigned char)255};
            over_black(&img.rgb[3 * ((size_t)y * w + x)], rgba);
        }
    g_object_unref(l);
    return img;
}

#else
// The browser's build has no GLib, so none of gdk-pixbuf's loaders.
result<rgb_image> pixbuf_decode(const unsigned char *, size_t, const char *, const char *format)
{
    return error{std::string(format) + ": this kind is not read here (ASCII PNM, binary PBM and run-length BMP need "
                                       "gdk-pixbuf); save it as PNG"};
}
#endif

// ---- ICO and CUR: a directory of PNG files and headerless BMPs.

unsigned le16(const unsigned char *p) { return p[0] | p[1] << 8; }
// The cast comes before the shift because a top byte of 128 or more, shifted by 24 as an int,
// would not fit.
unsigned long le32(const unsigned char *p) { return p[0] | p[1] << 8 | p[2] << 16 | (unsigned long)p[3] << 24; }
unsigned long be32(const unsigned char *p) { return (unsigned long)p[0] << 24 | p[1] << 16 | p[2] << 8 | p[3]; }
// Lowest byte first: 0x1234 is stored as 34 12 00 00.
void put_le32(unsigned char *p, unsigned long v)
{
    for (int i = 0; i < 4; i++)
        p[i] = (unsigned char)(v >> 8 * i);
}

// A BMP entry: the bitmap header, the colours, the picture bottom up, then
// a 1-bit mask bottom up (set where transparent). stb_image reads it
// behind a file header made for it.
result<rgb_image> ico_bitmap(const unsigned char *dib, size_t size)
{
    if (size < 40)
        return error{"ICO: entry too short for its header", error_kind::damaged};
    const unsigned long header = le32(dib);
    // Sizes are signed in the file. Going through int32_t turns 0xFFFFFFFF into -1, also where
    // unsigned long has 64 bits, and the test below then refuses it.
    const long long w = (int32_t)le32(dib + 4), h2 = (int32_t)le32(dib + 8);
    const unsigned bpp = le16(dib + 14);
    const unsigned long compression = le32(dib + 16), used = le32(dib + 32);
    if (header < 40 || header > size || w <= 0 || h2 <= 0 || h2 % 2 != 0)
        return error{"ICO: bad bitmap header", error_kind::damaged};
    // The header counts the picture and its mask together, so a 32 pixel icon says 64; this is why
    // an odd height was refused above.
    const long long h = h2 / 2;
    if (!fits(w, h))
        return too_large(w, h);
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32)
        return error{"ICO: " + std::to_string(bpp) + " bits a pixel", error_kind::damaged};
    if (used > 256)
        return error{"ICO: bad colour count", error_kind::damaged};
    // Four bytes a colour, and a count of 0 means the full palette: 64 bytes at 4 bits a pixel,
    // 1024 at 8.
    size_t colours = bpp <= 8 ? 4 * (used ? used : 1u << bpp) : 0;
    // Compression 3 puts three masks of four bytes each after a 40-byte header; they push the
    // pixels back just as a palette does.
    if (compression == 3 && header == 40)
        colours += 12;
    // Rows are padded to four bytes. A width of 17 at 4 bits a pixel is 68 bits, so 12 bytes; its
    // mask row takes 4.
    const size_t stride = (size_t)((w * bpp + 31) / 32) * 4, mask_stride = (size_t)((w + 31) / 32) * 4;
    const size_t pixels = header + colours, mask = pixels + stride * h;
    if (mask > size)
        return error{"ICO: entry ends inside its picture", error_kind::damaged};
    // Room for the 14-byte file header; the vector starts zeroed, which leaves its reserved fields
    // at 0.
    std::vector<unsigned char> file(14 + size);
    file[0] = 'B';
    file[1] = 'M';
    put_le32(&file[2], (unsigned long)file.size());
    // Where the pixels start, counted from the file header: 14 + 40 + 1024 = 1078 for 256 colours
    // behind a 40-byte header.
    put_le32(&file[10], (unsigned long)(14 + pixels));
    memcpy(&file[14], dib, size);
    // Replaces the doubled height in the copy, so that stb_image reads the picture alone and not
    // the mask as more rows.
    put_le32(&file[14 + 8], (unsigned long)h);
    result<rgb_image> img = stb_decode(file.data(), file.size(), "ICO");
    // At 32 bits a pixel the mask is not used, so an entry without one is accepted.
    if (!img || bpp == 32)
        return img;
    if (mask + mask_stride * h > size)
        return error{"ICO: entry ends inside its mask", error_kind::damaged};
    for (long long y = 0; y < h; y++) {
        // The mask is stored bottom up while img runs top down, so row 0 of the picture takes the
        // last mask row.
        const unsigned char *m = dib + mask + mask_stride * (h - 1 - y);
        // The leftmost pixel is the highest bit: x = 10 tests 0x20 in byte 1. Transparent pixels
        // turn black, as they do when blended over black.
        for (long long x = 0; x < w; x++)
            if (m[x / 8] & (0x80 >> x % 8))
                memset(&img->rgb[(y * w + x) * 3], 0, 3);
    }
    return img;
}

// Checks every entry before choosing one, so a bad entry refuses the file even if it would not
// have been picked.
result<rgb_image> ico_decode(const unsigned char *data, size_t size)
{
    if (size < 6)
        return error{"ICO: file too short", error_kind::damaged};
    const unsigned count = le16(data + 4);
    // Six bytes of header and 16 for each entry: three entries need at least 54 bytes.
    if (count == 0 || 6 + 16 * (size_t)count > size)
        return error{"ICO: directory ends past the file", error_kind::damaged};
    // The largest entry, the one with the most colours among equals.
    long long best_area = -1;
    unsigned best_bpp = 0;
    size_t best_at = 0, best_size = 0;
    for (unsigned i = 0; i < count; i++) {
        const unsigned char *e = data + 6 + 16 * (size_t)i;
        const unsigned long n = le32(e + 8), at = le32(e + 12);
        // Testing at first keeps size - at from wrapping, and the minimum of 8 bytes covers the
        // signature comparison below.
        if (at > size || n > size - at || n < 8)
            return error{"ICO: entry " + std::to_string(i + 1) + " lies past the end of the file", error_kind::damaged};
        long long w, h;
        unsigned bpp;
        // Size and depth come from the entry's own header, not from the directory. A PNG has its
        // width at byte 16 and its height at byte 20, and its signature and first chunk take 33
        // bytes. It counts as 32 bits, so it beats a shallower bitmap of equal size.
        if (memcmp(data + at, "\x89PNG", 4) == 0) {
            if (n < 33)
                return error{"ICO: PNG entry too short", error_kind::damaged};
            w = be32(data + at + 16), h = be32(data + at + 20), bpp = 32;
        } else {
            if (n < 40)
                return error{"ICO: entry too short for its header", error_kind::damaged};
            w = (int32_t)le32(data + at + 4), h = (int32_t)le32(data + at + 8) / 2, bpp = le16(data + at + 14);
        }
        if (!fits(w, h))
            return w <= 0 || h <= 0 ? error{"ICO: entry of no size", error_kind::damaged} : too_large(w, h);
        // Among 32x32 at 32 bits, 48x48 at 8 and 48x48 at 32, the last wins: area decides first,
        // then depth. On a full tie the earlier entry stays.
        if (w * h > best_area || (w * h == best_area && bpp > best_bpp))
            best_area = w * h, best_bpp = bpp, best_at = at, best_size = n;
    }
    if (memcmp(data + best_at, "\x89PNG", 4) == 0)
        return png(data + best_at, best_size);
    return ico_bitmap(data + best_at, best_size);
}

} // namespace

result<rgb_image> jpeg(const unsigned char *data, size_t size) { return jpeg_decode(data, size); }
result<rgb_image> tiff(const unsigned char *data, size_t size) { return tiff_decode(data, size); }
result<rgb_image> webp(const unsigned char *data, size_t size) { return webp_decode(data, size); }
result<rgb_image> stb(const unsigned char *data, size_t size, const char *format)
{
    return stb_decode(data, size, format);
}
result<rgb_image> ico(const unsigned char *data, size_t size) { return ico_decode(data, size); }
// The loader is gdk-pixbuf's name for the type to use, while format appears only in messages.
result<rgb_image> pixbuf(const unsigned char *data, size_t size, const char *loader, const char *format)
{
    return pixbuf_decode(data, size, loader, format);
}

} // namespace decoders
} // namespace vkc
