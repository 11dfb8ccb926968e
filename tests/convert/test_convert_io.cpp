// Reading and writing screens: round trips through every writer, the PNG
// chunk's check against the pixels, GIF frames, recognition by content,
// screens on tapes and in snapshots, and inputs that must fail cleanly.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gif_lib.h>
#include <stb/stb_image_write.h>
#include <zlib.h>

#include "convert_fixtures.h"
#include "import.h"
#include "picture.h"
#include "png_file.h"
#include "read.h"
#include "render.h"
#include "write.h"

using namespace vkc;
using fixtures::bytes;

namespace {

bool same(const screen &a, const screen &b) { return memcmp(a.bytes, b.bytes, screen_size) == 0; }

result<screen> read_bytes(const bytes &data, const std::string &name, int index = 1)
{
    read_options o;
    o.index = index;
    return read_input(data.data(), data.size(), name, o);
}

rgb pixel(const rgb_image &img, int x, int y)
{
    const unsigned char *p = &img.rgb[3 * ((size_t)y * img.width + x)];
    return {p[0], p[1], p[2]};
}

void expect_colour(rgb got, rgb want, const std::string &where)
{
    EXPECT_TRUE(got.r == want.r && got.g == want.g && got.b == want.b)
        << where << ": got " << (int)got.r << "," << (int)got.g << "," << (int)got.b;
}

// A temporary directory removed with what is in it.
struct temp_dir {
    std::string path;
    temp_dir()
    {
        char t[] = "/tmp/vkc_test_XXXXXX";
        path = mkdtemp(t);
    }
    ~temp_dir() { (void)!system(("rm -rf '" + path + "'").c_str()); }
};

void put_be32(bytes &b, size_t at, unsigned long v)
{
    for (int i = 0; i < 4; i++)
        b[at + i] = (unsigned char)(v >> (24 - 8 * i));
}

} // namespace

TEST(ConvertRoundTrip, EveryWriterGivesTheSameBytesBack)
{
    const render_options variants[] = {
        {1, -1, 1, palette_id::c0}, {2, 5, 0, palette_id::cd}, {3, 0, 1, palette_id::d7}, {1, 7, 0, palette_id::c0}};
    for (unsigned seed = 1; seed <= 6; seed++) {
        const screen s = fixtures::random_screen(seed);
        const render_options &o = variants[seed % std::size(variants)];
        for (output_kind kind : {output_kind::scr, output_kind::png, output_kind::tap, output_kind::tzx}) {
            result<bytes> out = encode_output(kind, s, o);
            ASSERT_TRUE(out) << out.message;
            // The name gives no hint: the content decides.
            result<screen> back = read_bytes(*out, "file");
            ASSERT_TRUE(back) << output_extension(kind) << ": " << back.message;
            EXPECT_TRUE(same(*back, s)) << output_extension(kind) << " seed " << seed;
        }
    }
}

TEST(ConvertRoundTrip, GifShowsTheSamePixels)
{
    const screen s = fixtures::random_screen(7, false);
    result<bytes> gif = encode_gif(s, render_options{});
    ASSERT_TRUE(gif) << gif.message;
    result<screen> back = read_bytes(*gif, "x.gif");
    ASSERT_TRUE(back) << back.message;
    EXPECT_EQ(render_screen(*back, {}).rgb, render_screen(s, {}).rgb);
}

TEST(ConvertPngChunk, UsedOnlyWhileThePixelsMatch)
{
    screen s = fixtures::random_screen(11);
    const render_options o{2, 3, 0, palette_id::cd};
    result<bytes> png = encode_png(s, o);
    ASSERT_TRUE(png);
    result<rgb_image> pixels = decode_picture(png->data(), png->size(), "x.png");
    ASSERT_TRUE(pixels) << pixels.message;
    std::optional<screen> got = png_chunk_screen(png->data(), png->size(), *pixels);
    ASSERT_TRUE(got);
    EXPECT_TRUE(same(*got, s));
    // One pixel painted over: the chunk no longer describes the picture.
    rgb_image edited = *pixels;
    edited.rgb[3 * (100 * edited.width + 100)] ^= 0xff;
    EXPECT_FALSE(png_chunk_screen(png->data(), png->size(), edited));
    // A picture with the chunk but other pixels is imported instead, and
    // so loses its FLASH.
    result<bytes> edited_png = encode_png_image(edited);
    ASSERT_TRUE(edited_png);
    EXPECT_FALSE(png_chunk_screen(edited_png->data(), edited_png->size(), edited));
}

namespace {

// The PNG with its zxSc chunk's data replaced (the CRC made again).
bytes with_chunk_data(const bytes &png, const bytes &data)
{
    bytes out(png.begin(), png.begin() + 8);
    for (size_t at = 8; at + 12 <= png.size();) {
        const size_t n = (size_t)png[at] << 24 | png[at + 1] << 16 | png[at + 2] << 8 | png[at + 3];
        if (memcmp(&png[at + 4], "zxSc", 4) == 0) {
            bytes c(8 + data.size() + 4);
            put_be32(c, 0, data.size());
            memcpy(&c[4], "zxSc", 4);
            std::copy(data.begin(), data.end(), c.begin() + 8);
            put_be32(c, 8 + data.size(), crc32(0, c.data() + 4, (uInt)(4 + data.size())));
            out.insert(out.end(), c.begin(), c.end());
        } else {
            out.insert(out.end(), png.begin() + at, png.begin() + at + 12 + n);
        }
        at += 12 + n;
    }
    return out;
}

// The screens whose hidden parts are hardest: FLASH shown in phase 0, INK
// equal to PAPER over a full bitmap, BRIGHT on black alone, cells all INK.
std::vector<screen> awkward_screens()
{
    std::vector<screen> out;
    for (unsigned seed = 21; seed <= 23; seed++)
        out.push_back(fixtures::random_screen(seed));
    screen s = fixtures::random_screen(24);
    for (int cell = 0; cell < 768; cell++) {
        int kind = cell % 5;
        unsigned char &a = s.bytes[bitmap_size + cell];
        if (kind == 0)
            a = (unsigned char)make_attr_byte(cell % 8, cell % 8, cell % 2, cell % 3 == 0);
        if (kind == 1)
            a = (unsigned char)make_attr_byte(0, 0, 1, 1);
        for (int row = 0; kind >= 2 && kind <= 3 && row < 8; row++)
            s.bytes[cell_address(cell / 32, cell % 32) + 256 * row] = kind == 2 ? 0xff : 0;
    }
    out.push_back(s);
    out.push_back(screen{});
    return out;
}

} // namespace

TEST(ConvertPngChunk, TheHiddenPartsComeBackExactly)
{
    const render_options variants[] = {
        {1, -1, 0, palette_id::c0}, {2, 4, 1, palette_id::d7}, {1, 0, 0, palette_id::cd}};
    for (const screen &s : awkward_screens())
        for (const render_options &o : variants) {
            result<bytes> png = encode_png(s, o);
            ASSERT_TRUE(png) << png.message;
            result<screen> back = read_bytes(*png, "x.png");
            ASSERT_TRUE(back) << back.message;
            EXPECT_TRUE(same(*back, s)) << "scale " << o.scale << " phase " << o.flash_phase;
        }
}

// Files of earlier versions carry the 6912 bytes as they are, after a
// header of version 1, scale, border, FLASH phase and palette.
TEST(ConvertPngChunk, TheOldChunkOfTheBytesStillReads)
{
    const render_options o{2, 5, 0, palette_id::cd};
    for (const screen &s : awkward_screens()) {
        result<bytes> png = encode_png(s, o);
        ASSERT_TRUE(png);
        bytes old = {1, 2, 5, 0, 1};
        old.insert(old.end(), s.bytes, s.bytes + screen_size);
        bytes old_png = with_chunk_data(*png, old);
        ASSERT_NE(old_png, *png);
        result<rgb_image> pixels = decode_picture(old_png.data(), old_png.size(), "x.png");
        ASSERT_TRUE(pixels) << pixels.message;
        std::optional<screen> got = png_chunk_screen(old_png.data(), old_png.size(), *pixels);
        ASSERT_TRUE(got);
        EXPECT_TRUE(same(*got, s));
    }
}

namespace {

// The hidden part a PNG's chunk of version 3 carries, inflated.
bytes hidden_part(const bytes &png)
{
    result<png_header> h = read_png_header(png.data(), png.size());
    if (!h || h->chunk.size() <= 6 || h->chunk[0] != 3)
        return {};
    bytes out(8000);
    uLongf n = out.size();
    if (uncompress(out.data(), &n, &h->chunk[6], h->chunk.size() - 6) != Z_OK)
        return {};
    out.resize(n);
    return out;
}

// A picture as a photograph is: smooth shading, edges, flat areas of one
// colour, some noise.
rgb_image photo_like()
{
    rgb_image img;
    img.width = 256;
    img.height = 192;
    img.rgb.resize(256 * 192 * 3);
    unsigned noise = 12345;
    for (int y = 0; y < 192; y++)
        for (int x = 0; x < 256; x++) {
            unsigned char *p = &img.rgb[3 * (256 * y + x)];
            noise = noise * 1103515245 + 12345;
            const int n = (int)(noise >> 16 & 15) - 8;
            if (y < 64) { // sky: flat blue, then shading to white
                p[0] = p[1] = (unsigned char)std::clamp(x < 128 ? 0 : 2 * (x - 128) + n, 0, 255);
                p[2] = 0xC0;
            } else if ((x - 128) * (x - 128) + (y - 128) * (y - 128) < 40 * 40) { // a red disc
                p[0] = (unsigned char)std::clamp(160 + y - 88 + n, 0, 255);
                p[1] = p[2] = (unsigned char)std::clamp(x / 8 + n, 0, 255);
            } else { // dark ground, black below
                p[0] = 0;
                p[1] = (unsigned char)std::clamp(y < 150 ? 2 * (150 - y) + n : 0, 0, 255);
                p[2] = 0;
            }
        }
    return img;
}

} // namespace

// Imported pictures come back byte for byte from their PNG in every
// dithering mode, and their chunk has next to nothing to say: no FLASH,
// INK and PAPER as the reader's rule has them, and one-colour cells as it
// foretells them.
TEST(ConvertPngChunk, ImportedPicturesCostTheChunkNothing)
{
    const rgb_image picture = photo_like();
    for (dither_mode d :
         {dither_mode::none, dither_mode::bayer4, dither_mode::bayer8, dither_mode::floyd, dither_mode::atkinson})
        for (int bright : {-1, 1}) {
            import_options io;
            io.dither = d;
            io.bright = bright;
            const screen s = import_picture(picture, io);
            for (const render_options &o : {render_options{}, render_options{2, 3, 0, palette_id::cd}}) {
                result<bytes> png = encode_png(s, o);
                ASSERT_TRUE(png) << png.message;
                result<screen> back = read_bytes(*png, "x.png");
                ASSERT_TRUE(back) << back.message;
                EXPECT_TRUE(same(*back, s)) << "dither " << (int)d << " bright " << bright;
                // Only the first cell, with nothing beside it, may keep
                // its own INK (its byte, the first after the planes) and
                // BRIGHT on black (its bit in the second plane).
                const bytes hidden = hidden_part(*png);
                ASSERT_GE(hidden.size(), 3u * 96) << "dither " << (int)d;
                for (size_t i = 0; i < hidden.size(); i++) {
                    if (i != 3 * 96 && !(i == 96 && hidden[i] == 1)) {
                        EXPECT_EQ(hidden[i], 0) << "dither " << (int)d << " bright " << bright << " at " << i;
                    }
                }
            }
        }
}

// PNGs the converter wrote with a chunk of version 2 (tests/fixtures/
// png_chunk_v2: an imported picture with the hidden INK the import wrote
// then, random cells, FLASH, INK equal to PAPER, BRIGHT on black) still
// give their screen back byte for byte.
TEST(ConvertPngChunk, VersionTwoChunksStillRead)
{
    const std::string dir = VELLUMKIT_SOURCE_DIR "/tests/fixtures/png_chunk_v2/";
    auto load = [](const std::string &path) {
        bytes out;
        if (FILE *f = fopen(path.c_str(), "rb")) {
            unsigned char buf[4096];
            size_t n;
            while ((n = fread(buf, 1, sizeof buf, f)) > 0)
                out.insert(out.end(), buf, buf + n);
            fclose(f);
        }
        return out;
    };
    const bytes scr = load(dir + "screen.scr");
    ASSERT_EQ(scr.size(), (size_t)screen_size);
    for (const char *name : {"screen.png", "screen-x2.png"}) {
        const bytes png = load(dir + name);
        result<png_header> h = read_png_header(png.data(), png.size());
        ASSERT_TRUE(h) << name;
        ASSERT_FALSE(h->chunk.empty()) << name;
        EXPECT_EQ(h->chunk[0], 2) << name;
        result<rgb_image> pixels = decode_picture(png.data(), png.size(), name);
        ASSERT_TRUE(pixels) << pixels.message;
        std::optional<screen> got = png_chunk_screen(png.data(), png.size(), *pixels);
        ASSERT_TRUE(got) << name;
        EXPECT_EQ(memcmp(got->bytes, scr.data(), screen_size), 0) << name;
        // Written again, the same screen in a chunk of version 3.
        render_options o;
        o.scale = h->chunk[2];
        o.border = h->chunk[3] == 255 ? -1 : h->chunk[3];
        o.flash_phase = h->chunk[4];
        o.palette = all_palettes[h->chunk[5]];
        result<bytes> again = encode_png(*got, o);
        ASSERT_TRUE(again);
        result<screen> back = read_bytes(*again, "x.png");
        ASSERT_TRUE(back);
        EXPECT_TRUE(same(*back, *got)) << name;
        EXPECT_EQ(hidden_part(*again).empty(), false) << name;
    }
}

// Whatever the number of colours (so the bits a pixel), the FLASH phase,
// scale and border, the PNG shows exactly the render, and the PNG has as
// many palette entries as the render has colours.
TEST(ConvertPngPixels, EveryDepthShowsTheRender)
{
    struct row {
        const char *name;
        std::vector<int> attrs; // taken in turn by the cells
    } rows[] = {
        {"one colour", {0x3F}},
        {"two", {0x38}},
        {"two, FLASH", {0xB8}},
        {"three", {0x38, 0x39}},
        {"four, FLASH", {0x38, 0x87}},
        {"BRIGHT black and black", {0x40, 0x47, 0x07}},
        {"many", {0x38, 0x0F, 0x51, 0x6A, 0x13, 0xE4}},
    };
    const render_options variants[] = {
        {1, -1, 1, palette_id::c0}, {1, -1, 0, palette_id::d7}, {2, 3, 0, palette_id::cd}, {1, 2, 1, palette_id::c0}};
    for (const row &r : rows) {
        screen s = fixtures::random_screen(31, false);
        for (int cell = 0; cell < 768; cell++)
            s.bytes[bitmap_size + cell] = (unsigned char)r.attrs[cell % r.attrs.size()];
        for (int i = 0; i < 2048; i++) // a third of plain rows
            s.bytes[i] = (unsigned char)(i % 3 ? 0 : 0xff);
        for (const render_options &o : variants) {
            result<bytes> png = encode_png(s, o);
            ASSERT_TRUE(png) << png.message;
            result<rgb_image> pixels = decode_picture(png->data(), png->size(), "x.png");
            ASSERT_TRUE(pixels) << pixels.message;
            const rgb_image want = render_screen(s, o);
            EXPECT_EQ(pixels->rgb, want.rgb) << r.name << ", scale " << o.scale << " border " << o.border;
            std::vector<unsigned> colours;
            for (size_t i = 0; i < want.rgb.size(); i += 3) {
                const unsigned c = want.rgb[i] << 16 | want.rgb[i + 1] << 8 | want.rgb[i + 2];
                if (std::find(colours.begin(), colours.end(), c) == colours.end())
                    colours.push_back(c);
            }
            // PLTE right after IHDR: its length over 3.
            const size_t plte = 8 + 25;
            ASSERT_EQ(memcmp(&(*png)[plte + 4], "PLTE", 4), 0);
            const size_t n = (size_t)(*png)[plte + 2] << 8 | (*png)[plte + 3];
            EXPECT_EQ(n / 3, colours.size()) << r.name;
        }
    }
}

// A chunk that does not fit is ignored, and the pixels are imported.
TEST(ConvertPngChunk, BadChunksAreIgnored)
{
    const screen s = fixtures::random_screen(25);
    result<bytes> png = encode_png(s, render_options{});
    ASSERT_TRUE(png);
    result<rgb_image> pixels = decode_picture(png->data(), png->size(), "x.png");
    ASSERT_TRUE(pixels);
    auto deflated = [](size_t n, unsigned char fill) {
        bytes raw(n, fill), z(compressBound(n));
        uLongf size = z.size();
        compress2(z.data(), &size, raw.data(), n, 9);
        z.resize(size);
        return z;
    };
    auto v2 = [](unsigned char mode, const bytes &payload) {
        bytes c = {2, mode, 1, 255, 1, 0};
        c.insert(c.end(), payload.begin(), payload.end());
        return c;
    };
    struct row {
        const char *name;
        bytes data;
    } rows[] = {
        {"a bomb: a megabyte of zeros", v2(0, deflated(1 << 20, 0))},
        {"a byte more than any screen hides", v2(0, deflated(3 * 96 + 768 + 6144 + 1, 0))},
        {"too short", v2(0, deflated(10, 0))},
        {"not zlib", v2(0, bytes(40, 0x55))},
        {"another screen mode", v2(1, deflated(2000, 0))},
        {"an unknown version", {4, 0, 1, 255, 1, 0}},
        {"an old chunk cut short", {1, 1, 255, 1, 0, 0, 0}},
    };
    for (const row &r : rows) {
        bytes bad = with_chunk_data(*png, r.data);
        EXPECT_FALSE(png_chunk_screen(bad.data(), bad.size(), *pixels)) << r.name;
    }
}

TEST(ConvertRender, FlashPhaseBorderScaleAndBright)
{
    screen s;
    // Cell (0,0): FLASH, INK 1 on PAPER 6, top-left pixel set. Cell (0,1):
    // BRIGHT, INK 2 on PAPER 0, no pixel set.
    s.bytes[0] = 0x80;
    s.bytes[bitmap_size] = (unsigned char)make_attr_byte(1, 6, 0, 1);
    s.bytes[bitmap_size + 1] = (unsigned char)make_attr_byte(2, 0, 1, 0);
    const rgb blue{0, 0, 0xC0}, yellow{0xC0, 0xC0, 0}, black{0, 0, 0}, green{0, 0xD7, 0};
    struct row {
        render_options o;
        int x, y;
        rgb want;
        const char *what;
    } rows[] = {
        {{1, -1, 1, palette_id::c0}, 0, 0, blue, "phase 1: INK as INK"},
        {{1, -1, 0, palette_id::c0}, 0, 0, yellow, "phase 0: FLASH cell exchanged"},
        {{1, -1, 0, palette_id::c0}, 1, 0, blue, "phase 0: PAPER pixel shows INK"},
        {{1, -1, 0, palette_id::c0}, 8, 0, black, "phase 0: cell without FLASH unchanged"},
        {{1, 4, 1, palette_id::d7}, 0, 0, green, "border colour, at the level of the palette"},
        {{1, 4, 1, palette_id::c0}, 32, 24, blue, "picture inside a 32x24 border"},
        {{1, 4, 1, palette_id::c0}, 31, 24, {0, 0xC0, 0}, "border just left of it"},
        {{3, -1, 1, palette_id::c0}, 2, 2, blue, "scaled pixel"},
        {{3, -1, 1, palette_id::c0}, 3, 0, yellow, "next scaled pixel"},
    };
    for (const row &r : rows) {
        const rgb_image img = render_screen(s, r.o);
        ASSERT_EQ(img.width, render_width(r.o));
        expect_colour(pixel(img, r.x, r.y), r.want, r.what);
    }
    EXPECT_EQ(render_width({2, 0, 1, palette_id::c0}), 640);
    EXPECT_EQ(render_height({2, 0, 1, palette_id::c0}), 480);
    // BRIGHT cell of PAPER 0 and INK 2: bright red INK level is 0xFF.
    s.bytes[1] = 0x80;
    expect_colour(pixel(render_screen(s, {}), 8, 0), {0xFF, 0, 0}, "BRIGHT INK");
}

TEST(ConvertGif, TwoLoopingFramesAtTheFlashRateOnlyWithFlash)
{
    struct source {
        const bytes *data;
        size_t at;
    };
    auto slurp = [](const bytes &gif, int &loops, std::vector<int> &delays) -> GifFileType * {
        static source src;
        src = {&gif, 0};
        int err;
        GifFileType *g = DGifOpen(
            &src,
            [](GifFileType *f, GifByteType *out, int n) {
                source *s = (source *)f->UserData;
                n = std::min<int>(n, (int)(s->data->size() - s->at));
                memcpy(out, s->data->data() + s->at, n);
                s->at += n;
                return n;
            },
            &err);
        if (!g || DGifSlurp(g) != GIF_OK)
            return nullptr;
        loops = 0;
        delays.clear();
        for (int i = 0; i < g->ImageCount; i++) {
            GraphicsControlBlock gcb;
            if (DGifSavedExtensionToGCB(g, i, &gcb) == GIF_OK)
                delays.push_back(gcb.DelayTime);
            const SavedImage &im = g->SavedImages[i];
            for (int e = 0; e + 1 < im.ExtensionBlockCount; e++)
                if (im.ExtensionBlocks[e].Function == APPLICATION_EXT_FUNC_CODE &&
                    memcmp(im.ExtensionBlocks[e].Bytes, "NETSCAPE2.0", 11) == 0)
                    loops++;
        }
        return g;
    };
    screen s = fixtures::random_screen(3, false);
    s.bytes[bitmap_size + 40] |= attr_flash_bit;
    const render_options o{1, 2, 1, palette_id::c0};
    result<bytes> gif = encode_gif(s, o);
    ASSERT_TRUE(gif) << gif.message;
    int loops;
    std::vector<int> delays;
    GifFileType *g = slurp(*gif, loops, delays);
    ASSERT_TRUE(g);
    ASSERT_EQ(g->ImageCount, 2);
    EXPECT_EQ(delays, (std::vector<int>{32, 32}));
    EXPECT_EQ(loops, 1);
    // The frames differ exactly inside the FLASH cell (line 1, column 8),
    // wherever INK and PAPER differ.
    const int w = g->SWidth;
    const int a = s.bytes[bitmap_size + 40];
    for (int y = 0; y < g->SHeight; y++)
        for (int x = 0; x < w; x++) {
            const bool in_cell = x >= 32 + 64 && x < 32 + 72 && y >= 24 + 8 && y < 24 + 16;
            const bool differ = g->SavedImages[0].RasterBits[y * w + x] != g->SavedImages[1].RasterBits[y * w + x];
            ASSERT_EQ(differ, in_cell && attr_ink(a) != attr_paper(a)) << x << "," << y;
        }
    int err;
    DGifCloseFile(g, &err);

    s.bytes[bitmap_size + 40] &= 0x7f;
    gif = encode_gif(s, o);
    ASSERT_TRUE(gif);
    g = slurp(*gif, loops, delays);
    ASSERT_TRUE(g);
    EXPECT_EQ(g->ImageCount, 1);
    EXPECT_EQ(loops, 0);
    DGifCloseFile(g, &err);
}

TEST(ConvertRecognition, ContentFirstNameSecond)
{
    const screen s = fixtures::random_screen(5);
    const bytes png = *encode_png(s, {});
    const bytes tzx = *encode_tzx(s);
    const bytes tap = encode_tap(s);
    bytes zeros(screen_size, 0);
    bytes bm(screen_size, 0x11);
    bm[0] = 'B';
    bm[1] = 'M';
    const bytes sna = fixtures::snapshot(LIBSPECTRUM_ID_SNAPSHOT_SNA, LIBSPECTRUM_MACHINE_48, s, s, 0, 1);
    // A Z80 snapshot whose A and F registers spell "BM", like a BMP.
    bytes z80 = fixtures::snapshot(LIBSPECTRUM_ID_SNAPSHOT_Z80, LIBSPECTRUM_MACHINE_48, s, s, 0, 1);
    z80[0] = 'B';
    z80[1] = 'M';
    struct row {
        bytes data;
        std::string name;
        input_kind want;
        const char *what;
    } rows[] = {
        {zeros, "", input_kind::scr, "6912 zero bytes, that libspectrum alone takes for a Z80 snapshot"},
        {bm, "art.bmp", input_kind::scr, "6912 bytes starting like a BMP"},
        {bytes(bitmap_size, 0), "", input_kind::scr, "a bitmap without attributes"},
        {png, "screen.scr", input_kind::picture, "a PNG named .scr"},
        {tzx, "game.png", input_kind::tape, "a TZX named .png"},
        {tap, "game", input_kind::tape, "a TAP with no extension"},
        {sna, "game.sna", input_kind::snapshot, "a 48K SNA"},
        {sna, "game", input_kind::snapshot, "a 48K SNA without its name"},
        {z80, "game.z80", input_kind::snapshot, "a Z80 snapshot starting with BM"},
    };
    for (const row &r : rows) {
        result<input_kind> k = detect_kind(r.data.data(), r.data.size(), r.name);
        ASSERT_TRUE(k) << r.what << ": " << k.message;
        EXPECT_EQ(*k, r.want) << r.what;
    }
    result<screen> bitmap_only = read_bytes(bytes(bitmap_size, 0xAA), "");
    ASSERT_TRUE(bitmap_only);
    EXPECT_EQ(bitmap_only->bytes[bitmap_size - 1], 0xAA);
    for (int i = bitmap_size; i < screen_size; i++)
        ASSERT_EQ(bitmap_only->bytes[i], empty_attr);
}

TEST(ConvertTapes, WhichBlocksHoldAScreen)
{
    using fixtures::tap_block;
    using fixtures::tap_header;
    const screen a = fixtures::random_screen(21), b = fixtures::random_screen(22);
    const bytes pa = fixtures::screen_payload(a), pb = fixtures::screen_payload(b);
    const bytes loader = fixtures::cat({tap_header(0, "loader", 4, 10), tap_block(0xff, {1, 2, 3, 4})});
    auto longer = [](bytes data, size_t more) {
        data.resize(data.size() + more, 0xc9);
        return data;
    };
    const bytes memory = longer(pa, 49152 - screen_size);
    struct row {
        bytes tape;
        std::vector<tape_screen> want;
        const char *what;
    } rows[] = {
        {fixtures::cat({loader, tap_header(3, "pic", screen_size, 16384), tap_block(0xff, pa)}),
         {{1, 3, "pic", 16384, "", "CODE file"}},
         "a loader, then a CODE header and its screen"},
        {fixtures::cat({tap_block(0xff, pa), tap_header(3, "second", screen_size, 32768), tap_block(0xff, pb)}),
         {{1, 0, "", -1, "", "headerless block"}, {2, 2, "second", 32768, "", "CODE file"}},
         "a headerless screen, then one with a header"},
        {fixtures::cat({loader, tap_block(0x00, pa), tap_block(0x00, pb)}),
         {{1, 2, "", -1, "", "headerless block"}, {2, 3, "", -1, "", "headerless block"}},
         "headerless screens of flag 0 (title and panel)"},
        {fixtures::cat({loader, tap_block(0xff, longer(pa, 1)), tap_block(0x00, longer(pb, 30))}),
         {{1, 2, "", -1, "", "headerless block, 1 byte more"}, {2, 3, "", -1, "", "headerless block, 30 bytes more"}},
         "headerless screens with a few bytes of code after them"},
        {tap_block(0xff, longer(pa, 31)), {}, "a headerless block 31 bytes longer"},
        {fixtures::cat({loader, tap_block(0xff, memory)}),
         {{1, 2, "", -1, "", "memory loaded at 16384 (headerless block of 49152 bytes)"}},
         "a headerless 48K memory"},
        {fixtures::cat({tap_block(0xff, longer(pa, 49152 - screen_size - 1))}), {}, "a headerless block of 49151 bytes"},
        {fixtures::cat({loader, tap_header(3, "all", 49152, 16384), tap_block(0xff, memory)}),
         {{1, 3, "all", 16384, "", "memory loaded at 16384 (CODE file of 49152 bytes)"}},
         "a CODE file of 48K at 16384"},
        {fixtures::cat({tap_header(3, "scrcode", 7000, 16384), tap_block(0xff, longer(pa, 88))}),
         {{1, 1, "scrcode", 16384, "", "memory loaded at 16384 (CODE file of 7000 bytes)"}},
         "a CODE file at 16384 a little longer than the screen"},
        {fixtures::cat({tap_header(3, "high", 49152, 16385), tap_block(0xff, memory)}), {},
         "a CODE file of 48K loaded one byte above the screen"},
        {fixtures::cat({tap_header(3, "elsewhere", 7000, 32768), tap_block(0xff, longer(pa, 88))}), {},
         "a long CODE file loaded at 32768"},
        {fixtures::cat({tap_header(3, "pic", screen_size, 16384), tap_block(0xff, longer(pa, 12))}),
         {{1, 1, "pic", 16384, "", "CODE file, 12 bytes more"}},
         "a header saying 6912 and a data block a few bytes longer"},
        {fixtures::cat({tap_header(3, "pic", screen_size, 16384), tap_block(0xff, longer(pa, 40))}), {},
         "a header saying 6912 and a data block 40 bytes longer"},
        {fixtures::cat({tap_header(3, "short", screen_size, 16384), tap_block(0xff, bytes(100, 0))}),
         {},
         "a CODE header announcing 6912 bytes before a short block"},
        {fixtures::cat({tap_header(0, "prog", screen_size, 10), tap_block(0xff, pa)}),
         {},
         "6912 bytes of a BASIC program"},
        {fixtures::cat({tap_header(3, "code", 100, 16384), tap_block(0xff, pa)}),
         {},
         "a CODE header of another length"},
        {fixtures::cat({tap_header(3, "mem", 49152, 16384), tap_block(0xff, pa)}),
         {},
         "a 48K CODE header before a block of 6912 bytes"},
        {loader, {}, "a tape with no screen"},
    };
    for (const row &r : rows) {
        result<std::vector<tape_screen>> got = list_screens(r.tape.data(), r.tape.size(), "t.tap");
        result<screen> first = read_bytes(r.tape, "t.tap");
        if (r.want.empty()) {
            EXPECT_FALSE(got) << r.what;
            ASSERT_FALSE(first) << r.what;
            EXPECT_NE(first.message.find("no screen on this tape (looked for a CODE file of 6912 bytes"),
                      std::string::npos)
                << first.message;
            EXPECT_EQ(got.message, first.message) << r.what;
            continue;
        }
        ASSERT_TRUE(got) << r.what << ": " << got.message;
        ASSERT_EQ(got->size(), r.want.size()) << r.what;
        for (size_t i = 0; i < r.want.size(); i++) {
            EXPECT_EQ((*got)[i].index, r.want[i].index) << r.what;
            EXPECT_EQ((*got)[i].block, r.want[i].block) << r.what;
            EXPECT_EQ((*got)[i].name, r.want[i].name) << r.what;
            EXPECT_EQ((*got)[i].start, r.want[i].start) << r.what;
            EXPECT_EQ((*got)[i].found, r.want[i].found) << r.what;
        }
        ASSERT_TRUE(first) << r.what << ": " << first.message;
        EXPECT_EQ(memcmp(first->bytes, pa.data(), screen_size), 0) << r.what;
        if (r.want.size() > 1) {
            result<screen> second = read_bytes(r.tape, "t.tap", 2);
            ASSERT_TRUE(second) << r.what << ": " << second.message;
            EXPECT_EQ(memcmp(second->bytes, pb.data(), screen_size), 0) << r.what;
        }
    }
    result<screen> third = read_bytes(rows[1].tape, "t.tap", 3);
    ASSERT_FALSE(third);
    EXPECT_NE(third.message.find("no screen 3 on this tape (it has 2)"), std::string::npos) << third.message;
}

TEST(ConvertSnapshots, PageFiveOrTheShadowScreenAndTheBorder)
{
    const screen normal = fixtures::random_screen(31), shadow = fixtures::random_screen(32);
    struct row {
        libspectrum_id_t type;
        libspectrum_machine machine;
        int port;
        int border;
        const screen *want;
        const char *what;
    } rows[] = {
        {LIBSPECTRUM_ID_SNAPSHOT_Z80, LIBSPECTRUM_MACHINE_48, 0x08, 2, &normal, "48K Z80 (no paging)"},
        {LIBSPECTRUM_ID_SNAPSHOT_SNA, LIBSPECTRUM_MACHINE_48, 0, 5, &normal, "48K SNA"},
        {LIBSPECTRUM_ID_SNAPSHOT_Z80, LIBSPECTRUM_MACHINE_128, 0x08, 1, &shadow, "128K Z80 showing page 7"},
        {LIBSPECTRUM_ID_SNAPSHOT_SZX, LIBSPECTRUM_MACHINE_128, 0x18, 6, &shadow, "128K SZX showing page 7"},
        {LIBSPECTRUM_ID_SNAPSHOT_SZX, LIBSPECTRUM_MACHINE_128, 0x07, 0, &normal, "128K SZX showing page 5"},
        {LIBSPECTRUM_ID_SNAPSHOT_SNA, LIBSPECTRUM_MACHINE_128, 0x0f, 7, &shadow, "128K SNA showing page 7"},
    };
    for (const row &r : rows) {
        const bytes snap = fixtures::snapshot(r.type, r.machine, normal, shadow, r.port, r.border);
        ASSERT_FALSE(snap.empty()) << r.what;
        result<screen> got = read_bytes(snap, "snapshot");
        ASSERT_TRUE(got) << r.what << ": " << got.message;
        EXPECT_TRUE(same(*got, *r.want)) << r.what;
        EXPECT_EQ(got->border, r.border) << r.what;
    }
}

TEST(ConvertHostile, EveryBadInputGivesAnError)
{
    const screen s = fixtures::random_screen(41, false);
    const bytes png = *encode_png(s, {});
    const bytes gif = *encode_gif(s, {});
    bytes jpeg;
    const rgb_image img = render_screen(s, {});
    stbi_write_jpg_to_func(
        [](void *c, void *d, int n) {
            bytes *out = (bytes *)c;
            out->insert(out->end(), (unsigned char *)d, (unsigned char *)d + n);
        },
        &jpeg, img.width, img.height, 3, img.rgb.data(), 90);
    ASSERT_GT(jpeg.size(), 1000u);

    auto truncated = [](bytes b, size_t n) {
        b.resize(n);
        return b;
    };
    auto corrupt = [](bytes b, size_t from) {
        for (size_t i = from; i < b.size(); i += 7)
            b[i] ^= 0x5a;
        return b;
    };
    // A PNG whose header announces 30000x30000, with a correct CRC.
    bytes huge_png = png;
    put_be32(huge_png, 16, 30000);
    put_be32(huge_png, 20, 30000);
    put_be32(huge_png, 29, crc32(0, huge_png.data() + 12, 17));
    bytes huge_gif = {'G', 'I', 'F', '8',  '9',  'a',  0x30, 0x75, 0x30, 0x75, 0,    0, 0, ',', 0,
                      0,   0,   0,   0x30, 0x75, 0x30, 0x75, 0,    2,    2,    0x4c, 1, 0, ';'};
    bytes huge_bmp(54, 0);
    huge_bmp[0] = 'B';
    huge_bmp[1] = 'M';
    huge_bmp[14] = 40;
    huge_bmp[18] = 0x30, huge_bmp[19] = 0x75, huge_bmp[22] = 0x30, huge_bmp[23] = 0x75;
    huge_bmp[26] = 1, huge_bmp[28] = 24;
    bytes huge_jpeg = jpeg;
    for (size_t i = 2; i + 9 < huge_jpeg.size(); i++)
        if (huge_jpeg[i] == 0xff && huge_jpeg[i + 1] == 0xc0) { // SOF0: height, width at +5, +7
            huge_jpeg[i + 5] = 0x75, huge_jpeg[i + 6] = 0x30, huge_jpeg[i + 7] = 0x75, huge_jpeg[i + 8] = 0x30;
            break;
        }
    // A little-endian TIFF of one strip: eight tags, 30000x30000.
    bytes huge_tiff = {'I', 'I', 42, 0, 8, 0, 0, 0, 8, 0};
    auto tag = [&](unsigned id, unsigned type, unsigned long value) {
        const unsigned char e[12] = {(unsigned char)id,
                                     (unsigned char)(id >> 8),
                                     (unsigned char)type,
                                     0,
                                     1,
                                     0,
                                     0,
                                     0,
                                     (unsigned char)value,
                                     (unsigned char)(value >> 8),
                                     0,
                                     0};
        huge_tiff.insert(huge_tiff.end(), e, e + 12);
    };
    tag(256, 3, 30000), tag(257, 3, 30000), tag(258, 3, 8), tag(259, 3, 1), tag(262, 3, 1), tag(273, 4, 200),
        tag(278, 3, 30000), tag(279, 4, 100);
    huge_tiff.resize(300, 0);
    // An icon whose bitmap header inside says 30000x30000 (height doubled).
    bytes huge_ico = {0, 0, 1, 0, 1, 0, 16, 16, 0, 0, 1, 0, 32, 0, 40, 0, 0, 0, 22, 0, 0, 0};
    const unsigned char bih[] = {40, 0, 0, 0, 0x30, 0x75, 0, 0, 0x60, 0xea, 0, 0, 1, 0, 32, 0};
    huge_ico.insert(huge_ico.end(), bih, bih + sizeof bih);
    huge_ico.resize(80, 0);
    const std::string pnm_text = "P6\n# a comment\n30000 30000\n255\n";
    const bytes huge_pnm(pnm_text.begin(), pnm_text.end());
    bytes huge_tga(18, 0);
    huge_tga[2] = 2, huge_tga[12] = 0x30, huge_tga[13] = 0x75, huge_tga[14] = 0x30, huge_tga[15] = 0x75,
    huge_tga[16] = 24;
    // An animated GIF cut inside its looping extension.
    screen flashing = s;
    flashing.bytes[bitmap_size] |= attr_flash_bit;
    const bytes animated = *encode_gif(flashing, {});
    const size_t netscape =
        std::search(animated.begin(), animated.end(), "NETSCAPE2.0", "NETSCAPE2.0" + 11) - animated.begin();
    ASSERT_LT(netscape, animated.size());
    const bytes tap = encode_tap(s);
    struct row {
        bytes data;
        std::string name;
        const char *what;
        const char *says; // part of the message, or null
    } rows[] = {
        {{}, "empty.scr", "an empty file", "empty"},
        {truncated(png, 200), "t.png", "a truncated PNG", "PNG: "},
        {corrupt(png, 60), "c.png", "a corrupt PNG", "PNG: "},
        {truncated(gif, 30), "t.gif", "a truncated GIF", "GIF: "},
        {corrupt(gif, 40), "c.gif", "a corrupt GIF", "GIF: "},
        {truncated(animated, netscape + 13), "cut.gif", "a GIF cut inside an extension",
         "GIF: file ends inside an extension"},
        {truncated(jpeg, 100), "t.jpg", "a truncated JPEG", "JPEG: "},
        {truncated(tap, 3000), "t.tap", "a truncated tape", nullptr},
        {truncated(*encode_tzx(s), 3000), "t.tzx", "a truncated TZX", nullptr},
        {huge_png, "h.png", "a PNG of 30000x30000", "too large"},
        {truncated(huge_png, 33), "h.png", "a PNG of 30000x30000 cut after its header", "too large"},
        {huge_gif, "h.gif", "a GIF of 30000x30000", "too large"},
        {huge_bmp, "h.bmp", "a BMP of 30000x30000", "too large"},
        {huge_jpeg, "h.jpg", "a JPEG of 30000x30000", "too large"},
        {huge_tiff, "h.tif", "a TIFF of 30000x30000", "too large"},
        {huge_ico, "h.ico", "an icon of 30000x30000", "too large"},
        {huge_pnm, "h.ppm", "a PPM of 30000x30000", "too large"},
        {huge_tga, "h.tga", "a TGA of 30000x30000", "too large"},
        {bytes{'h', 'e', 'l', 'l', 'o', '\n'}, "notes.txt", "a text file", "not a SCREEN$"},
        {bytes{0x1f, 0x8b, 8, 0, 0, 0, 0, 0, 0, 3, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0}, "x.tzx.gz", "a gzip file",
         "an empty archive"},
    };
    for (const row &r : rows) {
        result<screen> got = read_bytes(r.data, r.name);
        ASSERT_FALSE(got) << r.what;
        EXPECT_FALSE(got.message.empty()) << r.what;
        if (r.says) {
            EXPECT_NE(got.message.find(r.says), std::string::npos) << r.what << ": " << got.message;
        }
    }
    // A corrupt JPEG still decodes to something, or fails; it must not crash.
    (void)read_bytes(corrupt(jpeg, 700), "c.jpg");

    temp_dir dir;
    result<screen> d = read_input(dir.path, read_options{});
    ASSERT_FALSE(d);
    EXPECT_NE(d.message.find("directory"), std::string::npos) << d.message;
    // A file of 65 MiB is refused by its size, without being read.
    const std::string big = dir.path + "/big.tzx";
    const int fd = open(big.c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, 65ll << 20), 0);
    close(fd);
    result<screen> b = read_input(big, read_options{});
    ASSERT_FALSE(b);
    EXPECT_NE(b.message.find("too large"), std::string::npos) << b.message;
    // A FIFO nobody writes to, and a device: refused, not waited on.
    const std::string fifo = dir.path + "/fifo.scr";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    for (const std::string &special : {fifo, std::string("/dev/zero")}) {
        result<screen> f = read_input(special, read_options{});
        ASSERT_FALSE(f) << special;
        EXPECT_EQ(f.message, "not a regular file") << special;
    }
    result<screen> missing = read_input(dir.path + "/missing.scr", read_options{});
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.message.find("No such file"), std::string::npos) << missing.message;
}

TEST(ConvertAtomicWrite, ReplacesWholeAndLeavesNoTemporaryFile)
{
    temp_dir dir;
    const std::string path = dir.path + "/out.scr";
    ASSERT_TRUE(write_file_atomic(path, bytes(10, 1)));
    ASSERT_TRUE(write_file_atomic(path, bytes(screen_size, 2)));
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_size, screen_size);
    EXPECT_NE(st.st_mode & 0044, 0u) << "mode follows the umask, not mkstemp's 0600";
    EXPECT_FALSE(write_file_atomic(dir.path + "/no/such/dir/out.scr", bytes(1, 0)));
    EXPECT_FALSE(write_file_atomic(dir.path, bytes(1, 0)));
    FILE *ls = popen(("ls -A '" + dir.path + "'").c_str(), "r");
    char line[256];
    std::string names;
    while (fgets(line, sizeof line, ls))
        names += line;
    pclose(ls);
    EXPECT_EQ(names, "out.scr\n");
}
