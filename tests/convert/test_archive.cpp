// Archives: zip, gzip and bzip2 files written by libarchive's writer, holding
// tapes, snapshots, pictures, disks and SCREEN$ files, and the hostile ones: bombs,
// members cut short, corrupt or empty archives, millions of members.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <string>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <archive.h>
#include <archive_entry.h>

#include "convert_fixtures.h"
#include "read.h"
#include "write.h"

using namespace vkc;
using fixtures::bytes;

namespace {

// Compares the bitmap and the attributes, all screen_size bytes; the border is not part of the
// comparison and is checked separately where it matters.
bool same(const screen &a, const screen &b) { return memcmp(a.bytes, b.bytes, screen_size) == 0; }

// A member's content, produced in pieces so that a large one is never held.
using producer = std::function<void(const std::function<void(const unsigned char *, size_t)> &)>;

// One entry for write_archive. Its content is a callback that hands over pieces through the
// function it is given, so write_archive can pass 65 MiB on to libarchive without ever holding it
// whole.
struct member {
    std::string name;
    producer content;
    bool declare_size = true; // false: a streamed member, its size only after its data
    // Passed to libarchive only when declare_size is true.
    long long size = 0;
};

// The lambda keeps its own copy of the data, so the member stays valid after a temporary argument
// is gone.
member of(const std::string &name, const bytes &data)
{
    return member{name, [data](auto put) { put(data.data(), data.size()); }, true, (long long)data.size()};
}

// `total` bytes of zeros with one random byte every `every`: about 70 times
// smaller deflated when `every` is 256, 1030 when it is 0 (zeros only).
member sparse(const std::string &name, long long total, int every, bool declare = true)
{
    // The generator is seeded inside the callback, so each run of the same member produces the
    // same bytes.
    return member{name,
                  [total, every](auto put) {
                      std::mt19937 rng(7);
                      bytes chunk(1 << 20);
                      for (long long done = 0; done < total;) {
                          // The last piece may be shorter than the 1 MiB chunk; 65 MiB goes out as
                          // 65 full ones.
                          const size_t n = (size_t)std::min<long long>(total - done, (long long)chunk.size());
                          std::fill(chunk.begin(), chunk.end(), 0);
                          // With `every` at 0 the loop below would never advance, so it is skipped
                          // and the chunk stays all zeros. The | 1 keeps each placed byte from
                          // being zero too, which would lower the count of literals that hold the
                          // ratio down.
                          if (every)
                              for (size_t i = 0; i < n; i += every)
                                  chunk[i] = (unsigned char)(rng() | 1);
                          put(chunk.data(), n);
                          done += n;
                      }
                  },
                  declare, total};
}

// libarchive's write callback: `out` is the pointer given to archive_write_open. Returning n says
// the whole piece was taken; a smaller count would mean that some of it is still to be written.
la_ssize_t append(archive *, void *out, const void *data, size_t n)
{
    auto *b = (bytes *)out;
    b->insert(b->end(), (const unsigned char *)data, (const unsigned char *)data + n);
    return (la_ssize_t)n;
}

// zip_bzip2 is a zip container whose members are compressed with bzip2, while bzip2 is a bare
// compressed stream with no container around it.
enum class kind { zip, zip_bzip2, gzip, bzip2 };

// Written by libarchive: a zip of the members (deflated, or bzip2ed), or a
// gzip or bzip2 file of the one member.
bytes write_archive(kind k, const std::vector<member> &members)
{
    // The format, its options and the filter have to be set before archive_write_open, and the
    // members follow one by one, each as header then data.
    archive *a = archive_write_new();
    if (k == kind::zip || k == kind::zip_bzip2) {
        archive_write_set_format_zip(a);
        archive_write_set_options(a, k == kind::zip ? "zip:compression=deflate" : "zip:compression=bzip2");
    } else {
        // The raw format takes a single entry and stores nothing but its data, so the name given
        // to that entry is lost; a reader has only the outer file's name to go by.
        archive_write_set_format_raw(a);
        if (k == kind::gzip)
            archive_write_add_filter_gzip(a);
        else
            archive_write_add_filter_bzip2(a);
    }
    // Without this libarchive pads the last block to its full size. The padding would end up in
    // `out`, and a test that trims a few bytes off the end would remove padding instead of
    // compressed data.
    archive_write_set_bytes_in_last_block(a, 1);
    bytes out;
    EXPECT_EQ(archive_write_open(a, &out, nullptr, append, nullptr), ARCHIVE_OK) << archive_error_string(a);
    for (const member &m : members) {
        archive_entry *e = archive_entry_new();
        archive_entry_set_pathname(e, m.name.c_str());
        // A name ending in a slash becomes a folder, anything else a regular file. The name must
        // not be empty, since back() reads its last character.
        archive_entry_set_filetype(e, m.name.back() == '/' ? AE_IFDIR : AE_IFREG);
        archive_entry_set_perm(e, 0644);
        // With the size left unset, a zip's local header cannot announce it, and a reader learns
        // it only once the data has been inflated.
        if (m.declare_size)
            archive_entry_set_size(e, m.size);
        EXPECT_EQ(archive_write_header(a, e), ARCHIVE_OK) << archive_error_string(a);
        m.content([&](const unsigned char *d, size_t n) { EXPECT_EQ(archive_write_data(a, d, n), (la_ssize_t)n); });
        archive_entry_free(e);
    }
    // Closing flushes what libarchive still buffers and writes the zip's central directory through
    // append, so `out` is complete only after this call.
    EXPECT_EQ(archive_write_close(a), ARCHIVE_OK) << archive_error_string(a);
    archive_write_free(a);
    return out;
}

// `index` counts from 1 across the whole input, so the default asks for the first screen found.
result<screen> read_bytes(const bytes &data, const std::string &name, int index = 1)
{
    read_options o;
    o.index = index;
    return read_input(data.data(), data.size(), name, o);
}

// Two tape blocks, a CODE header (type 3, 6912 bytes, loaded at 16384) and the data block with
// flag 0xff. In a list of screens the block number is that of the data, not of the header.
bytes tape_of(const screen &s, const std::string &name)
{
    return fixtures::cat(
        {fixtures::tap_header(3, name, screen_size, 16384), fixtures::tap_block(0xff, fixtures::screen_payload(s))});
}

bool has(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

} // namespace

TEST(Archives, EveryMemberKindGivesItsScreenInOrder)
{
    const screen t1 = fixtures::random_screen(31), t2 = fixtures::random_screen(32), sn = fixtures::random_screen(33),
                 pic = fixtures::random_screen(34), bare = fixtures::random_screen(35);
    // Blocks count from 0: header 0, data 1, the ten-byte filler 2, header 3, data 4. The filler
    // makes sure that the second screen's block is 4 and not merely twice the first's.
    const bytes two_screens =
        fixtures::cat({tape_of(t1, "first"), fixtures::tap_block(0xff, bytes(10, 1)), tape_of(t2, "second")});
    // The last argument is the border, 4, which the read of screen 3 must give back.
    const bytes z80 = fixtures::snapshot(LIBSPECTRUM_ID_SNAPSHOT_Z80, LIBSPECTRUM_MACHINE_48, sn, screen{}, 0, 4);
    result<bytes> png = encode_output(output_kind::png, pic, render_options{});
    ASSERT_TRUE(png);
    const screen d1 = fixtures::random_screen(36), d2 = fixtures::random_screen(37);
    const bytes scl = fixtures::scl_image({{"boot", 'B', 10, bytes(100, 0)},
                                           {"one", 'C', 16384, fixtures::screen_payload(d1)},
                                           {"two", 'C', 16384, fixtures::screen_payload(d2)}});
    for (kind k : {kind::zip, kind::zip_bzip2}) {
        SCOPED_TRACE(k == kind::zip ? "deflate" : "bzip2");
        // The folder, the text file and inner.zip must add nothing to the list and not stop the
        // reading. inner.zip holds the same picture as title.scr, so if it were opened the list
        // would have eight entries instead of seven.
        const bytes zip = write_archive(
            k, {of("docs/", {}), of("docs/readme.txt", {'h', 'i', '\n'}), of("games/two.tap", two_screens),
                of("game.z80", z80),
                of("inner.zip", write_archive(kind::zip, {of("x.scr", fixtures::screen_payload(bare))})),
                of("art.png", *png), of("title.scr", fixtures::screen_payload(bare)), of("demo.scl", scl)});
        // Named anything: the content says zip.
        result<std::vector<tape_screen>> list = list_screens(zip.data(), zip.size(), "collection");
        ASSERT_TRUE(list) << list.message;
        // One expected entry, in archive order. The block is -1 and the name empty for members
        // that are a single picture or snapshot; tapes and disks give both.
        struct want {
            const char *member;
            int block;
            const char *name;
            const screen &s;
        } wants[] = {
            {"games/two.tap", 1, "first", t1}, {"games/two.tap", 4, "second", t2}, {"game.z80", -1, "", sn},
            {"art.png", -1, "", pic},          {"title.scr", -1, "", bare},        {"demo.scl", 1, "one", d1},
            {"demo.scl", 2, "two", d2},
        };
        // Fatal on a mismatch, because the loop indexes the list by the position in `wants`.
        ASSERT_EQ(list->size(), std::size(wants));
        for (size_t i = 0; i < std::size(wants); i++) {
            const tape_screen &got = (*list)[i];
            SCOPED_TRACE(wants[i].member);
            EXPECT_EQ(got.index, (int)i + 1);
            EXPECT_EQ(got.member, wants[i].member);
            EXPECT_EQ(got.block, wants[i].block);
            // The tape header pads names to ten characters with spaces; the list gives them
            // without the padding.
            EXPECT_EQ(got.name, wants[i].name);
            // --index counts across the members, in the list's order.
            result<screen> s = read_bytes(zip, "collection", (int)i + 1);
            ASSERT_TRUE(s) << s.message;
            EXPECT_TRUE(same(*s, wants[i].s));
        }
        // Screen 1 comes from a tape, which has no border to report, hence -1; screen 3 is the
        // snapshot.
        EXPECT_EQ(read_bytes(zip, "c.zip", 1)->border, -1);
        EXPECT_EQ(read_bytes(zip, "c.zip", 3)->border, 4);
        result<screen> beyond = read_bytes(zip, "c.zip", 8);
        ASSERT_FALSE(beyond);
        EXPECT_TRUE(has(beyond.message, "no screen 8 in this archive (it has 7)")) << beyond.message;
        // The .scr name is misleading on purpose: the zip signature has to win over the extension.
        result<input_kind> kind_of = detect_kind(zip.data(), zip.size(), "c.scr");
        ASSERT_TRUE(kind_of);
        EXPECT_EQ(*kind_of, input_kind::archive);
    }
}

TEST(Archives, GzipAndBzip2HoldOneFileNamedAfterThem)
{
    const screen s = fixtures::random_screen(41);
    const bytes tap = tape_of(s, "pic"), scr = fixtures::screen_payload(s);
    result<bytes> tzx = encode_output(output_kind::tzx, s, render_options{});
    ASSERT_TRUE(tzx);
    struct row {
        kind k;
        bytes inner;
        // The outer name, from which the member's name is derived. The first row has a dot in its
        // folder as well, and the last is in capitals.
        std::string name;
        bool reads;
    } rows[] = {
        {kind::gzip, *tzx, "dir.v2/game.tzx.gz", true},
        {kind::bzip2, scr, "title.scr.bz2", true},
        // A TAP has no signature: only the name inside says tape.
        {kind::gzip, tap, "GAME.TAP.GZ", true},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        const bytes packed = write_archive(r.k, {of("ignored", r.inner)});
        result<screen> got = read_bytes(packed, r.name);
        ASSERT_EQ((bool)got, r.reads) << got.message;
        if (r.reads) {
            EXPECT_TRUE(same(*got, s));
        }
        result<std::vector<tape_screen>> list = list_screens(packed.data(), packed.size(), r.name);
        ASSERT_EQ((bool)list, r.reads) << list.message;
        if (r.reads) {
            ASSERT_EQ(list->size(), 1u);
            // The expected member is the outer name without its folder and last extension: for
            // dir.v2/game.tzx.gz the slash is at 6 and the last dot at 15, so 8 characters from 7
            // give game.tzx. With no slash rfind gives npos, and the unsigned arithmetic wraps
            // round to start at 0: title.scr.bz2 gives 9 characters, title.scr.
            EXPECT_EQ((*list)[0].member,
                      r.name.substr(r.name.rfind('/') + 1, r.name.rfind('.') - r.name.rfind('/') - 1));
        }
    }
}

TEST(Archives, HostileArchivesAreRefusedWithTheirReason)
{
    const bytes scr = fixtures::screen_payload(fixtures::random_screen(51));
    const bytes tape = tape_of(fixtures::random_screen(52), "pic");
    const long long mib = 1 << 20;
    // Random pixels hardly compress, so half the file ends inside the member's data, after its
    // name has been read.
    bytes cut = write_archive(kind::zip, {of("game.tap", tape)});
    cut.resize(cut.size() / 2);
    bytes flipped = write_archive(kind::zip, {of("noise.tap", fixtures::cat({tape, tape}))});
    // A zip's local header has the name from byte 30, here bytes 30 to 38. Starting at 60 leaves
    // it readable, so the message can still name the member.
    for (size_t i = 60; i < 160; i++)
        flipped[i] ^= 0x5a;
    bytes cut_gz = write_archive(kind::gzip, {of("x", tape)});
    // More than gzip's 8-byte trailer is removed, so the deflated data itself ends early too.
    cut_gz.resize(cut_gz.size() - 40);
    bytes many = write_archive(kind::zip, {});
    {
        std::vector<member> empty_files;
        // One member above the limit of 10000. The valid last.scr comes after them, so a reader
        // that ignored the limit would find a screen and fail the test.
        for (int i = 0; i < 10001; i++)
            empty_files.push_back(of("e" + std::to_string(i), {}));
        empty_files.push_back(of("last.scr", scr));
        many = write_archive(kind::zip, empty_files);
    }
    // Each row is built to meet one limit. The 65 MiB members stay near a ratio of 70, so size
    // stops them and not the ratio; the 2 and 3 MiB of zeros are far below 64 MiB, so only the
    // ratio can. `message` is a part of the expected text, not all of it.
    struct row {
        const char *what;
        bytes data;
        std::string name;
        const char *message;
    } rows[] = {
        {"a member inflating past 64 MiB, its size unknown until its end",
         write_archive(kind::zip, {sparse("bomb.scr", 65 * mib, 256, false), of("after.scr", scr)}), "b.zip",
         "bomb.scr: inflates past 64 MiB"},
        {"a member whose header announces more than 64 MiB",
         write_archive(kind::zip, {sparse("big.tap", 65 * mib, 256, true)}), "b.zip", "big.tap: too large"},
        {"a gzip file inflating past 64 MiB", write_archive(kind::gzip, {sparse("x", 65 * mib, 256, false)}),
         "bomb.tap.gz", "bomb.tap: inflates past 64 MiB"},
        {"3 MiB of zeros, deflated 1030 times",
         write_archive(kind::zip, {sparse("zeros", 3 * mib, 0), of("s.scr", scr)}), "z.zip",
         "zeros: inflates more than 1000 times its compressed size"},
        {"2 MiB of zeros in bzip2", write_archive(kind::bzip2, {sparse("x", 2 * mib, 0)}), "blank.sna.bz2",
         "blank.sna: inflates more than 1000 times"},
        {"a member cut short", cut, "cut.zip", "game.tap: cannot be inflated"},
        {"a gzip file cut short", cut_gz, "cut.tap.gz", "cut.tap: cannot be inflated"},
        {"a member's deflated data overwritten", flipped, "f.zip", "noise.tap: cannot be inflated"},
        {"a zip signature, then noise", fixtures::cat({bytes{'P', 'K', 3, 4}, bytes(200, 0x33)}), "n.zip",
         "bad archive"},
        {"an empty zip", write_archive(kind::zip, {}), "e.zip", "an empty archive"},
        {"folders only", write_archive(kind::zip, {of("a/", {}), of("a/b/", {})}), "e.zip", "an empty archive"},
        {"more members than are looked at", many, "m.zip", "more than 10000 members"},
        {"nothing with a screen",
         write_archive(kind::zip, {of("notes.txt", {'h', 'i'}), of("data.tap", fixtures::tap_block(0xff, bytes(50, 7))),
                                   of("in.zip", write_archive(kind::zip, {of("s.scr", scr)}))}),
         "n.zip",
         "no screen in this archive (notes.txt: not a SCREEN$, picture, tape or snapshot; data.tap: no screen on this "
         "tape (looked for a CODE file of 6912 bytes, a longer one loaded at 16384, or a headerless block of 6912 to "
         "6942 bytes or of 48K); in.zip: an archive inside an archive is not opened)"},
        {"a member named with a terminal's escapes", write_archive(kind::zip, {of("evil\x1b]0;x\x07.txt", {'h', 'i'})}),
         "e.zip", "no screen in this archive (evil?]0;x?.txt: not a SCREEN$"},
        {"a zip in a gzip file", write_archive(kind::gzip, {of("x", write_archive(kind::zip, {of("s.scr", scr)}))}),
         "pack.zip.gz", "pack.zip: an archive inside an archive is not opened"},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.what);
        result<screen> s = read_bytes(r.data, r.name);
        ASSERT_FALSE(s);
        EXPECT_TRUE(has(s.message, r.message)) << s.message;
        // Listing has to refuse the same input for the same reason as reading does.
        result<std::vector<tape_screen>> list = list_screens(r.data.data(), r.data.size(), r.name);
        ASSERT_FALSE(list);
        EXPECT_TRUE(has(list.message, r.message)) << list.message;
    }
    // The same amount of inflating at a ratio under 1000 is read, and a
    // screen before a bomb is still had.
    const bytes fine = write_archive(kind::zip, {sparse("data.bin", 3 * mib, 256), of("s.scr", scr)});
    result<screen> after = read_bytes(fine, "f.zip");
    ASSERT_TRUE(after) << after.message;
    EXPECT_EQ(bytes(after->bytes, after->bytes + screen_size), scr);
    // The mirror image of the first row, where the screen follows the bomb and is refused: here
    // screen 1 is found before the oversized member matters.
    const bytes before = write_archive(kind::zip, {of("s.scr", scr), sparse("bomb", 65 * mib, 256, false)});
    EXPECT_TRUE(read_bytes(before, "b.zip"));
}

// Members are inflated one at a time: four of 48 MiB then a SCREEN$ read
// in a child whose address space could not hold two of them.
TEST(Archives, OneMemberAtATimeInMemory)
{
#if defined(__SANITIZE_ADDRESS__)
    // GTEST_SKIP returns from the test, so nothing below it runs in such a build.
    GTEST_SKIP() << "AddressSanitizer reserves more address space than any limit here";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    GTEST_SKIP() << "AddressSanitizer reserves more address space than any limit here";
#endif
#endif
    const long long mib = 1 << 20;
    const bytes scr = fixtures::screen_payload(fixtures::random_screen(61));
    std::vector<member> members;
    // 48 MiB is under the 64 MiB limit, so none is refused for its size. The odd ones declare
    // their size and the even ones do not, which covers both ways of taking in a member.
    for (int i = 0; i < 4; i++)
        members.push_back(sparse("blob" + std::to_string(i), 48 * mib, 256, i % 2));
    // Last, so that all four large members have to be gone through before the screen is reached.
    members.push_back(of("s.scr", scr));
    const bytes zip = write_archive(kind::zip, members);
    // 192 MiB at a ratio of about 70 is near 3 MiB; a much larger zip would mean the members no
    // longer inflate as the test assumes.
    ASSERT_LT(zip.size(), (size_t)(8 * mib));
    for (long long extra : {40ll, 80ll}) {
        SCOPED_TRACE(extra);
        // The limit is set in a child so that it cannot affect the other tests. The child inherits
        // `zip` and `scr`, so they are already part of its mapped size.
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // What the process has mapped now, read from the kernel, and
            // room for one member, or less.
            long long mapped = 0;
            if (FILE *f = fopen("/proc/self/statm", "r")) {
                if (fscanf(f, "%lld", &mapped) != 1)
                    mapped = 0;
                fclose(f);
            }
            // The first field of statm counts pages: 50000 pages of 4096 bytes are about 195 MiB,
            // and with 80 more the limit is about 275 MiB.
            const rlim_t limit = (rlim_t)(mapped * sysconf(_SC_PAGESIZE) + extra * mib);
            const rlimit rl{limit, limit};
            // Exit codes: 0 the right picture, 1 a refusal or a wrong picture, 2 an exception, 3 a
            // limit that could not be set.
            if (mapped == 0 || setrlimit(RLIMIT_AS, &rl) != 0)
                _exit(3);
            try {
                result<screen> s = read_input(zip.data(), zip.size(), "big.zip", read_options{});
                // _exit leaves without running destructors or exit handlers and without flushing
                // stdio buffers copied from the parent, whose output would otherwise appear twice.
                _exit(s && memcmp(s->bytes, scr.data(), screen_size) == 0 ? 0 : 1);
            } catch (...) {
                // An exception such as bad_alloc must end here; if it left the test body, the
                // child would carry on as a second copy of the test program.
                _exit(2);
            }
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        // A child killed by a signal fails the test even with 40 MiB: running out of memory has to
        // end in a refusal or an exception, not in a crash.
        ASSERT_TRUE(WIFEXITED(status));
        // 40 MiB is too little for a member of 48, which shows the limit
        // bites; 80 MiB is enough for one, not for two.
        if (extra == 40) {
            EXPECT_NE(WEXITSTATUS(status), 0);
        } else {
            EXPECT_EQ(WEXITSTATUS(status), 0);
        }
    }
}
