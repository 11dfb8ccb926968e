// Screens on TR-DOS disk images (TRD, SCL) and in files taken off a disk
// (Hobeta, +3DOS): catalogues, checksums, and images that lie or are cut
// short. The images are laid out by the fixtures as the formats document
// them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "convert_fixtures.h"
#include "read.h"

using namespace vkc;
using fixtures::bytes;
using fixtures::trdos_file;

namespace {

// Random content from a fixed seed, so pictures made with different seeds can be told apart and a
// read that returns the wrong file fails the byte comparison.
bytes screen_bytes(unsigned seed) { return fixtures::screen_payload(fixtures::random_screen(seed)); }

// Reads through the same entry point for every container. `index` counts the screens found, from
// 1, not the catalogue entries: on the disk below index 2 is "bits", which sits in entry 4.
result<screen> read_bytes(const bytes &data, const std::string &name, int index = 1)
{
    read_options o;
    o.index = index;
    return read_input(data.data(), data.size(), name, o);
}

bool has(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

// A disk's files: a BASIC loader, a screen, a deleted screen, a CODE file
// of another length, a bare bitmap and a second screen.
struct disk_contents {
    // The four seeds differ, so the deleted picture handed back in place of a live one would show
    // up in the comparisons.
    bytes pic1 = screen_bytes(61), pic2 = screen_bytes(62), gone = screen_bytes(63), bits = screen_bytes(64);
    std::vector<trdos_file> files;
    disk_contents()
    {
        // This has to come before the list is built: the "bits" entry must be given 6144 bytes,
        // not the full 6912, to count as a bitmap without attributes.
        bits.resize(bitmap_size);
        files = {
            {"boot", 'B', 10, bytes(300, 0x2a)},    {"pic1", 'C', 16384, pic1}, {"gone", 'C', 16384, gone, true},
            {"code", 'C', 32768, bytes(100, 0x55)}, {"bits", 'C', 16384, bits}, {"pic two", 'C', 32768, pic2},
        };
    }
    // What --list gives: index, catalogue entry, name, start.
    std::vector<tape_screen> listing(bool with_deleted_slot = true) const
    {
        // The deleted file occupies slot 2 of a TRD catalogue, so "bits" and "pic two" are entries
        // 4 and 5 there. Without that slot they move up to 3 and 4; "pic1" comes before it and
        // stays at 1.
        const int shift = with_deleted_slot ? 0 : 1;
        return {{1, 1, "pic1", 16384, "", "CODE file"},
                {2, 4 - shift, "bits", 16384, "", "CODE file, bitmap only"},
                {3, 5 - shift, "pic two", 32768, "", "CODE file"}};
    }
};

// Compares the listings field by field, leaving out the fifth value of the initialisers. An ASSERT
// that fails here leaves only this helper, so the calling test carries on with its next check.
void expect_listing(const result<std::vector<tape_screen>> &got, const std::vector<tape_screen> &want,
                    const std::string &what)
{
    ASSERT_TRUE(got) << what << ": " << got.message;
    // Stops before the loop when the lengths differ, as the loop indexes `got` by the length of
    // `want`.
    ASSERT_EQ(got->size(), want.size()) << what;
    for (size_t i = 0; i < want.size(); i++) {
        EXPECT_EQ((*got)[i].index, want[i].index) << what;
        EXPECT_EQ((*got)[i].block, want[i].block) << what;
        EXPECT_EQ((*got)[i].name, want[i].name) << what;
        EXPECT_EQ((*got)[i].start, want[i].start) << what;
        EXPECT_EQ((*got)[i].found, want[i].found) << what;
    }
}

} // namespace

// Runs one set of files through both image formats and several names. The kind, the listing and
// the screens read must depend on the contents: a TRD called games.tap is still a disk.
TEST(Disks, TrdAndSclCatalogueInOrderWithTheirScreens)
{
    const disk_contents d;
    std::vector<trdos_file> scl_files = d.files;
    // Index 2 is "gone". Taking it out is what makes the SCL's entry numbers differ from the
    // TRD's, hence `deleted_slot` in the rows.
    scl_files.erase(scl_files.begin() + 2); // an SCL holds no deleted files
    const bytes trd = fixtures::trd_image(d.files), scl = fixtures::scl_image(scl_files);
    struct row {
        const bytes &image;
        std::string name;
        bool deleted_slot;
        const char *what;
    } rows[] = {
        {trd, "games.trd", true, "a TRD"},
        {trd, "games", true, "a TRD without its name"},
        {trd, "games.tap", true, "a TRD named as a tape"},
        {scl, "games.scl", false, "an SCL"},
        {scl, "games.bin", false, "an SCL under another name"},
    };
    for (const row &r : rows) {
        result<input_kind> kind = detect_kind(r.image.data(), r.image.size(), r.name);
        ASSERT_TRUE(kind) << r.what << ": " << kind.message;
        EXPECT_EQ(*kind, input_kind::disk) << r.what;
        // Starts with a text so that the check after the call shows that listing a sound image
        // overwrites whatever the caller's string held.
        std::string warning = "unset";
        expect_listing(list_screens(r.image.data(), r.image.size(), r.name, &warning), d.listing(r.deleted_slot),
                       r.what);
        EXPECT_EQ(warning, "") << r.what;
        // In listing order, so want[i] is screen i + 1. The comparison runs for the length of the
        // expected data: for "bits" that is the 6144 bitmap bytes, and the attributes are checked
        // separately below.
        const bytes *want[] = {&d.pic1, &d.bits, &d.pic2};
        for (int i = 0; i < 3; i++) {
            result<screen> s = read_bytes(r.image, r.name, i + 1);
            ASSERT_TRUE(s) << r.what << " " << i + 1 << ": " << s.message;
            EXPECT_EQ(memcmp(s->bytes, want[i]->data(), want[i]->size()), 0) << r.what << " " << i + 1;
            EXPECT_EQ(s->warning, "") << r.what;
        }
        // The bitmap without attributes gets attribute 56, as a 6144-byte SCREEN$.
        result<screen> bits = read_bytes(r.image, r.name, 2);
        // Reading index 2 has already been asserted in the loop above, so the result can be used
        // directly here.
        for (int i = bitmap_size; i < screen_size; i++)
            ASSERT_EQ(bits->bytes[i], empty_attr) << r.what;
        // One past the last screen: the refusal must give both the number asked for and how many
        // there are.
        result<screen> fourth = read_bytes(r.image, r.name, 4);
        ASSERT_FALSE(fourth) << r.what;
        EXPECT_TRUE(has(fourth.message, "no screen 4 on this disk (it has 3)")) << fourth.message;
    }
    // An entry after the catalogue's end (a name starting with 0x00) is not read.
    bytes ended = trd;
    // Catalogue entries are 16 bytes, so this is the first name byte of entry 2. The entries
    // behind it, "bits" and "pic two" among them, are still intact but must no longer be listed,
    // which leaves "pic1" alone.
    ended[2 * 16] = 0x00;
    expect_listing(list_screens(ended.data(), ended.size(), "e.trd"), {d.listing()[0]}, "a catalogue ended early");
}

// Each row damages one thing in an otherwise sound image. Screens that are still whole must be
// listed and readable with a warning; only when none is left is the image refused, with the reason
// in the message.
TEST(Disks, ImagesThatLieOrAreCutShortAreReadAsFarAsTheyHold)
{
    const disk_contents d;
    const bytes trd = fixtures::trd_image(d.files);
    // Changes one byte in a copy, so that the damage of one row does not carry over into the next.
    // The offsets used are entry * 16 + field: 5 * 16 + 15 is the start track of entry 5, and
    // fields 14 and 13 are the start sector and the sector count.
    auto patched = [&](size_t at, unsigned char v) {
        bytes b = trd;
        b[at] = v;
        return b;
    };
    auto cut = [](bytes b, size_t n) {
        b.resize(n);
        return b;
    };
    std::vector<trdos_file> scl_files = d.files;
    scl_files.erase(scl_files.begin() + 2);
    const bytes scl = fixtures::scl_image(scl_files);
    bytes bad_sum = scl;
    // Flips one bit in the last byte of the stored checksum. The files themselves are untouched,
    // so all three screens are still expected.
    bad_sum.back() ^= 0x40;
    // The screens' places in the TRD: track 1 on, in sectors.
    const size_t pic2_at = (16 + 2 + 27 + 27 + 1 + 24) * 256;
    // The SCL cuts follow its layout: 9 bytes of header, 14 for each catalogue entry, the data,
    // then 4 bytes of checksum. A length of 30 ends inside the second entry (bytes 23 to 36), and
    // dropping 5000 bytes takes the checksum and 4996 bytes of the last screen.
    struct row {
        bytes image;
        std::string name;
        int screens;      // listed; -1: refused
        const char *says; // in the warning or the refusal
        const char *what;
    } rows[] = {
        {patched(5 * 16 + 15, 200), "t.trd", 2, "file 5 \"pic two\" lies past the end of the image",
         "a catalogue entry pointing past the end"},
        {patched(1 * 16 + 14, 16), "t.trd", 2, "file 1 \"pic1\" starts at sector 16", "a sector past the track's 16"},
        {patched(1 * 16 + 13, 20), "t.trd", 2, "announces 6912 bytes in 20 sectors", "too few sectors for the length"},
        {cut(trd, pic2_at + 6000), "t.trd", 2, "lies past the end", "a TRD cut inside its last screen"},
        {cut(trd, 4096), "t.trd", -1, "no screen on this disk (file 1 \"pic1\" lies past the end",
         "a TRD of its catalogue track alone"},
        {cut(trd, 0x8e8), "t.trd", -1, "no screen on this disk", "a TRD cut after its disk information"},
        {bad_sum, "t.scl", 3, "SCL checksum is wrong", "an SCL with a wrong checksum"},
        {cut(scl, scl.size() - 5000), "t.scl", 2, "cut short", "an SCL cut inside its last screen"},
        {cut(scl, scl.size() - 4), "t.scl", 3, "no checksum", "an SCL without its checksum"},
        {cut(scl, 30), "t.scl", -1, "cut short in its catalogue", "an SCL cut in its catalogue"},
        {cut(scl, 8), "t.scl", -1, "cut short in its header", "an SCL of its signature alone"},
    };
    for (const row &r : rows) {
        std::string warning;
        result<std::vector<tape_screen>> listed = list_screens(r.image.data(), r.image.size(), r.name, &warning);
        // Asks for screen 1 of those that can still be read. In the rows that damage the entry of
        // "pic1" this is "bits", since an unreadable file does not use up a number.
        result<screen> first = read_bytes(r.image, r.name);
        // Listing and reading must both refuse, and for the same reason.
        if (r.screens < 0) {
            ASSERT_FALSE(listed) << r.what;
            EXPECT_TRUE(has(listed.message, r.says)) << r.what << ": " << listed.message;
            ASSERT_FALSE(first) << r.what;
            EXPECT_TRUE(has(first.message, r.says)) << r.what << ": " << first.message;
            continue;
        }
        ASSERT_TRUE(listed) << r.what << ": " << listed.message;
        EXPECT_EQ(listed->size(), (size_t)r.screens) << r.what;
        EXPECT_TRUE(has(warning, r.says)) << r.what << ": " << warning;
        ASSERT_TRUE(first) << r.what << ": " << first.message;
        // The damage is reported with the screen itself too, even when the screen read is not the
        // damaged file.
        EXPECT_TRUE(has(first->warning, r.says)) << r.what << ": " << first->warning;
    }
}

// Single files with a header of their own. A wrong checksum is only a warning here, while a file
// that is cut short or holds no screen is refused.
TEST(Disks, HobetaAndPlus3dosFilesWithRightAndWrongChecksums)
{
    const bytes pic = screen_bytes(71);
    bytes bits = screen_bytes(72);
    bits.resize(bitmap_size);
    const trdos_file code{"title", 'C', 16384, pic};
    const bytes hobeta = fixtures::hobeta_file(code), hobeta_bad = fixtures::hobeta_file(code, false);
    const bytes plus3 = fixtures::plus3dos_file(3, 16384, pic),
                plus3_bad = fixtures::plus3dos_file(3, 16384, pic, false);
    // `file` is held by value because many rows build theirs in place; `want` points at `pic` or
    // `bits`, which outlive the rows. Of the cuts, 10 bytes end inside the 17-byte Hobeta header
    // and 100 inside the 128-byte +3DOS one, while the other two keep the header whole and lose
    // data, so the message is about the announced length instead.
    struct row {
        bytes file;
        std::string name;
        const bytes *want;  // the screen, or null: refused
        const char *says;   // in the warning ("" for none) or the refusal
        const char *listed; // the name --list gives
        const char *what;
        const char *found = "CODE file"; // how --list says it was found
    } rows[] = {
        {hobeta, "title.$C", &pic, "", "title", "a Hobeta file"},
        {hobeta, "TITLE.!C", &pic, "", "title", "a Hobeta file named with !"},
        {hobeta, "title", &pic, "", "title", "a Hobeta file with its checksum right under a plain name"},
        {hobeta_bad, "title.$c", &pic, "Hobeta header checksum is wrong", "title",
         "a Hobeta file with a wrong checksum"},
        {fixtures::hobeta_file({"bits", 'C', 16384, bits}), "bits.$C", &bits, "", "bits", "a Hobeta bitmap",
         "CODE file, bitmap only"},
        {fixtures::hobeta_file({"title", 's', 16384, pic}), "title.$s", &pic, "", "title",
         "a Hobeta screen of type 's'", "file of type 's'"},
        {fixtures::hobeta_file({"boot", 'B', 10, bytes(300, 0x2a)}), "boot.$B", nullptr, "BASIC program of 300 bytes", "",
         "a Hobeta BASIC program"},
        {fixtures::hobeta_file({"code", 'C', 32768, bytes(100, 1)}), "code.$C", nullptr, "CODE file of 100 bytes", "",
         "a Hobeta CODE file of 100 bytes"},
        {bytes(hobeta.begin(), hobeta.begin() + 3000), "title.$C", nullptr, "announces 6912 bytes", "",
         "a Hobeta file cut short"},
        {bytes(hobeta.begin(), hobeta.begin() + 10), "title.$C", nullptr, "cut short in its header", "",
         "a Hobeta header cut short"},
        {plus3, "TITLE.SCR", &pic, "", "", "a +3DOS file"},
        {plus3_bad, "title", &pic, "+3DOS header checksum is wrong", "", "a +3DOS file with a wrong checksum"},
        {fixtures::plus3dos_file(3, 16384, bits), "bits", &bits, "", "", "a +3DOS bitmap", "CODE file, bitmap only"},
        {fixtures::plus3dos_file(0, 10, pic), "boot", nullptr, "BASIC program", "", "a +3DOS BASIC program"},
        {bytes(plus3.begin(), plus3.end() - 1), "cut", nullptr, "announces 6912 bytes", "", "a +3DOS file cut short"},
        {bytes(plus3.begin(), plus3.begin() + 100), "cut", nullptr, "cut short in its header", "",
         "a +3DOS header cut short"},
    };
    for (const row &r : rows) {
        result<input_kind> kind = detect_kind(r.file.data(), r.file.size(), r.name);
        // The refused rows must get this far as well: a BASIC program or a cut file is still
        // recognised as a file off a disk, and the refusal comes from reading it.
        ASSERT_TRUE(kind) << r.what << ": " << kind.message;
        EXPECT_EQ(*kind, input_kind::disk_file) << r.what;
        result<screen> s = read_bytes(r.file, r.name);
        if (!r.want) {
            ASSERT_FALSE(s) << r.what;
            EXPECT_TRUE(has(s.message, r.says)) << r.what << ": " << s.message;
            continue;
        }
        ASSERT_TRUE(s) << r.what << ": " << s.message;
        EXPECT_EQ(memcmp(s->bytes, r.want->data(), r.want->size()), 0) << r.what;
        if (*r.says)
            EXPECT_TRUE(has(s->warning, r.says)) << r.what << ": " << s->warning;
        else
            EXPECT_EQ(s->warning, "") << r.what;
        // A lone file has no catalogue, so its entry number is 0. The start can be fixed because
        // every accepted row is built with 16384.
        expect_listing(list_screens(r.file.data(), r.file.size(), r.name), {{1, 0, r.listed, 16384, "", r.found}},
                       r.what);
    }
}

// At 6912 bytes the length decides and the type letter only changes the wording of `found`; at
// 6144 bytes the type has to be C. Each row is tried in all three containers.
TEST(Disks, TrdosFilesOf6912BytesAreScreensWhateverTheirTypeLetter)
{
    const bytes pic = screen_bytes(91);
    bytes bits = pic;
    bits.resize(bitmap_size);
    struct row {
        unsigned char type;
        const bytes &data;
        const char *found; // nullptr: not a screen
    } rows[] = {
        {'C', pic, "CODE file"},
        {'a', pic, "file of type 'a'"},
        {'9', pic, "file of type '9'"},
        {'s', pic, "file of type 's'"},
        {'B', pic, "file of type 'B'"},
        {'#', pic, "file of type '#'"},
        {0x01, pic, "file of type '?'"},
        {'C', bits, "CODE file, bitmap only"},
        // A bitmap alone is only told by the CODE type: 6144 bytes of
        // anything else are most likely not a screen.
        {'a', bits, nullptr},
        {'B', bits, nullptr},
    };
    for (const row &r : rows) {
        const std::string what = std::string("type ") + (char)r.type + ", " + std::to_string(r.data.size()) + " bytes";
        const trdos_file f{"shot", (char)r.type, 16384, r.data};
        // Too short to be a screen, and placed first, so that the file under test is entry 1 of
        // the catalogue but still screen 1 of the listing.
        const trdos_file other{"code", 'C', 32768, bytes(100, 0x55)};
        // A control character such as 0x01 is not put into the file name; that row is named with
        // an x while its header keeps the real type.
        const std::string hobeta_name = std::string("shot.$") + (char)(r.type >= 0x20 ? r.type : 'x');
        const struct {
            bytes image;
            std::string name;
        } holders[] = {
            {fixtures::trd_image({other, f}), "d.trd"},
            {fixtures::scl_image({other, f}), "d.scl"},
            {fixtures::hobeta_file(f), hobeta_name},
        };
        for (const auto &h : holders) {
            result<std::vector<tape_screen>> listed = list_screens(h.image.data(), h.image.size(), h.name);
            result<screen> s = read_bytes(h.image, h.name);
            if (!r.found) {
                EXPECT_FALSE(listed) << what << " in " << h.name;
                ASSERT_FALSE(s) << what << " in " << h.name;
                EXPECT_TRUE(has(s.message, "no screen")) << what << ": " << s.message;
                continue;
            }
            // The Hobeta file stands alone and is entry 0; on the two images it follows `other`.
            const int entry = h.name == hobeta_name ? 0 : 1;
            expect_listing(listed, {{1, entry, "shot", 16384, "", r.found}}, what + " in " + h.name);
            ASSERT_TRUE(s) << what << " in " << h.name << ": " << s.message;
            EXPECT_EQ(memcmp(s->bytes, r.data.data(), r.data.size()), 0) << what << " in " << h.name;
        }
    }
}

// The reverse of the tests above: data with marks of a disk in it, which must not be taken for
// one.
TEST(Disks, OtherFilesThatLookLikeDisksKeepTheirKind)
{
    // 6912 bytes with the TR-DOS id and a sane disk information sector.
    bytes scr = screen_bytes(81);
    // These offsets lie between 0x800 and 0x8ff, the disk information sector of a TRD. In a
    // SCREEN$ they are ordinary bitmap bytes, so a drawing could hold the same values; the length
    // stays at 6912.
    scr[0x8e3] = 0x16, scr[0x8e1] = 0, scr[0x8e4] = 1, scr[0x8f4] = 0, scr[0x8e7] = 0x10;
    // A tape whose screen has 0x10 where a TRD has its id.
    bytes pic = screen_bytes(82);
    // The header block is 2 length bytes and 19 of content, and the data block opens with 2 length
    // bytes and a flag. Byte n of the picture is therefore byte 24 + n of the tape, and 0x8e7
    // falls on picture byte 2255.
    const size_t data_at = 21 + 3; // the header block, then the data block's length and flag
    pic[0x8e7 - data_at] = 0x10;
    pic[0x8e3 - data_at] = 0x00;
    const bytes tap =
        fixtures::cat({fixtures::tap_header(3, "pic", screen_size, 16384), fixtures::tap_block(0xff, pic)});
    // Guards the arithmetic above: if the fixture laid out its blocks differently, the tape would
    // no longer carry the id and its row would prove nothing.
    ASSERT_EQ(tap[0x8e7], 0x10);
    // A Hobeta header with a wrong checksum, under a plain name.
    const bytes hobeta_bad = fixtures::hobeta_file({"title", 'C', 16384, pic}, false);
    struct row {
        bytes data;
        std::string name;
        std::optional<input_kind> want; // none: refused
        const char *what;
    } rows[] = {
        {scr, "art.trd", input_kind::scr, "a SCREEN$ with the TR-DOS id in place, named .trd"},
        {scr, "art.$C", input_kind::scr, "a SCREEN$ named as a Hobeta file"},
        {tap, "game.tap", input_kind::tape, "a tape with the TR-DOS id in place"},
        {hobeta_bad, "title", std::nullopt, "a Hobeta file with a wrong checksum under a plain name"},
    };
    for (const row &r : rows) {
        result<input_kind> k = detect_kind(r.data.data(), r.data.size(), r.name);
        // Has to stop the test on a mismatch, since `*k` below may only be read when a kind was
        // found.
        ASSERT_EQ((bool)k, r.want.has_value()) << r.what << ": " << k.message;
        if (r.want) {
            EXPECT_EQ(*k, *r.want) << r.what;
        }
    }
}
