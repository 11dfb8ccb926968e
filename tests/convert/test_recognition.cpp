// What a file is, when its content and its name disagree: the content
// decides, the name only breaks a tie between two readings that both hold.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "bounded_read.h"
#include "convert_fixtures.h"
#include "write.h"

using namespace vkc;
using fixtures::bytes;

namespace {

// Carries the 6912 bytes alone: the screen's `border` is not among them, so a file made this way
// cannot give it back.
bytes screen_bytes(const screen &s) { return bytes(s.bytes, s.bytes + screen_size); }

// A random picture whose top pixel row, bytes 0 to 31 of the display
// file, is solid: bytes 8 to 11 are FF, libspectrum's Warajevo signature.
screen solid_top_row(unsigned seed)
{
    screen s = fixtures::random_screen(seed);
    memset(s.bytes, 0xff, 32);
    return s;
}

// A version 1 Z80 snapshot of exactly 6912 bytes, packed by the format's
// layout: the 30-byte header, the 48K of RAM from 0x4000 in runs of ED ED
// count byte (single bytes as they are), then the marker 00 ED ED 00.
// RAM starts with `s`'s 6912 bytes, as many of them varied as make the
// file that long, the rest zero.
bytes z80_of_screen_size(screen &s)
{
    // Zero to begin with, and each pass writes only the bytes below `varied`, so the tail packed
    // as zero runs really is zero.
    bytes ram(0xc000, 0);
    // Adding one literal byte lengthens the file by 1, or shortens it by 3 when a four-byte run
    // drops out. The size therefore climbs by at most 1 a pass and meets 6912 exactly instead of
    // jumping over it. It starts at 30 + 193 * 4 + 4 = 806 and stops at `varied` 6202: 30 + 6202 +
    // 169 * 4 + 4 = 6912.
    for (size_t varied = 0;; varied++) {
        bytes z(30, 0);
        z[6] = 0x00, z[7] = 0x80; // PC, not 0: version 1
        z[8] = 0x00, z[9] = 0xff; // SP
        // The shift binds first, giving 0x24: bit 5 says the RAM is packed, and bits 1 to 3 hold
        // the border colour.
        z[12] = 0x20 | 2 << 1;    // packed, BORDER 2
        // The values run from 1 to 200 and so stay below 0xED (237). A literal ED could pair with
        // the ED that opens the first run, and the unpacker would then find the run in the wrong
        // place.
        for (size_t i = 0; i < varied; i++)
            z.push_back(ram[i] = (unsigned char)(1 + (i * 7) % 200)); // never 0 or ED
        // A run's count is one byte, hence steps of 255. With 6202 literals, 42950 zeros are left:
        // 168 full runs and a last one of 110.
        for (size_t at = varied; at < ram.size(); at += 255) {
            const size_t n = std::min<size_t>(255, ram.size() - at);
            z.insert(z.end(), {0xed, 0xed, (unsigned char)n, 0});
        }
        z.insert(z.end(), {0, 0xed, 0xed, 0});
        if (z.size() >= (size_t)screen_size) {
            // `s` becomes what the snapshot unpacks to, not what the file's own bytes look like:
            // 6202 varied bytes, then 710 zeros that fall in the attributes.
            memcpy(s.bytes, ram.data(), screen_size);
            s.border = 2;
            return z;
        }
    }
}

} // namespace

// Each row is one content tried under several names, most of them misleading. A row passes only if
// every name gives the same kind and the same picture, so bytes whose reading depends on the name
// need two rows, as `z80_small` has.
TEST(Recognition, ContentDecidesNameBreaksTies)
{
    using fixtures::tap_block;
    using fixtures::tap_header;
    const screen title = solid_top_row(1), pic = fixtures::random_screen(2);
    screen bar = fixtures::random_screen(3);
    memset(bar.bytes + 8, 0xff, 4); // 32 solid pixels at x 64 to 95 of the first row
    bytes looped(screen_size, 0);   // zero offsets: Warajevo blocks that point at themselves
    memset(looped.data() + 8, 0xff, 4);
    // The expected picture for `looped` is simply its own bytes, since 6912 bytes of any content
    // can be taken as a SCREEN$.
    screen looped_screen;
    memcpy(looped_screen.bytes, looped.data(), screen_size);
    // A file of 6144 bytes has no attributes, so the expected screen keeps the bitmap of `title`
    // and has `empty_attr` in all 768 cells.
    screen bitmap_only = title;
    memset(bitmap_only.bytes + bitmap_size, empty_attr, attrs_size);
    // `packed` and `z80_raw` are the two valid readings of one file: the RAM it unpacks to, and
    // its 6912 bytes shown directly, header and all. Only the .z80 name selects the first.
    screen packed;
    const bytes z80_small = z80_of_screen_size(packed);
    ASSERT_EQ(z80_small.size(), (size_t)screen_size);
    screen z80_raw;
    memcpy(z80_raw.bytes, z80_small.data(), screen_size);

    const bytes tap = fixtures::cat({tap_header(3, "title", screen_size, 16384), tap_block(0xff, screen_bytes(pic))});
    // The same data block as in `tap` but with no header before it, so there is no file name, type
    // or load address to go by.
    const bytes headerless = tap_block(0xff, screen_bytes(pic));
    const bytes tzx = *encode_tzx(pic);
    const bytes sna = fixtures::snapshot(LIBSPECTRUM_ID_SNAPSHOT_SNA, LIBSPECTRUM_MACHINE_48, pic, pic, 0, 1);
    const bytes z80 = fixtures::snapshot(LIBSPECTRUM_ID_SNAPSHOT_Z80, LIBSPECTRUM_MACHINE_48, pic, pic, 0, 1);

    struct row {
        bytes data;
        std::vector<std::string> names;
        input_kind want;
        // Points at the screens declared above, which must outlive `rows`; several rows share
        // `pic`.
        const screen *shows;
        const char *what;
    } rows[] = {
        {screen_bytes(title),
         {"title.bin", "title", "title.v9", "title.tzx", "title.tap", "title.pzx", "title.z80", "title.sna",
          "title.szx", "title.csw", "title.scr"},
         input_kind::scr,
         &title,
         "a SCREEN$ with a solid top row"},
        {screen_bytes(bar), {"bar.bin", "bar.tap"}, input_kind::scr, &bar, "a SCREEN$ with a bar at x 64-95"},
        {looped, {"loop.tap", "loop"}, input_kind::scr, &looped_screen, "a SCREEN$ libspectrum would loop on"},
        {bytes(title.bytes, title.bytes + bitmap_size),
         {"title.tap", "title.bin"},
         input_kind::scr,
         &bitmap_only,
         "a bitmap with a solid top row"},
        {z80_small, {"small.z80"}, input_kind::snapshot, &packed, "a Z80 snapshot of 6912 bytes named .z80"},
        {z80_small, {"small.bin", "small.tap"}, input_kind::scr, &z80_raw, "the same bytes named otherwise"},
        {tap, {"tape.scr", "tape.sna", "tape.z80", "tape.png", "tape"}, input_kind::tape, &pic, "a TAP"},
        {headerless, {"tape.scr", "tape.bin"}, input_kind::tape, &pic, "a TAP of one headerless block"},
        {tzx, {"game.scr", "game.sna"}, input_kind::tape, &pic, "a TZX"},
        {sna, {"game.scr", "game.tap", "game.z80"}, input_kind::snapshot, &pic, "an SNA"},
        {z80, {"game.scr", "game.tap", "game.sna"}, input_kind::snapshot, &pic, "a Z80 snapshot"},
    };
    for (const row &r : rows)
        for (const std::string &name : r.names) {
            SCOPED_TRACE(std::string(r.what) + " named " + name);
            const fixtures::bounded_outcome o = fixtures::bounded_read(r.data, name);
            // Checked before the rest, because the kind and picture mean nothing if the read did
            // not end normally. An ASSERT leaves the whole test, so later names and rows go
            // untried after a failure here.
            ASSERT_EQ(o.ended, "");
            EXPECT_EQ(o.kind, (int)r.want);
            ASSERT_TRUE(o.read) << o.message;
            // Compares bitmap and attributes only. The border is left out, so the 2 set in
            // `packed` is not tested here.
            EXPECT_EQ(memcmp(o.screen.bytes, r.shows->bytes, screen_size), 0);
        }
}

TEST(Recognition, WhatNothingReadsIsRefusedByTheLikeliestReading)
{
    // A TAP cut short, named .scr: read as a tape, and the tape reader says why not.
    const bytes tap = fixtures::cat(
        {fixtures::tap_header(3, "cut", screen_size, 16384), fixtures::tap_block(0xff, bytes(screen_size, 0x55))});
    // The header block takes 21 bytes, so a cut at 3000 falls inside the data block, whose length
    // word still promises the full screen.
    const bytes cut(tap.begin(), tap.begin() + 3000);
    result<screen> got = read_input(cut.data(), cut.size(), "cut.scr", read_options{});
    ASSERT_FALSE(got);
    EXPECT_EQ(got.message, "TAP: cut short");
    // A Warajevo tape: refused by name, never handed to libspectrum.
    bytes waraj(64, 0);
    // Has the same FF bytes 8 to 11 as `looped`, which must be read as a SCREEN$. This one is only
    // 64 bytes long, so no screen can claim it, and its words at 0 and 4 are not zero.
    waraj[0] = 16, waraj[4] = 16;
    memset(waraj.data() + 8, 0xff, 4);
    got = read_input(waraj.data(), waraj.size(), "old.tap", read_options{});
    ASSERT_FALSE(got);
    EXPECT_NE(got.message.find("Warajevo"), std::string::npos) << got.message;
    // Neither by its content nor its name.
    const bytes text = {'h', 'i', '\n'};
    // Three bytes match no format, so the refusal follows the extension: .scr has to yield the
    // SCREEN$ wording.
    got = read_input(text.data(), text.size(), "notes.scr", read_options{});
    ASSERT_FALSE(got);
    EXPECT_NE(got.message.find("not a SCREEN$"), std::string::npos) << got.message;
}

// Each row must be refused by both `read_input` and `list_screens` with one and the same message,
// which holds the row's phrase and none of the library's own words.
TEST(Messages, EachRefusalNamesTheKindOfFileAndWhatIsWrong)
{
    // Repeatable filler: the same size and seed give the same bytes on every run. `head` is then
    // laid over the front to plant a signature, clipped to `n`. It comes from a C string, so a
    // signature containing a zero byte would be cut there.
    auto noise = [](size_t n, unsigned seed, const std::string &head = "") {
        bytes b(n);
        unsigned x = seed * 2654435761u + 1;
        for (unsigned char &c : b)
            c = (unsigned char)((x = x * 1103515245u + 12345u) >> 16);
        memcpy(b.data(), head.data(), std::min(head.size(), n));
        return b;
    };
    // One text under three extensions, to show that the refusal names the format each extension
    // promised.
    const std::string source = "\torg 32768\n\tld a,2\n\tout (254),a\n\tret\n";
    // Ten bytes of header (signature, 1A, version 1.20), then a lone block ID, which the message
    // must repeat in hex.
    const bytes tzx_27 = {'Z', 'X', 'T', 'a', 'p', 'e', '!', 0x1a, 1, 20, 0x27};
    bytes warajevo(64, 0);
    warajevo[0] = 16, warajevo[4] = 16;
    memset(warajevo.data() + 8, 0xff, 4);
    const bytes tap = fixtures::cat(
        {fixtures::tap_header(3, "cut", screen_size, 16384), fixtures::tap_block(0xff, bytes(screen_size, 0x55))});
    // Both blocks are whole, so the tape itself reads well and is refused only because its
    // four-byte program is no screen.
    const bytes loader = fixtures::cat({fixtures::tap_header(0, "loader", 4, 10), fixtures::tap_block(0xff, {1, 2, 3, 4})});
    // The zero PC at bytes 6 and 7 is what marks a header later than version 1; the length word at
    // byte 30 is then consulted.
    bytes z80_v2(200, 0); // a version 2 header, its length word 0
    struct row {
        bytes data;
        std::string name;
        const char *says;
        const char *what;
    } rows[] = {
        {noise(3 * screen_size, 1), "pic.3cl", "not a SCREEN$, picture, tape or snapshot", "a 3-colour picture"},
        {noise(19456, 2, "MGH\x01"), "pic.mg1", "MultiArtist pictures (.mg1, .mg2, .mg4, .mg8) are not read",
         "a MultiArtist picture"},
        {noise(49152 + 512, 3), "pic.nxi", "ZX Spectrum Next pictures (.nxi, .sl2, .sll, .slr) are not read",
         "a Next picture"},
        {noise(137923, 4), "game.mdr", "microdrive cartridges (.mdr) are not read", "a microdrive image"},
        {bytes(source.begin(), source.end()), "border.z80", "a text file, not a Z80 snapshot",
         "assembler source named .z80"},
        {bytes(source.begin(), source.end()), "notes.tap", "a text file, not a TAP tape", "a text file named .tap"},
        {bytes(source.begin(), source.end()), "notes.raw", "a text file, not a Z80Em recording",
         "a text file named as a recording"},
        {noise(2000, 11), "disk.trd", "not a TR-DOS disk image (no TR-DOS id", "noise named .trd"},
        {z80_v2, "game.z80", "Z80 snapshot: its header length 0 is no version's", "a damaged Z80 snapshot"},
        {noise(49174, 5), "game.sna", "SNA snapshot: 49174 bytes, and one is 49179 (48K), 131103 or 147487",
         "an SNA snapshot of the wrong length"},
        {tzx_27, "game.tzx", "TZX: block type 0x27 is not known", "a TZX with a block of an unknown type"},
        {bytes(tap.begin(), tap.begin() + 3000), "cut.tap", "TAP: cut short", "a TAP cut short"},
        {warajevo, "old.tap", "Warajevo tapes are not read; TAP, TZX and PZX are", "a Warajevo tape"},
        {loader, "loader.tap",
         "no screen on this tape (looked for a CODE file of 6912 bytes, a longer one loaded at 16384, or a headerless "
         "block of 6912 to 6942 bytes or of 48K)",
         "a tape without a screen"},
        {noise(300, 6, "Rar!\x1a\x07"), "games.rar", "RAR archives are not read; zip, gzip and bzip2 are",
         "a RAR archive"},
        {noise(300, 7, "7z\xbc\xaf\x27\x1c"), "games.7z", "7-Zip archives are not read", "a 7-Zip archive"},
        {noise(6912, 8, "Rar!\x1a\x07"), "title.scr", "RAR archives are not read", "a RAR archive of 6912 bytes"},
        {noise(300, 9, "EXTENDED CPC DSK File\r\nDisk-Info\r\n"), "game.dsk",
         "+3 disk images (.dsk) are not read; TR-DOS disk images (.trd, .scl) are", "a +3 disk image"},
        {noise(300, 10, "MV - CPCEMU Disk-File\r\nDisk-Info\r\n"), "game.dsk", "+3 disk images (.dsk) are not read",
         "a plain +3 disk image"},
    };
    // Words of libspectrum's, never the user's.
    const char *const never[] = {"libspectrum", "bad snapshot", "bad tape", "_read", "_create", "_identify", "buffer"};
    for (const row &r : rows) {
        SCOPED_TRACE(r.what);
        result<screen> s = read_input(r.data.data(), r.data.size(), r.name, read_options{});
        ASSERT_FALSE(s);
        // A substring is enough, so a row may quote just the telling part, as the .trd one does by
        // stopping inside its bracket.
        EXPECT_NE(s.message.find(r.says), std::string::npos) << s.message;
        for (const char *word : never)
            EXPECT_EQ(s.message.find(word), std::string::npos) << s.message;
        result<std::vector<tape_screen>> listed = list_screens(r.data.data(), r.data.size(), r.name);
        ASSERT_FALSE(listed);
        // Compared whole, unlike above: listing a file's screens and reading it must not explain
        // the same refusal differently.
        EXPECT_EQ(listed.message, s.message);
    }
}
