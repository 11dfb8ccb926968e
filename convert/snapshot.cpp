// Snapshots through libspectrum: the screen memory they hold.
#include <cstring>

#include "readers.h"
#include "spectrum.h"

namespace vkc {
namespace readers {

result<screen> snapshot_screen(const identified &k, const unsigned char *data, size_t size)
{
    // libspectrum's SP reader copies the whole memory dump into one 16K
    // page, and as much as the header announces however short the file.
    if (k.id == LIBSPECTRUM_ID_SNAPSHOT_SP)
        return error{"SP snapshots are not read (libspectrum overruns its buffers on them)"};
    libspectrum_snap *snap = libspectrum_snap_alloc();
    spectrum_message_clear();
    if (libspectrum_snap_read(snap, data, size, k.id, nullptr) != LIBSPECTRUM_ERROR_NONE) {
        libspectrum_snap_free(snap);
        return error{"bad snapshot: " + spectrum_message("cannot be read")};
    }
    // A 128K machine shows page 7 when bit 3 of its last OUT to 0x7ffd is set.
    const int caps = libspectrum_machine_capabilities(libspectrum_snap_machine(snap));
    const bool shadow =
        (caps & LIBSPECTRUM_MACHINE_CAPABILITY_128_MEMORY) && (libspectrum_snap_out_128_memoryport(snap) & 0x08);
    const libspectrum_byte *page = libspectrum_snap_pages(snap, shadow ? 7 : 5);
    if (!page) {
        libspectrum_snap_free(snap);
        return error{"the snapshot holds no screen memory"};
    }
    screen s;
    memcpy(s.bytes, page, screen_size);
    s.border = libspectrum_snap_out_ula(snap) & 7;
    libspectrum_snap_free(snap);
    return s;
}

} // namespace readers
} // namespace vkc
