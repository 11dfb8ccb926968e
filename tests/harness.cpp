/*
 * Drives the editor through a real SDL window on the dummy video driver and reads the outcome back
 * from the window surface. Two objects register with googletest during static initialisation: one
 * opens the window before the first test and closes it after the last, the other watches for the
 * process ending inside a test. The pixel, text and snapshot readers go through raw_pixel_at on
 * the shared scrbuf, so they work only while that window is open. The push functions merely queue
 * events; the click and key helpers also run handle_events.
 */
#include "harness.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sys/stat.h>
#include <unistd.h>

std::ostream &operator<<(std::ostream &os, const rgb &c)
{
    return os << "(" << c.r << ", " << c.g << ", " << c.b << ")";
}

namespace {

class window_environment : public ::testing::Environment {
    std::string state;

public:
    void SetUp() override
    {
        // SDL reads this when its video subsystem starts, so it has to be set before the init
        // calls below.
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        // Rescue copies of failed saves stay out of the user's own folders.
        char tmpl[] = "/tmp/vellumkit-state-XXXXXX";
        // mkdtemp fills in the X's in place, hence the writable array. A failed ASSERT returns
        // from SetUp at once, so no later step runs without the folder.
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        state = tmpl;
        setenv("XDG_STATE_HOME", tmpl, 1);
        ASSERT_EQ(init_graphic_lib(), 0);
        ASSERT_EQ(init_graphic_window(), 0);
        ASSERT_NE(scrbuf, nullptr);
    }
    void TearDown() override
    {
        close_graphic_lib();
        (void)!system(("rm -rf '" + state + "'").c_str());
    }
};

// googletest owns and deletes the environment; the variable exists so that the registration runs
// before the tests start.
const ::testing::Environment *const window_env = ::testing::AddGlobalTestEnvironment(new window_environment);

// The editor may end the process (the save prompt's answer to an exit).
// Inside a test, outside a death test's child, that would end the run with
// status 0 as if the test had passed: it fails instead.
pid_t test_pid = 0;
// A plain array has no destructor, so the exit handler can still read it while static objects are
// being destroyed.
char test_name[256];

class exit_guard : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo &info) override
    {
        snprintf(test_name, sizeof test_name, "%s.%s", info.test_suite_name(), info.name());
        test_pid = getpid();
    }
    void OnTestEnd(const ::testing::TestInfo &) override { test_pid = 0; }
};

void exit_during_test()
{
    // A forked death-test child inherits test_pid but has another process id, so its exit status
    // is left alone. Between tests test_pid is 0, which matches no process.
    if (test_pid == getpid()) {
        fprintf(stderr, "%s: the process ended in the middle of the test\n", test_name);
        // _exit replaces the pending status with 3 and skips the remaining handlers; calling exit
        // again from a handler is undefined.
        _exit(3);
    }
}

const bool exit_guarded = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new exit_guard);
    return atexit(exit_during_test) == 0;
}();

} // namespace

rgb palette_rgb(int index)
{
    return {(int)colour_palette[3 * index], (int)colour_palette[3 * index + 1], (int)colour_palette[3 * index + 2]};
}

// For 69 (64 + 5) the ink is 5 + 8 = 13 and the paper 0 + 8 = 8. The FLASH bit, 128, plays no part
// in either.
int ink_of(int attr) { return (attr & 7) + (attr & 64 ? 8 : 0); }

int paper_of(int attr) { return ((attr >> 3) & 7) + (attr & 64 ? 8 : 0); }

std::vector<unsigned char> current_picture()
{
    std::vector<unsigned char> p(screen_size);
    std::copy_n(bitmap, bitmap_size, p.begin());
    std::copy_n(attrs, attrs_size, p.begin() + bitmap_size);
    return p;
}

Uint32 raw_pixel_at(int x, int y)
{
    int bpp = scrbuf->format->BytesPerPixel;
    // Rows are pitch bytes apart, which may be more than width times bpp. Nothing is clipped: (x,
    // y) must lie inside the surface.
    const Uint8 *p = (const Uint8 *)scrbuf->pixels + y * scrbuf->pitch + x * bpp;
    switch (bpp) {
    case 1:
        return *p;
    case 2:
        return *(const Uint16 *)p;
    case 3:
        return p[0] | (p[1] << 8) | (p[2] << 16);
    default:
        return *(const Uint32 *)p;
    }
}

// When several palette entries map to one pixel value, the lowest index wins. A colour that is
// neither in the palette nor the marker comes back as SDL expands it, perhaps slightly off what
// was drawn.
rgb pixel_at(int x, int y)
{
    Uint8 r, g, b;
    SDL_GetRGB(raw_pixel_at(x, y), scrbuf->format, &r, &g, &b);
    // A 16-bit surface keeps 5 or 6 bits per channel: give back the palette
    // value that maps to the same pixel, so tests can compare exact colours.
    for (int i = 0; i < palette_entries; i++)
        if (SDL_MapRGB(scrbuf->format, colour_palette[3 * i], colour_palette[3 * i + 1], colour_palette[3 * i + 2]) ==
            raw_pixel_at(x, y))
            return palette_rgb(i);
    if (raw_pixel_at(x, y) == SDL_MapRGB(scrbuf->format, marker.r, marker.g, marker.b))
        return marker;
    return {r, g, b};
}

void fill_window(int r, int g, int b) { SDL_FillRect(scrbuf, nullptr, SDL_MapRGB(scrbuf->format, r, g, b)); }

void reset_editor()
{
    // Events left over from an earlier test would otherwise be handled by this test's first
    // handle_events.
    SDL_Event drain;
    while (SDL_PollEvent(&drain)) {
    }
    reset_state();
    fill_marker();
}

void start_editor()
{
    reset_editor();
    new_empty_file();
    draw_start_up();
}

// Due now: the stamp one period back (unsigned, so early ticks wrap safely).
void loading_step()
{
    // At tick 5 in the pixel phase the stamp is 5 - 150, which wraps to 4294967151; adding 150
    // wraps back to 5.
    pulse = SDL_GetTicks() - (finished_load ? 8 : 150);
    loading_efect();
}

void ticker_step()
{
    text_speed = SDL_GetTicks() - 150;
    text_scroll_efect();
}

void fill_marker() { fill_window(marker.r, marker.g, marker.b); }

// Tries the glyphs from code 32 upwards and keeps the first whose 256 pixels all match. A genuine
// '?' therefore reads the same as no match, and with fore equal to back a solid cell reads as a
// space.
std::string text_at(int x, int y, int length, int fore, int back)
{
    std::string out;
    for (int cell = 0; cell < length; cell++) {
        char found = '?';
        for (int c = 32; c < 127 && found == '?'; c++) {
            bool same = true;
            for (int r = 0; r < 16 && same; r++)
                for (int k = 0; k < 16 && same; k++) {
                    // Each glyph row is two bytes, leftmost pixel in the top bit: k = 10 tests
                    // 0x20 in the second byte.
                    bool set = characters[c - 32][2 * r + k / 8] & (0x80 >> (k % 8));
                    same = pixel_at(x + 16 * cell + k, y + r) == palette_rgb(set ? fore : back);
                }
            if (same)
                found = (char)c;
        }
        out += found;
    }
    return out;
}

// Compares mapped values, so on a 16-bit surface colours that round to the same pixel count as
// one.
int count_colour(int x, int y, int w, int h, rgb c)
{
    Uint32 value = SDL_MapRGB(scrbuf->format, c.r, c.g, c.b);
    int n = 0;
    for (int j = y; j < y + h; j++)
        for (int i = x; i < x + w; i++)
            if (raw_pixel_at(i, j) == value)
                n++;
    return n;
}

std::vector<Uint32> snapshot()
{
    std::vector<Uint32> v;
    v.reserve(scrbuf->w * scrbuf->h);
    for (int y = 0; y < scrbuf->h; y++)
        for (int x = 0; x < scrbuf->w; x++)
            v.push_back(raw_pixel_at(x, y));
    return v;
}

// Index i is y * width + x, so 2 * width + 5 becomes (5, 2). Past the end of the shorter snapshot
// nothing is compared.
std::vector<std::pair<int, int>> changed_pixels(const std::vector<Uint32> &a, const std::vector<Uint32> &b)
{
    std::vector<std::pair<int, int>> out;
    for (size_t i = 0; i < a.size() && i < b.size(); i++)
        if (a[i] != b[i])
            out.push_back({(int)(i % scrbuf->w), (int)(i / scrbuf->w)});
    return out;
}

void push_key(SDLKey sym, bool release)
{
    SDL_Event e;
    // Zeroing leaves the fields not set below, such as the key modifiers, at none.
    memset(&e, 0, sizeof e);
    e.type = release ? SDL_KEYUP : SDL_KEYDOWN;
    e.key.type = e.type;
    e.key.state = release ? SDL_RELEASED : SDL_PRESSED;
    e.key.keysym.sym = sym;
    ASSERT_EQ(SDL_PushEvent(&e), 0);
}

void push_button(int button, int x, int y, bool release)
{
    SDL_Event e;
    memset(&e, 0, sizeof e);
    e.type = release ? SDL_MOUSEBUTTONUP : SDL_MOUSEBUTTONDOWN;
    e.button.type = e.type;
    e.button.button = (Uint8)button;
    e.button.state = release ? SDL_RELEASED : SDL_PRESSED;
    e.button.x = (Uint16)x;
    e.button.y = (Uint16)y;
    ASSERT_EQ(SDL_PushEvent(&e), 0);
}

void push_quit()
{
    SDL_Event e;
    memset(&e, 0, sizeof e);
    e.type = SDL_QUIT;
    ASSERT_EQ(SDL_PushEvent(&e), 0);
}

// Expects handle_events to return 1; a click meant to give another result has to use push_button
// and check for itself.
void click_left(int x, int y)
{
    push_button(SDL_BUTTON_LEFT, x, y);
    EXPECT_EQ(handle_events(), 1);
}

void click_right(int x, int y)
{
    push_button(SDL_BUTTON_RIGHT, x, y);
    EXPECT_EQ(handle_events(), 1);
}

// Only the key-up event is sent, with no key-down before it.
void key_release(SDLKey sym)
{
    push_key(sym);
    EXPECT_EQ(handle_events(), 1);
}

temp_cwd::temp_cwd()
{
    char tmpl[] = "/tmp/vellumkit-test-XXXXXX";
    path = mkdtemp(tmpl);
    char buf[4096];
    old = getcwd(buf, sizeof buf);
    EXPECT_EQ(chdir(path.c_str()), 0);
}

// Leaves the folder before deleting it. The chmod comes first because a test may have taken away
// permissions that rm needs.
temp_cwd::~temp_cwd()
{
    EXPECT_EQ(chdir(old.c_str()), 0);
    std::string cmd = "chmod -R u+rwx '" + path + "' && rm -rf '" + path + "'";
    EXPECT_EQ(system(cmd.c_str()), 0);
}

// A file that cannot be opened gives an empty vector, just like an empty file; path_contents tells
// the two apart.
std::vector<unsigned char> read_file(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
}

std::string path_contents(const std::string &path)
{
    struct stat st;
    // lstat looks at the link itself, so a dangling link is not reported as missing. The type
    // checks come before any read because opening a fifo would block.
    if (lstat(path.c_str(), &st) != 0)
        return "missing";
    if (S_ISFIFO(st.st_mode))
        return "fifo";
    if (S_ISDIR(st.st_mode))
        return "folder";
    if (S_ISLNK(st.st_mode)) {
        char to[PATH_MAX];
        ssize_t n = readlink(path.c_str(), to, sizeof to);
        // readlink adds no terminating zero, so the length comes from n.
        return "link to " + std::string(to, (size_t)(n > 0 ? n : 0));
    }
    if (!S_ISREG(st.st_mode))
        return "device";
    // An empty file leaves the hash at this start value. The products wrap modulo 2^64.
    uint64_t hash = 14695981039346656037ull; // FNV-1a
    for (unsigned char b : read_file(path))
        hash = (hash ^ b) * 1099511628211ull;
    return std::to_string(st.st_size) + " bytes, hash " + std::to_string(hash);
}

void write_file(const std::string &path, const std::vector<unsigned char> &data)
{
    std::ofstream out(path, std::ios::binary);
    out.write((const char *)data.data(), (std::streamsize)data.size());
}

// The redirection is appended to the text, so in a pipeline it covers only the last command. If
// popen fails, the result is empty and *status keeps its old value.
std::string command_output(const std::string &cmd, int *status, bool merge_stderr)
{
    std::string out;
    FILE *p = popen((merge_stderr ? cmd + " 2>&1" : cmd).c_str(), "r");
    if (!p)
        return out;
    char buf[65536];
    size_t n;
    // Reads to end of file before pclose, so a command with much output is not cut off by a closed
    // pipe.
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    int st = pclose(p);
    if (status)
        *status = st;
    return out;
}
