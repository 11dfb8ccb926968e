// BMP, TGA and PNM pictures: stb_image, and gdk-pixbuf for what it does not read.
#include "bmp_tga_pnm_file.h"

#include "byte_order.h"
#include "converter_limits.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#if VKC_PIXBUF
#include <gdk-pixbuf/gdk-pixbuf.h>
#endif

// stb_image for BMP, TGA and binary PNM only, private to this file.
#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_ONLY_BMP
#define STBI_ONLY_TGA
#define STBI_ONLY_PNM
#define STBI_NO_STDIO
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

// ---- BMP, TGA, PNM: stb_image, through callbacks that notice when it asks
// for bytes past the end (it would read zeros and say nothing).

struct stb_source {
    const unsigned char *data;
    size_t size, at = 0;
    bool ran_out = false;
    char *buffer = nullptr; // stb_image's own read-ahead buffer
};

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
        if ((k == 0 && n > 0) || (k < (size_t)n && out != s->buffer))
            s->ran_out = true;
        memcpy(out, s->data + s->at, k);
        s->at += k;
        return (int)k;
    };
    io.skip = [](void *user, int n) {
        stb_source *s = (stb_source *)user;
        if (n > 0 && (size_t)n > s->size - s->at) {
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
        if (src.ran_out)
            return error{name + ": file ends inside the picture", error_kind::damaged};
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
    g_signal_connect(l, "area-updated", G_CALLBACK(+[](GdkPixbufLoader *, int, int y, int, int height, gpointer user) {
                         std::vector<char> &r = *(std::vector<char> *)user;
                         for (int i = std::max(y, 0); i < y + height && i < (int)r.size(); i++)
                             r[(size_t)i] = 1;
                     }),
                     &rows);
    // Said again for each part of a text file.
    g_signal_connect(l, "size-prepared", G_CALLBACK(+[](GdkPixbufLoader *, int, int height, gpointer user) {
                         std::vector<char> &r = *(std::vector<char> *)user;
                         if (r.size() != (size_t)std::max(height, 0))
                             r.assign((size_t)std::max(height, 0), 0);
                     }),
                     &rows);
    const bool written = gdk_pixbuf_loader_write(l, data, size, &err);
    // Closed in every case: a loader left open complains on its own.
    GError *closing = nullptr;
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
    if (rows.size() != (size_t)h || std::find(rows.begin(), rows.end(), 0) != rows.end()) {
        g_object_unref(l);
        return error{name + ": file ends inside the picture", error_kind::damaged};
    }
    rgb_image img = blank(w, h);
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

} // namespace

result<rgb_image> stb(const unsigned char *data, size_t size, const char *format)
{
    return stb_decode(data, size, format);
}
result<rgb_image> pixbuf(const unsigned char *data, size_t size, const char *loader, const char *format)
{
    return pixbuf_decode(data, size, loader, format);
}

} // namespace decoders
} // namespace vkc
