#include "read.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <SDL/SDL.h>
#include <SDL/SDL_image.h>
#include <gif_lib.h>
#include <jpeglib.h>
#include <libspectrum.h>
#include <tiffio.h>
#include <webp/decode.h>

#include "pngio.h"
#include "spectrum.h"
#include "write.h"

namespace vkc {

const char *input_kind_name(input_kind kind)
{
    switch (kind) {
    case input_kind::picture:
        return "picture";
    case input_kind::tape:
        return "tape";
    case input_kind::snapshot:
        return "snapshot";
    default:
        return "SCREEN$";
    }
}

result<std::vector<unsigned char>> read_file(const std::string &path)
{
    // Not blocking: a FIFO with no writer would wait for ever on open.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return error{system_message(errno)};
    struct stat st;
    if (fstat(fd, &st) != 0) {
        const int e = errno;
        close(fd);
        return error{system_message(e)};
    }
    if (S_ISDIR(st.st_mode)) {
        close(fd);
        return error{"is a directory"};
    }
    if (!S_ISREG(st.st_mode)) {
        close(fd);
        return error{"not a regular file"};
    }
    if (st.st_size > max_input_bytes) {
        close(fd);
        return error{"too large (" + std::to_string((long long)st.st_size) + " bytes; the limit is " +
                     std::to_string(max_input_bytes >> 20) + " MiB)"};
    }
    std::vector<unsigned char> data((size_t)st.st_size);
    size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = read(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            const int e = errno;
            close(fd);
            return error{system_message(e)};
        }
        if (n == 0)
            break;
        done += (size_t)n;
    }
    close(fd);
    data.resize(done);
    return data;
}

namespace {

std::string lower_extension(const std::string &name)
{
    const size_t slash = name.find_last_of('/');
    const size_t dot = name.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return "";
    std::string ext = name.substr(dot + 1);
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    return ext;
}

// ---- Pictures --------------------------------------------------------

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

unsigned le16(const unsigned char *p) { return p[0] | p[1] << 8; }
unsigned be16(const unsigned char *p) { return p[0] << 8 | p[1]; }
unsigned long le32(const unsigned char *p) { return p[0] | p[1] << 8 | p[2] << 16 | (unsigned long)p[3] << 24; }
unsigned long be32(const unsigned char *p) { return (unsigned long)p[0] << 24 | p[1] << 16 | p[2] << 8 | p[3]; }

struct dims {
    long long width = -1, height = -1;
    bool whole = true; // false: the header tells the size, then breaks off
};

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

// The size a picture announces, read from its header without decoding.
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

// ---- Tapes -----------------------------------------------------------

bool is_data_block(libspectrum_tape_block *b)
{
    switch (libspectrum_tape_block_type(b)) {
    case LIBSPECTRUM_TAPE_BLOCK_ROM:
    case LIBSPECTRUM_TAPE_BLOCK_TURBO:
    case LIBSPECTRUM_TAPE_BLOCK_PURE_DATA:
    case LIBSPECTRUM_TAPE_BLOCK_DATA_BLOCK:
        return true;
    default:
        return false;
    }
}

struct tape_ptr {
    libspectrum_tape *t = libspectrum_tape_alloc();
    bool broken = false; // left as it is, leaked: freeing it would crash
    ~tape_ptr()
    {
        if (!broken)
            libspectrum_tape_free(t);
    }
};

struct found_screen {
    tape_screen entry;
    const unsigned char *data; // the 6912 bytes
};

// A screen is the data of a CODE block of 6912 bytes after its header, or
// a headerless data block of 6912 bytes (with its flag and checksum).
std::vector<found_screen> tape_screens(libspectrum_tape *t)
{
    std::vector<found_screen> out;
    libspectrum_tape_iterator it;
    bool after_header = false, code_header = false;
    tape_screen pending{};
    int number = -1;
    for (libspectrum_tape_block *b = libspectrum_tape_iterator_init(&it, t); b;
         b = libspectrum_tape_iterator_next(&it)) {
        number++;
        if (!is_data_block(b))
            continue;
        const unsigned char *d = libspectrum_tape_block_data(b);
        const size_t n = libspectrum_tape_block_data_length(b);
        if (!d)
            continue;
        if (n == 19 && d[0] == 0x00) {
            after_header = true;
            code_header = d[1] == 3 && le16(d + 12) == screen_size;
            pending.name.assign((const char *)d + 2, 10);
            while (!pending.name.empty() && pending.name.back() == ' ')
                pending.name.pop_back();
            pending.start = (int)le16(d + 14);
            continue;
        }
        const bool was_header = after_header, was_code = code_header;
        after_header = code_header = false;
        if (n != (size_t)screen_size + 2 || d[0] == 0x00 || (was_header && !was_code))
            continue;
        found_screen f;
        f.entry.index = (int)out.size() + 1;
        f.entry.block = number;
        if (was_header) {
            f.entry.name = pending.name;
            f.entry.start = pending.start;
        }
        f.data = d + 1;
        out.push_back(f);
    }
    return out;
}

// ---- Recognition -----------------------------------------------------

struct identified {
    input_kind kind;
    libspectrum_id_t id = LIBSPECTRUM_ID_UNKNOWN;
    const char *picture = nullptr;
};

// libspectrum formats that carry a signature of their own.
bool signed_format(libspectrum_id_t id)
{
    switch (id) {
    case LIBSPECTRUM_ID_TAPE_TZX:
    case LIBSPECTRUM_ID_TAPE_PZX:
    case LIBSPECTRUM_ID_TAPE_CSW:
    case LIBSPECTRUM_ID_SNAPSHOT_SZX:
    case LIBSPECTRUM_ID_SNAPSHOT_ZXS:
    case LIBSPECTRUM_ID_RECORDING_RZX:
    case LIBSPECTRUM_ID_COMPRESSED_BZ2:
    case LIBSPECTRUM_ID_COMPRESSED_GZ:
    case LIBSPECTRUM_ID_COMPRESSED_ZIP:
        return true;
    default:
        return false;
    }
}

result<identified> spectrum_kind(libspectrum_id_t id, libspectrum_class_t cls)
{
    switch (cls) {
    case LIBSPECTRUM_CLASS_TAPE:
        return identified{input_kind::tape, id};
    case LIBSPECTRUM_CLASS_SNAPSHOT:
        return identified{input_kind::snapshot, id};
    case LIBSPECTRUM_CLASS_COMPRESSED:
        return error{"compressed file: decompress it first"};
    case LIBSPECTRUM_CLASS_RECORDING:
        return error{"input recordings are not read"};
    default:
        return error{"a Spectrum file with no screen this program reads"};
    }
}

bool parses_as(const identified &k, const unsigned char *data, size_t size);

result<identified> identify(const unsigned char *data, size_t size, const std::string &name)
{
    libraries_init();
    if (size == 0)
        return error{"empty file"};
    if (size > (size_t)max_input_bytes)
        return error{"too large"};
    // 1. Signatures strong enough to overrule everything else. Compressed
    // files are refused before libspectrum sees them: it would inflate
    // them whole, whatever they hold.
    if (const char *t = picture_type_of(data, size, name, true))
        return identified{input_kind::picture, LIBSPECTRUM_ID_UNKNOWN, t};
    if ((size >= 2 && data[0] == 0x1f && data[1] == 0x8b) || (size >= 3 && memcmp(data, "BZh", 3) == 0) ||
        (size >= 4 && memcmp(data, "PK\x03\x04", 4) == 0))
        return error{"compressed file: decompress it first"};
    // libspectrum_identify_file_with_class would inflate a compressed file
    // to look inside: the type alone, then its class.
    libspectrum_id_t id;
    libspectrum_class_t cls;
    auto spectrum_identify = [&](const char *file) {
        return libspectrum_identify_file(&id, file, data, size) == LIBSPECTRUM_ERROR_NONE &&
               libspectrum_identify_class(&cls, id) == LIBSPECTRUM_ERROR_NONE;
    };
    if (spectrum_identify(nullptr) && signed_format(id))
        return spectrum_kind(id, cls);
    // 2. The size of a SCREEN$, unless the name says tape or snapshot and
    // the content reads as one.
    const bool named = spectrum_identify(name.c_str());
    if (size == (size_t)screen_size || size == (size_t)bitmap_size) {
        if (named && (cls == LIBSPECTRUM_CLASS_TAPE || cls == LIBSPECTRUM_CLASS_SNAPSHOT)) {
            identified k{cls == LIBSPECTRUM_CLASS_TAPE ? input_kind::tape : input_kind::snapshot, id};
            if (parses_as(k, data, size))
                return k;
        }
        return identified{input_kind::scr};
    }
    // 3. Pictures with weak signatures, and TGA by name, when their header
    // makes sense or nothing else claims the file (a Z80 snapshot may
    // start with "BM").
    const bool spectrum_named = named && (cls == LIBSPECTRUM_CLASS_TAPE || cls == LIBSPECTRUM_CLASS_SNAPSHOT);
    if (const char *t = picture_type_of(data, size, name, false))
        if (!spectrum_named || picture_dims(t, data, size).width > 0)
            return identified{input_kind::picture, LIBSPECTRUM_ID_UNKNOWN, t};
    // 4. libspectrum's judgement of content and name together. An SNA has
    // no signature, only its size, that libspectrum does not weigh: a file
    // of that size that does not read as its guess is taken as SNA.
    const bool sna_size = size == 49179 || size == 131103 || size == 147487;
    if (named && id != LIBSPECTRUM_ID_UNKNOWN && cls != LIBSPECTRUM_CLASS_SCREENSHOT) {
        result<identified> k = spectrum_kind(id, cls);
        if (k && sna_size && id != LIBSPECTRUM_ID_SNAPSHOT_SNA && !parses_as(*k, data, size))
            return identified{input_kind::snapshot, LIBSPECTRUM_ID_SNAPSHOT_SNA};
        return k;
    }
    if (sna_size)
        return identified{input_kind::snapshot, LIBSPECTRUM_ID_SNAPSHOT_SNA};
    return error{"not a SCREEN$, picture, tape or snapshot"};
}

result<std::vector<found_screen>> read_tape_screens(tape_ptr &tape, const identified &k, const unsigned char *data,
                                                    size_t size)
{
    spectrum_message_clear();
    if (libspectrum_tape_read(tape.t, data, size, k.id, nullptr) != LIBSPECTRUM_ERROR_NONE) {
        // libspectrum's Warajevo reader, failing on a block cut short,
        // leaves that block freed but still on the tape.
        tape.broken = k.id == LIBSPECTRUM_ID_TAPE_WARAJEVO;
        return error{"bad tape: " + spectrum_message("cannot be read")};
    }
    // A recording (CSW, WAV, raw samples) holds pulses, not bytes.
    bool data_blocks = false, pulses = false;
    libspectrum_tape_iterator it;
    for (libspectrum_tape_block *b = libspectrum_tape_iterator_init(&it, tape.t); b;
         b = libspectrum_tape_iterator_next(&it)) {
        const int type = libspectrum_tape_block_type(b);
        data_blocks = data_blocks || is_data_block(b);
        pulses = pulses || type == LIBSPECTRUM_TAPE_BLOCK_RLE_PULSE || type == LIBSPECTRUM_TAPE_BLOCK_RAW_DATA ||
                 type == LIBSPECTRUM_TAPE_BLOCK_PULSES || type == LIBSPECTRUM_TAPE_BLOCK_PULSE_SEQUENCE;
    }
    if (pulses && !data_blocks)
        return error{"the tape holds only recorded pulses, which are not decoded into data"};
    return tape_screens(tape.t);
}

result<screen> snapshot_screen(const identified &k, const unsigned char *data, size_t size)
{
    // libspectrum's SP reader copies the whole memory dump into one 16K
    // page, and as much as the header announces however short the file.
    if (k.id == LIBSPECTRUM_ID_SNAPSHOT_SP)
        return error{"SP snapshots are not read (libspectrum overruns its buffers on them)"};
    libspectrum_snap *snap = libspectrum_snap_alloc();
    spectrum_message_clear();
    if (libspectrum_snap_read(snap, data, size, k.id, nullptr) != LIBSPECTRUM_ERROR_NONE) {
        libspectrum_snap_free(snap);
        return error{"bad snapshot: " + spectrum_message("cannot be read")};
    }
    // A 128K machine shows page 7 when bit 3 of its last OUT to 0x7ffd is set.
    const int caps = libspectrum_machine_capabilities(libspectrum_snap_machine(snap));
    const bool shadow =
        (caps & LIBSPECTRUM_MACHINE_CAPABILITY_128_MEMORY) && (libspectrum_snap_out_128_memoryport(snap) & 0x08);
    const libspectrum_byte *page = libspectrum_snap_pages(snap, shadow ? 7 : 5);
    if (!page) {
        libspectrum_snap_free(snap);
        return error{"the snapshot holds no screen memory"};
    }
    screen s;
    memcpy(s.bytes, page, screen_size);
    s.border = libspectrum_snap_out_ula(snap) & 7;
    libspectrum_snap_free(snap);
    return s;
}

bool parses_as(const identified &k, const unsigned char *data, size_t size)
{
    if (k.kind == input_kind::tape) {
        tape_ptr tape;
        return (bool)read_tape_screens(tape, k, data, size);
    }
    return (bool)snapshot_screen(k, data, size);
}

} // namespace

result<input_kind> detect_kind(const unsigned char *data, size_t size, const std::string &name)
{
    result<identified> k = identify(data, size, name);
    if (!k)
        return error{k.message};
    return k->kind;
}

result<input_kind> detect_kind(const std::string &path)
{
    result<std::vector<unsigned char>> data = read_file(path);
    if (!data)
        return error{data.message};
    return detect_kind(data->data(), data->size(), path);
}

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

result<screen> read_input(const unsigned char *data, size_t size, const std::string &name, const read_options &options)
{
    result<identified> k = identify(data, size, name);
    if (!k)
        return error{k.message};
    switch (k->kind) {
    case input_kind::scr: {
        screen s;
        memcpy(s.bytes, data, size);
        if (size == (size_t)bitmap_size)
            memset(s.bytes + bitmap_size, empty_attr, attrs_size);
        return s;
    }
    case input_kind::picture: {
        result<rgb_image> img = decode_picture(data, size, name);
        if (!img)
            return error{img.message};
        if (std::string(k->picture) == "PNG")
            if (std::optional<screen> s = png_chunk_screen(data, size, *img))
                return *s;
        return import_picture(*img, options.import);
    }
    case input_kind::tape: {
        tape_ptr tape;
        result<std::vector<found_screen>> found = read_tape_screens(tape, *k, data, size);
        if (!found)
            return error{found.message};
        if (found->empty())
            return error{"no screen on this tape"};
        if (options.index < 1 || (size_t)options.index > found->size())
            return error{"no screen " + std::to_string(options.index) + " on this tape (it has " +
                         std::to_string(found->size()) + ")"};
        screen s;
        memcpy(s.bytes, (*found)[options.index - 1].data, screen_size);
        return s;
    }
    case input_kind::snapshot:
        return snapshot_screen(*k, data, size);
    }
    return error{"unknown input"};
}

result<screen> read_input(const std::string &path, const read_options &options)
{
    result<std::vector<unsigned char>> data = read_file(path);
    if (!data)
        return error{data.message};
    return read_input(data->data(), data->size(), path, options);
}

result<std::vector<tape_screen>> list_screens(const unsigned char *data, size_t size, const std::string &name)
{
    result<identified> k = identify(data, size, name);
    if (!k)
        return error{k.message};
    if (k->kind != input_kind::tape)
        return error{std::string("not a tape but a ") + input_kind_name(k->kind)};
    tape_ptr tape;
    result<std::vector<found_screen>> found = read_tape_screens(tape, *k, data, size);
    if (!found)
        return error{found.message};
    std::vector<tape_screen> out;
    for (const found_screen &f : *found)
        out.push_back(f.entry);
    return out;
}

result<std::vector<tape_screen>> list_screens(const std::string &path)
{
    result<std::vector<unsigned char>> data = read_file(path);
    if (!data)
        return error{data.message};
    return list_screens(data->data(), data->size(), path);
}

} // namespace vkc
