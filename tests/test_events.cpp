// Event dispatch, cursor moves, the mouse regions and the save prompt,
// driven through handle_events with pushed events.
#include "harness.h"

#include <sys/stat.h>

namespace {

class EventTest : public StartedEditorTest {
protected:
    temp_cwd dir;
};

// The window shows icon art `art` at the place of `at`.
bool shows_icon(const unsigned char *art, rect at)
{
    for (int n = 0; n < 32 * 32; n++)
        if (raw_pixel_at(at.x + n % 32, at.y + n / 32) !=
            SDL_MapRGB(scrbuf->format, art[3 * n], art[3 * n + 1], art[3 * n + 2]))
            return false;
    return true;
}

// The prompt is up over the preview: its sign, its three lines, OK and Cancel.
bool prompt_drawn()
{
    return pixel_at(560, 120) == palette_rgb(7) && pixel_at(799, 191) == palette_rgb(7) &&
           text_at(550, 34, 14, 0, 7) == "SCREEN$ is not" && text_at(550, 52, 8, 0, 7) == "saved..." &&
           text_at(600, 86, 10, 0, 7) == "Save now ?" && shows_icon(warn, dialog_sign) && shows_icon(ok, ok_icon) &&
           shows_icon(cancel, cancel_icon);
}

void make_unsaved_change()
{
    click_left(672 + 17, 215); // set column 1 of the top row: bitmap byte 0x40
    ASSERT_EQ(screen_is_modif, 1);
}

TEST_F(EventTest, KeyTableActsOnReleaseOnly)
{
    struct row {
        SDLKey key;
        const char *what;
        int grid, col, line, small; // state after the release
        size_t tape;                // size of the saved tape, 0 for none
        bool window_unchanged;
    } rows[] = {
        {SDLK_F5, "grid", 0, 0, 0, 1, 0, false},     {SDLK_g, "grid", 0, 0, 0, 1, 0, false},
        {SDLK_RIGHT, "right", 1, 1, 0, 1, 0, false}, {SDLK_DOWN, "down", 1, 0, 1, 1, 0, false},
        {SDLK_F1, "about", 1, 0, 0, 0, 0, false},    {SDLK_F3, "save", 1, 0, 0, 1, saved_tape_size, false},
        {SDLK_a, "nothing", 1, 0, 0, 1, 0, true},    {SDLK_F4, "nothing", 1, 0, 0, 1, 0, true},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.what);
        start_editor();
        auto before = snapshot();
        push_key(r.key, false);
        EXPECT_EQ(handle_events(), 1);
        EXPECT_TRUE(changed_pixels(before, snapshot()).empty()) << "a press does nothing";
        push_key(r.key);
        EXPECT_EQ(handle_events(), 1);
        EXPECT_EQ(grid_is_visible, r.grid);
        EXPECT_EQ(col, r.col);
        EXPECT_EQ(line, r.line);
        EXPECT_EQ(small_scr, r.small);
        EXPECT_EQ(read_file("vellmout.tap").size(), r.tape);
        if (r.window_unchanged) {
            EXPECT_TRUE(changed_pixels(before, snapshot()).empty());
        }
        unlink("vellmout.tap");
        unlink("vellmout.scr");
    }
}

TEST_F(EventTest, ExitRequestsWithoutChangesStopAtOnce)
{
    struct row {
        const char *what;
        void (*push)();
    } rows[] = {
        {"ESC", [] { push_key(SDLK_ESCAPE); }},
        {"F10", [] { push_key(SDLK_F10); }},
        {"close", [] { push_quit(); }},
        {"stop icon corner", [] { push_button(SDL_BUTTON_LEFT, 736, 568); }},
        {"stop icon far corner", [] { push_button(SDL_BUTTON_LEFT, 767, 599); }},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.what);
        r.push();
        push_key(SDLK_F5); // queued behind: never read
        EXPECT_EQ(handle_events(), 0);
        EXPECT_EQ(grid_is_visible, 1);
        start_editor();
    }
}

TEST_F(EventTest, NextToTheStopIconGoesToTheButtonHandlers)
{
    // (735, 568) and (750, 567) are not the stop icon; (735, 568) is the save icon.
    push_button(SDL_BUTTON_LEFT, 750, 567);
    EXPECT_EQ(handle_events(), 1);
    push_button(SDL_BUTTON_LEFT, 735, 568);
    EXPECT_EQ(handle_events(), 1);
    EXPECT_EQ(read_file("vellmout.tap").size(), saved_tape_size);
    // Right and middle releases on the stop icon do not exit.
    push_button(SDL_BUTTON_RIGHT, 740, 580);
    push_button(SDL_BUTTON_MIDDLE, 740, 580);
    push_button(SDL_BUTTON_LEFT, 740, 580, false);
    EXPECT_EQ(handle_events(), 1);
    // Just right of it, the help icon opens About.
    EXPECT_EQ(small_scr, 1);
    push_button(SDL_BUTTON_LEFT, 768, 568);
    EXPECT_EQ(handle_events(), 1);
    EXPECT_EQ(small_scr, 0);
    EXPECT_EQ(pixel_at(dialog_panel.x, dialog_panel.y), palette_rgb(7)) << "the About panel is up";
}

TEST_F(EventTest, ExitWithChangesShowsThePromptAndKeepsLaterEvents)
{
    make_unsaved_change();
    push_key(SDLK_ESCAPE);
    push_key(SDLK_RIGHT);
    EXPECT_EQ(handle_events(), 1);
    EXPECT_EQ(want_exit, 1);
    EXPECT_EQ(ask, 1);
    EXPECT_EQ(small_scr, 0);
    EXPECT_TRUE(prompt_drawn());
    EXPECT_EQ(col, 0) << "the arrow waits for the next pass";
    EXPECT_EQ(handle_events(), 1);
    EXPECT_EQ(col, 1);
    EXPECT_EQ(ask, 1) << "moving leaves the prompt live";
    EXPECT_TRUE(prompt_drawn());

    // Again: the prompt is drawn again and stays live.
    clear_rect(544, 0, 256, 192, 2);
    push_quit();
    EXPECT_EQ(handle_events(), 1);
    EXPECT_TRUE(prompt_drawn());
    EXPECT_EQ(want_exit, 1);
}

TEST_F(EventTest, PromptAnswersWithExitPendingEndTheProgram)
{
    make_unsaved_change();
    push_key(SDLK_ESCAPE);
    ASSERT_EQ(handle_events(), 1);
    EXPECT_EXIT(
        {
            push_button(SDL_BUTTON_LEFT, 716, 165); // Cancel
            handle_events();
        },
        testing::ExitedWithCode(0), "");
    EXPECT_EQ(read_file("vellmout.scr").size(), 0u) << "Cancel writes nothing";
    EXPECT_EXIT(
        {
            push_button(SDL_BUTTON_LEFT, 640, 184); // OK, its far corner
            handle_events();
        },
        testing::ExitedWithCode(0), "");
    EXPECT_EQ(read_file("vellmout.scr").size(), 6912u) << "OK saved first";
}

TEST_F(EventTest, OkWithAFailingSaveKeepsThePromptAndThePicture)
{
    make_unsaved_change();
    static const char bad[] = "/nonexistent-folder/pic.scr";
    screen_name = bad;
    push_key(SDLK_ESCAPE);
    ASSERT_EQ(handle_events(), 1);
    unsigned char before = bitmap[0];
    testing::internal::CaptureStderr();
    click_left(620, 165); // OK: the save fails, so no exit
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find(bad), std::string::npos);
    EXPECT_EQ(screen_is_modif, 1);
    EXPECT_EQ(ask, 1);
    EXPECT_EQ(want_exit, 1);
    EXPECT_EQ(bitmap[0], before);
    // The failure panel replaces the prompt and keeps its OK and Cancel.
    EXPECT_GT(count_colour(590, 10, 16 * 11, 16, palette_rgb(0)), 20) << "Save failed";

    // Same with a new file pending: no new picture.
    want_exit = 0;
    want_new_file = 1;
    testing::internal::CaptureStderr();
    click_left(620, 165);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(bitmap[0], before);
    EXPECT_EQ(ask, 1);
}

TEST_F(EventTest, NewFileRequests)
{
    // No change: a new picture at once.
    bitmap[5] = 0xFF;
    line = 3;
    col = 4;
    square_draw[7] = 1;
    loading_y = 500;
    key_release(SDLK_F2);
    EXPECT_EQ(bitmap[5], 0);
    EXPECT_EQ(line, 0);
    EXPECT_EQ(col, 0);
    EXPECT_EQ(square_draw[7], 0);
    EXPECT_EQ(loading_y, 408);
    EXPECT_EQ(count_colour(0, 408, 256, 192, palette_rgb(7)), 256 * 192);

    // With a change: the prompt, then OK saves and makes the new picture.
    make_unsaved_change();
    key_release(SDLK_F2);
    EXPECT_EQ(want_new_file, 1);
    EXPECT_EQ(want_exit, 0);
    EXPECT_TRUE(prompt_drawn());
    EXPECT_NE(bitmap[0], 0);
    click_left(608, 152);
    EXPECT_EQ(read_file("vellmout.scr")[0], 0x40) << "saved before the new picture";
    EXPECT_EQ(bitmap[0], 0);
    EXPECT_EQ(ask, 0);
    EXPECT_EQ(want_new_file, 0);
    EXPECT_EQ(small_scr, 1);
    EXPECT_EQ(pixel_at(560, 120), palette_rgb(7)) << "the preview shows the empty picture";
    EXPECT_EQ(count_colour(544, 0, 256, 192, palette_rgb(7)), 256 * 192);

    // Cancel: the new picture without saving.
    unlink("vellmout.scr");
    make_unsaved_change();
    click_left(672, 570); // new-file icon
    EXPECT_EQ(ask, 1);
    click_left(736, 152);
    EXPECT_EQ(bitmap[0], 0);
    EXPECT_EQ(read_file("vellmout.scr").size(), 0u);
}

TEST_F(EventTest, NewFileThenExitRequestEndsOnTheAnswer)
{
    make_unsaved_change();
    key_release(SDLK_F2);
    key_release(SDLK_ESCAPE);
    EXPECT_EQ(want_new_file, 1);
    EXPECT_EQ(want_exit, 1);
    EXPECT_EXIT(
        {
            push_button(SDL_BUTTON_LEFT, 710, 160);
            handle_events();
        },
        testing::ExitedWithCode(0), "");
    // A later new-file request clears the stale exit before its prompt.
    key_release(SDLK_F2);
    EXPECT_EQ(want_exit, 0);
    EXPECT_EQ(ask, 1);
}

TEST_F(EventTest, PromptAbandonedByGridAboutAndOtherActions)
{
    struct row {
        const char *what;
        void (*act)();
        bool prompt_stays_drawn;
    } rows[] = {
        {"F5", [] { key_release(SDLK_F5); }, true},           {"F1", [] { key_release(SDLK_F1); }, false},
        {"help icon", [] { click_left(780, 580); }, false},   {"palette", [] { click_left(600, 200); }, true},
        {"right clear", [] { click_right(700, 250); }, true}, {"cell select", [] { click_left(100, 100); }, false},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.what);
        start_editor();
        make_unsaved_change();
        key_release(SDLK_ESCAPE);
        ASSERT_EQ(ask, 1);
        r.act();
        EXPECT_EQ(ask, 0);
        EXPECT_EQ(want_exit, 1) << "the request stays recorded";
        EXPECT_EQ(prompt_drawn(), r.prompt_stays_drawn);
        // OK no longer answers.
        click_left(620, 165);
        EXPECT_EQ(read_file("vellmout.scr").size(), 0u);
    }
}

TEST_F(EventTest, CursorStopsAtTheEdgesAndBringsBackTheCellColours)
{
    key_release(SDLK_UP);
    key_release(SDLK_LEFT);
    EXPECT_EQ(line, 0);
    EXPECT_EQ(col, 0);
    for (int i = 0; i < 31; i++)
        push_key(SDLK_RIGHT);
    EXPECT_EQ(handle_events(), 1);
    EXPECT_EQ(col, 31);
    key_release(SDLK_RIGHT);
    EXPECT_EQ(col, 31);
    EXPECT_EQ(line, 0) << "no wrap to the next line";
    for (int i = 0; i < 30; i++)
        push_key(SDLK_DOWN);
    EXPECT_EQ(handle_events(), 1);
    EXPECT_EQ(line, 23);
    EXPECT_EQ(pixel_at(511, 383), palette_rgb(18)) << "frame on the last cell";

    attrs[22 * 32 + 31] = 71;
    key_release(SDLK_UP);
    EXPECT_EQ(new_ink, 15);
    EXPECT_EQ(new_paper, 8);
    EXPECT_EQ(pixel_at(660, 278), palette_rgb(15)) << "BRIGHT swatch on";

    // A palette pick is replaced by the cell's own colours on the next move.
    start_editor();
    click_left(544 + 2 * 16 + 3, 200);
    EXPECT_EQ(new_ink, 2);
    key_release(SDLK_LEFT);
    EXPECT_EQ(new_ink, 0);

    // Onto a FLASH cell: new_flash is set once the move's redraw is done.
    attrs[1] = 184;
    key_release(SDLK_RIGHT);
    EXPECT_NE(new_flash, 0);
}

TEST_F(EventTest, LeftRegionBounds)
{
    struct row {
        int x, y;
        int line, col; // the current cell after the release
        int modified;
    } rows[] = {
        {511, 383, 23, 31, 0}, {0, 0, 0, 0, 0},     {512, 100, 0, 0, 0}, {100, 384, 0, 0, 0}, {543, 10, 0, 0, 0},
        {100, 407, 0, 0, 0},   {672, 341, 0, 0, 1}, {672, 342, 0, 0, 0}, {799, 214, 0, 0, 1}, {671, 250, 0, 0, 0},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(testing::Message() << r.x << "," << r.y);
        start_editor();
        click_left(r.x, r.y);
        EXPECT_EQ(line, r.line);
        EXPECT_EQ(col, r.col);
        EXPECT_EQ(screen_is_modif, r.modified);
    }
    // y 341 sets row 7; x 799 the rightmost pixel.
    start_editor();
    click_left(672, 341);
    EXPECT_EQ(bitmap[7 * 256], 0x80);
    click_left(799, 214);
    EXPECT_EQ(bitmap[0], 0x01);
}

TEST_F(EventTest, PromptButtonBounds)
{
    struct row {
        int x, y;
        bool answers;
    } rows[] = {{640, 184, true},  {641, 184, false}, {608, 152, true},  {607, 152, false},
                {608, 185, false}, {736, 152, true},  {737, 152, false}, {704, 184, true}};
    for (const row &r : rows) {
        SCOPED_TRACE(testing::Message() << r.x << "," << r.y);
        start_editor();
        make_unsaved_change();
        key_release(SDLK_F2); // a new file waits behind the prompt
        click_left(r.x, r.y);
        EXPECT_EQ(bitmap[0] == 0, r.answers);
        // Not live: the same place does nothing.
        start_editor();
        make_unsaved_change();
        want_new_file = 1;
        click_left(r.x, r.y);
        EXPECT_NE(bitmap[0], 0);
    }
}

TEST_F(EventTest, BrightAndFlashToggles)
{
    // BRIGHT on 0x38 with INK 0, PAPER 7, and back.
    EXPECT_EQ(attrs[0], 0x38);
    click_left(652, 270);
    EXPECT_EQ(attrs[0], 0x78);
    EXPECT_EQ(new_ink, 8);
    EXPECT_EQ(new_paper, 15);
    EXPECT_EQ(screen_is_modif, 1);
    click_left(668, 286);
    EXPECT_EQ(attrs[0], 0x38);
    EXPECT_EQ(new_ink, 0);
    EXPECT_EQ(new_paper, 7);

    // FLASH on a cell whose byte is 128 gives 0; pressed again, 128.
    attrs[0] = 128;
    redraw_all();
    click_left(660, 300);
    EXPECT_EQ(attrs[0], 0);
    click_left(660, 300);
    EXPECT_EQ(attrs[0], 128);
    EXPECT_EQ(new_flash, 128) << "the redraw reads the cell's bit back";

    // GRID row: a view setting, not a change.
    screen_is_modif = 0;
    click_left(652, 326);
    EXPECT_EQ(grid_is_visible, 0);
    EXPECT_EQ(screen_is_modif, 0);
    click_left(669, 320);
    EXPECT_EQ(grid_is_visible, 0);
}

TEST_F(EventTest, PixelEditsRecolourTheCellAndKeepFlash)
{
    attrs[0] = 128 + 56;
    redraw_all();
    click_left(544 + 16 * 2 + 1, 211);  // INK red, from the row under the swatches
    click_right(544 + 16 * 5 + 1, 195); // PAPER cyan
    EXPECT_EQ(new_ink, 2);
    EXPECT_EQ(new_paper, 5);
    EXPECT_EQ(screen_is_modif, 0) << "choosing colours changes no cell";
    click_left(672, 214); // leftmost pixel of the top row
    EXPECT_EQ(bitmap[0], 0x80);
    EXPECT_EQ(attrs[0], 128 + 5 * 8 + 2);
    click_left(672, 214); // again: same byte, still modified
    EXPECT_EQ(bitmap[0], 0x80);
    click_right(672, 214);
    EXPECT_EQ(bitmap[0], 0);
    click_right(799, 341); // already clear: rewritten and recoloured
    EXPECT_EQ(bitmap[7 * 256], 0);
    EXPECT_EQ(screen_is_modif, 1);

    // Right-button PAPER moves INK into the same half.
    click_left(544 + 2 * 16, 200);
    click_right(544 + 9 * 16, 200);
    EXPECT_EQ(new_ink, 10);
    EXPECT_EQ(new_bright, 1);
    click_right(544 + 1 * 16, 200);
    EXPECT_EQ(new_ink, 2);
    EXPECT_EQ(new_bright, 0);
    // Left-button INK moves PAPER into the same half.
    click_left(544 + 12 * 16, 200);
    EXPECT_EQ(new_paper, 9);
    EXPECT_EQ(new_bright, 1);
    // y 212 and 213 under the palette do nothing.
    click_left(544, 212);
    click_left(544, 213);
    EXPECT_EQ(new_ink, 12);
}

TEST_F(EventTest, RightButtonElsewhereDoesNothing)
{
    auto before = snapshot();
    for (auto [x, y] : {std::pair{100, 100}, {660, 275}, {680, 580}, {710, 580}, {620, 165}, {672, 342}, {544, 212}}) {
        click_right(x, y);
        EXPECT_EQ(screen_is_modif, 0) << x << "," << y;
    }
    EXPECT_TRUE(changed_pixels(before, snapshot()).empty());
    EXPECT_EQ(read_file("vellmout.scr").size(), 0u);
}

TEST_F(EventTest, AboutPanel)
{
    key_release(SDLK_F1);
    EXPECT_EQ(small_scr, 0);
    EXPECT_EQ(pixel_at(544, 0), palette_rgb(7));
    // Title, "Written by:" and the author's line, black on the panel.
    EXPECT_TRUE(shows_icon(info, dialog_sign));
    EXPECT_EQ(text_at(560, 50, 14, 0, 7), "Vellumkit V0.9");
    EXPECT_EQ(text_at(550, 100, 11, 0, 7), "Written by:");
    EXPECT_LE(strlen(author_name), 15u);
    EXPECT_EQ(text_at(552, 125, (int)strlen(author_name), 0, 7), author_name);
    // It survives redraws until a cell is selected.
    redraw_all();
    EXPECT_GT(count_colour(560, 50, 16 * 14, 16, palette_rgb(0)), 30);
    click_left(10, 10);
    EXPECT_EQ(count_colour(544, 0, 256, 192, palette_rgb(7)), 256 * 192) << "the preview is back";
}

} // namespace
