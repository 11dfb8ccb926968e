// Pictures through their decoders: files of every kept format made by
// ImageMagick, decoded and compared with ImageMagick's own decoding of the
// same file (netpbm's for TGA); files cut short refused with a reason naming the format; the
// formats no longer read refused by name.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include <unistd.h>

#include "convert_fixtures.h"
#include "io_helpers.h"
#include "picture.h"
#include "read.h"

using namespace vkc;
using fixtures::bytes;

namespace {

using io_helpers::file_bytes;
using io_helpers::temp_dir;

// True only when the command exits with status 0. It goes through the shell, so paths are quoted
// by the callers, and error output is dropped to keep the test log readable.
bool run(const std::string &command) { return system((command + " 2>/dev/null").c_str()) == 0; }

// A decoder's output as 8-bit RGB: the binary PPM a command writes.
rgb_image ppm_from(const std::string &command)
{
    // Stays 0x0 unless a whole picture arrives; the caller tells failure by the width.
    rgb_image img;
    FILE *p = popen(command.c_str(), "r");
    if (!p)
        return img;
    int w = 0, h = 0, max = 0;
    // The single fgetc takes the one whitespace byte after the maximum. White space at the end of
    // the format would instead skip as much as it found, and with it leading pixel bytes that look
    // like spaces. A maximum of 255 means one byte a sample.
    if (fscanf(p, "P6 %d %d %d", &w, &h, &max) == 3 && fgetc(p) != EOF && max == 255) {
        img.rgb.resize((size_t)w * h * 3);
        // The size is set only after the full count of bytes is read, so a decoder that stops
        // halfway counts as failed.
        if (fread(img.rgb.data(), 1, img.rgb.size(), p) == img.rgb.size())
            img.width = w, img.height = h;
    }
    pclose(p);
    return img;
}

// ImageMagick's decoding of a file, over black. netpbm's for TGA: the
// ImageMagick here ignores a TGA's origin, and so writes the rows of a
// picture it says starts at the bottom from the top.
rgb_image reference_pixels(const std::string &path)
{
    // ppmtoppm turns whatever netpbm form it is given into PPM, the one form ppm_from() accepts.
    if (path.size() > 4 && path.substr(path.size() - 4) == ".tga")
        return ppm_from("tgatoppm '" + path + "' 2>/dev/null | ppmtoppm");
    // [0] takes the first picture of a file with several, such as an animation. Alpha is flattened
    // over black and the depth forced to 8 bits, for the maximum of 255 that ppm_from() asks for.
    return ppm_from("convert '" + path + "[0]' -background black -alpha remove -alpha off -depth 8 ppm:-");
}

// A 61x47 RGBA picture of noise over colour ramps (odd sizes, to cross row
// padding and interlace passes), with a transparent band and a half
// transparent one; made into a PNG by ImageMagick.
std::string source_picture(const std::string &dir)
{
    const int w = 61, h = 47;
    // A fixed seed, so each run makes the same picture.
    std::mt19937 rng(5);
    bytes rgba;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            // One noise value is added to red and green alike. The sums can pass 255 and wrap in
            // the cast: x = 60 with n = 31 gives 271, stored as 15.
            const int n = (int)(rng() % 32);
            rgba.push_back((unsigned char)(x * 4 + n));
            rgba.push_back((unsigned char)(y * 5 + n));
            rgba.push_back((unsigned char)((x * y) % 256));
            // Rows 0 to 5 are clear, 6 to 11 half transparent, the rest opaque.
            rgba.push_back(y < 6 ? 0 : y < 12 ? 128 : 255);
        }
    const std::string raw = dir + "/src.rgba";
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before ImageMagick opens it.
    std::ofstream(raw, std::ios::binary).write((const char *)rgba.data(), (std::streamsize)rgba.size());
    const std::string png = dir + "/src.png";
    // Raw RGBA has no header, so size and depth have to be given on the command line.
    if (!run("convert -size " + std::to_string(w) + "x" + std::to_string(h) + " -depth 8 rgba:'" + raw + "' '" + png +
             "'"))
        return "";
    return png;
}

// Compares only the length both pictures have, so it returns 0 for an empty one. The sizes must be
// checked separately.
int largest_difference(const rgb_image &a, const rgb_image &b)
{
    int worst = 0;
    for (size_t i = 0; i < a.rgb.size() && i < b.rgb.size(); i++)
        worst = std::max(worst, std::abs(a.rgb[i] - b.rgb[i]));
    return worst;
}

// file may start with an ImageMagick coder such as PNG64:, which fixes the variant written where
// the extension alone would leave it open.
struct made {
    const char *what;
    const char *options; // ImageMagick's, between the source and the file
    const char *file;
    int tolerance; // 0 lossless; composing half transparency may round by 1
};

// The options go to the shell as they stand, hence the escaped parentheses of the animated WebP.
// Lossy formats are given 2, because decoders may round differently in their transforms and colour
// conversion. The rows that threshold alpha at 50% leave no half transparency to compose, so they
// can ask for 0.
const made pictures[] = {
    {"PNG, 8-bit RGBA", "", "rgba.png", 1},
    {"PNG, 16-bit RGBA", "-depth 16", "PNG64:deep.png", 1},
    {"PNG, 16-bit RGB", "-alpha off -depth 16", "PNG48:deep48.png", 0},
    {"PNG, palette with tRNS", "-channel A -threshold 50% +channel -colors 200", "PNG8:palette.png", 0},
    {"PNG, grey", "-alpha off -colorspace gray", "PNG8:grey.png", 0},
    {"PNG, grey 16-bit", "-alpha off -colorspace gray -depth 16", "grey16.png", 1},
    {"PNG, interlaced", "-interlace PNG", "interlaced.png", 1},
    {"GIF", "-alpha off", "plain.gif", 0},
    {"GIF, interlaced, transparent", "-channel A -threshold 50% +channel -interlace GIF", "interlaced.gif", 0},
    {"JPEG, baseline 4:2:0", "-alpha off -quality 85", "base.jpg", 2},
    {"JPEG, progressive 4:4:4", "-alpha off -interlace JPEG -sampling-factor 1x1", "prog.jpg", 2},
    {"JPEG, grey", "-alpha off -colorspace gray", "grey.jpg", 2},
    {"JPEG, CMYK", "-alpha off -colorspace CMYK -quality 95", "cmyk.jpg", 2},
    {"TIFF, uncompressed RGBA", "-compress none", "none.tif", 1},
    {"TIFF, LZW RGB", "-alpha off -compress lzw", "lzw.tif", 0},
    {"TIFF, deflate 16-bit", "-alpha off -depth 16 -compress zip", "zip16.tif", 0},
    {"TIFF, tiled", "-alpha off -define tiff:tile-geometry=16x16", "tiled.tif", 0},
    {"TIFF, grey", "-alpha off -colorspace gray", "grey.tif", 0},
    {"TIFF, palette (16-bit colour map)", "-alpha off -colors 16 -type palette", "palette.tif", 1},
    {"WebP, lossy", "-alpha off -quality 80", "lossy.webp", 2},
    {"WebP, lossless", "-alpha off -define webp:lossless=true", "lossless.webp", 0},
    {"WebP, lossless with alpha", "-define webp:lossless=true", "alpha.webp", 1},
    {"WebP, lossy with alpha", "-quality 90", "lossyalpha.webp", 2},
    {"WebP, animated: its first frame", "\\( +clone -negate \\) -define webp:lossless=true -loop 0", "anim.webp", 1},
    {"BMP, 24-bit", "-alpha off", "BMP3:rgb.bmp", 0},
    {"BMP, 32-bit with alpha", "", "BMP:rgba.bmp", 1},
    {"BMP, 8-bit palette", "-alpha off -colors 200 -type palette -compress none", "BMP3:palette.bmp", 0},
    {"BMP, 4-bit palette", "-alpha off -colors 16 -type palette -compress none", "BMP3:palette4.bmp", 0},
    {"BMP, 1-bit", "-alpha off -monochrome", "BMP3:mono.bmp", 0},
    {"TGA, from the bottom", "-alpha off -orient BottomLeft -flip", "plain.tga", 0},
    {"TGA, from the top", "-alpha off -orient TopLeft", "top.tga", 0},
    {"TGA, RLE", "-alpha off -compress RLE -orient TopLeft", "rle.tga", 0},
    {"TGA, grey", "-alpha off -colorspace gray", "grey.tga", 0},
    {"PPM", "", "plain.ppm", 0},
    {"PPM, 16-bit", "-depth 16", "deep.ppm", 0},
    {"PGM", "-colorspace gray", "grey.pgm", 0},
    {"PBM", "-monochrome", "bits.pbm", 0},
    {"PPM, ASCII", "-compress none", "ascii.ppm", 0},
    {"PGM, ASCII", "-colorspace gray -compress none", "ascii.pgm", 0},
    {"PBM, ASCII", "-monochrome -compress none", "ascii.pbm", 0},
    {"BMP, run-length 8-bit", "-alpha off -colors 200 -type palette -compress RLE", "BMP3:rle8.bmp", 0},
    {"BMP, run-length, version 5 header", "-alpha off -colors 16 -type palette -compress RLE", "rle.bmp", 0},
    {"ICO, 32-bit BMP entry", "", "icon.ico", 1},
    {"ICO, a 256x256 PNG entry beside a small BMP one", "-resize 256x256! -define icon:auto-resize=256,16", "big.ico",
     1},
};

} // namespace

TEST(Pictures, EveryKeptFormatDecodesAsImageMagickDecodesIt)
{
    temp_dir dir;
    const std::string src = source_picture(dir.path);
    ASSERT_FALSE(src.empty()) << "ImageMagick made no source picture";
    for (const made &m : pictures) {
        std::string file = m.file;
        // Splits "PNG64:deep.png" into "PNG64:" and "deep.png"; without a colon the prefix is
        // empty and the name is the whole string.
        const std::string prefix = file.find(':') != std::string::npos ? file.substr(0, file.find(':') + 1) : "";
        const std::string name = file.substr(prefix.size());
        const std::string path = dir.path + "/" + name;
        ASSERT_TRUE(run("convert '" + src + "' " + m.options + " " + prefix + "'" + path + "'")) << m.what;
        const bytes data = file_bytes(path);
        const rgb_image want = reference_pixels(path);
        // A failed reference is 0x0 and would make the comparison below meaningless, so it ends
        // the test here.
        ASSERT_GT(want.width, 0) << m.what << ": the reference decoder cannot read it";
        // Fed the same bytes as the reference decoder, so any loss in ImageMagick's encoding is
        // common to both and only the decoding is compared.
        result<rgb_image> got = decode_picture(data.data(), data.size(), name);
        ASSERT_TRUE(got) << m.what << ": " << got.message;
        EXPECT_EQ(got->width, want.width) << m.what;
        EXPECT_EQ(got->height, want.height) << m.what;
        // Sound only together with the size checks above, as the difference ignores whatever one
        // picture has beyond the other.
        EXPECT_LE(largest_difference(*got, want), m.tolerance) << m.what;
    }
}

TEST(Pictures, CutShortIsRefusedNamingTheFormat)
{
    temp_dir dir;
    const std::string src = source_picture(dir.path);
    ASSERT_FALSE(src.empty());
    // says is the start the message must have. The two PNG rows ask for more than the format:
    // where the data ended, by row or by interlace pass.
    struct cut {
        const char *file, *options;
        double keep; // the share of the file kept
        const char *says;
    } cuts[] = {
        {"t.png", "", 0.6, "PNG: IDAT truncated at row "},
        {"t.png", "-interlace PNG", 0.6, "PNG: IDAT truncated in interlace pass"},
        {"t.gif", "", 0.6, "GIF: "},
        {"t.jpg", "", 0.6, "JPEG: "},
        {"t.jpg", "-interlace JPEG", 0.6, "JPEG: "},
        {"t.tif", "-compress none", 0.6, "TIFF: "},
        {"t.tif", "-compress lzw", 0.6, "TIFF: "},
        {"t.webp", "-quality 80", 0.6, "WebP: "},
        {"t.webp", "-define webp:lossless=true", 0.6, "WebP: "},
        {"t.bmp", "", 0.6, "BMP: "},
        {"t.tga", "", 0.6, "TGA: "},
        {"t.tga", "-compress RLE", 0.6, "TGA: "},
        {"t.ppm", "", 0.6, "PNM: "},
        {"t.ppm", "", 0.999, "PNM: "},
        {"t.pbm", "-monochrome", 0.6, "PNM: "},
        {"t.ppm", "-compress none", 0.6, "PNM: "},
        {"t.pbm", "-monochrome -compress none", 0.9, "PNM: "},
        {"t.bmp", "-alpha off -colors 200 -type palette -compress RLE", 0.6, "BMP: "},
        {"t.ico", "", 0.6, "ICO: "},
    };
    for (const cut &c : cuts) {
        const std::string what = std::string(c.file) + " " + c.options;
        const std::string path = dir.path + "/" + c.file;
        ASSERT_TRUE(run("convert '" + src + "' " + c.options + " '" + path + "'")) << what;
        bytes data = file_bytes(path);
        // Rounds down to whole bytes. The binary PPM has 61 * 47 * 3 = 8601 pixel bytes, so
        // keeping 0.999 of it loses about nine, less than one row.
        data.resize((size_t)(data.size() * c.keep));
        read_options o;
        // Goes through read_input() rather than the picture decoder alone, so the reason has to
        // survive the whole way to the user.
        result<screen> got = read_input(data.data(), data.size(), c.file, o);
        ASSERT_FALSE(got) << what << " cut to " << data.size() << " bytes";
        // rfind() with position 0 can match only at the start, so this tests a prefix; the format
        // must come first in the message.
        EXPECT_EQ(got.message.rfind(c.says, 0), 0u) << what << ": " << got.message;
        // The message has to stay on one line, even where a decoding library supplied its text.
        EXPECT_EQ(got.message.find('\n'), std::string::npos) << what;
    }
}

TEST(Pictures, FormatsNoLongerReadAreRefusedByName)
{
    temp_dir dir;
    const std::string src = source_picture(dir.path);
    ASSERT_FALSE(src.empty());
    // says is the format's name as the message gives it, which is not always the extension: .lbm
    // is reported as IFF ILBM.
    struct row {
        std::string name;
        bytes data;
        const char *says;
    };
    std::vector<row> rows;
    // ImageMagick still writes these two, so real files are used; the other three are built by
    // hand below.
    for (const char *ext : {"xpm", "pcx"}) {
        const std::string path = dir.path + "/p." + ext;
        ASSERT_TRUE(run("convert '" + src + "' -alpha off -colors 16 '" + path + "'")) << ext;
        rows.push_back({std::string("p.") + ext, file_bytes(path), ext[0] == 'x' ? "XPM" : "PCX"});
    }
    // The signatures as GIMP, Deluxe Paint and xv write them.
    const std::string xcf = std::string("gimp xcf file\0\0\0\0\x10\0\0\0\x10\0\0\0\0", 27);
    rows.push_back({"p.xcf", bytes(xcf.begin(), xcf.end()), "XCF"});
    // A FORM chunk of type ILBM with the start of its BMHD header, padded with zeros. It is no
    // complete picture; the refusal has to come from the signature.
    const std::string lbm = std::string("FORM\0\0\0\x1c"
                                        "ILBMBMHD\0\0\0\x14\0\x10\0\x10",
                                        24) +
                            std::string(16, '\0');
    rows.push_back({"p.lbm", bytes(lbm.begin(), lbm.end()), "IFF ILBM"});
    // A thumbnail of 16x16 pixels at one byte each, hence the 256 bytes after its text header.
    const std::string xv = "P7 332\n#IMGINFO:16x16 RGB\n#END_OF_COMMENTS\n16 16 255\n" + std::string(256, 'x');
    rows.push_back({"p.xv", bytes(xv.begin(), xv.end()), "XV"});
    for (const row &r : rows) {
        result<screen> got = read_input(r.data.data(), r.data.size(), r.name, read_options{});
        ASSERT_FALSE(got) << r.name;
        // The whole text is compared, since the user is to learn both the reason and what to do
        // instead.
        EXPECT_EQ(got.message, std::string(r.says) + " pictures are not read (no maintained decoder for them); "
                                                     "save it as PNG")
            << r.name;
    }
    // A run-length BMP of a few bytes announcing a large picture: the end of
    // the bitmap at once, the rest left blank.
    bytes bomb = {'B',  'M', 0, 0,    0, 0, 0, 0, 0, 0, 54, 0, 0, 0, 40, 0, 0, 0, 0x80,
                  0x3e, 0,   0, 0x60, 9, 0, 0, 1, 0, 8, 0,  1, 0, 0, 0,  2, 0, 0, 0};
    // Fills the rest of the header up to byte 54, where the file says its pixel data starts. The
    // sizes are little-endian: 0x80, 0x3e is 16000 and 0x60, 9 is 2400.
    bomb.resize(54, 0);
    // The pair 0, 1 is the run-length code for the end of the bitmap, so the file draws no pixel
    // at all.
    bomb.insert(bomb.end(), {0, 1});
    result<screen> got = read_input(bomb.data(), bomb.size(), "bomb.bmp", read_options{});
    ASSERT_FALSE(got);
    // 16000 * 2400 is 38.4 million pixels from a file of 54 + 2 bytes; the message has to show
    // both numbers.
    EXPECT_EQ(got.message, "BMP: 16000x2400 pixels in 56 bytes of runs; refused");
}

// An icon of one 24-bit BMP entry (the bitmap without its file header, the
// height doubled) whose mask makes the left ten columns transparent.
TEST(Pictures, IconBitmapEntryKeepsItsMask)
{
    temp_dir dir;
    const std::string src = source_picture(dir.path);
    ASSERT_FALSE(src.empty());
    const std::string bmp_path = dir.path + "/entry.bmp";
    ASSERT_TRUE(run("convert '" + src + "' -alpha off BMP3:'" + bmp_path + "'"));
    const bytes bmp = file_bytes(bmp_path);
    // Taken from the BMP before the mask exists; the columns to be hidden are blackened below.
    rgb_image want = reference_pixels(bmp_path);
    ASSERT_EQ(want.width, 61);
    // Makes sure both headers, 14 and 40 bytes, are there before the file is sliced and the height
    // patched.
    ASSERT_GT(bmp.size(), 54u);
    // An icon entry starts at the 40-byte bitmap header, so the 14-byte file header is left out.
    bytes dib(bmp.begin() + 14, bmp.end());
    // The height is at offset 8, after the header's size and the width. Writing its lowest byte is
    // enough, as 94 fits in one byte.
    dib[8] = (unsigned char)(2 * want.height); // 94: the picture and its mask
    const int mask_stride = 8;                 // 61 bits, rounded up to 32-bit words
    for (int y = 0; y < want.height; y++) {
        // Ten set bits from the left, 0xff and the top two of 0xc0; a set bit means transparent.
        // The remaining bytes are zero, so the other columns stay opaque.
        const unsigned char row[mask_stride] = {0xff, 0xc0};
        // Bitmap rows are stored from the bottom up, but these are identical, so their order makes
        // no difference.
        dib.insert(dib.end(), row, row + mask_stride);
        // Transparent pixels are composed over black, so the expected ones become 0, 0, 0.
        for (int x = 0; x < 10; x++)
            memset(&want.rgb[3 * ((size_t)y * want.width + x)], 0, 3);
    }
    // A 6-byte directory (reserved, type 1 for an icon, one entry), then the start of that entry:
    // 61 wide, 47 high, no colour count, one plane, 24 bits.
    bytes ico = {0, 0, 1, 0, 1, 0, 61, 47, 0, 0, 1, 0, 24, 0};
    // The entry ends with the size of its data and its offset, four bytes each, lowest first. The
    // offset is 22: 6 for the directory and 16 for the entry.
    for (unsigned long v : {(unsigned long)dib.size(), 22ul})
        for (int i = 0; i < 4; i++)
            ico.push_back((unsigned char)(v >> 8 * i));
    ico.insert(ico.end(), dib.begin(), dib.end());
    result<rgb_image> got = decode_picture(ico.data(), ico.size(), "mask.ico");
    ASSERT_TRUE(got) << got.message;
    EXPECT_EQ(got->width, 61);
    EXPECT_EQ(got->height, 47);
    // Nothing here is lossy or half transparent, so the pixels must be equal without tolerance.
    EXPECT_EQ(got->rgb, want.rgb);
    // Without its mask the entry is cut short.
    ico.resize(ico.size() - mask_stride * 10);
    got = decode_picture(ico.data(), ico.size(), "mask.ico");
    ASSERT_FALSE(got);
    EXPECT_EQ(got.message.rfind("ICO: ", 0), 0u) << got.message;
}
