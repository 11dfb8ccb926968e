// FLASH: INK and PAPER swap with the seconds of the wall clock.
#include "vellumkit.h"

// Start values: reset_flash.
unsigned char flash_state;
unsigned char flash_flag;
int seconds;
int five_secs;
time_t timp;
struct tm *flashing;

void reset_flash(void)
{
    flash_state = 0;
    flash_flag = 0;
    seconds = 0;
    five_secs = 0;
    timp = 0;
    flashing = nullptr;
}

void do_flash(void)
{
    // localtime_r: plain localtime looks at the time zone file on every call.
    static struct tm now;
    timp = time(nullptr);
    flashing = localtime_r(&timp, &now);
    int s = flashing->tm_sec;
    if (s == 0)
        flash_flag = 0;
    if (s > seconds)
        flash_flag = !flash_flag;
    seconds = s;
    set_new_flash();
}

void set_new_flash(void)
{
    if (flash_flag == flash_state)
        return;
    flash_state = !flash_state;
    // The finished loading picture is held for six phase changes.
    if (attributes_done && finished_load) {
        five_secs++;
        if (five_secs > 5) {
            clear_loading_area();
            finished_load = 0;
            five_secs = 0;
        }
    }
    redraw_all();
}
