// Reading and writing screens: round trips through every writer, the
// render's options, recognition by content, screens in snapshots, and
// inputs that must fail cleanly. PNG, GIF and tapes have files of their own.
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

#include "io_helpers.h"

using namespace vkc;
using fixtures::bytes;

using namespace io_helpers;

// Each seed makes one random screen, encodes it in four output kinds and reads each result back,
// so a writer and its reader are tested as a pair. A fault that both share would not show here.
TEST(ConvertRoundTrip, EveryWriterGivesTheSameBytesBack)
{
    // The fields are scale, border (-1 for none), flash phase and palette. The index is seed % 4,
    // so seeds 1 to 6 take variants 1, 2, 3, 0, 1, 2 and each variant is used at least once. A
    // shorter seed range could leave one out.
    const render_options variants[] = {
        {1, -1, 1, palette_id::c0}, {2, 5, 0, palette_id::cd}, {3, 0, 1, palette_id::d7}, {1, 7, 0, palette_id::c0}};
    for (unsigned seed = 1; seed <= 6; seed++) {
        const screen s = fixtures::random_screen(seed);
        const render_options &o = variants[seed % std::size(variants)];
        for (output_kind kind : {output_kind::scr, output_kind::png, output_kind::tap, output_kind::tzx}) {
            result<bytes> out = encode_output(kind, s, o);
            // A failed result has to stop the test here, because *out is dereferenced on the next
            // step.
            ASSERT_TRUE(out) << out.message;
            // The name gives no hint: the content decides.
            result<screen> back = read_bytes(*out, "file");
            ASSERT_TRUE(back) << output_extension(kind) << ": " << back.message;
            EXPECT_TRUE(same(*back, s)) << output_extension(kind) << " seed " << seed;
        }
    }
}

// One small screen is drawn with different options, and single pixels are compared with colours
// worked out by hand. Rows that differ in one option, such as phase 1 and phase 0 at (0,0), show
// the effect of that option alone.
TEST(ConvertRender, FlashPhaseBorderScaleAndBright)
{
    screen s;
    // Cell (0,0): FLASH, INK 1 on PAPER 6, top-left pixel set. Cell (0,1):
    // BRIGHT, INK 2 on PAPER 0, no pixel set.
    s.bytes[0] = 0x80;
    // The arguments go ink, paper, bright, flash. The attributes follow the bitmap, so
    // bytes[bitmap_size + n] belongs to the cell in column n of the top row.
    s.bytes[bitmap_size] = (unsigned char)make_attr_byte(1, 6, 0, 1);
    s.bytes[bitmap_size + 1] = (unsigned char)make_attr_byte(2, 0, 1, 0);
    // The levels are those of the palette each row names: 0xC0 for c0 and 0xD7 for d7. Only the
    // green border row uses d7.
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
    // A border adds 32 pixels on the left and 24 above, so (32,24) is the picture's own (0,0) and
    // (31,24) is still border. At scale 3 each source pixel covers 3x3: (2,2) falls in source
    // pixel (0,0), which is INK, and (3,0) in (1,0), which is PAPER.
    for (const row &r : rows) {
        const rgb_image img = render_screen(s, r.o);
        ASSERT_EQ(img.width, render_width(r.o));
        expect_colour(pixel(img, r.x, r.y), r.want, r.what);
    }
    // The border counts on both sides and is scaled with the picture: 2 * (256 + 2 * 32) = 640 and
    // 2 * (192 + 2 * 24) = 480.
    EXPECT_EQ(render_width({2, 0, 1, palette_id::c0}), 640);
    EXPECT_EQ(render_height({2, 0, 1, palette_id::c0}), 480);
    // BRIGHT cell of PAPER 0 and INK 2: bright red INK level is 0xFF.
    s.bytes[1] = 0x80;
    // Byte 1 of the bitmap holds x = 8 to 15 of the top line, so 0x80 sets the pixel at x = 8.
    // Reading it at (8,0) relies on the default options having scale 1 and no border. The cell has
    // no FLASH, so the phase does not matter.
    expect_colour(pixel(render_screen(s, {}), 8, 0), {0xFF, 0, 0}, "BRIGHT INK");
}

// Names and contents are set against each other on purpose: a PNG called .scr, a TZX called .png,
// a tape and a snapshot with no extension. The kind must follow the content in each of these rows.
TEST(ConvertRecognition, ContentFirstNameSecond)
{
    const screen s = fixtures::random_screen(5);
    const bytes png = *encode_png(s, {});
    const bytes tzx = *encode_tzx(s);
    const bytes tap = encode_tap(s);
    bytes zeros(screen_size, 0);
    // Exactly 6912 bytes must count as a SCREEN$ even when both the first two bytes and the name
    // point to a BMP.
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
    // A file of 6144 bytes has a bitmap only. The bitmap must be kept to its last byte, and the
    // 768 attributes it lacks must be filled with empty_attr.
    result<screen> bitmap_only = read_bytes(bytes(bitmap_size, 0xAA), "");
    ASSERT_TRUE(bitmap_only);
    EXPECT_EQ(bitmap_only->bytes[bitmap_size - 1], 0xAA);
    for (int i = bitmap_size; i < screen_size; i++)
        ASSERT_EQ(bitmap_only->bytes[i], empty_attr);
}

// The two screens differ, so a match tells which memory page was read. Each row also has its own
// border colour, so a reader that returned a constant border would fail.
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
    // Bit 3 of the port value selects the shadow screen: 0x08, 0x18 and 0x0f have it set, 0x07
    // does not. The first row sets it on a 48K machine, which has no paging, so the normal screen
    // is still expected there.
    for (const row &r : rows) {
        const bytes snap = fixtures::snapshot(r.type, r.machine, normal, shadow, r.port, r.border);
        ASSERT_FALSE(snap.empty()) << r.what;
        result<screen> got = read_bytes(snap, "snapshot");
        ASSERT_TRUE(got) << r.what << ": " << got.message;
        EXPECT_TRUE(same(*got, *r.want)) << r.what;
        EXPECT_EQ(got->border, r.border) << r.what;
    }
}

// The inputs are built first, then run through one table that checks the message and the error
// kind of each. Cases that need a real path (a directory, a large file, a FIFO, a device, a
// missing file) follow the table and go through read_input instead of read_bytes.
TEST(ConvertHostile, EveryBadInputGivesAnError)
{
    const screen s = fixtures::random_screen(41, false);
    const bytes png = *encode_png(s, {});
    const bytes gif = *encode_gif(s, {});
    bytes jpeg;
    const rgb_image img = render_screen(s, {});
    // The encoder may hand over its output in several pieces, so the callback appends. It captures
    // nothing, as a plain C function pointer requires, and reaches the vector through the context
    // pointer.
    stbi_write_jpg_to_func(
        [](void *c, void *d, int n) {
            bytes *out = (bytes *)c;
            out->insert(out->end(), (unsigned char *)d, (unsigned char *)d + n);
        },
        &jpeg, img.width, img.height, 3, img.rgb.data(), 90);
    // The cuts and changes below need this length: truncated(jpeg, 100) must really shorten the
    // file, and corrupt(jpeg, 700) must find bytes past 700 to change.
    ASSERT_GT(jpeg.size(), 1000u);

    // Both helpers take their bytes by value, so the originals stay whole for later rows. The
    // length given must be below the file's own, since resize would otherwise pad with zeros.
    auto truncated = [](bytes b, size_t n) {
        b.resize(n);
        return b;
    };
    // Every seventh byte from `from` on is altered, and XOR with a nonzero value is sure to change
    // it. The bytes before `from` stay intact: 60 for the PNG, which is past its signature and
    // header chunk (33 bytes), so the file is still recognised as a PNG.
    auto corrupt = [](bytes b, size_t from) {
        for (size_t i = from; i < b.size(); i += 7)
            b[i] ^= 0x5a;
        return b;
    };
    // A PNG whose header announces 30000x30000, with a correct CRC.
    bytes huge_png = png;
    // Width is at 16 and height at 20, after the 8-byte signature and the chunk's length and type.
    // The CRC at 29 covers type and data, 4 + 13 = 17 bytes from 12, so it must be computed after
    // both sizes are written. With a wrong CRC the file could be refused as damaged and not as too
    // large.
    put_be32(huge_png, 16, 30000);
    put_be32(huge_png, 20, 30000);
    put_be32(huge_png, 29, crc32(0, huge_png.data() + 12, 17));
    // 0x30, 0x75 is 0x7530 = 30000 in little-endian order. It stands in both the logical screen
    // and the image descriptor, so the two agree.
    bytes huge_gif = {'G', 'I', 'F', '8',  '9',  'a',  0x30, 0x75, 0x30, 0x75, 0,    0, 0, ',', 0,
                      0,   0,   0,   0x30, 0x75, 0x30, 0x75, 0,    2,    2,    0x4c, 1, 0, ';'};
    // 54 bytes are the 14-byte file header and the 40-byte info header with no pixels after them,
    // so the refusal has to come from the announced size.
    bytes huge_bmp(54, 0);
    huge_bmp[0] = 'B';
    huge_bmp[1] = 'M';
    huge_bmp[14] = 40;
    huge_bmp[18] = 0x30, huge_bmp[19] = 0x75, huge_bmp[22] = 0x30, huge_bmp[23] = 0x75;
    huge_bmp[26] = 1, huge_bmp[28] = 24;
    bytes huge_jpeg = jpeg;
    // The search starts after the two-byte start marker, and i + 9 < size keeps the writes up to i
    // + 8 inside the file. JPEG sizes are big-endian, hence 0x75 before 0x30.
    for (size_t i = 2; i + 9 < huge_jpeg.size(); i++)
        if (huge_jpeg[i] == 0xff && huge_jpeg[i + 1] == 0xc0) { // SOF0: height, width at +5, +7
            huge_jpeg[i + 5] = 0x75, huge_jpeg[i + 6] = 0x30, huge_jpeg[i + 7] = 0x75, huge_jpeg[i + 8] = 0x30;
            break;
        }
    // A little-endian TIFF of one strip: eight tags, 30000x30000.
    bytes huge_tiff = {'I', 'I', 42, 0, 8, 0, 0, 0, 8, 0};
    // Appends one 12-byte directory entry with a count of 1. Only the low 16 bits of the value are
    // stored, which is enough for 30000.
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
    // Eight calls, to match the count of 8 already written at offset 8, with the tags in ascending
    // order as TIFF requires. The strip is placed at 200 with 100 bytes, which is why the file is
    // then extended to 300.
    tag(256, 3, 30000), tag(257, 3, 30000), tag(258, 3, 8), tag(259, 3, 1), tag(262, 3, 1), tag(273, 4, 200),
        tag(278, 3, 30000), tag(279, 4, 100);
    huge_tiff.resize(300, 0);
    // An icon whose bitmap header inside says 30000x30000 (height doubled).
    bytes huge_ico = {0, 0, 1, 0, 1, 0, 16, 16, 0, 0, 1, 0, 32, 0, 40, 0, 0, 0, 22, 0, 0, 0};
    const unsigned char bih[] = {40, 0, 0, 0, 0x30, 0x75, 0, 0, 0x60, 0xea, 0, 0, 1, 0, 32, 0};
    huge_ico.insert(huge_ico.end(), bih, bih + sizeof bih);
    huge_ico.resize(80, 0);
    // The comment line stands before the sizes, so a reader has to skip it to learn that the image
    // is too large.
    const std::string pnm_text = "P6\n# a comment\n30000 30000\n255\n";
    const bytes huge_pnm(pnm_text.begin(), pnm_text.end());
    bytes huge_tga(18, 0);
    huge_tga[2] = 2, huge_tga[12] = 0x30, huge_tga[13] = 0x75, huge_tga[14] = 0x30, huge_tga[15] = 0x75,
    huge_tga[16] = 24;
    // An animated GIF cut inside its looping extension.
    screen flashing = s;
    flashing.bytes[bitmap_size] |= attr_flash_bit;
    const bytes animated = *encode_gif(flashing, {});
    // Searching for 11 characters leaves out the string's final zero. If nothing is found the
    // result equals the file's size, which the assertion below catches. Cutting at netscape + 13
    // keeps two bytes after the identifier, so the file ends within the data that follows it.
    const size_t netscape =
        std::search(animated.begin(), animated.end(), "NETSCAPE2.0", "NETSCAPE2.0" + 11) - animated.begin();
    ASSERT_LT(netscape, animated.size());
    const bytes tap = encode_tap(s);
    struct row {
        bytes data;
        std::string name;
        const char *what;
        const char *says; // part of the message, or null
        error_kind kind;  // what code is told
    } rows[] = {
        {{}, "empty.scr", "an empty file", "empty", error_kind::refused},
        {truncated(png, 200), "t.png", "a truncated PNG", "PNG: ", error_kind::damaged},
        {corrupt(png, 60), "c.png", "a corrupt PNG", "PNG: ", error_kind::damaged},
        {truncated(gif, 30), "t.gif", "a truncated GIF", "GIF: ", error_kind::damaged},
        {corrupt(gif, 40), "c.gif", "a corrupt GIF", "GIF: ", error_kind::damaged},
        {truncated(animated, netscape + 13), "cut.gif", "a GIF cut inside an extension",
         "GIF: file ends inside an extension", error_kind::damaged},
        {truncated(jpeg, 100), "t.jpg", "a truncated JPEG", "JPEG: ", error_kind::damaged},
        {truncated(tap, 3000), "t.tap", "a truncated tape", nullptr, error_kind::damaged},
        {truncated(*encode_tzx(s), 3000), "t.tzx", "a truncated TZX", nullptr, error_kind::damaged},
        {huge_png, "h.png", "a PNG of 30000x30000", "too large", error_kind::too_large},
        {truncated(huge_png, 33), "h.png", "a PNG of 30000x30000 cut after its header", "too large",
         error_kind::too_large},
        {huge_gif, "h.gif", "a GIF of 30000x30000", "too large", error_kind::too_large},
        {huge_bmp, "h.bmp", "a BMP of 30000x30000", "too large", error_kind::too_large},
        {huge_jpeg, "h.jpg", "a JPEG of 30000x30000", "too large", error_kind::too_large},
        {huge_tiff, "h.tif", "a TIFF of 30000x30000", "too large", error_kind::too_large},
        {huge_ico, "h.ico", "an icon of 30000x30000", "too large", error_kind::too_large},
        {huge_pnm, "h.ppm", "a PPM of 30000x30000", "too large", error_kind::too_large},
        {huge_tga, "h.tga", "a TGA of 30000x30000", "too large", error_kind::too_large},
        {bytes{'h', 'e', 'l', 'l', 'o', '\n'}, "notes.txt", "a text file", "not a SCREEN$", error_kind::refused},
        {bytes{0x1f, 0x8b, 8, 0, 0, 0, 0, 0, 0, 3, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0}, "x.tzx.gz", "a gzip file",
         "an empty archive", error_kind::missing},
    };
    // The kind matters as much as the failure: code that calls the reader can tell a damaged file
    // from one that is too large, refused or empty. Oversized rows without pixel data must still
    // report too_large, so the size check has to come before any complaint about missing data.
    for (const row &r : rows) {
        result<screen> got = read_bytes(r.data, r.name);
        ASSERT_FALSE(got) << r.what;
        EXPECT_FALSE(got.message.empty()) << r.what;
        EXPECT_EQ((int)got.kind, (int)r.kind) << r.what << ": " << got.message;
        EXPECT_EQ((int)got.kind, (int)r.kind) << r.what << ": " << got.message;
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
    EXPECT_EQ((int)d.kind, (int)error_kind::refused);
    // A file of 65 MiB is refused by its size, without being read.
    const std::string big = dir.path + "/big.tzx";
    // ftruncate sets the length without writing data, so the 65 MiB file is quick to make.
    const int fd = open(big.c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, 65ll << 20), 0);
    close(fd);
    result<screen> b = read_input(big, read_options{});
    ASSERT_FALSE(b);
    EXPECT_NE(b.message.find("too large"), std::string::npos) << b.message;
    EXPECT_EQ((int)b.kind, (int)error_kind::too_large);
    // A FIFO nobody writes to, and a device: refused, not waited on.
    const std::string fifo = dir.path + "/fifo.scr";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    // Opening a FIFO for reading normally blocks until a writer appears, and /dev/zero never ends.
    // A reader that did not check the file type first would hang here instead of failing.
    for (const std::string &special : {fifo, std::string("/dev/zero")}) {
        result<screen> f = read_input(special, read_options{});
        ASSERT_FALSE(f) << special;
        EXPECT_EQ(f.message, "not a regular file") << special;
        EXPECT_EQ((int)f.kind, (int)error_kind::refused) << special;
    }
    // A path that does not exist is an io error carrying the system's text, unlike
    // error_kind::missing, which the empty archive above gets.
    result<screen> missing = read_input(dir.path + "/missing.scr", read_options{});
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.message.find("No such file"), std::string::npos) << missing.message;
    EXPECT_EQ((int)missing.kind, (int)error_kind::io);
}

// The second write replaces a 10-byte file with 6912 bytes, and the size check shows that nothing
// of the first is left over.
TEST(ConvertAtomicWrite, ReplacesWholeAndLeavesNoTemporaryFile)
{
    temp_dir dir;
    const std::string path = dir.path + "/out.scr";
    ASSERT_TRUE(write_file_atomic(path, bytes(10, 1)));
    ASSERT_TRUE(write_file_atomic(path, bytes(screen_size, 2)));
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_size, screen_size);
    // This needs a umask that leaves group or others the right to read, such as 022. Under 077 the
    // check would fail even with a correct writer.
    EXPECT_NE(st.st_mode & 0044, 0u) << "mode follows the umask, not mkstemp's 0600";
    // Two writes that must fail: one into a directory that does not exist, one onto a path that is
    // itself a directory. They come before the listing so that it also shows whether a failed
    // write left anything behind.
    EXPECT_FALSE(write_file_atomic(dir.path + "/no/such/dir/out.scr", bytes(1, 0)));
    EXPECT_FALSE(write_file_atomic(dir.path, bytes(1, 0)));
    // -A includes names starting with a dot, so a hidden temporary file would show up as well.
    FILE *ls = popen(("ls -A '" + dir.path + "'").c_str(), "r");
    char line[256];
    std::string names;
    while (fgets(line, sizeof line, ls))
        names += line;
    pclose(ls);
    EXPECT_EQ(names, "out.scr\n");
}
