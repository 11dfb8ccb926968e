// Tapes through libspectrum: the screens on them (TAP, TZX, PZX and the
// rest libspectrum reads), and a screen written as a .tap or a .tzx.
#ifndef VELLUMKIT_CONVERT_TAPE_H
#define VELLUMKIT_CONVERT_TAPE_H

#include <vector>

#include <libspectrum.h>

#include "recognise.h"

namespace vkc {
namespace readers {

struct tape_ptr {
    libspectrum_tape *t = libspectrum_tape_alloc();
    ~tape_ptr() { libspectrum_tape_free(t); }
};

// What a tape without a screen was searched for.
extern const char tape_screen_layouts[];
result<std::vector<found_screen>> read_tape_screens(tape_ptr &tape, const identified &k, const unsigned char *data,
                                                    size_t size);
} // namespace readers

bytes encode_tap(const screen &s); // empty for any mode but the standard screen
result<bytes> encode_tzx(const screen &s);
// Why a screen of mode `m` is not written to tape.
error tape_refusal(screen_mode m);

} // namespace vkc

#endif
