// timex_szx FILE OUT.szx BORDER: a TC2048 snapshot, written by libspectrum,
// showing a Timex hi-colour (12288 bytes) or hi-res (12289) screen file:
// the display files in page 5 at 0x4000 and 0x6000, port 0xff in the SCLD
// chunk, and the processor held in DI; JR $ at 0x8000 so that nothing
// touches the screen.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <libspectrum.h>

int main(int argc, char **argv)
{
    if (argc != 4) {
        fprintf(stderr, "usage: timex_szx FILE OUT.szx BORDER\n");
        return 2;
    }
    FILE *f = fopen(argv[1], "rb");
    if (!f)
        return 1;
    std::vector<unsigned char> d(12290);
    const size_t n = fread(d.data(), 1, d.size(), f);
    fclose(f);
    if (n != 12288 && n != 12289) {
        fprintf(stderr, "timex_szx: %s: not a Timex screen\n", argv[1]);
        return 1;
    }
    libspectrum_init();
    libspectrum_snap *snap = libspectrum_snap_alloc();
    libspectrum_snap_set_machine(snap, LIBSPECTRUM_MACHINE_TC2048);
    for (int page = 0; page < 8; page++) {
        libspectrum_byte *ram = libspectrum_new0(libspectrum_byte, 0x4000);
        if (page == 5) {
            memcpy(ram, d.data(), 6144);
            memcpy(ram + 0x2000, d.data() + 6144, 6144);
        }
        if (page == 2) {
            ram[0] = 0xf3; // DI
            ram[1] = 0x18; // JR $
            ram[2] = 0xfe;
        }
        libspectrum_snap_set_pages(snap, page, ram);
    }
    libspectrum_snap_set_out_scld_dec(snap, n == 12289 ? d[12288] : 2);
    libspectrum_snap_set_pc(snap, 0x8000);
    libspectrum_snap_set_sp(snap, 0xff00);
    libspectrum_snap_set_iff1(snap, 0);
    libspectrum_snap_set_out_ula(snap, (libspectrum_byte)(atoi(argv[3]) & 7));
    libspectrum_byte *buf = nullptr;
    size_t length = 0;
    int flags = 0;
    if (libspectrum_snap_write(&buf, &length, &flags, snap, LIBSPECTRUM_ID_SNAPSHOT_SZX, nullptr, 0))
        return 1;
    f = fopen(argv[2], "wb");
    if (!f || fwrite(buf, 1, length, f) != length || fclose(f))
        return 1;
    libspectrum_free(buf);
    libspectrum_snap_free(snap);
    return 0;
}
