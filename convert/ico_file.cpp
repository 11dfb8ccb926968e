// ICO and CUR icons: a directory of PNG files and headerless BMPs.
#include "ico_file.h"

#include "bmp_tga_pnm_file.h"
#include "png_file.h"

#include "byte_order.h"
#include "converter_limits.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>


namespace vkc {
namespace decoders {

namespace {

// ---- ICO and CUR: a directory of PNG files and headerless BMPs.

unsigned le16(const unsigned char *p) { return p[0] | p[1] << 8; }
unsigned long le32(const unsigned char *p) { return p[0] | p[1] << 8 | p[2] << 16 | (unsigned long)p[3] << 24; }
unsigned long be32(const unsigned char *p) { return (unsigned long)p[0] << 24 | p[1] << 16 | p[2] << 8 | p[3]; }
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
    // The height field covers picture and mask together, so an icon 32 pixels high says 64. Both
    // sizes are read as signed, so that the check below catches negative ones.
    const long long w = (int32_t)le32(dib + 4), h2 = (int32_t)le32(dib + 8);
    const unsigned bpp = le16(dib + 14);
    const unsigned long compression = le32(dib + 16), used = le32(dib + 32);
    if (header < 40 || header > size || w <= 0 || h2 <= 0 || h2 % 2 != 0)
        return error{"ICO: bad bitmap header", error_kind::damaged};
    const long long h = h2 / 2;
    if (!fits(w, h))
        return too_large(w, h);
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32)
        return error{"ICO: " + std::to_string(bpp) + " bits a pixel", error_kind::damaged};
    if (used > 256)
        return error{"ICO: bad colour count", error_kind::damaged};
    // Four bytes a colour; a count of 0 means the full 2^bpp, so 4 bits a pixel give 64 bytes.
    size_t colours = bpp <= 8 ? 4 * (used ? used : 1u << bpp) : 0;
    // With a header of this size, the three 4-byte channel masks follow it instead of being part
    // of it.
    if (compression == 3 && header == 40)
        colours += 12;
    // Rows are padded to whole 4-byte units: 5 pixels of 24 bits are 120 bits, stored in 16 bytes,
    // and their mask row takes 4.
    const size_t stride = (size_t)((w * bpp + 31) / 32) * 4, mask_stride = (size_t)((w + 31) / 32) * 4;
    const size_t pixels = header + colours, mask = pixels + stride * h;
    if (mask > size)
        return error{"ICO: entry ends inside its picture", error_kind::damaged};
    std::vector<unsigned char> file(14 + size);
    file[0] = 'B';
    file[1] = 'M';
    put_le32(&file[2], (unsigned long)file.size());
    put_le32(&file[10], (unsigned long)(14 + pixels));
    memcpy(&file[14], dib, size);
    // The copied header still has the doubled height; stb_image has to see the picture's alone.
    put_le32(&file[14 + 8], (unsigned long)h);
    result<rgb_image> img = stb(file.data(), file.size(), "ICO");
    // 32-bit entries are returned without looking at the mask, so one whose mask is cut off isn't
    // refused for it.
    if (!img || bpp == 32)
        return img;
    if (mask + mask_stride * h > size)
        return error{"ICO: entry ends inside its mask", error_kind::damaged};
    for (long long y = 0; y < h; y++) {
        // Mask rows run bottom up, the decoded picture top down. The leftmost pixel is the high
        // bit: x = 10 tests 0x20 of byte 1.
        const unsigned char *m = dib + mask + mask_stride * (h - 1 - y);
        for (long long x = 0; x < w; x++)
            if (m[x / 8] & (0x80 >> x % 8))
                memset(&img->rgb[(y * w + x) * 3], 0, 3);
    }
    return img;
}

// Compares the entries by the sizes in their own headers, not those in the directory, and decodes
// only the winner. An entry that fails a check in the loop fails the whole file, even if another
// is usable.
result<rgb_image> ico_decode(const unsigned char *data, size_t size)
{
    if (size < 6)
        return error{"ICO: file too short", error_kind::damaged};
    const unsigned count = le16(data + 4);
    if (count == 0 || 6 + 16 * (size_t)count > size)
        return error{"ICO: directory ends past the file", error_kind::damaged};
    // The largest entry, the one with the most colours among equals.
    long long best_area = -1;
    unsigned best_bpp = 0;
    size_t best_at = 0, best_size = 0;
    for (unsigned i = 0; i < count; i++) {
        const unsigned char *e = data + 6 + 16 * (size_t)i;
        const unsigned long n = le32(e + 8), at = le32(e + 12);
        // Subtracting from size keeps the test from overflowing where at + n could.
        if (at > size || n > size - at || n < 8)
            return error{"ICO: entry " + std::to_string(i + 1) + " lies past the end of the file", error_kind::damaged};
        long long w, h;
        unsigned bpp;
        if (memcmp(data + at, "\x89PNG", 4) == 0) {
            // 8 bytes of signature and 25 of the header chunk, which holds the sizes read next.
            if (n < 33)
                return error{"ICO: PNG entry too short", error_kind::damaged};
            // A PNG counts as 32 bits whatever it holds, so at equal area it wins over a BMP of
            // fewer bits.
            w = be32(data + at + 16), h = be32(data + at + 20), bpp = 32;
        } else {
            if (n < 40)
                return error{"ICO: entry too short for its header", error_kind::damaged};
            w = (int32_t)le32(data + at + 4), h = (int32_t)le32(data + at + 8) / 2, bpp = le16(data + at + 14);
        }
        if (!fits(w, h))
            return w <= 0 || h <= 0 ? error{"ICO: entry of no size", error_kind::damaged} : too_large(w, h);
        // Area decides first: 48x48 at 4 bits beats 32x32 at 32 bits. With area and bits both
        // equal, the earlier entry stays.
        if (w * h > best_area || (w * h == best_area && bpp > best_bpp))
            best_area = w * h, best_bpp = bpp, best_at = at, best_size = n;
    }
    if (memcmp(data + best_at, "\x89PNG", 4) == 0)
        return png(data + best_at, best_size);
    return ico_bitmap(data + best_at, best_size);
}

} // namespace

result<rgb_image> ico(const unsigned char *data, size_t size) { return ico_decode(data, size); }

} // namespace decoders
} // namespace vkc
