// Pictures: their signatures, the size their headers announce, and
// decoding.
#include <algorithm>
#include <cctype>
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>
#include <webp/decode.h>

#include "picture.h"

#include "bmp_tga_pnm_file.h"
#include "decoders.h"
#include "ico_file.h"
#include "jpeg_file.h"
#include "tiff_file.h"
#include "webp_file.h"
#include "gif_file.h"
#include "png_file.h"
#include "recognise.h"
#include "spectrum.h"

namespace vkc {
namespace readers {

namespace {

// The signature is a C string measured with strlen, so it cannot hold a zero byte; that is why
// TIFF, whose magic has one, is tested byte by byte below. The length test comes first and keeps
// memcmp inside the data.
bool starts(const unsigned char *data, size_t size, const char *sig, size_t at = 0)
{
    const size_t n = strlen(sig);
    return size >= at + n && memcmp(data + at, sig, n) == 0;
}

} // namespace

// The weak signatures are a few bytes a SCREEN$ or a snapshot may start
// with by chance. XCF, LBM, XPM, XV and PCX are told so that they are
// refused by name: no maintained library reads them safely here.
const char *picture_type_of(const unsigned char *data, size_t size, const std::string &name, bool strong)
{
    // decode_picture asks with strong set first and again without it only when that finds nothing.
    // This branch ends in its own return, so a strong query never falls through to the weak tests.
    if (strong) {
        if (starts(data, size, "\x89PNG\r\n\x1a\n"))
            return "PNG";
        if (starts(data, size, "GIF87a") || starts(data, size, "GIF89a"))
            return "GIF";
        if (starts(data, size, "\xff\xd8\xff"))
            return "JPG";
        // TIFF and BigTIFF, either byte order.
        if (size >= 4 && ((data[0] == 'I' && data[1] == 'I' && (data[2] == 42 || data[2] == 43) && data[3] == 0) ||
                          (data[0] == 'M' && data[1] == 'M' && data[2] == 0 && (data[3] == 42 || data[3] == 43))))
            return "TIF";
        // A RIFF file holds its length in bytes 4 to 7, so the form type is looked for at offset
        // 8. RIFF alone would also match WAV and AVI.
        if (starts(data, size, "RIFF") && starts(data, size, "WEBP", 8))
            return "WEBP";
        if (starts(data, size, "gimp xcf"))
            return "XCF";
        if (starts(data, size, "FORM") && (starts(data, size, "ILBM", 8) || starts(data, size, "PBM ", 8)))
            return "LBM";
        if (starts(data, size, "/* XPM */"))
            return "XPM";
        if (starts(data, size, "P7 332"))
            return "XV";
        return nullptr;
    }
    if (starts(data, size, "BM"))
        return "BMP";
    if (size >= 3 && data[0] == 0x0a && data[1] == 5 && data[2] == 1)
        return "PCX";
    // The white space after the digit is part of the test: "P5\n" passes, while text such as "P5x"
    // does not.
    if (size >= 3 && data[0] == 'P' && data[1] >= '1' && data[1] <= '6' && isspace(data[2]))
        return "PNM";
    // The three words are a reserved zero, the kind (1 icon, 2 cursor) and the number of images. A
    // directory that announces no images is not taken for an icon.
    if (size >= 6 && le16(data) == 0 && (le16(data + 2) == 1 || le16(data + 2) == 2) && le16(data + 4) != 0)
        return le16(data + 2) == 1 ? "ICO" : "CUR";
    // TGA has no signature: its name decides, and its header must agree.
    if (lower_extension(name) == "tga" && size >= 18) {
        // Types 1 to 3 are colour-mapped, true-colour and grey pictures, and 9 to 11 the same
        // run-length coded. The colour map flag in byte 1 may only be 0 or 1.
        const int image_type = data[2];
        const int cmap = data[1];
        const bool known = image_type == 1 || image_type == 2 || image_type == 3 || image_type == 9 ||
                           image_type == 10 || image_type == 11;
        if (known && cmap <= 1)
            return "TGA";
    }
    return nullptr;
}

// The logical screen; the decoder checks the first image's own size too.
dims gif_dims(const unsigned char *data, size_t size)
{
    // Six signature bytes and two 16-bit sizes make ten. An empty dims is -1 by -1, meaning the
    // size is not known; here a zero side gives that too.
    if (size < 10)
        return {};
    const long long w = le16(data + 6), h = le16(data + 8);
    return w > 0 && h > 0 ? dims{w, h} : dims{};
}

// mgr has to stay the first member: libjpeg hands back only a pointer to it, and error_exit casts
// that pointer to the whole struct to reach the jump buffer.
struct jpeg_failure {
    jpeg_error_mgr mgr;
    jmp_buf jump;
};

dims jpeg_dims(const unsigned char *data, size_t size)
{
    jpeg_decompress_struct cinfo;
    jpeg_failure fail;
    cinfo.err = jpeg_std_error(&fail.mgr);
    // libjpeg's own error_exit ends the process, and the library requires that a replacement does
    // not return. The jump lands in the setjmp below, which frees the decompressor and reports an
    // unknown size.
    fail.mgr.error_exit = [](j_common_ptr c) { longjmp(((jpeg_failure *)c->err)->jump, 1); };
    fail.mgr.output_message = [](j_common_ptr) {};
    // This must run before the first libjpeg call that can fail, or the jump would have no valid
    // place to land.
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
    long long w, h;
    return decoders::tiff_size(data, size, &w, &h) ? dims{w, h} : dims{};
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
        // Directory entries of 16 bytes follow the 6-byte header, so entry 2 starts at 6 + 32 =
        // 38. Its last four bytes give the offset of the image.
        const size_t entry = 6 + 16 * (size_t)i;
        if (entry + 16 > size)
            return {};
        const unsigned long at = le32(data + entry + 12);
        if (at + 12 > size)
            return {};
        long long w, h;
        // An icon image may be a whole PNG. Its width is at 16, after the 8-byte signature and the
        // length and type of IHDR, and its height at 20, both big-endian.
        if (at + 8 <= size && memcmp(data + at, "\x89PNG", 4) == 0) {
            if (at + 24 > size)
                return {};
            w = (long long)be32(data + at + 16);
            h = (long long)be32(data + at + 20);
        } else {
            w = (int32_t)le32(data + at + 4);
            // The bitmap header counts the rows of the colour picture and of the mask together, so
            // a 32-row icon says 64.
            h = (int32_t)le32(data + at + 8) / 2;
        }
        w = w < 0 ? -w : w;
        h = h < 0 ? -h : h;
        // Each side's maximum is kept separately: images of 16x48 and 32x32 give 32x48, a bound on
        // them all rather than the size of one.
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
        // White space and comments may alternate, so the loop goes round again after each comment;
        // the newline that ended it is then skipped as white space.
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
        // The test on n stops the number at ten digits, at most 9999999999, so it cannot overflow
        // a long long.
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
        // The 12-byte header has 16-bit sizes, the longer ones signed 32-bit sizes. A negative
        // height marks rows stored top to bottom, so only its magnitude counts.
        if (header == 12)
            return {le16(data + 18), le16(data + 20)};
        if (header >= 40 && header <= 124 && size >= 26) {
            const long long w = (int32_t)le32(data + 18), h = (int32_t)le32(data + 22);
            return {w < 0 ? -w : w, h < 0 ? -h : h};
        }
        return {};
    }
    if (t == "PCX" && size >= 12) {
        // The header gives the first and last column, both included: 0 to 319 is 320 wide.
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
            // A length beyond the file ends the search before it is added to the offset. Chunks
            // are padded to even length, so one of 5 bytes advances 8 + 5 + 1 = 14.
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

} // namespace readers

using namespace readers;

namespace {

// A BMP whose bitmap is run-length compressed (RLE8, RLE4).
bool bmp_run_length(const unsigned char *data, size_t size)
{
    // The compression field ends at byte 34 and exists only in headers of 40 bytes or more.
    return size >= 34 && le32(data + 14) >= 40 && (le32(data + 30) == 1 || le32(data + 30) == 2);
}

// What the formats are called in messages.
std::string format_name(const std::string &type)
{
    if (type == "JPG")
        return "JPEG";
    if (type == "TIF")
        return "TIFF";
    if (type == "WEBP")
        return "WebP";
    return type;
}

} // namespace

result<rgb_image> decode_picture(const unsigned char *data, size_t size, const std::string &name)
{
    libraries_init();
    const char *type = picture_type_of(data, size, name, true);
    if (!type)
        type = picture_type_of(data, size, name, false);
    if (!type)
        return error{"not a picture"};
    const std::string t = type;
    if (t == "XCF" || t == "LBM" || t == "XPM" || t == "XV" || t == "PCX")
        return error{(t == "LBM" ? std::string("IFF ILBM") : t) +
                     " pictures are not read (no maintained decoder for them); save it as PNG"};
    const dims d = picture_dims(type, data, size);
    // The sides are tested before the area, so the product is formed only from sides within the
    // limit; two ten-digit PNM numbers would overflow it. An unknown size, -1 by -1, is left for
    // the decoder to judge.
    if (d.width > max_picture_side || d.height > max_picture_side || d.width * d.height > max_picture_pixels)
        return error{"picture too large (" + std::to_string(d.width) + "x" + std::to_string(d.height) + ")",
                     error_kind::too_large};
    // stb_image reads binary greymaps and pixmaps (also of 16 bits) and
    // uncompressed BMPs; gdk-pixbuf the rest.
    if (t == "PNM" && data[1] != '5' && data[1] != '6')
        return decoders::pixbuf(data, size, "pnm", "PNM");
    if (t == "BMP" && bmp_run_length(data, size)) {
        // A few bytes of runs may announce a picture of any size.
        if ((size_t)(d.width * d.height) / max_run_length_ratio > size)
            return error{"BMP: " + std::to_string(d.width) + "x" + std::to_string(d.height) + " pixels in " +
                             std::to_string(size) + " bytes of runs; refused",
                         error_kind::too_large};
        return decoders::pixbuf(data, size, "bmp", "BMP");
    }
    if (t == "PNG")
        return decoders::png(data, size);
    if (t == "GIF")
        return decoders::gif(data, size);
    if (t == "JPG")
        return decoders::jpeg(data, size);
    if (t == "TIF")
        return decoders::tiff(data, size);
    if (t == "WEBP")
        return decoders::webp(data, size);
    if (t == "ICO" || t == "CUR")
        return decoders::ico(data, size);
    // What is left here is BMP without runs, binary PNM (P5 and P6) and TGA.
    return decoders::stb(data, size, format_name(t).c_str());
}

} // namespace vkc
