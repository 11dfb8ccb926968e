// Vellumkit: ZX Spectrum SCREEN$ editor. Editor state and the operations
// shared between modules.
#ifndef VELLUMKIT_H
#define VELLUMKIT_H

#include <SDL/SDL.h>
#include <cstdint>
#include <cstddef>
#include <climits>
#include <ctime>

struct stat;

#include "document.h"
#include "layout.h"
#include "tools.h"
#include "zxformat.h"

// The window's palette: the 16 Spectrum colours, then the editor's
// background, grid and current-cell frame. RGB triplets.
constexpr int palette_entries = 19;
extern const unsigned int colour_palette[3 * palette_entries];

// Trace switch, fixed at build time (the trace build defines VELLUMKIT_TRACE=1).
#ifndef VELLUMKIT_TRACE
#define VELLUMKIT_TRACE 0
#endif
constexpr int debug = VELLUMKIT_TRACE;
extern int attr_debug;
// Prints like printf, only while `debug` is on.
void trace(const char *format, ...) __attribute__((format(printf, 1, 2)));

// The document being edited. The names below are its fields, under the
// names the editor's modules use.
extern document doc;
extern unsigned char (&bitmap)[bitmap_size];
extern unsigned char (&attrs)[attrs_size];
extern const char *screen_name;

// Current cell and selection.
extern int &line, &col;
extern int &new_ink, &new_paper, &new_bright, &new_flash;

// View switches and positions.
extern int grid_is_visible, small_scr, big_scr;
extern int attr, cell_mem_addr;
extern char cell_pixels[8][8];
extern int xofpalette, yofpalette, xofattrs, yofattrs, xofcell, yofcell;

// Requests and the save prompt.
extern int &screen_is_modif;
extern int want_exit, want_new_file;
extern SDL_Event event;
extern int ask;

// Graphics layer and palette.
extern SDL_Surface *scrbuf;
extern char windowtitle[256];
extern int bgcol, gridcol, square_colour;

// Font: glyph of code n is entry n - 32, 16 rows of 2 bytes, bit 7 leftmost.
extern const unsigned char (&characters)[96][32];

// Icons: 32x32 RGB.
extern const unsigned char help[3072], stop[3072], save[3072], newfile[3072];
extern const unsigned char cancel[3072], ok[3072], warn[3072], info[3072];
extern const unsigned long help_size, stop_size, save_size, newfile_size;
extern const unsigned long cancel_size, ok_size, warn_size, info_size;

// Tape template and the checksum of the last picture block written.
extern int parity;

// FLASH timer.
extern unsigned char flash_state, flash_flag;
extern int seconds, five_secs;
extern time_t timp;
extern struct tm *flashing;

// Tape-loading replay.
extern unsigned char square_draw[768];
extern Uint32 pulse;
extern int finished_load, attributes_done, loading_x, loading_y, fix_loading_y;
extern int line_inc, zone_inc, le_octet_video, le_octet_attr;

// Message ticker.
extern int text_to_show, nofm, msgptr, textlimit;
extern Uint32 text_speed;
extern const char *const messages[9];

// Each module's state back to its start value, and all of them; the
// program starts with reset_state.
void reset_file(void);
void reset_moving(void);
void reset_curattr(void);
void reset_draw(void);
void reset_cell(void);
void reset_events(void);
void reset_actions(void);
void reset_flash(void);
void reset_efects(void);
void reset_state(void);

// draw: attributes, pixels, palette, screen views, full redraw.
int get_ink_by_attr(int attrnr);
int get_paper_by_attr(int attrnr);
int get_flash_by_attr(int attrnr);
int make_attr(int what_ink, int what_paper);
int putpixel(SDL_Surface *surface, int x, int y, Uint32 pixel);
int clear_rect(int start_x, int start_y, int rect_width, int rect_height, int rect_fill_colour);
Uint32 map_palette(int index);
int draw_screen_pixels(int octet_value, int attr_nr, int pix, int piy, int attr_pos);
int draw_screen(void);
int draw_grid(int gr_x, int gr_y, int gr_nrlines, int gr_nrcols, int gr_colour);
int draw_colour_palette(int palx, int paly);
// The magnified screen: 2, 4 or 8 times, from cell (view_line, view_col).
extern int zoom, view_line, view_col;
constexpr int mark_colour = 11;
int view_cells_wide(void);
int view_cells_high(void);
// The screen pixel under a window pixel of the magnified screen (off the
// screen for window pixels beyond its edges).
int screen_x_at(int window_x);
int screen_y_at(int window_y);
// A new factor: the view centred on the current cell, inside the screen.
void set_zoom(int factor);
// The view moved by whole cells, just far enough to show the current cell.
void keep_cell_in_view(void);
void frame_current_cell(int cell_line, int cell_col);
void redraw_all(void);
void draw_start_up(void);

// curattr
int get_me_attrnr_of_cell(int oneline, int onecol);
void get_new_attrs_of_cell(int changeline, int changecol);
int show_current_selected_attribure(int curattrs_x, int curattrs_y, int sel_ink, int sel_paper);

// file
void new_empty_file(void);
int load_screen(const char *path);
// The same from the window: a file that gives no picture (-1) leaves the
// one being edited as it is.
int load_screen_keeping(const char *path);
void set_screen_name(const char *path);
// A message for the user on standard error, kept for the ticker.
void say(const char *format, ...) __attribute__((format(printf, 1, 2)));
extern char last_message[1024];
// The start-up file's message is for the ticker too.
extern bool startup_notice;

// formats: a start-up file that is a picture, a tape or a snapshot. 1: its
// screen is loaded; -1: it is one of them but holds no screen; 0: a
// SCREEN$ by its content; 2: nothing the converter knows, so it loads as
// it is but is never written. Prints on standard error what became of it.
int load_converted_screen(const char *path);

// graphic
int init_graphic_lib(void);
int init_graphic_window(void);
int close_graphic_lib(void);
int update_screen(void);
// Sleep until an event comes or a timed effect is due.
void wait_for_work(void);

// cell
int draw_cell(int cell_line, int cell_col);

// write
int printchar(unsigned char carac, int x, int y, unsigned char color, unsigned char back);
int printstring(const unsigned char *cadena, int x, int y, unsigned char color, unsigned char back);
int printstring(const char *cadena, int x, int y, unsigned char color, unsigned char back);

// icons
void show_icon(int iconnr, int icon_x, int icon_y, int icon_w);
void draw_icons(void);

// events, moving
int handle_events(void);
void new_file_sequence(void);
void new_file_request(void);
void toggle_grid(void);
void move_up(void);
void move_down(void);
void move_left(void);
void move_right(void);
void finish_move(void);

// mouse
void mouse_button_release_left(int moux, int mouy);
void mouse_button_release_right(int moux, int mouy);
// The marked cells from the current cell to (to_line, to_col), and grown
// by a cell from their far corner.
void mark_cells_to(int to_line, int to_col);
void grow_mark(int down, int right);
// A button is held with a drawing tool.
bool stroke_active(void);

// actions: saving and the two dialog panels. save_screen returns 0 when
// both files were written.
int save_screen(void);
void ask_for_save(void);
void about(void);
extern const char *const author_name;
// The SCREEN$ file as it stands on disk after a load or a save (st null: it
// does not exist; path null: forget it), so that a save notices when another
// program changed it.
void note_screen_file(const char *path, const struct stat *st);
// The panel of a failed save, over the preview: the file, the reason and the
// rescue copy's path (null: none was needed; empty: none could be written).
void show_save_failure(const char *path, const char *reason, const char *rescue);

// rescue: a copy of the picture in the rescue folder, its path into `path`;
// 0 or an errno value. After keep_unsaved_work, SIGHUP or an exit other
// than the program's own leaves one when there are unsaved changes.
int write_rescue_copy(char *path, size_t size);
void keep_unsaved_work(void);

// The window's title: its words, the file, "*" while unsaved, the tool and
// the factor. Set when it changes.
void update_title(void);
// What became of the start-up file, when the ticker must say it too.
void startup_message_to_ticker(void);
const char *window_title(void);

// The name prompt in the ticker's box, and the ticker's notices.
enum class prompt_kind { none, save_as, open };
void start_prompt(prompt_kind kind);
bool prompt_active(void);
// A released key while the prompt is up; `typed` is the character it gave.
void prompt_key(SDLKey sym, Uint16 typed);
// What the prompt shows: its label and the name typed so far.
const char *prompt_text(void);
// The ticker scrolls `text` next, then its messages again.
void ticker_notice(const char *text);
const char *ticker_message(void);

// Files from the window: save under another name, open, export a PNG.
// 0 when done.
int save_as(const char *path);
int open_file(const char *path);
int export_png(void);
// Where saves of the SCREEN$ go: its file, or vellmout.scr.
const char *save_target(void);
void notice_saved(void);
// An open waiting behind the save prompt (empty: none).
extern char want_open[PATH_MAX];

// flash
void do_flash(void);
void set_new_flash(void);

// efects
void loading_efect(void);
void put_attributes(void);
void text_scroll_efect(void);
// The replay's pixel phase back to its first row and its colouring to the
// first cell.
void rewind_replay(void);
// Blank the loading area and forget the cells painted there.
void clear_loading_area(void);

#endif
