// Small inputs built in memory for the converter's tests: random screens,
// tape blocks and snapshots written through libspectrum.
#ifndef VELLUMKIT_TESTS_CONVERT_FIXTURES_H
#define VELLUMKIT_TESTS_CONVERT_FIXTURES_H

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <libspectrum.h>

#include "screen.h"

namespace fixtures {

using bytes = std::vector<unsigned char>;

inline vkc::screen random_screen(unsigned seed, bool flash = true)
{
    std::mt19937 rng(seed);
    vkc::screen s;
    for (unsigned char &b : s.bytes)
        b = (unsigned char)rng();
    if (!flash)
        for (int i = bitmap_size; i < screen_size; i++)
            s.bytes[i] &= 0x7f;
    return s;
}

// One .tap block: its length, the flag, the payload and the checksum.
inline bytes tap_block(unsigned char flag, const bytes &payload)
{
    bytes out;
    const size_t n = payload.size() + 2;
    out.push_back((unsigned char)(n & 0xff));
    out.push_back((unsigned char)(n >> 8));
    out.push_back(flag);
    unsigned char sum = flag;
    for (unsigned char b : payload) {
        out.push_back(b);
        sum ^= b;
    }
    out.push_back(sum);
    return out;
}

// A header block: type (0 program, 3 CODE), name, length, parameter 1.
inline bytes tap_header(int type, const std::string &name, int length, int param1)
{
    bytes h(17, ' ');
    h[0] = (unsigned char)type;
    for (size_t i = 0; i < 10; i++)
        h[1 + i] = i < name.size() ? (unsigned char)name[i] : ' ';
    h[11] = (unsigned char)(length & 0xff);
    h[12] = (unsigned char)(length >> 8);
    h[13] = (unsigned char)(param1 & 0xff);
    h[14] = (unsigned char)(param1 >> 8);
    h[15] = 0x80;
    h[16] = 0x00;
    return tap_block(0x00, h);
}

inline bytes screen_payload(const vkc::screen &s) { return bytes(s.bytes, s.bytes + screen_size); }

inline bytes cat(std::initializer_list<bytes> parts)
{
    bytes out;
    for (const bytes &p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// A snapshot through libspectrum: 48K with `main` in page 5, or 128K with
// `main` in page 5 and `shadow` in page 7 and the given port 0x7ffd value.
inline bytes snapshot(libspectrum_id_t type, libspectrum_machine machine, const vkc::screen &main,
                      const vkc::screen &shadow, int port_7ffd, int border)
{
    libspectrum_init();
    libspectrum_snap *snap = libspectrum_snap_alloc();
    libspectrum_snap_set_machine(snap, machine);
    for (int page = 0; page < 8; page++) {
        libspectrum_byte *ram = libspectrum_new0(libspectrum_byte, 0x4000);
        if (page == 5)
            memcpy(ram, main.bytes, screen_size);
        if (page == 7)
            memcpy(ram, shadow.bytes, screen_size);
        libspectrum_snap_set_pages(snap, page, ram);
    }
    libspectrum_snap_set_out_ula(snap, (libspectrum_byte)border);
    libspectrum_snap_set_out_128_memoryport(snap, (libspectrum_byte)port_7ffd);
    libspectrum_snap_set_sp(snap, 0xff00);
    libspectrum_byte *buf = nullptr;
    size_t length = 0;
    int flags = 0;
    libspectrum_snap_write(&buf, &length, &flags, snap, type, nullptr, 0);
    bytes out(buf, buf + length);
    libspectrum_free(buf);
    libspectrum_snap_free(snap);
    return out;
}

} // namespace fixtures

#endif
