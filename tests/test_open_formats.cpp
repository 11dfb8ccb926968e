// Start-up files that are tapes, snapshots, disks or pictures: the editor
// shows the screen vellumkit-convert reads from them, and a save leaves
// them alone.
#include "harness.h"

#include <algorithm>
#include <cstring>
#include <random>

#include "convert_fixtures.h"
#include "read.h"
#include "render.h"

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

TEST_F(OpenFormatsTest, TapeSnapshotDiskAndPictureStartOnTheirScreenAndAreNeverSavedOver)
{
    const bytes pic = random_picture(11);
    struct row {
        const char *what;
        std::string path;
        bool exact;          // the screen is `pic` byte for byte
        const char *warning; // a line saying what is wrong with the file, or null
    } rows[] = {
        {"tape", make_tzx(dir, pic), true, nullptr},
        {"snapshot", make_z80(dir, pic), true, nullptr},
        {"disk image", make_trd(dir, pic), true, nullptr},
        {"disk file", make_hobeta(dir, pic), true, "pic.$C: warning: Hobeta header checksum is wrong"},
        {"picture", make_png(dir), false, nullptr},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.path);
        reset_editor();
        remove("vellmout.scr");
        const bytes original = read_file(r.path);
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(load_screen(r.path.c_str()), 1);
        const std::string said = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(said.find(r.path + " is a " + r.what), std::string::npos) << said;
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

    // A tape without a screen starts an empty picture, and says why.
    reset_editor();
    const std::string basic = dir.file("basic.tap");
    const bytes tape = read_file(basic);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(load_screen(basic.c_str()), 0);
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("basic.tap is a tape with no screen"), std::string::npos) << said;
    EXPECT_EQ(screen_name, nullptr);
    bytes empty(screen_size, 0);
    std::fill(empty.begin() + bitmap_size, empty.end(), empty_attr);
    EXPECT_EQ(current_picture(), empty);
    EXPECT_EQ(save_screen(), 0);
    EXPECT_EQ(read_file(basic), tape);
}
