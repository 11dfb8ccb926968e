// A long random session through handle_events. After every event the editor
// is compared with a small model of what the event should do, and checked
// for its standing rules: cursor and colour ranges, the prompt, the current
// cell's bookkeeping, what the views show, and no write outside the window.
// VELLUMKIT_SEED=<n> replays a session.
#include "harness.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <iterator>
#include <map>
#include <random>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#define VELLUMKIT_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// The test is nested and not joined to the line above with &&, since a preprocessor that lacks
// __has_feature would fail to parse its call syntax even after a false defined().
#define VELLUMKIT_ASAN 1
#endif
#endif

namespace {

#ifdef VELLUMKIT_ASAN
// Instrumented memory accesses make an event slower here, so this build runs fewer of them.
constexpr int session_events = 25000;
#else
constexpr int session_events = 40000;
#endif

using bytes = std::vector<unsigned char>;

// Base 0 lets the variable hold decimal, 0x hexadecimal or octal with a leading 0. Unset or empty
// falls back to a fixed seed, so plain runs repeat the same session.
uint64_t session_seed()
{
    const char *s = getenv("VELLUMKIT_SEED");
    return s && *s ? strtoull(s, nullptr, 0) : 0x5CA1AB1Eu;
}

bool in_ok(int x, int y) { return contains(ok_button, x, y); }
bool in_cancel(int x, int y) { return contains(cancel_button, x, y); }

// Top row of a cell in the bitmap.
int cell_addr(int l, int c) { return (l / 8) * 2048 + (l % 8) * 32 + c; }

// One generated event.
struct step {
    // Decides which of the other fields count: code and mod for keys, code, x and y for buttons, x
    // and y for motion, none for quit.
    Uint8 type;
    int code; // key symbol or button
    int mod;
    int x, y;
};

// Text for fault reports only. A nonzero mod prints as shift because the generator sets no other
// modifier than KMOD_LSHIFT.
std::string describe(const step &s)
{
    std::ostringstream o;
    switch (s.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        o << (s.type == SDL_KEYUP ? "key up " : "key down ") << s.code << " (" << SDL_GetKeyName((SDLKey)s.code) << ")"
          << (s.mod ? " +shift" : "");
        break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        o << (s.type == SDL_MOUSEBUTTONUP ? "button up " : "button down ") << s.code << " at " << s.x << "," << s.y;
        break;
    case SDL_MOUSEMOTION:
        o << "motion to " << s.x << "," << s.y;
        break;
    default:
        o << "quit";
        break;
    }
    return o.str();
}

// ASSERT_EQ returns from this function alone: after a failed push the test is marked failed, but
// the caller carries on.
void push(const step &s)
{
    SDL_Event e;
    // SDL_Event is a union and each branch below fills only some members of one variant; the rest
    // must not hold stack leftovers.
    memset(&e, 0, sizeof e);
    e.type = s.type;
    if (s.type == SDL_KEYDOWN || s.type == SDL_KEYUP) {
        e.key.type = s.type;
        e.key.state = s.type == SDL_KEYUP ? SDL_RELEASED : SDL_PRESSED;
        e.key.keysym.sym = (SDLKey)s.code;
        e.key.keysym.mod = (SDLMod)s.mod;
    } else if (s.type == SDL_MOUSEBUTTONDOWN || s.type == SDL_MOUSEBUTTONUP) {
        e.button.type = s.type;
        e.button.button = (Uint8)s.code;
        e.button.state = s.type == SDL_MOUSEBUTTONUP ? SDL_RELEASED : SDL_PRESSED;
        // A negative coordinate would wrap to a huge one in Uint16. Generated positions cannot be
        // negative, as along() clamps them to the window first.
        e.button.x = (Uint16)s.x;
        e.button.y = (Uint16)s.y;
    } else if (s.type == SDL_MOUSEMOTION) {
        e.motion.type = s.type;
        e.motion.x = (Uint16)s.x;
        e.motion.y = (Uint16)s.y;
    }
    ASSERT_EQ(SDL_PushEvent(&e), 0);
}

// SDL_PEEKEVENT copies events without removing them, so counting leaves the queue as it was. The
// count stops at 128, well above the five events of the largest batch.
int queued_events()
{
    SDL_Event tmp[128];
    return SDL_PeepEvents(tmp, 128, SDL_PEEKEVENT, SDL_ALLEVENTS);
}

// Keys and the stop icon count on release, not on press. apply() uses this to end the modelled
// call, and the session loop uses it to work out how many returns of handle_events to expect.
bool is_exit_request(const step &s)
{
    if (s.type == SDL_QUIT)
        return true;
    if (s.type == SDL_KEYUP)
        return s.code == SDLK_ESCAPE || s.code == SDLK_F10;
    return s.type == SDL_MOUSEBUTTONUP && s.code == SDL_BUTTON_LEFT && contains(stop_icon, s.x, s.y);
}

// What the user can see of the editor state.
struct model {
    // Copies, not pointers into the editor, so that a model taken before an event can be compared
    // with the state after it.
    bytes bitmap, attrs;
    int line, col, ink, paper;
    // ask means the prompt is live, and want_exit or want_new_file says which request it is about.
    // small is on while the preview shows and off while a panel covers it.
    int modif, want_exit, want_new_file, ask, grid, small;
};

model capture()
{
    // The values are matched to the members of model by position, so a new member has to go in the
    // same place in both lists; two swapped ints would still compile.
    return {bytes(bitmap, bitmap + bitmap_size),
            bytes(attrs, attrs + attrs_size),
            line,
            col,
            new_ink,
            new_paper,
            screen_is_modif,
            want_exit,
            want_new_file,
            ask,
            grid_is_visible,
            small_scr};
}

// Bitmap first, then attributes: the order in which check_saved() expects the picture in the saved
// files.
bytes picture(const model &m)
{
    bytes p = m.bitmap;
    p.insert(p.end(), m.attrs.begin(), m.attrs.end());
    return p;
}

void first_differences(std::ostream &o, const char *what, const bytes &want, const bytes &got)
{
    // Four lines are enough to show a pattern without flooding the report. got is indexed by
    // want's size, so it must be at least as long; both come from arrays of the same fixed size.
    int shown = 0;
    for (size_t i = 0; i < want.size() && shown < 4; i++)
        if (want[i] != got[i]) {
            o << "  " << what << "[" << i << "] is " << (int)got[i] << ", expected " << (int)want[i] << "\n";
            shown++;
        }
}

// An empty result means the two agree. Each line starts with the name of what differs, because
// note() sorts faults into kinds by the start of the line.
std::string compare(const model &want, const model &got)
{
    std::ostringstream o;
    first_differences(o, "bitmap", want.bitmap, got.bitmap);
    first_differences(o, "attrs", want.attrs, got.attrs);
    struct field {
        const char *name;
        int want, got;
    } fields[] = {{"line", want.line, got.line},
                  {"col", want.col, got.col},
                  {"new_ink", want.ink, got.ink},
                  {"new_paper", want.paper, got.paper},
                  {"screen_is_modif", want.modif, got.modif},
                  {"want_exit", want.want_exit, got.want_exit},
                  {"want_new_file", want.want_new_file, got.want_new_file},
                  {"ask", want.ask, got.ask},
                  {"grid_is_visible", want.grid, got.grid},
                  {"small_scr", want.small, got.small}};
    for (const field &f : fields)
        if (f.want != f.got)
            o << "  " << f.name << " is " << f.got << ", expected " << f.want << "\n";
    return o.str();
}

// What an event should end with: the return of handle_events if it ends
// the call, whether it saves (and what) or starts a new picture.
struct outcome {
    // Counts only when ends_call is set: 0 for an exit with nothing unsaved, 1 when the prompt
    // comes up instead.
    int ret = 1;
    bool ends_call = false;
    bool saved = false, fresh = false;
    // The picture as it was at the save; later events of the same batch may change the model
    // before the files are compared.
    bytes saved_picture;
};

// The selection takes the colours of the current cell.
void select_cell_colours(model &m)
{
    int a = m.attrs[m.line * 32 + m.col];
    m.ink = ink_of(a);
    m.paper = paper_of(a);
}

void start_empty(model &m, outcome &out)
{
    // The new picture has PAPER 7 and INK 0 in every cell: 7 * 8 + 0 = 56. The colours are
    // selected last because they are read from cell 0, which must be filled by then. The grid
    // setting is carried over.
    out.fresh = true;
    std::fill(m.bitmap.begin(), m.bitmap.end(), 0);
    std::fill(m.attrs.begin(), m.attrs.end(), 56);
    m.line = m.col = 0;
    m.modif = m.ask = m.want_new_file = 0;
    m.small = 1;
    select_cell_colours(m);
}

// What one event does to the model.
outcome apply(model &m, const step &s)
{
    // Only releases of keys and of the left and right buttons reach a branch that changes the
    // model. Presses, motion, the middle button and the wheel must leave the editor as it was, and
    // the comparison afterwards checks that too.
    outcome out;
    // The picture is copied before anything else can alter it. want_exit and want_new_file keep
    // their values: saving takes the prompt away but does not clear the request behind it.
    auto save = [&] {
        out.saved = true;
        out.saved_picture = picture(m);
        m.modif = 0;
        m.ask = 0;
    };
    // With unsaved changes the picture stays until the prompt is answered. want_exit is cleared
    // first, so that the answer belongs to the new picture and not to an earlier exit request.
    auto new_file_request = [&] {
        m.want_exit = 0;
        if (m.modif) {
            m.want_new_file = 1;
            m.small = 0;
            m.ask = 1;
        } else {
            start_empty(m, out);
        }
    };
    // The panel takes the place of the preview. A live prompt stops taking answers, though the
    // request flags behind it stay set.
    auto about = [&] {
        m.small = 0;
        m.ask = 0;
    };
    auto edit_pixel = [&](int x, int y, bool set) {
        // A picture pixel is a 16x16 block in the cell editor: x = xofcell + 40 gives k = 2, whose
        // mask is 0x80 >> 2 = 0x20.
        int r = (y - yofcell) / 16, k = (x - xofcell) / 16;
        unsigned char &b = m.bitmap[cell_addr(m.line, m.col) + 256 * r];
        b = set ? (unsigned char)(b | (0x80 >> k)) : (unsigned char)(b & ~(0x80 >> k));
        unsigned char &a = m.attrs[m.line * 32 + m.col];
        // An edit also gives the cell the selected colours and keeps only its FLASH bit. INK 10
        // with PAPER 9 becomes 2 + 8 + 64 = 74, or 202 in a cell that flashes. PAPER alone can
        // decide BRIGHT because both colours are in the same half.
        a = (unsigned char)((m.ink & 7) | ((m.paper & 7) << 3) | (m.paper > 7 ? 64 : 0) | (a & 128));
        m.modif = 1;
        m.ask = 0;
    };

    if (is_exit_request(s)) {
        // handle_events returns at this event and leaves later ones queued, which is why the
        // session may call it several times for one batch.
        out.ends_call = true;
        if (!m.modif) {
            out.ret = 0;
        } else {
            m.want_exit = 1;
            m.small = 0;
            m.ask = 1;
        }
        return out;
    }
    int x = s.x, y = s.y;
    if (s.type == SDL_KEYUP) {
        switch (s.code) {
        case SDLK_F1:
            about();
            break;
        case SDLK_F2:
            new_file_request();
            break;
        case SDLK_F3:
            save();
            break;
        case SDLK_F5:
        case SDLK_g:
            m.grid ^= 1;
            m.ask = 0;
            break;
        case SDLK_UP:
            // The comparison is 1 or 0, so the move stops at the edge of the picture. The colours
            // are selected again even when the cell did not change. Unlike most actions here, an
            // arrow leaves a live prompt up.
            m.line -= m.line > 0;
            select_cell_colours(m);
            break;
        case SDLK_DOWN:
            m.line += m.line < 23;
            select_cell_colours(m);
            break;
        case SDLK_LEFT:
            m.col -= m.col > 0;
            select_cell_colours(m);
            break;
        case SDLK_RIGHT:
            m.col += m.col < 31;
            select_cell_colours(m);
            break;
        default:
            break;
        }
    } else if (s.type == SDL_MOUSEBUTTONUP && s.code == SDL_BUTTON_LEFT) {
        int cur = m.line * 32 + m.col;
        // The prompt's buttons are tried first, and only while the prompt is live; otherwise the
        // same spot falls through to the tests below.
        if (m.ask && in_ok(x, y)) { // never with an exit pending: that ends the process
            save();
            if (m.want_new_file)
                start_empty(m, out);
        } else if (m.ask && in_cancel(x, y)) {
            // Cancel refuses the save, not the request: the new picture still starts, and the
            // unsaved changes go.
            if (m.want_new_file)
                start_empty(m, out);
        } else if (contains(bright_switch, x, y)) {
            // BRIGHT comes from the cell, and the selected colours keep their hue but follow it.
            // With attribute 56 and a selection of 0 and 7, the cell becomes 120 and the selection
            // 8 and 15.
            m.attrs[cur] ^= 64;
            int bright = m.attrs[cur] & 64 ? 8 : 0;
            m.ink = (m.ink & 7) + bright;
            m.paper = (m.paper & 7) + bright;
            m.modif = 1;
            m.ask = 0;
        } else if (contains(flash_switch, x, y)) {
            // The selection has no FLASH of its own, so only the cell's attribute changes.
            m.attrs[cur] ^= 128;
            m.modif = 1;
            m.ask = 0;
        } else if (contains(grid_switch, x, y)) {
            m.grid ^= 1;
            m.ask = 0;
        } else if (contains(newfile_icon, x, y)) {
            new_file_request();
        } else if (contains(save_icon, x, y)) {
            save();
        } else if (contains(help_icon, x, y)) {
            about();
        } else if (contains(magnified_screen, x, y)) {
            m.line = y / 16;
            m.col = x / 16;
            m.small = 1;
            m.ask = 0;
            select_cell_colours(m);
        } else if (contains(cell_editor, x, y)) {
            edit_pixel(x, y, true);
            m.small = 1; // a right button edit leaves the panel up
        } else if (contains(palette_pick, x, y)) {
            // Choosing one colour pulls the other into the same half: INK 10 with PAPER 7 selected
            // makes PAPER 15. No cell changes until the next edit, so modif stays as it is.
            m.ink = (x - xofpalette) / 16;
            m.paper = (m.paper & 7) + (m.ink > 7 ? 8 : 0);
            m.ask = 0;
        }
    } else if (s.type == SDL_MOUSEBUTTONUP && s.code == SDL_BUTTON_RIGHT) {
        if (contains(cell_editor, x, y)) {
            edit_pixel(x, y, false);
        } else if (contains(palette_pick, x, y)) {
            m.paper = (x - xofpalette) / 16;
            m.ink = (m.ink & 7) + (m.paper > 7 ? 8 : 0);
            m.ask = 0;
        }
    }
    return out;
}

// The window's pixels moved into a buffer with guard bytes on both sides.
// SDL cannot free it: if the editor quits SDL in the middle, that crashes.
class guarded_window {
public:
    guarded_window() : size_((size_t)scrbuf->h * scrbuf->pitch), mem_(size_ + 2 * guard, fill), old_(scrbuf->pixels)
    {
        memcpy(mem_.data() + guard, old_, size_);
        // Swapped only after the copy above, so whatever is already on screen stays readable
        // through scrbuf.
        scrbuf->pixels = mem_.data() + guard;
    }
    ~guarded_window()
    {
        // The pixels go back before the pointer does, so later drawing continues from the current
        // image. This runs at the end of the test body, while the window still exists.
        memcpy(old_, scrbuf->pixels, size_);
        scrbuf->pixels = old_;
    }
    // Empty when both guards are intact. On the near side, index 8191 is the byte right before the
    // pixels and is reported as 1 byte before; on the far side, index 0 is the first byte after
    // them.
    std::string check() const
    {
        if (scrbuf->pixels != mem_.data() + guard)
            return "the window's pixel buffer was replaced";
        for (size_t i = 0; i < guard; i++) {
            if (mem_[i] != fill)
                return "write " + std::to_string(guard - i) + " bytes before the window's pixels";
            if (mem_[guard + size_ + i] != fill)
                return "write " + std::to_string(i) + " bytes past the window's pixels";
        }
        return "";
    }

private:
    // Room for two whole rows of an 800 pixel window at 4 bytes a pixel, so drawing one row too
    // high or too low lands in a guard.
    static constexpr size_t guard = 8192;
    static constexpr unsigned char fill = 0xA5;
    // Must be declared before mem_: members are initialised in this order, and mem_ takes its
    // length from size_.
    size_t size_;
    bytes mem_;
    void *old_;
};

// The colour a picture pixel shows: INK on set bits, PAPER elsewhere,
// exchanged by FLASH in phase 0.
rgb shown(int l, int c, int r, int k)
{
    int a = attrs[l * 32 + c];
    bool set = bitmap[cell_addr(l, c) + 256 * r] & (0x80 >> k);
    bool exchanged = (a & 128) && flash_state == 0;
    // With FLASH on in phase 0, a set bit compares true with true and gives PAPER, while a clear
    // bit gives INK. Without the exchange, a set bit gives INK.
    return palette_rgb(set != exchanged ? ink_of(a) : paper_of(a));
}

// A pixel of each 2x2 block of the magnified screen, clear of the grid
// lines and the current-cell frame.
int big_offset(int j) { return 2 * j + (j < 7 ? 1 : 0); }

// Compares window pixels with the picture in the cell editor, the magnified screen, the preview
// and the panel, and returns the first mismatch. It looks at the current cell and at l,c, which
// the session draws at random, so the whole picture gets sampled over many calls without reading
// every pixel each time. It may redraw the window.
std::string check_views(int l, int c)
{
    std::ostringstream o;
    for (int r = 0; r < 8; r++)
        for (int k = 0; k < 8; k++) {
            rgb want = shown(line, col, r, k);
            // Adding 8 samples the middle of the 16x16 block, away from its borders.
            rgb got = pixel_at(xofcell + 16 * k + 8, yofcell + 16 * r + 8);
            if (got != want) {
                o << "cell editor pixel " << r << "," << k << " shows " << got << ", the picture has " << want;
                return o.str();
            }
        }
    const int cells[2][2] = {{line, col}, {l, c}};
    for (const auto &cell : cells)
        for (int r = 0; r < 8; r++)
            for (int k = 0; k < 8; k++) {
                rgb want = shown(cell[0], cell[1], r, k);
                // Offsets run 1, 3, 5 and so on to 13 for the first seven pixels, then 14 for the
                // last instead of 15.
                rgb got = pixel_at(16 * cell[1] + big_offset(k), 16 * cell[0] + big_offset(r));
                if (got != want) {
                    o << "magnified screen, cell " << cell[0] << "," << cell[1] << " pixel " << r << "," << k
                      << " shows " << got << ", the picture has " << want;
                    return o.str();
                }
                // The preview is hidden under a panel while small_scr is off.
                got = pixel_at(544 + 8 * cell[1] + k, 8 * cell[0] + r);
                if (small_scr && got != want) {
                    o << "preview, cell " << cell[0] << "," << cell[1] << " pixel " << r << "," << k << " shows " << got
                      << ", the picture has " << want;
                    return o.str();
                }
            }
    // The panel: the selected colours, and the current cell's FLASH.
    int sx = xofattrs + 108 + 8, cur = attrs[line * 32 + col];
    const struct {
        const char *name;
        int colour;
    } swatches[] = {{"INK", new_ink},
                    {"PAPER", new_paper},
                    {"BRIGHT", new_ink > 7 ? 15 : 0},
                    {"FLASH", cur & 128 ? 15 : 0},
                    {"GRID", grid_is_visible ? 15 : 0}};
    for (int i = 0; i < 5; i++) {
        rgb got = pixel_at(sx, yofattrs + 20 * i + 8);
        // After an arrow move the FLASH swatch catches up with the new cell
        // at the next full redraw (the FLASH timer makes one every second).
        if (i == 3 && got != palette_rgb(swatches[i].colour)) {
            redraw_all();
            got = pixel_at(sx, yofattrs + 20 * i + 8);
        }
        if (got != palette_rgb(swatches[i].colour)) {
            o << swatches[i].name << " swatch shows " << got << ", expected " << palette_rgb(swatches[i].colour)
              << " (attribute " << cur << ")";
            return o.str();
        }
    }
    return "";
}

// Rules that hold whatever happened.
std::string check_rules()
{
    // Works in two stages. Range faults return early, because the later checks index the bitmap by
    // the current cell and would read outside it if that cell were off the picture.
    std::ostringstream o;
    if (line < 0 || line > 23 || col < 0 || col > 31)
        o << "current cell " << line << "," << col << " is off the picture\n";
    // An attribute has one BRIGHT bit for both colours, so a selection with only one bright colour
    // could not be stored in a cell.
    if (new_ink < 0 || new_ink > 15 || new_paper < 0 || new_paper > 15 || (new_ink > 7) != (new_paper > 7))
        o << "selected INK " << new_ink << " and PAPER " << new_paper << " are not both bright or both not\n";
    // A prompt needs something unsaved to ask about and a request to carry out once it is
    // answered.
    if (ask && !(screen_is_modif && (want_exit || want_new_file)))
        o << "the prompt is live with screen_is_modif " << screen_is_modif << ", want_exit " << want_exit
          << ", want_new_file " << want_new_file << "\n";
    if (!o.str().empty())
        return o.str();
    if (attr != line * 32 + col)
        o << "attr is " << attr << " for cell " << line << "," << col << "\n";
    // The pixel comparison hangs on the else because it reads the bitmap through cell_mem_addr,
    // which has to be right first.
    if (cell_mem_addr != cell_addr(line, col))
        o << "cell_mem_addr is " << cell_mem_addr << " for cell " << line << "," << col << "\n";
    else
        for (int r = 0; r < 8; r++)
            for (int k = 0; k < 8; k++)
                if (cell_pixels[r][k] != ((bitmap[cell_mem_addr + 256 * r] >> k) & 1)) {
                    // Column k of cell_pixels is bit k counted from the right, so k = 0 is the
                    // rightmost pixel, the reverse of the 0x80 >> k used elsewhere.
                    o << "cell_pixels[" << r << "][" << k << "] disagrees with the bitmap\n";
                    // break leaves only the inner loop; this ends the outer one too, so a bad cell
                    // gives one line and not up to 64.
                    r = 8;
                    break;
                }
    if (scrbuf->w != 800 || scrbuf->h != 600 || scrbuf->pitch != scrbuf->w * scrbuf->format->BytesPerPixel)
        o << "the window surface changed shape\n";
    return o.str();
}

// The tape replay's position must match the byte or the cell it is at.
std::string check_replay()
{
    // The replay area is 256x192 with its top at window row 408. The bitmap is replayed first,
    // then the attributes, and each phase has its own counter to check the position against.
    std::ostringstream o;
    if (loading_x < 0 || loading_x > 255 || loading_y < 408 || loading_y > 599)
        o << "replay position " << loading_x << "," << loading_y << " is off the loading area\n";
    else if (!finished_load) {
        // Bytes come in memory order, which is not top to bottom. Byte 32 is memory row 1 and
        // belongs 8 pixels down, at window row 416; byte 256 is memory row 8 and belongs at 409;
        // byte 2048 starts the second third, at 472.
        int row = le_octet_video / 32; // bitmap row: its place on the picture
        int y = (row / 64) * 64 + (row % 8) * 8 + (row / 8) % 8;
        // Between steps the replay has to be at the start of a row: a multiple of 32 bytes, with x
        // at 0.
        if (le_octet_video % 32 || row > 191 || loading_x != 0 || loading_y != 408 + y)
            o << "replay of bitmap byte " << le_octet_video << " is at " << loading_x << "," << loading_y << "\n";
    } else if (!attributes_done) {
        int n = le_octet_attr;
        if (n < 0 || n > 767 || loading_x != 8 * (n % 32) || loading_y != 408 + 8 * (n / 32))
            o << "replay of attribute cell " << n << " is at " << loading_x << "," << loading_y << "\n";
    }
    // Messages are numbered from 1, hence the - 1 when indexing. The range is tested first so that
    // the else branch never indexes outside messages.
    if (text_to_show < 1 || text_to_show > nofm)
        o << "ticker message " << text_to_show << "\n";
    else if (textlimit < 0 || textlimit > msgptr || msgptr > (int)strlen(messages[text_to_show - 1]))
        o << "ticker window " << textlimit << ".." << msgptr << "\n";
    return o.str();
}

// The files of the last save hold `pic`.
std::string check_saved(const bytes &pic)
{
    // Reads from the current directory, which the session sets to a temporary one. The session
    // deletes both files before a batch that saves, so an earlier save cannot pass for this one.
    bytes scr = read_file("vellmout.scr"), tap = read_file("vellmout.tap");
    if (scr != pic)
        return "vellmout.scr (" + std::to_string(scr.size()) + " bytes) does not hold the picture\n";
    // The picture starts tape_size bytes into the tape. Testing the size first also keeps the
    // comparison and tap.back() within the data.
    if (tap.size() != saved_tape_size || !std::equal(pic.begin(), pic.end(), tap.begin() + tape_size))
        return "vellmout.tap (" + std::to_string(tap.size()) + " bytes) does not hold the picture\n";
    // A TAP block ends with the XOR of its flag byte and its data; 0xFF is the flag of a data
    // block, so the sum starts from it.
    unsigned char sum = 0xFF;
    for (unsigned char b : pic)
        sum ^= b;
    if (tap.back() != sum)
        return "vellmout.tap ends with checksum " + std::to_string(tap.back()) + ", expected " + std::to_string(sum) +
               "\n";
    return "";
}

std::string describe(const std::vector<step> &batch)
{
    std::string text;
    for (const step &s : batch)
        text += (text.empty() ? "" : ", ") + describe(s);
    return text;
}

std::string recent_text(const std::deque<std::string> &recent, const std::vector<step> &last)
{
    std::string o = "events before it, oldest first:\n";
    for (const std::string &r : recent)
        o += "  " + r + "\n";
    if (!last.empty())
        o += "  " + describe(last) + "\n";
    return o;
}

// Keep the first fault of each kind, told apart by the first two words of
// each line found.
void note(std::map<std::string, std::string> &faults, const std::string &found, const std::string &where,
          const std::deque<std::string> &recent)
{
    // An empty found has no lines and adds nothing, which is why the checks can be passed in
    // without testing their result first.
    std::istringstream lines(found);
    std::string l;
    while (std::getline(lines, l)) {
        if (l.empty())
            continue;
        size_t b = l.find_first_not_of(' ');
        size_t e = l.find_first_of(" [,", b);
        // Stopping at a bracket makes every index of an array one kind: "bitmap[5] is 3" gives
        // "bitmap". If the first word ends at a space, the second is added, so "line is 4,
        // expected 3" gives "line is".
        if (e != std::string::npos && l[e] == ' ')
            e = l.find_first_of(" [,", e + 1);
        std::string kind = l.substr(b, e == std::string::npos ? e : e - b);
        // The batch at fault is already named in where, so only the events before it are listed.
        if (!faults.count(kind))
            faults[kind] = l.substr(b) + "\n  at " + where + "\n" + recent_text(recent, {});
    }
}

struct counts {
    // avoided counts left releases that would have answered an exit prompt, and held_batches the
    // batches that took more than one call of handle_events. The test fails if a kind it needs
    // never came up.
    int events = 0, saves = 0, new_files = 0, prompts = 0, quiet_exits = 0, avoided = 0, held_batches = 0;
    int loads_done = 0;
};

class session {
public:
    // All randomness comes from this one generator, so adding, dropping or moving a pick() changes
    // every later event of a given seed.
    explicit session(uint64_t seed) : rng_(seed) {}

    // A random event; left releases on OK or Cancel turn into middle
    // releases while an exit is pending on the prompt.
    step next(const model &m, counts &c)
    {
        step s{};
        // Out of 100: 30 keys, 63 buttons, 2 quits and 5 motions.
        int kind = pick(100);
        if (kind < 30) {
            static const int table[] = {SDLK_ESCAPE, SDLK_F10, SDLK_F1,   SDLK_F2,   SDLK_F3,   SDLK_F5,
                                        SDLK_g,      SDLK_UP,  SDLK_DOWN, SDLK_LEFT, SDLK_RIGHT};
            s.type = pick(10) < 7 ? SDL_KEYUP : SDL_KEYDOWN;
            // Three keys in four come from the table of keys that do something; the rest are any
            // symbol below SDLK_LAST, nearly all of which must have no effect.
            s.code = pick(4) ? table[pick(std::size(table))] : pick(SDLK_LAST);
            if (s.code == SDLK_ESCAPE || s.code == SDLK_F10)
                s.code = pick(3) ? s.code : SDLK_RIGHT; // fewer exit requests
            // The session keeps to the select tool, the first factor and no
            // marked cells: the keys of the drawing tools, the history, the
            // copy and the zoom have tests of their own.
            static const int tool_keys[] = {SDLK_s, SDLK_d,     SDLK_l,      SDLK_r,       SDLK_c,      SDLK_f,
                                            SDLK_a, SDLK_p,     SDLK_u,      SDLK_x,       SDLK_y,      SDLK_PLUS,
                                            SDLK_EQUALS, SDLK_MINUS, SDLK_KP_PLUS, SDLK_KP_MINUS};
            // F12 takes their place because the model gives it no effect.
            if (std::find(std::begin(tool_keys), std::end(tool_keys), s.code) != std::end(tool_keys))
                s.code = SDLK_F12;
            s.mod = pick(8) == 0 ? KMOD_LSHIFT : 0;
            if (s.mod && (s.code == SDLK_UP || s.code == SDLK_DOWN || s.code == SDLK_LEFT || s.code == SDLK_RIGHT))
                s.mod = 0;
        } else if (kind < 93) {
            s.type = pick(10) < 8 ? SDL_MOUSEBUTTONUP : SDL_MOUSEBUTTONDOWN;
            int b = pick(100);
            // Out of 100: 55 left, 30 right, 10 middle and 5 wheel, split between its two
            // directions.
            s.code = b < 55   ? SDL_BUTTON_LEFT
                     : b < 85 ? SDL_BUTTON_RIGHT
                     : b < 95 ? SDL_BUTTON_MIDDLE
                              : SDL_BUTTON_WHEELUP + pick(2);
            // A turn of the wheel (its press) zooms.
            if (s.code >= SDL_BUTTON_WHEELUP)
                s.type = SDL_MOUSEBUTTONUP;
            spot(s.x, s.y);
            // m must already include the earlier events of the same batch: an Escape queued just
            // before this click may be what brings up the prompt.
            if (s.type == SDL_MOUSEBUTTONUP && s.code == SDL_BUTTON_LEFT && m.ask && m.want_exit &&
                (in_ok(s.x, s.y) || in_cancel(s.x, s.y))) {
                s.code = SDL_BUTTON_MIDDLE;
                c.avoided++;
            }
        } else if (kind < 95) {
            s.type = SDL_QUIT;
        } else {
            s.type = SDL_MOUSEMOTION;
            spot(s.x, s.y);
        }
        return s;
    }

    // Let the ticker, the tape replay and FLASH take a step or several.
    void effects(counts &c)
    {
        // Setting the clock back makes the ticker step happen now instead of waiting for real
        // time.
        text_speed = due();
        text_scroll_efect();
        for (int i = 1 + pick(40); i > 0; i--) {
            // Remembers whether the replay was already complete, so that loads_done counts the
            // step that completes it and not those after.
            int was = finished_load && attributes_done;
            bool direct = pick(2); // drawn whatever the state, so a seed replays exactly
            pulse = due();
            if (finished_load && direct)
                put_attributes();
            else
                loading_efect();
            c.loads_done += !was && finished_load && attributes_done;
        }
        // Flips FLASH by hand in half of the calls, so check_views() meets both phases without
        // waiting for the timer.
        if (pick(2)) {
            flash_flag = !flash_flag;
            set_new_flash();
        }
    }

    // Plain modulo on mt19937_64, whose output the C++ standard fixes, gives the same numbers with
    // any library; the results of the standard distributions may differ between them. n must not
    // be 0.
    unsigned pick(unsigned n) { return (unsigned)(rng_() % n); }

private:
    // A start time that makes the next step of an effect due.
    static Uint32 due()
    {
        // Ticks are unsigned, so early on the subtraction would wrap to a time far in the future;
        // 0 is used then. At 1000 ms the result is 850.
        Uint32 now = SDL_GetTicks();
        return now > 150 ? now - 150 : 0;
    }

    struct region {
        rect r;
        int weight;
    };

    void spot(int &x, int &y)
    {
        static const region regions[] = {
            {cell_editor, 7},
            {palette_pick, 4},
            {{bright_switch.x, attribute_panel.y, 17, 97}, 5}, // the panel's swatches
            {toolbar, 4},
            {ok_button, 2},
            {cancel_button, 2},
            {magnified_screen, 5},
            {window_area, 3},
        };
        int total = 0;
        for (const region &r : regions)
            total += r.weight;
        // The weights add up to 32, and w is below that, so the walk stops inside the table. For w
        // = 12: 12 - 7 = 5, 5 - 4 = 1, and 1 is below 5, so the third region is taken.
        int w = (int)pick((unsigned)total);
        const region *r = regions;
        while (w >= r->weight)
            w -= r++->weight;
        x = along(r->r.x, r->r.x + r->r.w - 1, window_area.w - 1);
        y = along(r->r.y, r->r.y + r->r.h - 1, window_area.h - 1);
    }

    // A coordinate in [a, b], now and then on or just past an edge.
    int along(int a, int b, int max)
    {
        // One coordinate in four comes from this list, so off-by-one errors in the hit tests show
        // up on both sides of an edge.
        const int edges[] = {a - 1, a, b, b + 1};
        int v = pick(4) ? a + (int)pick((unsigned)(b - a + 1)) : edges[pick(4)];
        // A region that touches the window's border has a neighbour outside the window; clamping
        // moves it back to the border.
        return std::min(std::max(v, 0), max);
    }

    std::mt19937_64 rng_;
};

using RandomSessionTest = StartedEditorTest;

// Each round draws a batch of events while applying them to the model, queues them for the editor,
// runs handle_events until the queue is empty, and then compares editor and model and checks the
// standing rules. Faults are collected and raised at the end, so one early fault does not hide
// others of a different kind.
TEST_F(RandomSessionTest, KeepsItsRulesThroughTensOfThousandsOfEvents)
{
    const uint64_t seed = session_seed();
    std::ostringstream seed_text;
    seed_text << "seed " << seed << " (replay with VELLUMKIT_SEED=" << seed << ")";
    SCOPED_TRACE(seed_text.str());
    printf("random session, %s\n", seed_text.str().c_str());
    fflush(stdout); // in the log even if the session crashes
    // Saves go to the current directory, so this must exist before the first event. Being declared
    // before the window guard, it is also removed after it.
    temp_cwd dir;
    guarded_window window;
    while (SDL_GetTicks() < 200) // effects are made due by setting their clocks back 150 ms
        SDL_Delay(10);

    session gen(seed);
    counts c;
    model m = capture();
    std::deque<std::string> recent;
    std::map<std::string, std::string> faults; // the first of each kind
    int batch_nr = 0;
    while (c.events < session_events) {
        batch_nr++;
        // Mostly one event at a time; now and then a few at once, which
        // stay queued behind an exit request that brings up the prompt.
        int n = std::min(gen.pick(10) ? 1 : 2 + (int)gen.pick(4), session_events - c.events);
        // want_rets gets one entry for each call of handle_events that the batch should take.
        std::vector<step> batch;
        std::vector<int> want_rets;
        bool saved = false;
        bytes saved_picture;
        const model before = m;
        for (int i = 0; i < n; i++) {
            step s = gen.next(m, c);
            batch.push_back(s);
            bool prompt = m.ask;
            outcome out = apply(m, s);
            if (out.saved) {
                // A later save in the batch overwrites the files of an earlier one, so only the
                // last picture is kept for the check.
                saved = true;
                saved_picture = out.saved_picture;
            }
            if (out.ends_call)
                want_rets.push_back(out.ret);
            c.quiet_exits += out.ends_call && out.ret == 0;
            c.prompts += !prompt && m.ask;
            c.saves += out.saved;
            c.new_files += out.fresh;
        }
        // After the last exit request the remaining events are handled by one more call, which
        // returns 1. With unsaved changes, motion, Escape and G give 1, 1, while motion and Escape
        // give a single 1.
        if (!is_exit_request(batch.back()))
            want_rets.push_back(1);
        if (saved) {
            unlink("vellmout.scr");
            unlink("vellmout.tap");
        }

        // The whole batch is queued before the first call; otherwise nothing could be waiting
        // behind an exit request.
        for (const step &s : batch)
            push(s);
        std::vector<int> rets;
        // The first call is made unconditionally. No batch needs more calls than it has events,
        // and that limit also ends the loop if the queue never empties.
        do {
            rets.push_back(handle_events());
        } while (queued_events() > 0 && rets.size() < batch.size());
        c.events += (int)batch.size();
        c.held_batches += rets.size() > 1;

        // c.events already includes this batch, so 41 events after a batch of 3 are reported as
        // 39..41.
        std::string context = "batch " + std::to_string(batch_nr) + " (events " +
                              std::to_string(c.events - batch.size() + 1) + ".." + std::to_string(c.events) + "): ";
        std::string text = describe(batch);
        auto report = [&](const std::string &found) { note(faults, found, context + text, recent); };

        if (rets != want_rets) {
            std::ostringstream o;
            o << "handle_events gave";
            for (int r : rets)
                o << " " << r;
            o << ", expected";
            for (int r : want_rets)
                o << " " << r;
            report(o.str());
        }
        if (queued_events() != 0)
            report(std::to_string(queued_events()) + " events left in the queue");
        model got = capture();
        report(compare(m, got));
        report(check_rules());
        report(window.check());
        if (saved)
            report(check_saved(saved_picture));
        // Apart from a new picture, one event changes the current cell only.
        bool empty = std::all_of(got.bitmap.begin(), got.bitmap.end(), [](unsigned char b) { return b == 0; }) &&
                     std::all_of(got.attrs.begin(), got.attrs.end(), [](unsigned char b) { return b == 56; });
        // Limited to single events, since a longer batch may edit one cell, move and edit another.
        // Comparing against the cell after the event works because an event that changes a cell
        // does not move away from it.
        if (batch.size() == 1 && !empty) {
            // The cell owns eight bitmap bytes: top, top + 256 and so on up to top + 7 * 256 = top
            // + 1792.
            int top = cell_addr(line, col);
            for (int i = 0; i < bitmap_size; i++)
                if (got.bitmap[i] != before.bitmap[i] && !(i >= top && i <= top + 1792 && (i - top) % 256 == 0)) {
                    report("bitmap byte " + std::to_string(i) + " changed, outside the current cell");
                    break;
                }
            for (int i = 0; i < attrs_size; i++)
                if (got.attrs[i] != before.attrs[i] && i != line * 32 + col) {
                    report("attribute " + std::to_string(i) + " changed, outside the current cell");
                    break;
                }
        }
        if (gen.pick(8) == 0) {
            gen.effects(c);
            context = "after the ticker, tape replay and FLASH steps that followed " + context;
            // These steps may draw but must not touch the picture, the selection or the prompt, so
            // the state from before them is the expected one.
            report(compare(got, capture()));
            report(check_rules());
            report(window.check());
            report(check_replay());
        }
        report(check_views((int)gen.pick(24), (int)gen.pick(32)));

        // Added after the checks, so that a report lists only what came before the batch at fault.
        // Sixteen batches are kept.
        recent.push_back(text);
        if (recent.size() > 16)
            recent.pop_front();
        m = capture(); // a fault is noted once; the model follows the editor from here
    }
    for (const auto &f : faults)
        ADD_FAILURE() << f.second;

    printf("%d events in %d batches: %d saves, %d new pictures, %d prompts, %d exits with nothing unsaved, "
           "%d prompt answers held back, %d held batches, %d tape replays finished\n",
           c.events, batch_nr, c.saves, c.new_files, c.prompts, c.quiet_exits, c.avoided, c.held_batches, c.loads_done);
    // The session must have gone everywhere it was meant to.
    EXPECT_GT(c.saves, 0);
    EXPECT_GT(c.new_files, 0);
    EXPECT_GT(c.prompts, 0);
    EXPECT_GT(c.quiet_exits, 0);
    EXPECT_GT(c.avoided, 0);
    EXPECT_GT(c.held_batches, 0);
    EXPECT_GT(c.loads_done, 0);
}

// Found by the session: a new picture while the replay is colouring cells.
TEST_F(RandomSessionTest, NewPictureDuringTheColourReplayKeepsCellsInPlace)
{
    // The steps below subtract 150 from the tick count, which would wrap if the clock had not yet
    // passed that.
    while (SDL_GetTicks() < 200)
        SDL_Delay(10);
    auto replay_step = [] {
        pulse = SDL_GetTicks() - 150;
        loading_efect();
    };
    while (!finished_load)
        replay_step();
    // Once the bitmap is complete a step colours one cell, so after 100 steps cell 100 is next.
    for (int i = 0; i < 100; i++)
        replay_step();
    ASSERT_EQ(le_octet_attr, 100);
    key_release(SDLK_F2); // nothing unsaved: the new picture comes at once
    EXPECT_EQ(check_replay(), "");
    // Cell 100 (line 3, column 4) gets its top left pixel set, then the
    // replay takes a step.
    click_left(16 * 4, 16 * 3);
    // Eight pixels in is the middle of the editor's first block, so this sets row 0, column 0 of
    // the cell.
    click_left(xofcell + 8, yofcell + 8);
    replay_step();
    EXPECT_EQ(check_replay(), "");
    // In the new picture cell 0 is plain PAPER 7. Cell 100 now has its top left pixel set, so INK
    // 0 would show here if it were drawn in the wrong place.
    EXPECT_EQ(pixel_at(0, 408), palette_rgb(7)) << "cell 100 drawn in the place of cell 0";
}

// The FLASH swatch after a move with the arrows: the move's own redraw still
// shows the cell it came from; the next full redraw shows the new cell.
TEST_F(RandomSessionTest, FlashSwatchFollowsTheCellFromTheNextRedraw)
{
    const struct {
        SDLKey key;
        // The start is cell 1 * 32 + 1 = 33, so up and down reach 33 - 32 = 1 and 33 + 32 = 65.
        int cell; // reached from line 1, column 1
    } moves[] = {{SDLK_UP, 1}, {SDLK_DOWN, 65}, {SDLK_LEFT, 32}, {SDLK_RIGHT, 34}};
    // The same point check_views() samples for its fourth swatch: 108 + 8 across and 20 * 3 + 8 =
    // 68 down.
    auto flash_swatch = [] { return pixel_at(xofattrs + 116, yofattrs + 68); };
    for (const auto &mv : moves)
        for (int from_flash = 0; from_flash < 2; from_flash++) {
            SCOPED_TRACE(std::string(SDL_GetKeyName(mv.key)) + (from_flash ? " from" : " to") + " a FLASH cell");
            reset_editor();
            new_empty_file();
            // Written straight into the array, past the editor's own drawing, so draw_start_up()
            // has to follow before any pixel is read. Exactly one of the two cells flashes.
            attrs[33] = (unsigned char)(56 | (from_flash ? 128 : 0));
            attrs[mv.cell] = (unsigned char)(56 | (from_flash ? 0 : 128));
            draw_start_up();
            click_left(16 + 8, 16 + 8); // line 1, column 1
            ASSERT_EQ(flash_swatch(), palette_rgb(from_flash ? 15 : 0));
            key_release(mv.key);
            ASSERT_EQ(line * 32 + col, mv.cell);
            EXPECT_EQ(flash_swatch(), palette_rgb(from_flash ? 15 : 0));
            // State and display part here: the flag already belongs to the cell moved to, while
            // the swatch above still shows the one left behind.
            EXPECT_EQ(new_flash != 0, !from_flash) << "new_flash already describes the new cell";
            redraw_all();
            EXPECT_EQ(flash_swatch(), palette_rgb(from_flash ? 0 : 15));
        }
}

// A short session, then an exit request with unsaved changes answered on
// the prompt: both answers end the process with status 0, and only OK
// writes the files.
TEST_F(RandomSessionTest, PromptAnswersEndTheProcessAfterARandomPrefix)
{
    const uint64_t seed = session_seed();
    SCOPED_TRACE("seed " + std::to_string(seed) + " (replay with VELLUMKIT_SEED=" + std::to_string(seed) + ")");
    struct answer {
        const char *name;
        int x, y;
        bool writes;
    } answers[] = {{"OK", 624, 168, true}, {"Cancel", 720, 168, false}};

    // Deterministic: the same seed gives the same picture in the child and here.
    auto prefix = [seed] {
        session gen(seed);
        counts c;
        for (int i = 0; i < 400; i++) {
            // Taken afresh before each event, as next() needs the real prompt state to keep from
            // answering an exit prompt, which would end the process inside the prefix.
            model m = capture();
            step s = gen.next(m, c);
            push(s);
            handle_events();
        }
        // Without an unsaved change Escape would end the call with no prompt, so a pixel is set if
        // the prefix finished on a saved or new picture.
        if (!screen_is_modif)
            click_left(xofcell + 8, yofcell + 8);
    };

    for (const answer &a : answers) {
        SCOPED_TRACE(a.name);
        start_editor();
        temp_cwd dir;
        std::string out = dir.file("answer");
        // The prefix may save files of its own into dir. The child moves here only after it, so
        // what is found here was written by the answer.
        ASSERT_EQ(mkdir(out.c_str(), 0755), 0);
        // The statement runs in a child process, so nothing it does to the editor reaches this
        // one. Its other exit codes tell failures apart: 4 for the directory, 2 for a missing
        // prompt, 3 for a process that went on after the answer. Only 0 passes.
        EXPECT_EXIT(
            {
                prefix();
                if (chdir(out.c_str()) != 0)
                    _exit(4);
                push_key(SDLK_ESCAPE);
                if (handle_events() != 1 || !ask || !want_exit) {
                    fprintf(stderr, "no prompt for the exit request\n");
                    _exit(2);
                }
                push_button(SDL_BUTTON_LEFT, a.x, a.y);
                handle_events();
                fprintf(stderr, "the process went on after the answer\n");
                _exit(3);
            },
            testing::ExitedWithCode(0), "");

        // Replays the same prefix from a fresh start to rebuild the picture the child had when it
        // answered; Escape and the answer do not change it.
        start_editor();
        prefix();
        bytes pic = current_picture();
        std::vector<std::string> written;
        for (const auto &e : std::filesystem::directory_iterator(out))
            written.push_back(e.path().filename().string());
        // directory_iterator gives names in no particular order, and the comparison below needs
        // one.
        std::sort(written.begin(), written.end());
        if (a.writes) {
            EXPECT_EQ(written, (std::vector<std::string>{"vellmout.scr", "vellmout.tap"}));
            EXPECT_EQ(read_file(out + "/vellmout.scr"), pic);
            bytes tap = read_file(out + "/vellmout.tap");
            // Stops here on a wrong size, because the next line reads a whole picture from
            // tape_size onwards.
            ASSERT_EQ(tap.size(), saved_tape_size);
            EXPECT_TRUE(std::equal(pic.begin(), pic.end(), tap.begin() + tape_size));
        } else {
            EXPECT_TRUE(written.empty()) << written.size() << " files written, first " << written[0];
        }
    }
}

} // namespace
