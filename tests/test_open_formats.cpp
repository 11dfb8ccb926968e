// Start-up files that are tapes, snapshots, disks, pictures or archives:
// the editor shows the screen vellumkit-convert reads from them, and a save
// leaves them alone.
#include "harness.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <random>

#include "convert_fixtures.h"
#include "read.h"
#include "render.h"
#include "write.h"

namespace {

using bytes = std::vector<unsigned char>;

bytes random_picture(unsigned seed)
{
    std::mt19937 rng(seed);
    bytes p(screen_size);
    for (unsigned char &b : p)
        b = (unsigned char)rng();
    return p;
}

// The editor's own tape of `pic`, as Fuse's tapeconv turns it into a TZX.
std::string make_tzx(const temp_cwd &dir, const bytes &pic)
{
    unsigned char tap[tap_image_size];
    make_tap_image(pic.data(), pic.data() + bitmap_size, tap);
    write_file(dir.file("game.tap"), bytes(tap, tap + tap_image_size));
    int status = 0;
    std::string out = command_output("tapeconv game.tap game.tzx", &status, true);
    EXPECT_EQ(status, 0) << out;
    remove(dir.file("game.tap").c_str());
    return dir.file("game.tzx");
}

// A 48K snapshot holding `pic` in its screen memory, BORDER 5, as Fuse's
// snapconv writes it in the Z80 format.
std::string make_z80(const temp_cwd &dir, const bytes &pic)
{
    bytes sna(27 + 49152, 0);
    sna[23] = 0x00; // SP
    sna[24] = 0xff;
    sna[26] = 5;
    std::copy(pic.begin(), pic.end(), sna.begin() + 27);
    write_file(dir.file("game.sna"), sna);
    int status = 0;
    std::string out = command_output("snapconv game.sna game.z80", &status, true);
    EXPECT_EQ(status, 0) << out;
    remove(dir.file("game.sna").c_str());
    return dir.file("game.z80");
}

// A zip, as Debian's zip makes it, of a text file and then `inside`.
std::string make_zip(const temp_cwd &dir, const std::string &inside)
{
    write_file(dir.file("readme.txt"), bytes{'h', 'i', '\n'});
    int status = 0;
    std::string out = command_output("zip -q -j game.zip readme.txt '" + inside + "'", &status, true);
    EXPECT_EQ(status, 0) << out;
    return dir.file("game.zip");
}

// A TR-DOS disk holding a BASIC loader and `pic`, as Fuse's scl2trd makes
// it from an SCL.
std::string make_trd(const temp_cwd &dir, const bytes &pic)
{
    write_file(dir.file("game.scl"), fixtures::scl_image({{"boot", 'B', 10, bytes(100, 0)}, {"pic", 'C', 16384, pic}}));
    int status = 0;
    std::string out = command_output("scl2trd game.scl game.trd", &status, true);
    EXPECT_EQ(status, 0) << out;
    remove(dir.file("game.scl").c_str());
    return dir.file("game.trd");
}

// `pic` as a Hobeta file whose header checksum is wrong.
std::string make_hobeta(const temp_cwd &dir, const bytes &pic)
{
    write_file(dir.file("pic.$C"), fixtures::hobeta_file({"pic", 'C', 16384, pic}, false));
    return dir.file("pic.$C");
}

// A picture in no Spectrum palette, so the import chooses every cell.
std::string make_png(const temp_cwd &dir)
{
    int status = 0;
    std::string out = command_output("convert -size 300x200 gradient:yellow-navy -swirl 200 photo.png", &status, true);
    EXPECT_EQ(status, 0) << out;
    return dir.file("photo.png");
}

// Pixels of the preview that differ from the converter's rendering of the
// same file, in the FLASH phase the window shows.
int preview_differences(const std::string &path)
{
    vkc::result<vkc::screen> s = vkc::read_input(path, vkc::read_options{});
    EXPECT_TRUE(s) << path << ": " << s.message;
    if (!s)
        return -1;
    vkc::render_options o;
    o.flash_phase = flash_state ? 1 : 0;
    std::vector<unsigned char> index((size_t)vkc::render_width(o) * vkc::render_height(o));
    vkc::render_indexed(*s, o, index.data());
    int wrong = 0;
    for (int y = 0; y < 192; y++)
        for (int x = 0; x < 256; x++)
            wrong += pixel_at(544 + x, y) != palette_rgb(index[(size_t)y * 256 + x]);
    return wrong;
}

class OpenFormatsTest : public EditorTest {
protected:
    temp_cwd dir;
};

} // namespace

TEST_F(OpenFormatsTest, TapeSnapshotDiskPictureAndArchiveStartOnTheirScreenAndAreNeverSavedOver)
{
    const bytes pic = random_picture(11);
    struct row {
        const char *what;
        std::string path;
        bool exact;          // the screen is `pic` byte for byte
        const char *warning; // a line saying what is wrong with the file, or null
    } rows[] = {
        {"a tape", make_tzx(dir, pic), true, nullptr},
        {"a snapshot", make_z80(dir, pic), true, nullptr},
        {"a disk image", make_trd(dir, pic), true, nullptr},
        {"a disk file", make_hobeta(dir, pic), true, "pic.$C: warning: Hobeta header checksum is wrong"},
        {"a picture", make_png(dir), false, nullptr},
        {"an archive", make_zip(dir, make_z80(dir, pic)), true, nullptr},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.path);
        reset_editor();
        remove("vellmout.scr");
        const bytes original = read_file(r.path);
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(load_screen(r.path.c_str()), 1);
        const std::string said = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(said.find(r.path + " is " + r.what), std::string::npos) << said;
        EXPECT_NE(said.find("vellmout.scr"), std::string::npos) << said;
        EXPECT_EQ(said.find("warning") != std::string::npos, r.warning != nullptr) << said;
        if (r.warning) {
            EXPECT_NE(said.find(r.warning), std::string::npos) << said;
        }
        EXPECT_EQ(screen_name, nullptr);
        if (r.exact) {
            EXPECT_EQ(current_picture(), pic);
        }

        draw_start_up();
        EXPECT_EQ(preview_differences(r.path), 0);

        const bytes shown = current_picture();
        EXPECT_EQ(save_screen(), 0);
        EXPECT_EQ(read_file(r.path), original);
        EXPECT_EQ(read_file("vellmout.scr"), shown);
    }
}

TEST_F(OpenFormatsTest, OtherFilesKeepTheirLoading)
{
    const bytes pic = random_picture(12);
    write_file(dir.file("art.scr"), pic);
    write_file(dir.file("notes.txt"), bytes{'h', 'e', 'l', 'l', 'o', '\n'});
    // A tape with no screen on it: a BASIC program only.
    write_file(dir.file("loader.bas"), bytes{'1', '0', ' ', 'C', 'L', 'S', '\n'});
    int status = 0;
    std::string out = command_output("zmakebas -o basic.tap loader.bas", &status, true);
    ASSERT_EQ(status, 0) << out;

    // A SCREEN$ is still the file saves go to.
    const std::string art = dir.file("art.scr");
    EXPECT_EQ(load_screen(art.c_str()), 1);
    EXPECT_STREQ(screen_name, art.c_str());
    EXPECT_EQ(current_picture(), pic);

    // Neither a picture, a tape nor a snapshot: its bytes, as before.
    reset_editor();
    const std::string notes = dir.file("notes.txt");
    EXPECT_EQ(load_screen(notes.c_str()), 1);
    bytes want(screen_size, 0);
    std::copy_n("hello\n", 6, want.begin());
    EXPECT_EQ(current_picture(), want);

    // A tape without a screen, and an archive of it, start an empty
    // picture and say why.
    out = command_output("gzip -k basic.tap", &status, true);
    ASSERT_EQ(status, 0) << out;
    const std::pair<std::string, std::string> no_screen[] = {{"basic.tap", "a tape"}, {"basic.tap.gz", "an archive"}};
    for (const auto &[name, what] : no_screen) {
        SCOPED_TRACE(name);
        reset_editor();
        remove("vellmout.scr");
        const std::string basic = dir.file(name);
        const bytes tape = read_file(basic);
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(load_screen(basic.c_str()), 0);
        const std::string said = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(said.find(name + " is " + what + " with no screen"), std::string::npos) << said;
        EXPECT_EQ(screen_name, nullptr);
        bytes empty(screen_size, 0);
        std::fill(empty.begin() + bitmap_size, empty.end(), empty_attr);
        EXPECT_EQ(current_picture(), empty);
        EXPECT_EQ(save_screen(), 0);
        EXPECT_EQ(read_file(basic), tape);
    }
}

namespace {

// A PNG's first 33 bytes: the signature and a header chunk announcing
// `width` x `height`, its CRC (the PNG standard's CRC-32) right.
bytes png_header(unsigned width, unsigned height)
{
    bytes chunk = {'I', 'H', 'D', 'R'};
    for (unsigned v : {width, height})
        for (int shift = 24; shift >= 0; shift -= 8)
            chunk.push_back((unsigned char)(v >> shift));
    chunk.insert(chunk.end(), {8, 2, 0, 0, 0});
    unsigned long crc = 0xffffffff;
    for (unsigned char b : chunk) {
        crc ^= b;
        for (int k = 0; k < 8; k++)
            crc = crc & 1 ? (crc >> 1) ^ 0xedb88320 : crc >> 1;
    }
    crc ^= 0xffffffff;
    bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13};
    for (unsigned char b : chunk)
        png.push_back(b);
    for (int shift = 24; shift >= 0; shift -= 8)
        png.push_back((unsigned char)(crc >> shift));
    return png;
}

} // namespace

TEST_F(OpenFormatsTest, AFileTheConverterRefusesSaysWhyAndIsNeverSavedOver)
{
    struct row {
        const char *what, *name;
        std::function<void(const std::string &)> make;
        const char *reason;
    } rows[] = {
        {"a gzip file cut short", "game.tzx.gz",
         [](const std::string &p) {
             bytes gz = {0x1f, 0x8b, 8, 0, 0, 0, 0, 0, 0, 3};
             gz.resize(300, 0x55);
             write_file(p, gz);
         },
         "cannot be inflated"},
        {"a picture over the size limit", "huge.png", [](const std::string &p) { write_file(p, png_header(16384, 1)); },
         "picture too large"},
        // The converter's words, not a count of bytes.
        {"a file of no known kind", "notes.bin", [](const std::string &p) { write_file(p, bytes(5000, 0x33)); },
         vkc::unknown_input_message},
        {"a file over 64 MiB", "huge.scr",
         [](const std::string &p) {
             write_file(p, bytes(10, 1));
             ASSERT_EQ(truncate(p.c_str(), (65ll << 20)), 0);
         },
         "too large"},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.what);
        reset_editor();
        const std::string path = dir.file(r.name);
        r.make(path);
        const std::string before = path_contents(path);
        ::testing::internal::CaptureStderr();
        load_screen(path.c_str());
        const std::string said = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(said.find(path), std::string::npos) << said;
        EXPECT_NE(said.find(r.reason), std::string::npos) << said;
        EXPECT_EQ(screen_name, nullptr);
        EXPECT_EQ(save_screen(), 0);
        EXPECT_EQ(path_contents(path), before);
    }
}

TEST_F(OpenFormatsTest, ContentDecidesWhatOpensAndWhatASaveReplaces)
{
    // A picture whose top pixel row is solid (bytes 8-11 FF, libspectrum's
    // Warajevo signature) is a SCREEN$ whatever its name, and saves go to
    // it, unless its name is another kind's: a tape cut short, a SCREEN$
    // saved as .z80 by mistake.
    bytes title = random_picture(13);
    std::fill(title.begin(), title.begin() + 32, 0xff);
    const struct {
        const char *name;
        const char *named; // the kind the name says; null: none
    } names[] = {{"title.bin", nullptr},   {"title", nullptr},           {"title.tap", "tape"},
                 {"title.TZX", "tape"},    {"title.z80", "snapshot"},    {"title.szx", "snapshot"},
                 {"title.slt", "snapshot"}, {"title.trd", "disk image"}, {"title.zip", "archive"},
                 {"title.png", "picture"}};
    for (const auto &n : names) {
        SCOPED_TRACE(n.name);
        reset_editor();
        const std::string path = dir.file(n.name);
        write_file(path, title);
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(load_screen(path.c_str()), 1);
        const std::string said = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(current_picture(), title);
        if (!n.named) {
            EXPECT_STREQ(screen_name, path.c_str());
            continue;
        }
        EXPECT_EQ(screen_name, nullptr);
        EXPECT_NE(said.find(std::string("named as a ") + n.named), std::string::npos) << said;
        EXPECT_NE(said.find("a save writes vellmout.scr"), std::string::npos) << said;
        EXPECT_EQ(save_screen(), 0);
        EXPECT_EQ(read_file(path), title) << "never written";
        EXPECT_EQ(read_file(dir.file("vellmout.scr")), title);
    }
    // A tape named .scr shows the screen on it and is never saved over.
    const bytes pic = random_picture(14);
    unsigned char tap[tap_image_size];
    make_tap_image(pic.data(), pic.data() + bitmap_size, tap);
    const std::string tape = dir.file("tape.scr");
    write_file(tape, bytes(tap, tap + tap_image_size));
    reset_editor();
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(load_screen(tape.c_str()), 1);
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find(tape + " is a tape"), std::string::npos) << said;
    EXPECT_EQ(screen_name, nullptr);
    EXPECT_EQ(current_picture(), pic);
}

TEST_F(OpenFormatsTest, A6912ByteFileOfAnotherKindIsNeverSavedOver)
{
    // Archives, pictures, tapes and a recording, each exactly 6912 bytes
    // long: made by Python's own modules, ImageMagick and zmakebas, padded
    // where the format allows bytes after its end. A BMP and a TAP (a
    // BASIC program of the right length) have only a short signature, so
    // they are read as a SCREEN$, but still never written.
    const char *script = R"(
import bz2, gzip, io, os, random, subprocess, zipfile
rng = random.Random(5)
def noise(n): return bytes(rng.getrandbits(8) for _ in range(n))
def zipped(n):
    b = io.BytesIO()
    with zipfile.ZipFile(b, "w", zipfile.ZIP_STORED) as z: z.writestr("art.scr", noise(n))
    return b.getvalue()
def sized(make):
    n = 6912 - len(make(0))
    while len(make(n)) > 6912: n -= 1
    data = make(n)
    return data + bytes(6912 - len(data))
open("art.zip", "wb").write(sized(zipped))
open("art.scr.gz", "wb").write(sized(lambda n: gzip.compress(noise(n), compresslevel=0, mtime=0)))
open("art.scr.bz2", "wb").write(sized(lambda n: bz2.compress(noise(min(n, 3000)))))
open("art.png", "wb").write(sized(lambda n: open("small.png", "rb").read()))
open("game.tzx", "wb").write(sized(lambda n: b"ZXTape!\x1a\x01\x14\x10\xe8\x03" + (n).to_bytes(2, "little") + noise(n)))
open("demo.rzx", "wb").write(sized(lambda n: b"RZX!\x00\x0d\x00\x00\x00\x00"))
open("art.bmp", "wb").write(sized(lambda n: open("small.bmp", "rb").read()))
def basic(n):
    lines = ["%d REM %s" % (10 * (i + 1), "x" * min(200, n - 200 * i)) for i in range((n + 199) // 200)]
    open("prog.bas", "w").write("\n".join(lines) + "\n")
    subprocess.run(["zmakebas", "-o", "prog.tap", "prog.bas"], check=True)
    return os.path.getsize("prog.tap")
n = 6000
for _ in range(10):
    if basic(n) == 6912: break
    n += 6912 - os.path.getsize("prog.tap")
)";
    write_file(dir.file("make.py"), bytes(script, script + strlen(script)));
    int status = 0;
    std::string out =
        command_output("convert -size 40x30 gradient:red-blue small.png && convert -size 4x571 xc:red bmp3:small.bmp "
                       "&& python3 make.py",
                       &status, true);
    ASSERT_EQ(status, 0) << out;
    for (const char *name :
         {"art.zip", "art.scr.gz", "art.scr.bz2", "art.png", "game.tzx", "demo.rzx", "art.bmp", "prog.tap"}) {
        SCOPED_TRACE(name);
        const std::string path = dir.file(name);
        const bytes original = read_file(path);
        ASSERT_EQ(original.size(), (size_t)screen_size);
        reset_editor();
        remove("vellmout.scr");
        ::testing::internal::CaptureStderr();
        load_screen(path.c_str());
        const std::string said = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(screen_name, nullptr);
        EXPECT_NE(said.find(path), std::string::npos) << said;
        EXPECT_NE(said.find("a save writes vellmout.scr"), std::string::npos) << said;
        const bytes shown = current_picture();
        EXPECT_EQ(save_screen(), 0);
        EXPECT_EQ(read_file(path), original);
        EXPECT_EQ(read_file("vellmout.scr"), shown);
    }
}

TEST_F(OpenFormatsTest, OtherScreenModesOpenAsTheStandardScreenAndAreNeverSavedOver)
{
    const bytes pic = random_picture(13);
    // The picture as 8x1 cells (.mlt: each row's attributes linear) and as
    // a Gigascreen of two equal screens: both exactly `pic` again.
    bytes mlt(pic.begin(), pic.begin() + bitmap_size);
    for (int y = 0; y < 192; y++)
        for (int c = 0; c < 32; c++)
            mlt.push_back(pic[bitmap_size + 32 * (y / 8) + c]);
    bytes img = pic;
    img.insert(img.end(), pic.begin(), pic.end());
    bytes hires = fixtures::random_mode_file(screen_mode::timex_hires, 5);
    write_file(dir.file("art.mlt"), mlt);
    write_file(dir.file("art.img"), img);
    write_file(dir.file("hires.scr"), hires);
    struct row {
        std::string path;
        const char *title;
        bool exact;
    } rows[] = {
        {dir.file("art.mlt"), "multicolour 8x1 (.mlt)", true},
        {dir.file("art.img"), "Gigascreen", true},
        {dir.file("hires.scr"), "Timex hi-res", false},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.path);
        reset_editor();
        remove("vellmout.scr");
        const bytes original = read_file(r.path);
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(load_screen(r.path.c_str()), 1);
        const std::string said = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(said.find(r.path + " is a " + r.title + ": editing its screen converted to the standard screen"),
                  std::string::npos)
            << said;
        EXPECT_EQ(screen_name, nullptr);
        if (r.exact) {
            EXPECT_EQ(current_picture(), pic);
        } else {
            // The converter's own conversion of it.
            vkc::result<vkc::screen> s = vkc::read_input(r.path, vkc::read_options{});
            ASSERT_TRUE(s);
            vkc::result<vkc::screen> standard = vkc::convert_screen(*s, screen_mode::standard);
            ASSERT_TRUE(standard);
            EXPECT_EQ(current_picture(), bytes(standard->bytes, standard->bytes + screen_size));
        }
        const bytes shown = current_picture();
        EXPECT_EQ(save_screen(), 0);
        EXPECT_EQ(read_file(r.path), original);
        EXPECT_EQ(read_file("vellmout.scr"), shown);
    }
}
