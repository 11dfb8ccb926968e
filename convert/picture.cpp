// Pictures: their signatures, the size their headers announce, and
// decoding.
#include <algorithm>
#include <cctype>
#include <csetjmp>
#include <cstring>
#include <memory>
#include <mutex>

#include <SDL/SDL.h>
#include <SDL/SDL_image.h>
#include <gif_lib.h>
#include <jpeglib.h>
#include <tiffio.h>
#include <webp/decode.h>

#include "pngio.h"
#include "readers.h"
#include "spectrum.h"

namespace vkc {
namespace readers {

struct rwops_closer {
    void operator()(SDL_RWops *rw) const { SDL_RWclose(rw); }
};
using rwops_ptr = std::unique_ptr<SDL_RWops, rwops_closer>;

rwops_ptr memory_rwops(const unsigned char *data, size_t size)
{
    return rwops_ptr(SDL_RWFromConstMem(data, (int)size));
}

// The picture formats SDL_image tells by content. The weak ones have
// signatures of two or three bytes that a SCREEN$ or a snapshot may start
// with by chance.
struct picture_type {
    const char *type; // as IMG_LoadTyped_RW takes it
    int (*is)(SDL_RWops *);
    bool strong;
};
const picture_type picture_types[] = {
    {"PNG", IMG_isPNG, true},   {"GIF", IMG_isGIF, true},  {"JPG", IMG_isJPG, true},  {"TIF", IMG_isTIF, true},
    {"WEBP", IMG_isWEBP, true}, {"XCF", IMG_isXCF, true},  {"LBM", IMG_isLBM, true},  {"XPM", IMG_isXPM, true},
    {"XV", IMG_isXV, true},     {"BMP", IMG_isBMP, false}, {"PCX", IMG_isPCX, false}, {"PNM", IMG_isPNM, false},
    {"ICO", IMG_isICO, false},  {"CUR", IMG_isCUR, false},
};

const char *picture_type_of(const unsigned char *data, size_t size, const std::string &name, bool strong)
{
    rwops_ptr rw = memory_rwops(data, size);
    if (!rw)
        return nullptr;
    for (const picture_type &t : picture_types)
        if (t.strong == strong && t.is(rw.get()))
            return t.type;
    // SDL_image's own check knows only lossy WebP.
    if (strong && size >= 16 && memcmp(data, "RIFF", 4) == 0 && memcmp(data + 8, "WEBP", 4) == 0)
        return "WEBP";
    // TGA has no signature: its name decides, and its header must agree.
    if (!strong && lower_extension(name) == "tga" && size >= 18) {
        const int image_type = data[2];
        const int cmap = data[1];
        const bool known = image_type == 1 || image_type == 2 || image_type == 3 || image_type == 9 ||
                           image_type == 10 || image_type == 11;
        if (known && cmap <= 1)
            return "TGA";
    }
    return nullptr;
}

dims gif_dims(const unsigned char *data, size_t size)
{
    struct source {
        const unsigned char *data;
        size_t size, at;
    } src{data, size, 0};
    auto input = [](GifFileType *gif, GifByteType *out, int n) -> int {
        source *s = (source *)gif->UserData;
        const size_t k = std::min((size_t)n, s->size - s->at);
        memcpy(out, s->data + s->at, k);
        s->at += k;
        return (int)k;
    };
    int err = 0;
    GifFileType *gif = DGifOpen(&src, input, &err);
    if (!gif)
        return {};
    dims d{gif->SWidth, gif->SHeight};
    // SDL_image decodes the first image at its own size. Its decoder also
    // loops for ever on a GIF cut inside an extension: the blocks up to the
    // end of the first image must all be there.
    GifRecordType record;
    bool found = false;
    while (!found && DGifGetRecordType(gif, &record) == GIF_OK && record != TERMINATE_RECORD_TYPE) {
        if (record == IMAGE_DESC_RECORD_TYPE) {
            // SDL_image crashes on an image with no width or height.
            if (DGifGetImageDesc(gif) != GIF_OK || gif->Image.Width <= 0 || gif->Image.Height <= 0)
                break;
            int code_size;
            GifByteType *block;
            if (DGifGetCode(gif, &code_size, &block) != GIF_OK)
                break;
            while (block && DGifGetCodeNext(gif, &block) == GIF_OK) {
            }
            if (block)
                break;
            d.width = std::max<long long>(d.width, gif->Image.Width);
            d.height = std::max<long long>(d.height, gif->Image.Height);
            found = true;
        } else if (record == EXTENSION_RECORD_TYPE) {
            int code;
            GifByteType *ext;
            if (DGifGetExtension(gif, &code, &ext) != GIF_OK)
                break;
            while (ext && DGifGetExtensionNext(gif, &ext) == GIF_OK) {
            }
            if (ext)
                break;
        } else {
            break;
        }
    }
    DGifCloseFile(gif, &err);
    return found ? d : dims{};
}

struct jpeg_failure {
    jpeg_error_mgr mgr;
    jmp_buf jump;
};

dims jpeg_dims(const unsigned char *data, size_t size)
{
    jpeg_decompress_struct cinfo;
    jpeg_failure fail;
    cinfo.err = jpeg_std_error(&fail.mgr);
    fail.mgr.error_exit = [](j_common_ptr c) { longjmp(((jpeg_failure *)c->err)->jump, 1); };
    fail.mgr.output_message = [](j_common_ptr) {};
    if (setjmp(fail.jump)) {
        jpeg_destroy_decompress(&cinfo);
        return {};
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, data, (unsigned long)size);
    jpeg_read_header(&cinfo, TRUE);
    dims d{(long long)cinfo.image_width, (long long)cinfo.image_height};
    jpeg_destroy_decompress(&cinfo);
    return d;
}

dims tiff_dims(const unsigned char *data, size_t size)
{
    struct source {
        const unsigned char *data;
        size_t size, at;
    } src{data, size, 0};
    auto read = [](thandle_t h, void *out, tmsize_t n) -> tmsize_t {
        source *s = (source *)h;
        const size_t k = std::min((size_t)n, s->size - std::min(s->at, s->size));
        memcpy(out, s->data + s->at, k);
        s->at += k;
        return (tmsize_t)k;
    };
    auto write = [](thandle_t, void *, tmsize_t) -> tmsize_t { return 0; };
    auto seek = [](thandle_t h, toff_t off, int whence) -> toff_t {
        source *s = (source *)h;
        const toff_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? s->at : s->size;
        s->at = (size_t)(base + off);
        return s->at;
    };
    auto close = [](thandle_t) { return 0; };
    auto size_of = [](thandle_t h) -> toff_t { return ((source *)h)->size; };
    auto map = [](thandle_t, void **, toff_t *) { return 0; };
    auto unmap = [](thandle_t, void *, toff_t) {};
    TIFF *tif = TIFFClientOpen("picture", "rm", (thandle_t)&src, read, write, seek, close, size_of, map, unmap);
    if (!tif)
        return {};
    uint32_t w = 0, h = 0;
    dims d;
    if (TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w) && TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h))
        d = {w, h};
    TIFFClose(tif);
    return d;
}

// An icon's size is in the bitmap header of each of its images, which is
// what the decoder allocates by.
dims ico_dims(const unsigned char *data, size_t size)
{
    if (size < 6)
        return {};
    const unsigned count = le16(data + 4);
    dims d{0, 0};
    for (unsigned i = 0; i < count; i++) {
        const size_t entry = 6 + 16 * (size_t)i;
        if (entry + 16 > size)
            return {};
        const unsigned long at = le32(data + entry + 12);
        if (at + 12 > size)
            return {};
        long long w, h;
        if (at + 8 <= size && memcmp(data + at, "\x89PNG", 4) == 0) {
            if (at + 24 > size)
                return {};
            w = (long long)be32(data + at + 16);
            h = (long long)be32(data + at + 20);
        } else {
            w = (int32_t)le32(data + at + 4);
            h = (int32_t)le32(data + at + 8) / 2;
        }
        w = w < 0 ? -w : w;
        h = h < 0 ? -h : h;
        d.width = std::max(d.width, w);
        d.height = std::max(d.height, h);
    }
    return count ? d : dims{};
}

// Two numbers as text from `at`, after white space and # comments.
dims text_dims(const unsigned char *data, size_t size, size_t at)
{
    long long v[2];
    for (long long &n : v) {
        for (;;) {
            while (at < size && isspace(data[at]))
                at++;
            if (at < size && data[at] == '#') {
                while (at < size && data[at] != '\n')
                    at++;
                continue;
            }
            break;
        }
        if (at >= size || !isdigit(data[at]))
            return {};
        n = 0;
        while (at < size && isdigit(data[at]) && n < 1000000000)
            n = n * 10 + (data[at++] - '0');
    }
    return {v[0], v[1]};
}

dims picture_dims(const char *type, const unsigned char *data, size_t size)
{
    const std::string t = type;
    if (t == "PNG") {
        result<png_header> h = read_png_header(data, size);
        return h ? dims{h->width, h->height, h->whole} : dims{};
    }
    if (t == "GIF")
        return gif_dims(data, size);
    if (t == "JPG")
        return jpeg_dims(data, size);
    if (t == "WEBP") {
        int w, h;
        return WebPGetInfo(data, size, &w, &h) ? dims{w, h} : dims{};
    }
    if (t == "BMP" && size >= 26) {
        const unsigned long header = le32(data + 14);
        if (header == 12)
            return {le16(data + 18), le16(data + 20)};
        if (header >= 40 && header <= 124 && size >= 26) {
            const long long w = (int32_t)le32(data + 18), h = (int32_t)le32(data + 22);
            return {w < 0 ? -w : w, h < 0 ? -h : h};
        }
        return {};
    }
    if (t == "PCX" && size >= 12) {
        const long long w = (long long)le16(data + 8) - le16(data + 4) + 1;
        const long long h = (long long)le16(data + 10) - le16(data + 6) + 1;
        return {w, h};
    }
    if (t == "TGA" && size >= 18)
        return {le16(data + 12), le16(data + 14)};
    if (t == "XCF" && size >= 22)
        return {(long long)be32(data + 14), (long long)be32(data + 18)};
    if (t == "LBM") {
        // FORM, its length and type, then chunks; the size is in BMHD.
        size_t at = 12;
        while (at + 12 <= size) {
            const unsigned long len = be32(data + at + 4);
            if (memcmp(data + at, "BMHD", 4) == 0)
                return {be16(data + at + 8), be16(data + at + 10)};
            if (len > size)
                break;
            at += 8 + len + (len & 1);
        }
        return {};
    }
    if (t == "PNM") // P<n>, then width and height as text
        return text_dims(data, size, 2);
    if (t == "XV") { // P7 332, a line, comments, then width and height
        const unsigned char *nl = (const unsigned char *)memchr(data, '\n', size);
        return nl ? text_dims(data, size, (size_t)(nl - data) + 1) : dims{};
    }
    if (t == "XPM") { // the first string: "width height colours chars"
        const unsigned char *q = (const unsigned char *)memchr(data, '"', size);
        return q ? text_dims(data, size, (size_t)(q - data) + 1) : dims{};
    }
    if (t == "TIF")
        return tiff_dims(data, size);
    if (t == "ICO" || t == "CUR")
        return ico_dims(data, size);
    return {};
}

namespace {

// Into 8-bit RGB; transparent parts become black.
rgb_image surface_to_rgb(SDL_Surface *s)
{
    rgb_image img;
    img.width = s->w;
    img.height = s->h;
    img.rgb.resize((size_t)s->w * s->h * 3);
#if SDL_BYTEORDER == SDL_LIL_ENDIAN
    const Uint32 rmask = 0x0000FF, gmask = 0x00FF00, bmask = 0xFF0000;
#else
    const Uint32 rmask = 0xFF0000, gmask = 0x00FF00, bmask = 0x0000FF;
#endif
    SDL_Surface *dst = SDL_CreateRGBSurfaceFrom(img.rgb.data(), s->w, s->h, 24, s->w * 3, rmask, gmask, bmask, 0);
    if (!dst)
        return {};
    SDL_FillRect(dst, nullptr, 0);
    SDL_BlitSurface(s, nullptr, dst, nullptr);
    SDL_FreeSurface(dst);
    return img;
}

} // namespace

} // namespace readers

using namespace readers;

result<rgb_image> decode_picture(const unsigned char *data, size_t size, const std::string &name)
{
    libraries_init();
    const char *type = picture_type_of(data, size, name, true);
    if (!type)
        type = picture_type_of(data, size, name, false);
    if (!type)
        return error{"not a picture"};
    const std::string t = type;
    const dims d = picture_dims(type, data, size);
    if (d.width <= 0 || d.height <= 0)
        return error{"bad " + t + " picture"};
    if (d.width > max_picture_side || d.height > max_picture_side || d.width * d.height > max_picture_pixels)
        return error{"picture too large (" + std::to_string(d.width) + "x" + std::to_string(d.height) + ")"};
    // SDL_image's PNG reader does not check its reads: past the end of a
    // file cut short it goes on with stale bytes, for ever on some.
    if (!d.whole)
        return error{"bad " + t + " picture: cut short or corrupt"};
    // SDL_image's GIF decoder keeps its state in statics, and SDL 1.2 keeps
    // one error message for every thread not its own: one decode at a time.
    static std::mutex decoding;
    std::lock_guard<std::mutex> hold(decoding);
    rwops_ptr rw = memory_rwops(data, size);
    SDL_ClearError();
    SDL_Surface *s = rw ? IMG_LoadTyped_RW(rw.get(), 0, (char *)type) : nullptr;
    if (!s) {
        const char *why = SDL_GetError();
        return error{"bad " + t + " picture" + (why && *why ? std::string(": ") + why : std::string())};
    }
    // Decoders that trust other fields than the ones checked.
    if ((long long)s->w * s->h > max_picture_pixels) {
        SDL_FreeSurface(s);
        return error{"picture too large"};
    }
    rgb_image img = surface_to_rgb(s);
    SDL_FreeSurface(s);
    if (img.width == 0)
        return error{"out of memory"};
    return img;
}

} // namespace vkc
