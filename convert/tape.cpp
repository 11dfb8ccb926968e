// Tapes through libspectrum: the screens on them (TAP, TZX, PZX and the
// rest libspectrum reads), and a screen written as a .tap or a .tzx.
#include "tape.h"

#include <cstdint>
#include <cstring>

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

// Where a screen lies on a tape. After a header: a CODE file of 6912
// bytes wherever it loads (LOAD "" SCREEN$ puts it on the screen), or a
// longer one loaded at 16384, whose first 6912 bytes are the screen; its
// data block may run a few bytes past what the header says, but not stop
// short of it (a loading error). Headerless,
// with any flag (a block this long is never a header): 6912 bytes, a few
// more (the screen and a little code after it), or a whole 48K memory
// loaded at 16384. Lengths are the data's, without flag and checksum.
constexpr size_t few_bytes_more = 30;
constexpr size_t memory_48k = 49152;
constexpr unsigned screen_start = 16384;

// How a data block of `n` bytes holds a screen, for --list; empty when it
// holds none. `header_length` is the CODE header's length before it, 0
// when headerless.
std::string screen_layout(size_t n, size_t header_length, unsigned start)
{
    const size_t screen = screen_size;
    if (n < screen)
        return "";
    const std::string more =
        n == screen ? "" : ", " + std::to_string(n - screen) + (n - screen == 1 ? " byte more" : " bytes more");
    if (header_length > 0 && (n < header_length || n - header_length > few_bytes_more))
        return "";
    if (header_length == screen)
        return "CODE file" + more;
    if (header_length > screen)
        return start == screen_start
                   ? "memory loaded at 16384 (CODE file of " + std::to_string(header_length) + " bytes)"
                   : "";
    if (n - screen <= few_bytes_more)
        return "headerless block" + more;
    return n == memory_48k ? "memory loaded at 16384 (headerless block of 49152 bytes)" : "";
}

std::vector<found_screen> tape_screens(libspectrum_tape *t)
{
    std::vector<found_screen> out;
    libspectrum_tape_iterator it;
    bool after_header = false;
    size_t code_length = 0; // of the CODE header before this block; 0 for any other header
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
            code_length = d[1] == 3 ? le16(d + 12) : 0;
            pending.name.assign((const char *)d + 2, 10);
            while (!pending.name.empty() && pending.name.back() == ' ')
                pending.name.pop_back();
            pending.start = (int)le16(d + 14);
            continue;
        }
        const bool was_header = after_header;
        const size_t header_length = code_length;
        after_header = false;
        code_length = 0;
        if (n < 2 || (was_header && header_length < (size_t)screen_size))
            continue;
        const std::string layout = screen_layout(n - 2, header_length, (unsigned)pending.start);
        if (layout.empty())
            continue;
        found_screen f;
        f.entry.index = (int)out.size() + 1;
        f.entry.block = number;
        if (was_header) {
            f.entry.name = pending.name;
            f.entry.start = pending.start;
        }
        f.entry.found = layout;
        f.data = d + 1;
        out.push_back(f);
    }
    return out;
}

std::string too_many_blocks(libspectrum_id_t id)
{
    return std::string(spectrum_format_name(id)) + ": more than " + std::to_string(max_tape_blocks) +
           " blocks, which no real tape has";
}

unsigned long le24(const unsigned char *p) { return p[0] | p[1] << 8 | (unsigned long)p[2] << 16; }

// The bytes after a TZX block's ID, by the format's layout; `cut` when its
// fixed part runs past the end of the file.
constexpr size_t cut = SIZE_MAX;
size_t tzx_block_length(int id, const unsigned char *p, size_t left)
{
    switch (id) {
    case 0x10:
        return left < 4 ? cut : 4 + le16(p + 2);
    case 0x11:
        return left < 18 ? cut : 18 + le24(p + 15);
    case 0x12:
        return 4;
    case 0x13:
        return left < 1 ? cut : 1 + 2 * (size_t)p[0];
    case 0x14:
        return left < 10 ? cut : 10 + le24(p + 7);
    case 0x15:
        return left < 8 ? cut : 8 + le24(p + 5);
    case 0x20:
    case 0x23:
    case 0x24:
        return 2;
    case 0x21:
    case 0x30:
        return left < 1 ? cut : 1 + (size_t)p[0];
    case 0x22:
    case 0x25:
    case 0x27:
        return 0;
    case 0x26:
        return left < 2 ? cut : 2 + 2 * (size_t)le16(p);
    case 0x28:
    case 0x32:
        return left < 2 ? cut : 2 + (size_t)le16(p);
    case 0x31:
        return left < 2 ? cut : 2 + (size_t)p[1];
    case 0x33:
        return left < 1 ? cut : 1 + 3 * (size_t)p[0];
    case 0x34:
        return 8;
    case 0x35:
        return left < 20 ? cut : 20 + (size_t)le32(p + 16);
    case 0x40:
        return left < 4 ? cut : 4 + le24(p + 1);
    case 0x5a:
        return 9;
    default: // 0x16 to 0x19, 0x2a, 0x2b and any newer block: a 32-bit length first
        return left < 4 ? cut : 4 + (size_t)le32(p);
    }
}

// A TZX as libspectrum may read it: CSW recordings (block 0x18), which it
// would inflate whole and which never hold a screen, become pauses of
// their length, so the blocks keep their numbers.
result<bool> bounded_tzx(const unsigned char *data, size_t size, std::vector<unsigned char> &rewritten)
{
    size_t blocks = 0, copied = 0;
    for (size_t at = 10; at < size;) {
        const size_t n = tzx_block_length(data[at], data + at + 1, size - at - 1);
        if (n > size - at - 1)
            break; // cut short: libspectrum says so
        if (++blocks > max_tape_blocks)
            return error{too_many_blocks(LIBSPECTRUM_ID_TAPE_TZX), error_kind::too_large};
        if (data[at] == 0x18) {
            rewritten.insert(rewritten.end(), data + copied, data + at);
            const unsigned pause = n >= 6 ? le16(data + at + 5) : 0;
            rewritten.insert(rewritten.end(), {0x20, (unsigned char)pause, (unsigned char)(pause >> 8)});
            copied = at + 1 + n;
        }
        at += 1 + n;
    }
    if (!rewritten.empty())
        rewritten.insert(rewritten.end(), data + copied, data + size);
    return true;
}

result<bool> bounded_pzx(const unsigned char *data, size_t size)
{
    size_t blocks = 0, pulses = 0;
    for (size_t at = 0; at + 8 <= size && le32(data + at + 4) <= size - at - 8; at += 8 + le32(data + at + 4)) {
        if (++blocks > max_tape_blocks)
            return error{too_many_blocks(LIBSPECTRUM_ID_TAPE_PZX), error_kind::too_large};
        if (memcmp(data + at, "PULS", 4) == 0 && (pulses += le32(data + at + 4)) > max_pzx_pulse_bytes)
            return error{"PZX: more than " + mib(max_pzx_pulse_bytes) + " of pulses, which no real tape has",
                         error_kind::too_large};
    }
    return true;
}

result<bool> bounded_tap(libspectrum_id_t id, const unsigned char *data, size_t size)
{
    size_t blocks = 0;
    for (size_t at = 0; at + 2 <= size; at += 2 + le16(data + at))
        if (++blocks > max_tape_blocks)
            return error{too_many_blocks(id), error_kind::too_large};
    return true;
}

// Whether libspectrum may be given the tape, and the bytes to give it when
// they are not the file's own. Every size and count is checked here first.
result<bool> bounded_tape(libspectrum_id_t id, const unsigned char *data, size_t size,
                          std::vector<unsigned char> &rewritten)
{
    switch (id) {
    case LIBSPECTRUM_ID_TAPE_CSW:
    case LIBSPECTRUM_ID_TAPE_WAV:
    case LIBSPECTRUM_ID_TAPE_Z80EM:
        return error{"the tape holds only recorded pulses, which are not decoded into data"};
    case LIBSPECTRUM_ID_TAPE_WARAJEVO:
        // Its blocks point at each other: libspectrum follows them round for
        // ever, and reads past the end of damaged ones.
        return error{"Warajevo tapes are not read; TAP, TZX and PZX are"};
    case LIBSPECTRUM_ID_TAPE_TZX:
        return bounded_tzx(data, size, rewritten);
    case LIBSPECTRUM_ID_TAPE_PZX:
        return bounded_pzx(data, size);
    default: // TAP, and the few others kept in the same way
        return bounded_tap(id, data, size);
    }
}

} // namespace

const char tape_screen_layouts[] = "a CODE file of 6912 bytes, a longer one loaded at 16384, or a headerless block "
                                   "of 6912 to 6942 bytes or of 48K";

result<std::vector<found_screen>> read_tape_screens(tape_ptr &tape, const identified &k, const unsigned char *data,
                                                    size_t size)
{
    std::vector<unsigned char> rewritten;
    result<bool> bounded = bounded_tape(k.id, data, size, rewritten);
    if (!bounded)
        return bounded.failure();
    if (!rewritten.empty()) {
        data = rewritten.data();
        size = rewritten.size();
    }
    spectrum_message_clear();
    if (libspectrum_tape_read(tape.t, data, size, k.id, nullptr) != LIBSPECTRUM_ERROR_NONE)
        return error{spectrum_failure(k.id), error_kind::damaged};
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

// ---- Writing

namespace {

bytes encode_tap_standard(const screen &s)
{
    bytes out(tap_image_size);
    make_tap_image(s.bytes, s.bytes + bitmap_size, out.data());
    return out;
}

} // namespace

error tape_refusal(screen_mode m)
{
    return error{std::string("only the standard screen is written to tape; this is a ") + mode_of(m).title};
}

bytes encode_tap(const screen &s) { return s.mode == screen_mode::standard ? encode_tap_standard(s) : bytes(); }

result<bytes> encode_tzx(const screen &s)
{
    if (s.mode != screen_mode::standard)
        return tape_refusal(s.mode);
    libraries_init();
    // The .tap's blocks, read back by libspectrum, become standard-speed
    // data blocks of a .tzx.
    const bytes tap = encode_tap(s);
    libspectrum_tape *t = libspectrum_tape_alloc();
    spectrum_message_clear();
    if (libspectrum_tape_read(t, tap.data(), tap.size(), LIBSPECTRUM_ID_TAPE_TAP, nullptr) != LIBSPECTRUM_ERROR_NONE) {
        libspectrum_tape_free(t);
        return error{spectrum_message("cannot make the tape"), error_kind::internal};
    }
    libspectrum_byte *buf = nullptr;
    size_t length = 0;
    const libspectrum_error e = libspectrum_tape_write(&buf, &length, t, LIBSPECTRUM_ID_TAPE_TZX);
    libspectrum_tape_free(t);
    if (e != LIBSPECTRUM_ERROR_NONE) {
        libspectrum_free(buf);
        return error{spectrum_message("cannot write the tape"), error_kind::internal};
    }
    bytes out(buf, buf + length);
    libspectrum_free(buf);
    return out;
}

} // namespace vkc
