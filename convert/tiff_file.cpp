// TIFF pictures, read by libtiff.
#include "tiff_file.h"

#include "byte_order.h"
#include "converter_limits.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include <tiffio.h>

namespace vkc {
namespace decoders {

namespace {

// ---- TIFF: libtiff's RGBA interface, a band of rows at a time.

struct tiff_state {
    // Callbacks receive this struct's address as their handle, and src.at is the position that
    // read and seek share, so the struct must outlive the TIFF opened on it.
    byte_source src;
    // The first error's text. Empty means no error so far, which tiff_decode also uses as a test
    // of success.
    std::string message;
};

// Later errors usually follow from the first, so only that one is kept, cut to 255 characters.
// Returning 1 tells libtiff the message is handled, so its global handler stays quiet.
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

// Warnings are swallowed and leave the message empty, so they cannot fail a decode.
int tiff_warning(TIFF *, void *, const char *, const char *, va_list) { return 1; }

// libtiff on the file in memory, its complaints kept in `s`, none of its
// allocations larger than one strip, tile or table may need.
TIFF *open_in_memory(tiff_state &s)
{
    auto read = [](thandle_t h, void *out, tmsize_t n) -> tmsize_t {
        byte_source *b = &((tiff_state *)h)->src;
        // The position may stand one past the end, so it is clamped before the subtraction, which
        // would otherwise wrap. With 100 bytes, a read of 20 at 90 gives 10, and at 101 gives 0.
        const size_t k = std::min((size_t)n, b->size - std::min(b->at, b->size));
        memcpy(out, b->data + b->at, k);
        b->at += k;
        return (tmsize_t)k;
    };
    auto write = [](thandle_t, void *, tmsize_t) -> tmsize_t { return 0; };
    auto seek = [](thandle_t h, toff_t off, int whence) -> toff_t {
        byte_source *b = &((tiff_state *)h)->src;
        const toff_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? b->at : b->size;
        // A negative offset works through unsigned wraparound: 50 plus -10 is 40. Seeking to 500
        // in 100 bytes stops at 101, so the returned position differs from the one asked for.
        b->at = (size_t)std::min<toff_t>(base + off, (toff_t)b->size + 1);
        return b->at;
    };
    auto close = [](thandle_t) { return 0; };
    auto size_of = [](thandle_t h) -> toff_t { return ((tiff_state *)h)->src.size; };
    auto map = [](thandle_t, void **, toff_t *) { return 0; };
    auto unmap = [](thandle_t, void *, toff_t) {};
    TIFFOpenOptions *opts = TIFFOpenOptionsAlloc();
    if (!opts)
        return nullptr;
    TIFFOpenOptionsSetErrorHandlerExtR(opts, tiff_complaint, &s);
    TIFFOpenOptionsSetWarningHandlerExtR(opts, tiff_warning, &s);
    TIFFOpenOptionsSetMaxSingleMemAlloc(opts, max_tiff_allocation);
    TIFF *tif = TIFFClientOpenExt("TIFF", "rm", (thandle_t)&s, read, write, seek, close, size_of, map, unmap, opts);
    TIFFOpenOptionsFree(opts);
    return tif;
}

result<rgb_image> tiff_decode(const unsigned char *data, size_t size)
{
    tiff_state s{{data, size}, ""};
    TIFF *tif = open_in_memory(s);
    auto failed = [&s](const char *fallback) {
        return error{"TIFF: " + (s.message.empty() ? std::string(fallback) : s.message), error_kind::damaged};
    };
    if (!tif)
        return failed("not a TIFF file");
    // Declared after `s`, so the TIFF is closed before the state its callbacks use goes away.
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
    rgba.req_orientation = ORIENTATION_TOPLEFT;
    rgb_image img = blank((int)w, (int)h);
    // At most 4194304 pixels a band, 16 MB of raster, and at least one row so that the loop
    // advances. A 5000x2000 picture goes in bands of 838, 838 and 324 rows.
    const uint32_t band = std::max<uint32_t>(1, std::min<uint32_t>(h, (1u << 22) / w));
    std::vector<uint32_t> raster((size_t)w * band);
    bool ok = true;
    for (uint32_t y = 0; ok && y < h; y += band) {
        const uint32_t rows = std::min(band, h - y);
        rgba.row_offset = (int)y;
        rgba.col_offset = 0;
        // An error reported through the handler fails the picture even if the call itself returns
        // success.
        ok = TIFFRGBAImageGet(&rgba, raster.data(), w, rows) && s.message.empty();
        // Premultiplied: over black is the colour as it is.
        for (size_t i = 0; ok && i < (size_t)w * rows; i++) {
            unsigned char *out = &img.rgb[((size_t)y * w + i) * 3];
            out[0] = (unsigned char)TIFFGetR(raster[i]);
            out[1] = (unsigned char)TIFFGetG(raster[i]);
            out[2] = (unsigned char)TIFFGetB(raster[i]);
        }
    }
    // Needed on failure too, and before the TIFF closes.
    TIFFRGBAImageEnd(&rgba);
    if (!ok)
        return failed("cannot decode the picture");
    return img;
}

} // namespace

bool tiff_size(const unsigned char *data, size_t size, long long *width, long long *height)
{
    tiff_state s{{data, size}, ""};
    TIFF *tif = open_in_memory(s);
    if (!tif)
        return false;
    uint32_t w = 0, h = 0;
    // When the file opens but a tag is missing, the sizes are still stored, with 0 for what was
    // not read; when it does not open, they are left untouched.
    const bool known = TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w) && TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
    TIFFClose(tif);
    *width = w;
    *height = h;
    return known;
}

result<rgb_image> tiff(const unsigned char *data, size_t size) { return tiff_decode(data, size); }

} // namespace decoders
} // namespace vkc
