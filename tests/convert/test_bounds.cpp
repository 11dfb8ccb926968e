// Inputs made to cost: small files that would have libspectrum inflate a
// gigabyte, keep a million blocks, or follow its own tail. Each is read in
// a child held to 256 MB and 2 s, and must be refused (or read) within them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include <zlib.h>

#include "bounded_read.h"
#include "convert_fixtures.h"

using namespace vkc;
using fixtures::bytes;

namespace {

void put_le16(bytes &b, unsigned v) { b.insert(b.end(), {(unsigned char)v, (unsigned char)(v >> 8)}); }
void put_le32(bytes &b, unsigned long v)
{
    for (int i = 0; i < 4; i++)
        b.push_back((unsigned char)(v >> 8 * i));
}
void put(bytes &b, const char *s) { b.insert(b.end(), s, s + strlen(s)); }

// A zlib stream of `mib` MiB of zeros, about 1 KB for each MiB: one MiB
// deflated and flushed to a byte boundary, repeated, then an empty final
// block and the Adler-32 of it all.
bytes zlib_zeros(unsigned mib)
{
    bytes in(1 << 20, 0), segment(1 << 16);
    z_stream z{};
    deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
    z.next_in = in.data();
    z.avail_in = (uInt)in.size();
    z.next_out = segment.data();
    z.avail_out = (uInt)segment.size();
    deflate(&z, Z_FULL_FLUSH);
    segment.resize(segment.size() - z.avail_out);
    deflateEnd(&z);
    bytes out = {0x78, 0xda};
    for (unsigned i = 0; i < mib; i++)
        out.insert(out.end(), segment.begin(), segment.end());
    out.insert(out.end(), {0x03, 0x00}); // a final block of fixed codes, empty
    const unsigned long adler = ((unsigned long)mib << 20) % 65521 << 16 | 1;
    for (int i = 3; i >= 0; i--)
        out.push_back((unsigned char)(adler >> 8 * i));
    return out;
}

// A CSW 2 file of Z-RLE pulses, the given zlib stream.
bytes csw(const bytes &zrle)
{
    bytes c;
    put(c, "Compressed Square Wave\x1a");
    c.insert(c.end(), {2, 0});
    put_le32(c, 44100);
    put_le32(c, 1ul << 30);       // pulses
    c.insert(c.end(), {2, 0, 0}); // Z-RLE, flags, no header extension
    c.resize(c.size() + 16, 0);   // the encoding application
    c.insert(c.end(), zrle.begin(), zrle.end());
    return c;
}

bytes tzx_header()
{
    bytes t;
    put(t, "ZXTape!\x1a");
    t.insert(t.end(), {1, 20});
    return t;
}

// A standard-speed TZX block: its pause, then a .tap block as it is (the
// length, the flag, the bytes and the checksum).
bytes tzx_standard(const bytes &tap_block)
{
    bytes b = {0x10, 0xe8, 0x03};
    b.insert(b.end(), tap_block.begin(), tap_block.end());
    return b;
}

} // namespace

TEST(Bounds, CostlyInputsAreRefusedWithinTheirBounds)
{
    const screen pic = fixtures::random_screen(51);
    const bytes header = fixtures::tap_header(3, "pic", screen_size, 16384);
    const bytes data = fixtures::tap_block(0xff, fixtures::screen_payload(pic));
    const bytes gigabyte = zlib_zeros(1024);
    ASSERT_LT(gigabyte.size(), 1200000u);

    // A TZX with a CSW recording (block 0x18) of the same gigabyte before
    // its screen.
    bytes tzx_csw = tzx_header();
    tzx_csw.push_back(0x18);
    put_le32(tzx_csw, 10 + gigabyte.size());
    put_le16(tzx_csw, 1000);                              // pause
    tzx_csw.insert(tzx_csw.end(), {0x44, 0xac, 0x00, 2}); // 44100 Hz, Z-RLE
    put_le32(tzx_csw, 1ul << 30);
    tzx_csw.insert(tzx_csw.end(), gigabyte.begin(), gigabyte.end());
    const bytes a = tzx_standard(header), b = tzx_standard(data);
    tzx_csw.insert(tzx_csw.end(), a.begin(), a.end());
    tzx_csw.insert(tzx_csw.end(), b.begin(), b.end());

    // 200,000 group ends, a byte each.
    bytes tzx_blocks = tzx_header();
    tzx_blocks.resize(tzx_blocks.size() + 200000, 0x22);
    // 100,000 .tap blocks of a flag and a checksum.
    bytes tap_blocks;
    for (int i = 0; i < 100000; i++)
        tap_blocks.insert(tap_blocks.end(), {2, 0, 0xff, 0xff});
    // A PZX whose pulse chunk is 2 MiB of single pulses.
    bytes pzx;
    put(pzx, "PZXT");
    put_le32(pzx, 2);
    pzx.insert(pzx.end(), {1, 0});
    put(pzx, "PULS");
    put_le32(pzx, 2 << 20);
    pzx.resize(pzx.size() + (2 << 20), 0x10);
    // A version 1 Z80 snapshot packed as 1 MiB of runs of 255 bytes and no
    // end marker: 64 MB once unpacked.
    bytes z80(30, 0);
    z80[6] = 0x00, z80[7] = 0x80, z80[12] = 0x20;
    for (int i = 0; i < 1 << 18; i++)
        z80.insert(z80.end(), {0xed, 0xed, 0xff, 0x00});
    // A Warajevo tape whose only block points at itself.
    bytes waraj(64, 0);
    waraj[0] = 16, waraj[4] = 16, waraj[20] = 16;
    memset(waraj.data() + 8, 0xff, 4);
    // SZX chunks packed with zlib: a RAM page, and an embedded tape that
    // says it is 1 GB long, each the gigabyte of zeros.
    auto szx_chunk = [&](const char *id, const bytes &head) {
        bytes z = {'Z', 'X', 'S', 'T', 1, 4, 1, 0};
        put(z, id);
        put_le32(z, head.size() + gigabyte.size());
        z.insert(z.end(), head.begin(), head.end());
        z.insert(z.end(), gigabyte.begin(), gigabyte.end());
        return z;
    };
    bytes tape_head = {0, 0, 1, 0}; // block number, flags: compressed
    put_le32(tape_head, 1ul << 30);
    put_le32(tape_head, gigabyte.size());
    tape_head.resize(tape_head.size() + 16, 0); // the tape's file extension
    // A TZX generalised data block announcing 2^31 symbols of pilot and of
    // data in 100 bytes.
    bytes tzx_general = tzx_header();
    tzx_general.push_back(0x19);
    put_le32(tzx_general, 14 + 100);
    put_le16(tzx_general, 0);
    put_le32(tzx_general, 0x7fffffff);
    tzx_general.insert(tzx_general.end(), {255, 0});
    put_le32(tzx_general, 0x7fffffff);
    tzx_general.insert(tzx_general.end(), {255, 0});
    tzx_general.resize(tzx_general.size() + 100, 0);
    // A real 1 MB tape: 1,000 blocks of a kilobyte, then the screen.
    bytes long_tape;
    for (int i = 0; i < 1000; i++) {
        const bytes block = fixtures::tap_block(0xff, bytes(1000, (unsigned char)i));
        long_tape.insert(long_tape.end(), block.begin(), block.end());
    }
    long_tape.insert(long_tape.end(), header.begin(), header.end());
    long_tape.insert(long_tape.end(), data.begin(), data.end());

    struct row {
        bytes data;
        std::string name;
        const char *says; // part of the refusal (any, when ""); null: the screen is read
        const char *what;
    } rows[] = {
        {csw(gigabyte), "bomb.csw", "recorded pulses", "a CSW of 1 MB inflating to 1 GB"},
        {csw(gigabyte), "bomb.tzx", "recorded pulses", "the same named .tzx"},
        {csw(gigabyte), "bomb.scr", "recorded pulses", "the same named .scr"},
        {tzx_csw, "game.tzx", nullptr, "a TZX with a CSW block of 1 GB before its screen"},
        {tzx_blocks, "blocks.tzx", "65536 blocks", "a TZX of 200,000 blocks"},
        {tap_blocks, "blocks.tap", "65536 blocks", "a TAP of 100,000 blocks"},
        {pzx, "pulses.pzx", "pulses", "a PZX of 2 MiB of pulses"},
        {z80, "packed.z80", "more than 48K", "a Z80 snapshot unpacking to 64 MB"},
        {waraj, "loop.tap", "Warajevo", "a Warajevo tape whose block points at itself"},
        {szx_chunk("RAMP", {1, 0, 5}), "page.szx", "", "an SZX whose page 5 inflates to 1 GB"},
        {szx_chunk("TAPE", tape_head), "tape.szx", "", "an SZX holding a tape of 1 GB"},
        {tzx_general, "general.tzx", "", "a TZX of 2^31 symbols in 100 bytes"},
        {bytes(1000, 0x41), "noise.scr.bz2", "compressed", "a file only named as compressed"},
        {long_tape, "long.tap", nullptr, "a 1 MB tape with its screen last"},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(std::string(r.what) + " named " + r.name);
        const fixtures::bounded_outcome o = fixtures::bounded_read(r.data, r.name);
        ASSERT_EQ(o.ended, "");
        if (r.says) {
            EXPECT_FALSE(o.read);
            EXPECT_NE(o.message.find(r.says), std::string::npos) << o.message;
        } else {
            ASSERT_TRUE(o.read) << o.message;
            EXPECT_EQ(memcmp(o.screen.bytes, pic.bytes, screen_size), 0);
        }
    }

    // The CSW block's place is kept: the screen is block 2, counted from 0
    // as tzxlist counts, after the recording and the header.
    result<std::vector<tape_screen>> listed = list_screens(tzx_csw.data(), tzx_csw.size(), "game.tzx");
    ASSERT_TRUE(listed) << listed.message;
    ASSERT_EQ(listed->size(), 1u);
    EXPECT_EQ((*listed)[0].block, 2);
    EXPECT_EQ((*listed)[0].name, "pic");
}
