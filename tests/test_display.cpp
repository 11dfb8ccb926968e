// What reaches the display: after each step the display, as the step's
// pushes left it, shows what the window holds. The views push the whole
// window once; the ticker and the replay push only their own small
// rectangles.
#include "harness.h"

#include <sstream>

namespace {

using DisplayTest = StartedEditorTest;

TEST_F(DisplayTest, EveryChangedPixelIsPushed)
{
    struct row {
        const char *what;
        void (*prepare)(); // before the step, not recorded
        void (*step)();
        int pushes;  // how many rectangles
        rect within; // where they all lie
    } rows[] = {
        {"arrow key", [] {}, [] { key_release(SDLK_RIGHT); }, 1, window_area},
        {"click on the magnified screen", [] {}, [] { click_left(100, 100); }, 1, window_area},
        {"pixel edit", [] {}, [] { click_left(cell_editor.x + 20, cell_editor.y + 40); }, 1, window_area},
        {"palette pick", [] {}, [] { click_left(palette_area.x + 16 * 2 + 4, palette_area.y + 4); }, 1, window_area},
        {"ESC with changes", [] { click_left(cell_editor.x + 20, cell_editor.y + 40); },
         [] { key_release(SDLK_ESCAPE); }, 1, window_area},
        {"F1", [] {}, [] { key_release(SDLK_F1); }, 1, window_area},
        {"ticker step",
         [] {
             ticker_step();
             ticker_step();
         },
         [] { ticker_step(); }, 1, ticker_box},
        {"replay row",
         [] {
             for (int i = 0; i < 32; i++)
                 bitmap[i] = (unsigned char)(0x5A + i);
         },
         [] { loading_step(); }, 1, loading_area}, // the row in one push
        {"colour step",
         [] {
             bitmap[0] = 0xF0;
             attrs[0] = 8 * 2 + 5; // cyan on red
             finished_load = 1;
         },
         [] { loading_step(); },
         1,
         {0, 408, 8, 8}}, // the cell in one push
        {"FLASH change",
         [] {
             attrs[0] = 128 + 56;
             redraw_all();
         },
         [] {
             flash_flag = !flash_state;
             set_new_flash();
         },
         1, window_area},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.what);
        start_editor();
        r.prepare();
        std::vector<Uint32> before = snapshot();
        start_display_record();
        r.step();
        std::vector<rect> pushed;
        std::vector<Uint32> display = stop_display_record(&pushed);
        std::vector<Uint32> window = snapshot();
        ASSERT_FALSE(changed_pixels(before, window).empty()) << "the step changes the window";
        EXPECT_EQ((int)pushed.size(), r.pushes);
        for (const rect &p : pushed)
            EXPECT_TRUE(contains(r.within, p.x, p.y) && contains(r.within, p.x + p.w - 1, p.y + p.h - 1))
                << "pushed (" << p.x << ", " << p.y << ", " << p.w << ", " << p.h << ")";
        std::vector<std::pair<int, int>> stale = changed_pixels(display, window);
        if (!stale.empty()) {
            std::ostringstream list;
            for (const rect &p : pushed)
                list << " (" << p.x << ", " << p.y << ", " << p.w << ", " << p.h << ")";
            ADD_FAILURE() << stale.size() << " pixels differ on the display, the first at (" << stale[0].first << ", "
                          << stale[0].second << "); pushed:" << (pushed.empty() ? " nothing" : list.str());
        }
    }
}

} // namespace
