// Hostile start-up files: short, long, empty, missing, not files at all,
// unreadable. Each one gives a picture without a crash, and the editor
// can redraw it and save it afterwards.
#include "harness.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <random>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using bytes = std::vector<unsigned char>;

// The fixed seed gives the same bytes on each run, so a failing case can be repeated exactly.
// Setting the low bit makes each byte odd, which keeps it distinct from the zeros used as filling.
bytes random_bytes(size_t n, unsigned seed)
{
    std::mt19937 rng(seed);
    bytes b(n);
    for (unsigned char &c : b)
        c = (unsigned char)(rng() | 1); // never zero, so a byte left unread shows
    return b;
}

// Builds the picture expected when nothing could be loaded: 6144 zero bitmap bytes, then 768
// attributes of 56. It differs from what an empty but readable file gives, where the attributes
// are zero too.
bytes empty_picture()
{
    bytes p(screen_size, 0);
    std::fill(p.begin() + bitmap_size, p.end(), 56);
    return p;
}

// What a file of these bytes loads as: the first 6912 of them, the rest of
// the picture zero.
bytes loaded_from(const bytes &content)
{
    bytes p(screen_size, 0);
    // The smaller of the two sizes limits the copy. With 8000 bytes of content only 6912 are
    // taken; with 100 bytes, the remaining 6812 stay zero; empty content copies nothing.
    std::copy_n(content.begin(), std::min(content.size(), p.size()), p.begin());
    return p;
}

// A file of the bitmap alone: its bytes, then the empty picture's
// attributes (56, black INK on white PAPER), as the converter reads it.
bytes bitmap_only(const bytes &content)
{
    bytes p = loaded_from(content);
    // Replaces the zero attributes left by loaded_from. This holds for a file of exactly 6144
    // bytes; one byte more and the loader's plain zero filling is expected again.
    std::fill(p.begin() + bitmap_size, p.end(), 56);
    return p;
}

class HostileFileTest : public EditorTest {
protected:
    temp_cwd dir;
};

// The saved files hold the picture; the .scr goes to `scr_path`.
void expect_saved(const std::string &scr_path, const bytes &pic)
{
    // The save must come first, because the checks below look at its results: the cleared modified
    // flag and the two files on disk.
    EXPECT_EQ(save_screen(), 0);
    EXPECT_EQ(screen_is_modif, 0);
    EXPECT_EQ(read_file(scr_path), pic) << scr_path;
    bytes tap = read_file("vellmout.tap");
    // Has to stop here on a wrong size, since the comparison below would read past the end of a
    // shorter tape. ASSERT returns from this helper only, so the calling test goes on.
    ASSERT_EQ(tap.size(), saved_tape_size);
    EXPECT_TRUE(std::equal(pic.begin(), pic.end(), tap.begin() + tape_size)) << "the tape's picture block";
}

TEST_F(HostileFileTest, StartUpFilesOfEveryShape)
{
    // The shorter random files are prefixes of this buffer, so a wrong length shows as a
    // difference at a known offset. It must outlive the lambdas below that capture it by
    // reference.
    const bytes big = random_bytes(1 << 20, 7);
    pid_t writer = 0; // the process feeding a pipe
    enum save_to { own_file, default_name };
    struct hostile {
        const char *name;
        // Makes the file and gives its path.
        std::function<std::string(const temp_cwd &)> make;
        bool loads;     // the picture comes from the file
        bytes expect;   // the picture it gives
        save_to target; // only a SCREEN$ is written back
    };
    // The inner lambda keeps its own copy of the content, because the argument is often a
    // temporary that is gone before the case runs.
    auto file_of = [](const bytes &content) {
        return [content](const temp_cwd &d) {
            write_file(d.file("start.scr"), content);
            return d.file("start.scr");
        };
    };
    // Gives the first n bytes of the buffer; n must not exceed its 1048576 bytes.
    auto sized = [&](size_t n) { return bytes(big.begin(), big.begin() + (long)n); };
    const std::string text_file = "10 PRINT \"HELLO\"\n20 GO TO 10\n";
    const bytes text(text_file.begin(), text_file.end());
    bytes tape_file(tap_image_size);
    // The tape carries the first 6912 bytes of the buffer as its picture. The case using it
    // therefore expects those bytes, and not the opening bytes of the tape file itself.
    make_tap_image(big.data(), big.data() + bitmap_size, tape_file.data());
    // The sizes cluster round the two limits. 6144 bytes gives 768 attributes of 56, while 6145
    // gives one attribute from the file and 767 zeros. Only exactly 6912 bytes makes the file the
    // target of a later save.
    const hostile cases[] = {
        {"empty file", file_of({}), true, loaded_from({}), default_name},
        {"1 byte", file_of(sized(1)), true, loaded_from(sized(1)), default_name},
        {"100 bytes", file_of(sized(100)), true, loaded_from(sized(100)), default_name},
        {"6143 bytes, one short of the bitmap", file_of(sized(6143)), true, loaded_from(sized(6143)), default_name},
        {"6144 bytes, the bitmap only", file_of(sized(6144)), true, bitmap_only(sized(6144)), default_name},
        {"6145 bytes", file_of(sized(6145)), true, loaded_from(sized(6145)), default_name},
        {"6150 bytes", file_of(sized(6150)), true, loaded_from(sized(6150)), default_name},
        {"6911 bytes", file_of(sized(6911)), true, loaded_from(sized(6911)), default_name},
        {"6912 bytes", file_of(sized(6912)), true, loaded_from(sized(6912)), own_file},
        {"6913 bytes", file_of(sized(6913)), true, loaded_from(sized(6913)), default_name},
        {"8000 bytes", file_of(sized(8000)), true, loaded_from(sized(8000)), default_name},
        {"1 MB of random bytes", file_of(big), true, loaded_from(big), default_name},
        {"a text file", file_of(text), true, loaded_from(text), default_name},
        {"a tape image named .scr: the screen on it", file_of(tape_file), true, sized(screen_size), default_name},
        {"symbolic link to a picture",
         [&](const temp_cwd &d) {
             write_file(d.file("real.scr"), sized(6912));
             // A relative link target is resolved from the folder that holds the link, so real.scr
             // is found beside it.
             EXPECT_EQ(symlink("real.scr", d.file("start.scr").c_str()), 0);
             return d.file("start.scr");
         },
         true, loaded_from(sized(6912)), own_file},
        {"missing file", [](const temp_cwd &d) { return d.file("no-such.scr"); }, false, empty_picture(), default_name},
        {"missing folder", [](const temp_cwd &d) { return d.file("no-such/pic.scr"); }, false, empty_picture(),
         default_name},
        {"dangling symbolic link",
         [](const temp_cwd &d) {
             EXPECT_EQ(symlink("gone.scr", d.file("start.scr").c_str()), 0);
             return d.file("start.scr");
         },
         false, empty_picture(), default_name},
        {"directory",
         [](const temp_cwd &d) {
             EXPECT_EQ(mkdir(d.file("pictures.scr").c_str(), 0755), 0);
             return d.file("pictures.scr");
         },
         false, empty_picture(), default_name},
        {"FIFO that nobody writes to",
         [](const temp_cwd &d) {
             // With no writer, an ordinary blocking open for reading would wait for ever. This
             // case needs load_screen to return 0 instead.
             EXPECT_EQ(mkfifo(d.file("pipe.scr").c_str(), 0644), 0);
             return d.file("pipe.scr");
         },
         false, empty_picture(), default_name},
        {"FIFO with a writer",
         [&](const temp_cwd &d) {
             std::string fifo = d.file("pipe.scr");
             EXPECT_EQ(mkfifo(fifo.c_str(), 0644), 0);
             // Empties the stdio buffers before the fork, so the child does not inherit pending
             // output that it could write a second time.
             fflush(nullptr);
             writer = fork();
             if (writer == 0) {
                 int fd = open(fifo.c_str(), O_WRONLY); // waits for the editor
                 // The exit status is 0 only if all 6912 bytes went into the pipe. Using _exit
                 // keeps the child from running destructors and exit handlers that belong to the
                 // parent.
                 _exit(fd >= 0 && write(fd, big.data(), screen_size) == screen_size ? 0 : 1);
             }
             return fifo;
         },
         true, loaded_from(big), default_name},
        {"/dev/zero", [](const temp_cwd &) { return std::string("/dev/zero"); }, true, bytes(screen_size, 0),
         default_name},
        {"/dev/null", [](const temp_cwd &) { return std::string("/dev/null"); }, true, bytes(screen_size, 0),
         default_name},
    };

    for (const hostile &h : cases) {
        SCOPED_TRACE(h.name);
        // Cleared for each case, so that only a case that forks reaches the waitpid below.
        writer = 0;
        reset_editor();
        temp_cwd d;
        const std::string path = h.make(d);
        // Taken before the load, to be compared after the save.
        const std::string before = path_contents(path);
        testing::internal::CaptureStderr();
        EXPECT_EQ(load_screen(path.c_str()), h.loads ? 1 : 0);
        std::string err = testing::internal::GetCapturedStderr();
        if (h.target == own_file) {
            EXPECT_STREQ(screen_name, path.c_str());
        } else {
            // With no name set, the save further down goes to vellmout.scr and not to the start-up
            // file.
            EXPECT_EQ(screen_name, nullptr);
            // Start-up says where the picture will go, and why.
            EXPECT_NE(err.find("vellumkit: "), std::string::npos) << err;
            EXPECT_NE(err.find(path), std::string::npos) << err;
            EXPECT_NE(err.find("a save writes vellmout.scr"), std::string::npos) << err;
        }
        if (writer > 0) {
            // The wait comes after the load because the child is blocked until the pipe is opened
            // for reading; waiting earlier would hang. Starting at -1 keeps a failed waitpid from
            // passing as a clean exit.
            int status = -1;
            EXPECT_EQ(waitpid(writer, &status, 0), writer);
            EXPECT_EQ(status, 0) << "the writer wrote the picture";
        }
        EXPECT_EQ(current_picture(), h.expect);
        redraw_all();
        // The picture is on the screen: cell 0's attribute in the cell editor.
        int a = attrs[0];
        // Bit 0x80 is the leftmost pixel of the byte. A flashing cell swaps its colours while
        // flash_state is 0, so a clear pixel then shows INK: false != true selects ink_of. For
        // attribute 56 nothing is swapped and a clear pixel shows PAPER.
        bool set = bitmap[0] & 0x80, exchanged = (a & 128) && flash_state == 0;
        EXPECT_EQ(pixel_at(xofcell + 8, yofcell + 8), palette_rgb(set != exchanged ? ink_of(a) : paper_of(a)));
        expect_saved(h.target == own_file ? path : d.file("vellmout.scr"), h.expect);
        if (h.target == own_file) {
            struct stat st;
            // stat follows links, so in the symbolic link case this checks the picture behind the
            // link.
            ASSERT_EQ(stat(path.c_str(), &st), 0);
            EXPECT_TRUE(S_ISREG(st.st_mode));
            EXPECT_EQ(st.st_size, screen_size);
        } else {
            EXPECT_EQ(path_contents(path), before) << "a file that is not a SCREEN$ is left as it was";
        }
    }
}

// Root reads everything, so the load runs in a child as an ordinary user;
// the child reports by its exit status.
TEST_F(HostileFileTest, FileWithoutReadPermissionGivesTheEmptyPicture)
{
    ASSERT_EQ(chmod(dir.path.c_str(), 0777), 0); // the ordinary user saves here
    const std::string path = dir.file("locked.scr");
    write_file(path, random_bytes(screen_size, 3));
    // The mode is removed only after the content is written, as a non-root user could not open the
    // file afterwards.
    ASSERT_EQ(chmod(path.c_str(), 0), 0);

    // The codes from loaded to save_failed must stay consecutive and in the order of the texts in
    // `what`, which is indexed by the status minus 12. For example, 13 gives entry 1, the picture
    // that is not empty.
    enum { ok = 0, no_user = 10, readable = 11, loaded = 12, not_empty = 13, named = 14, save_failed = 15 };
    fflush(nullptr);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The group goes first: once the process has given up user 0 it may no longer change its
        // group. A run that is not root skips both calls.
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
            _exit(no_user);
        errno = 0;
        FILE *f = fopen(path.c_str(), "rb");
        // Confirms that the permission really blocks this user. Without that, a successful load
        // would say nothing about unreadable files.
        if (f || errno != EACCES)
            _exit(readable);
        memset(bitmap, 0x55, sizeof bitmap); // the empty picture must replace this
        memset(attrs, 0x55, sizeof attrs);
        // Failures leave as exit codes because gtest results recorded in the child would not reach
        // the parent.
        if (load_screen(path.c_str()) != 0)
            _exit(loaded);
        if (current_picture() != empty_picture())
            _exit(not_empty);
        if (screen_name != nullptr)
            _exit(named);
        redraw_all();
        if (save_screen() != 0)
            _exit(save_failed);
        _exit(ok);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // The exit code has a meaning only after a normal exit, so a death by signal is ruled out
    // before the code is examined.
    ASSERT_TRUE(WIFEXITED(status)) << "the child ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    if (WEXITSTATUS(status) == no_user)
        GTEST_SKIP() << "cannot become an ordinary user here";
    ASSERT_NE(WEXITSTATUS(status), readable) << "the file is readable to this user, so the case cannot be made";
    const char *what[] = {"loaded from the file", "the picture is not the empty one", "screen_name is set",
                          "the save failed"};
    EXPECT_EQ(WEXITSTATUS(status), ok) << (WEXITSTATUS(status) >= loaded && WEXITSTATUS(status) <= save_failed
                                               ? what[WEXITSTATUS(status) - loaded]
                                               : "unknown exit status");
    // The child's memory is gone, so the parent can check only the exit status and the files
    // written to the shared folder.
    EXPECT_EQ(read_file(dir.file("vellmout.scr")), empty_picture());
    EXPECT_EQ(read_file(dir.file("vellmout.tap")).size(), saved_tape_size);
}

} // namespace
