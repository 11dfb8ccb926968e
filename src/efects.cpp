// The tape-loading replay and the message ticker.
#include "vellumkit.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <iterator>

// Start values: reset_efects.
unsigned char square_draw[768];
Uint32 pulse;
int finished_load;
int attributes_done;
int loading_x;
int loading_y;
int fix_loading_y;
int line_inc;
int zone_inc;
int le_octet_video;
int le_octet_attr;

int text_to_show;
int nofm;
int msgptr;
int textlimit;
Uint32 text_speed;

#define BLANKS24 "                        "
const char *const messages[9] = {
    "Welcome to Vellumkit!" BLANKS24,
    "Vellumkit is free software under the MIT License, see LICENSE." BLANKS24,
    "Usage: vellumkit [filename.scr]" BLANKS24,
    "Press F1 for about info." BLANKS24,
    "Press F2 for starting with a new file." BLANKS24,
    "Press F3 for save current screen and tape file." BLANKS24,
    "Press F5 or G to toggle grid." BLANKS24 " ",
    "Press F10 or ESC to exit." BLANKS24,
    "Please report problems to the Vellumkit issue tracker." BLANKS24,
};
#undef BLANKS24

namespace {

// A notice scrolled before the messages go on; empty: none.
std::string notice;

// The name prompt: what it asks for and the name typed so far.
prompt_kind asking = prompt_kind::none;
std::string typed_name;
std::string shown_prompt;

// The box, bright white in its red frame.
void clear_ticker_box(void)
{
    const rect &box = ticker_box;
    int right = box.x + box.w - 1, bottom = box.y + box.h - 1;
    clear_rect(box.x, box.y, box.w, box.h, 15);
    // The frame is mapped straight from RGB: the colour of palette entry 10.
    Uint32 red = SDL_MapRGB(scrbuf->format, 255, 0, 0);
    for (int x = box.x; x <= right; x++) {
        putpixel(scrbuf, x, box.y, red);
        putpixel(scrbuf, x, bottom, red);
    }
    for (int y = box.y; y <= bottom; y++) {
        putpixel(scrbuf, box.x, y, red);
        putpixel(scrbuf, right, y, red);
    }
}

constexpr int ticker_chars = 24;

// The prompt in the box: its label, the end of the name that fits, a cursor.
void draw_prompt(void)
{
    const char *label = asking == prompt_kind::open ? "Open: " : "Save as: ";
    std::string name = typed_name + "_";
    size_t room = ticker_chars - strlen(label);
    if (name.size() > room)
        name = name.substr(name.size() - room);
    shown_prompt = label + name;
    clear_ticker_box();
    const rect &box = ticker_box;
    for (size_t i = 0; i < shown_prompt.size(); i++)
        printchar((unsigned char)shown_prompt[i], box.x + 4 + 16 * (int)i, box.y + 8, 0, 15);
    SDL_UpdateRect(scrbuf, box.x, box.y, box.w, box.h);
}

// The ticker starts its next message from an empty box.
void restart_ticker(void)
{
    msgptr = 0;
    textlimit = 0;
}

} // namespace

void reset_efects(void)
{
    memset(square_draw, 0, sizeof square_draw);
    pulse = 0;
    finished_load = 0;
    attributes_done = 0;
    fix_loading_y = loading_area.y;
    rewind_replay();

    notice.clear();
    asking = prompt_kind::none;
    typed_name.clear();
    text_to_show = 1;
    nofm = (int)std::size(messages);
    msgptr = 0;
    textlimit = 0;
    text_speed = 0;
}

void rewind_replay(void)
{
    le_octet_video = 0;
    loading_x = 0;
    loading_y = fix_loading_y;
    line_inc = 1;
    zone_inc = 0;
    le_octet_attr = 0;
}

void clear_loading_area(void)
{
    memset(square_draw, 0, sizeof square_draw);
    clear_rect(loading_area.x, loading_area.y, loading_area.w, loading_area.h, 7);
}

namespace {

// The screen row (0..191) of each 32-byte bitmap row, in memory order.
struct row_table {
    int row[192];
};
constexpr row_table make_screen_rows()
{
    row_table t{};
    for (int y = 0; y < 192; y++)
        t.row[row_address(y) / 32] = y;
    return t;
}
constexpr row_table screen_rows = make_screen_rows();

} // namespace

// One tape-loading row: 32 bytes in black and white, pixel by pixel.
void loading_efect(void)
{
    if (finished_load) {
        put_attributes();
        return;
    }
    Uint32 now = SDL_GetTicks();
    if (now < pulse + 150)
        return;
    pulse = now;

    // Mapped straight from RGB: the colours of palette entries 0 and 7.
    Uint32 black = SDL_MapRGB(scrbuf->format, 0, 0, 0);
    Uint32 white = SDL_MapRGB(scrbuf->format, 192, 192, 192);
    for (int i = 0; i < 32; i++) {
        int b = bitmap[le_octet_video];
        for (int bit = 7; bit >= 0; bit--) {
            putpixel(scrbuf, loading_x, loading_y, ((b >> bit) & 1) ? black : white);
            loading_x++;
        }
        le_octet_video++;
    }
    // The row goes to the display at once: a push a pixel costs a round
    // trip to the X server each, 1700 a second.
    SDL_UpdateRect(scrbuf, loading_area.x, loading_y, loading_area.w, 1);
    loading_x = 0;

    // The next bitmap row goes to its place on the screen: one pixel line
    // of every character row of a third, then the next line, third by third.
    // zone_inc is the third, line_inc the pixel line the next pass starts at.
    int next = le_octet_video / 32;
    if (next < 192) {
        zone_inc = next / 64;
        line_inc = next % 64 / 8 + 1;
        loading_y = fix_loading_y + screen_rows.row[next];
        return;
    }
    rewind_replay();
    finished_load = 1;
    attributes_done = 0;
    memset(square_draw, 0, sizeof square_draw);
}

// One cell of colour every 8 ms, in reading order.
void put_attributes(void)
{
    if (attributes_done)
        return;
    Uint32 now = SDL_GetTicks();
    if (now < pulse + 8)
        return;
    pulse = now;

    int n = le_octet_attr;
    le_octet_video = cell_address(n / 32, n % 32);
    Uint32 ink = map_palette(get_ink_by_attr(attrs[n]));
    Uint32 paper = map_palette(get_paper_by_attr(attrs[n]));
    for (int r = 0; r < 8; r++) {
        int b = bitmap[le_octet_video + row_address(r)];
        for (int i = 0; i < 8; i++)
            putpixel(scrbuf, loading_x + i, loading_y + r, ((b >> (7 - i)) & 1) ? ink : paper);
    }
    SDL_UpdateRect(scrbuf, loading_x, loading_y, 8, 8);
    square_draw[n] = 1;
    loading_x += 8;
    if (loading_x > loading_area.x + loading_area.w - 1) {
        loading_x = loading_area.x;
        loading_y += 8;
    }
    le_octet_attr++;
    le_octet_video = 0;
    if (le_octet_attr > 767) {
        attributes_done = 1;
        loading_x = loading_area.x;
        loading_y = fix_loading_y;
    }
}


const char *ticker_message(void)
{
    return notice.empty() ? messages[text_to_show - 1] : notice.c_str();
}

void ticker_notice(const char *text)
{
    // Only what the font can show.
    notice.clear();
    for (const char *p = text; *p; p++)
        notice += (*p >= 32 && *p < 127) ? *p : '?';
    notice += "                        ";
    restart_ticker();
}

void start_prompt(prompt_kind kind)
{
    asking = kind;
    typed_name.clear();
    draw_prompt();
}

bool prompt_active(void)
{
    return asking != prompt_kind::none;
}

const char *prompt_text(void)
{
    return shown_prompt.c_str();
}

void prompt_key(SDLKey sym, Uint16 typed)
{
    if (sym == SDLK_ESCAPE) {
        asking = prompt_kind::none;
        restart_ticker();
        return;
    }
    if (sym == SDLK_BACKSPACE) {
        if (!typed_name.empty())
            typed_name.pop_back();
    } else if (sym == SDLK_RETURN || sym == SDLK_KP_ENTER) {
        prompt_kind kind = asking;
        std::string name = typed_name;
        asking = prompt_kind::none;
        restart_ticker();
        if (name.empty())
            return;
        if (kind == prompt_kind::save_as) {
            save_as(name.c_str());
        } else if (screen_is_modif) {
            // Asked first, as for a new picture.
            snprintf(want_open, sizeof want_open, "%s", name.c_str());
            want_exit = 0;
            want_new_file = 0;
            small_scr = 0;
            ask_for_save();
        } else {
            open_file(name.c_str());
        }
        return;
    } else if (typed >= 32 && typed < 127 && typed_name.size() < PATH_MAX - 1) {
        typed_name += (char)typed;
    }
    draw_prompt();
}

void text_scroll_efect(void)
{
    Uint32 now = SDL_GetTicks();
    if (now < text_speed + 150)
        return;
    text_speed = now;
    if (prompt_active()) {
        draw_prompt();
        return;
    }

    const rect &box = ticker_box;
    int right = box.x + box.w - 1;
    clear_ticker_box();
    // The newest character ends 3 pixels inside the frame; glyphs fill the
    // box's rows 8 to 23.
    const char *msg = ticker_message();
    for (int i = textlimit; i < msgptr; i++)
        printchar((unsigned char)msg[i], right - 3 + 16 * (i - msgptr), box.y + 8, 0, 15);
    msgptr++;
    if (msgptr > (int)strlen(msg)) {
        msgptr = 0;
        textlimit = 0;
        // After a notice, the message it came before.
        if (!notice.empty())
            notice.clear();
        else
            text_to_show++;
    } else if (msgptr > 24) {
        textlimit++;
    }
    if (text_to_show > nofm)
        text_to_show = 1;
    SDL_UpdateRect(scrbuf, box.x, box.y, box.w, box.h);
}
