// Snapshots through libspectrum: the screen memory they hold.
#include <cstring>
#include <vector>

#include "snapshot.h"

#include "spectrum.h"

namespace vkc {
namespace readers {

namespace {

// A version 1 Z80 snapshot packs the 48K of RAM in runs (ED ED count
// byte) up to the marker 00 ED ED 00; libspectrum unpacks them all, to the
// end of the file when the marker is missing. Whether they unpack to more.
bool z80_v1_overflows(const unsigned char *data, size_t size)
{
    const bool v1 = size >= 30 && le16(data + 6) != 0;
    if (!v1 || !(data[12] == 0xff || (data[12] & 0x20)))
        return false;
    size_t out = 0;
    for (size_t at = 30; at < size && out <= 0xc000;) {
        const bool run = at + 4 <= size && data[at] == 0xed && data[at + 1] == 0xed;
        if (at + 4 <= size && memcmp(data + at, "\0\xed\xed\0", 4) == 0)
            break;
        out += run ? data[at + 2] : 1;
        at += run ? 4 : 1;
    }
    return out > 0xc000;
}

} // namespace

result<screen> snapshot_screen(const identified &k, const unsigned char *data, size_t size, int *page)
{
    // libspectrum's SP reader copies the whole memory dump into one 16K
    // page, and as much as the header announces however short the file.
    if (k.id == LIBSPECTRUM_ID_SNAPSHOT_SP)
        return error{"SP snapshots are not read; SNA, Z80 and SZX are"};
    if (k.id == LIBSPECTRUM_ID_SNAPSHOT_SNA && !sna_size(size))
        return error{"SNA snapshot: " + std::to_string(size) +
                         " bytes, and one is 49179 (48K), 131103 or 147487 bytes (128K)",
                     error_kind::damaged};
    if (k.id == LIBSPECTRUM_ID_SNAPSHOT_Z80 && z80_v1_overflows(data, size))
        return error{"Z80 snapshot: its memory unpacks to more than 48K", error_kind::damaged};
    libspectrum_snap *snap = libspectrum_snap_alloc();
    spectrum_message_clear();
    if (libspectrum_snap_read(snap, data, size, k.id, nullptr) != LIBSPECTRUM_ERROR_NONE) {
        libspectrum_snap_free(snap);
        return error{spectrum_failure(k.id), error_kind::damaged};
    }
    // A 128K machine shows page 7 when bit 3 of its last OUT to 0x7ffd is set.
    const int caps = libspectrum_machine_capabilities(libspectrum_snap_machine(snap));
    const bool shadow =
        (caps & LIBSPECTRUM_MACHINE_CAPABILITY_128_MEMORY) && (libspectrum_snap_out_128_memoryport(snap) & 0x08);
    if (page)
        *page = shadow ? 7 : 5;
    const libspectrum_byte *shown = libspectrum_snap_pages(snap, shadow ? 7 : 5);
    if (!shown) {
        libspectrum_snap_free(snap);
        return error{"the snapshot holds no screen memory", error_kind::missing};
    }
    screen s;
    memcpy(s.bytes, shown, screen_size);
    // A Timex machine's screen mode is its last OUT to port 0xff: bits
    // 0-2 the mode (1 the second display file at 0x6000, 2 hi-colour, 6
    // hi-res), bits 3-5 the hi-res INK. Both display files are in page 5.
    const int dec = libspectrum_snap_out_scld_dec(snap);
    const bool timex = caps & LIBSPECTRUM_MACHINE_CAPABILITY_TIMEX_VIDEO;
    const libspectrum_byte *plus =
        libspectrum_snap_ulaplus_active(snap) && libspectrum_snap_ulaplus_palette_enabled(snap)
            ? libspectrum_snap_ulaplus_palette(snap, 0)
            : nullptr;
    const libspectrum_byte *screen5 = libspectrum_snap_pages(snap, 5);
    if (timex && !shadow && screen5) {
        std::vector<unsigned char> d;
        switch (dec & 7) {
        case 1:
            memcpy(s.bytes, screen5 + 0x2000, screen_size);
            break;
        case 2:
            d.assign(screen5, screen5 + bitmap_size);
            d.insert(d.end(), screen5 + 0x2000, screen5 + 0x2000 + bitmap_size);
            if (plus) {
                d.insert(d.end(), plus, plus + 64);
                s = make_screen(screen_mode::ulaplus_hicolour, d.data(), d.size());
            } else {
                s = make_screen(screen_mode::timex_hicolour, d.data(), d.size());
            }
            plus = nullptr;
            break;
        case 6:
            d.assign(screen5, screen5 + bitmap_size);
            d.insert(d.end(), screen5 + 0x2000, screen5 + 0x2000 + bitmap_size);
            d.push_back((unsigned char)dec);
            s = make_screen(screen_mode::timex_hires, d.data(), d.size());
            plus = nullptr;
            break;
        default:
            break;
        }
    }
    if (plus && s.mode == screen_mode::standard) {
        std::vector<unsigned char> d(s.bytes, s.bytes + screen_size);
        d.insert(d.end(), plus, plus + 64);
        s = make_screen(screen_mode::ulaplus, d.data(), d.size());
    }
    s.border = libspectrum_snap_out_ula(snap) & 7;
    libspectrum_snap_free(snap);
    return s;
}

} // namespace readers
} // namespace vkc
