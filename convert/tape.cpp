// Tapes through libspectrum: the screens on them.
#include <cstring>

#include "readers.h"
#include "spectrum.h"

namespace vkc {
namespace readers {

namespace {

bool is_data_block(libspectrum_tape_block *b)
{
    switch (libspectrum_tape_block_type(b)) {
    case LIBSPECTRUM_TAPE_BLOCK_ROM:
    case LIBSPECTRUM_TAPE_BLOCK_TURBO:
    case LIBSPECTRUM_TAPE_BLOCK_PURE_DATA:
    case LIBSPECTRUM_TAPE_BLOCK_DATA_BLOCK:
        return true;
    default:
        return false;
    }
}

// A screen is the data of a CODE block of 6912 bytes after its header, or
// a headerless data block of 6912 bytes (with its flag and checksum).
std::vector<found_screen> tape_screens(libspectrum_tape *t)
{
    std::vector<found_screen> out;
    libspectrum_tape_iterator it;
    bool after_header = false, code_header = false;
    tape_screen pending{};
    int number = -1;
    for (libspectrum_tape_block *b = libspectrum_tape_iterator_init(&it, t); b;
         b = libspectrum_tape_iterator_next(&it)) {
        number++;
        if (!is_data_block(b))
            continue;
        const unsigned char *d = libspectrum_tape_block_data(b);
        const size_t n = libspectrum_tape_block_data_length(b);
        if (!d)
            continue;
        if (n == 19 && d[0] == 0x00) {
            after_header = true;
            code_header = d[1] == 3 && le16(d + 12) == screen_size;
            pending.name.assign((const char *)d + 2, 10);
            while (!pending.name.empty() && pending.name.back() == ' ')
                pending.name.pop_back();
            pending.start = (int)le16(d + 14);
            continue;
        }
        const bool was_header = after_header, was_code = code_header;
        after_header = code_header = false;
        if (n != (size_t)screen_size + 2 || d[0] == 0x00 || (was_header && !was_code))
            continue;
        found_screen f;
        f.entry.index = (int)out.size() + 1;
        f.entry.block = number;
        if (was_header) {
            f.entry.name = pending.name;
            f.entry.start = pending.start;
        }
        f.data = d + 1;
        out.push_back(f);
    }
    return out;
}

} // namespace

result<std::vector<found_screen>> read_tape_screens(tape_ptr &tape, const identified &k, const unsigned char *data,
                                                    size_t size)
{
    spectrum_message_clear();
    if (libspectrum_tape_read(tape.t, data, size, k.id, nullptr) != LIBSPECTRUM_ERROR_NONE) {
        // libspectrum's Warajevo reader, failing on a block cut short,
        // leaves that block freed but still on the tape.
        tape.broken = k.id == LIBSPECTRUM_ID_TAPE_WARAJEVO;
        return error{"bad tape: " + spectrum_message("cannot be read")};
    }
    // A recording (CSW, WAV, raw samples) holds pulses, not bytes.
    bool data_blocks = false, pulses = false;
    libspectrum_tape_iterator it;
    for (libspectrum_tape_block *b = libspectrum_tape_iterator_init(&it, tape.t); b;
         b = libspectrum_tape_iterator_next(&it)) {
        const int type = libspectrum_tape_block_type(b);
        data_blocks = data_blocks || is_data_block(b);
        pulses = pulses || type == LIBSPECTRUM_TAPE_BLOCK_RLE_PULSE || type == LIBSPECTRUM_TAPE_BLOCK_RAW_DATA ||
                 type == LIBSPECTRUM_TAPE_BLOCK_PULSES || type == LIBSPECTRUM_TAPE_BLOCK_PULSE_SEQUENCE;
    }
    if (pulses && !data_blocks)
        return error{"the tape holds only recorded pulses, which are not decoded into data"};
    return tape_screens(tape.t);
}

} // namespace readers
} // namespace vkc
