// Tapes: which blocks hold a screen.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gif_lib.h>
#include <stb/stb_image_write.h>
#include <zlib.h>

#include "convert_fixtures.h"
#include "import.h"
#include "picture.h"
#include "png_file.h"
#include "read.h"
#include "render.h"
#include "write.h"

#include "io_helpers.h"

using namespace vkc;
using namespace io_helpers;
using fixtures::bytes;

// Each row gives a tape, the screens expected on it and a description. The same bytes go through
// list_screens and read_bytes, so the listing and the loading have to agree on which blocks count
// as a screen.
TEST(ConvertTapes, WhichBlocksHoldAScreen)
{
    using fixtures::tap_block;
    using fixtures::tap_header;
    // The two screens differ so that the order can be checked: wherever a tape holds screens, pa
    // is the first of them and pb, if expected at all, the second.
    const screen a = fixtures::random_screen(21), b = fixtures::random_screen(22);
    const bytes pa = fixtures::screen_payload(a), pb = fixtures::screen_payload(b);
    // The loader is two blocks, a header and its data, so what follows it on a tape starts at
    // block 2, counting from 0. A CODE header there puts its screen in block 3.
    const bytes loader = fixtures::cat({tap_header(0, "loader", 4, 10), tap_block(0xff, {1, 2, 3, 4})});
    // Takes its data by value, so pa and pb stay whole for the other rows. The filler goes after
    // the screen, which keeps the first 6912 bytes intact.
    auto longer = [](bytes data, size_t more) {
        data.resize(data.size() + more, 0xc9);
        return data;
    };
    // 42240 bytes of filler after the 6912 of the screen make 49152, with the screen at the start,
    // where address 16384 would be.
    const bytes memory = longer(pa, 49152 - screen_size);
    // The rows sit on both sides of each limit: 30 bytes over is still a headerless screen and 31
    // is not, 49152 bytes are a memory and 49151 are not. In `want`, index counts screens from 1,
    // block counts blocks from 0, and start is -1 where no header gives an address.
    struct row {
        bytes tape;
        std::vector<tape_screen> want;
        const char *what;
    } rows[] = {
        {fixtures::cat({loader, tap_header(3, "pic", screen_size, 16384), tap_block(0xff, pa)}),
         {{1, 3, "pic", 16384, "", "CODE file"}},
         "a loader, then a CODE header and its screen"},
        {fixtures::cat({tap_block(0xff, pa), tap_header(3, "second", screen_size, 32768), tap_block(0xff, pb)}),
         {{1, 0, "", -1, "", "headerless block"}, {2, 2, "second", 32768, "", "CODE file"}},
         "a headerless screen, then one with a header"},
        {fixtures::cat({loader, tap_block(0x00, pa), tap_block(0x00, pb)}),
         {{1, 2, "", -1, "", "headerless block"}, {2, 3, "", -1, "", "headerless block"}},
         "headerless screens of flag 0 (title and panel)"},
        {fixtures::cat({loader, tap_block(0xff, longer(pa, 1)), tap_block(0x00, longer(pb, 30))}),
         {{1, 2, "", -1, "", "headerless block, 1 byte more"}, {2, 3, "", -1, "", "headerless block, 30 bytes more"}},
         "headerless screens with a few bytes of code after them"},
        {tap_block(0xff, longer(pa, 31)), {}, "a headerless block 31 bytes longer"},
        {fixtures::cat({loader, tap_block(0xff, memory)}),
         {{1, 2, "", -1, "", "memory loaded at 16384 (headerless block of 49152 bytes)"}},
         "a headerless 48K memory"},
        {fixtures::cat({tap_block(0xff, longer(pa, 49152 - screen_size - 1))}),
         {},
         "a headerless block of 49151 bytes"},
        {fixtures::cat({loader, tap_header(3, "all", 49152, 16384), tap_block(0xff, memory)}),
         {{1, 3, "all", 16384, "", "memory loaded at 16384 (CODE file of 49152 bytes)"}},
         "a CODE file of 48K at 16384"},
        {fixtures::cat({tap_header(3, "scrcode", 7000, 16384), tap_block(0xff, longer(pa, 88))}),
         {{1, 1, "scrcode", 16384, "", "memory loaded at 16384 (CODE file of 7000 bytes)"}},
         "a CODE file at 16384 a little longer than the screen"},
        {fixtures::cat({tap_header(3, "high", 49152, 16385), tap_block(0xff, memory)}),
         {},
         "a CODE file of 48K loaded one byte above the screen"},
        {fixtures::cat({tap_header(3, "elsewhere", 7000, 32768), tap_block(0xff, longer(pa, 88))}),
         {},
         "a long CODE file loaded at 32768"},
        {fixtures::cat({tap_header(3, "pic", screen_size, 16384), tap_block(0xff, longer(pa, 12))}),
         {{1, 1, "pic", 16384, "", "CODE file, 12 bytes more"}},
         "a header saying 6912 and a data block a few bytes longer"},
        {fixtures::cat({tap_header(3, "pic", screen_size, 16384), tap_block(0xff, longer(pa, 40))}),
         {},
         "a header saying 6912 and a data block 40 bytes longer"},
        {fixtures::cat({tap_header(3, "short", screen_size, 16384), tap_block(0xff, bytes(100, 0))}),
         {},
         "a CODE header announcing 6912 bytes before a short block"},
        {fixtures::cat({tap_header(0, "prog", screen_size, 10), tap_block(0xff, pa)}),
         {},
         "6912 bytes of a BASIC program"},
        {fixtures::cat({tap_header(3, "code", 100, 16384), tap_block(0xff, pa)}),
         {},
         "a CODE header of another length"},
        {fixtures::cat({tap_header(3, "mem", 49152, 16384), tap_block(0xff, pa)}),
         {},
         "a 48K CODE header before a block of 6912 bytes"},
        {loader, {}, "a tape with no screen"},
    };
    for (const row &r : rows) {
        result<std::vector<tape_screen>> got = list_screens(r.tape.data(), r.tape.size(), "t.tap");
        // Without a screen number read_bytes takes the first one, which is why its result is
        // compared with pa below.
        result<screen> first = read_bytes(r.tape, "t.tap");
        // An empty `want` means that both calls must refuse the tape.
        if (r.want.empty()) {
            EXPECT_FALSE(got) << r.what;
            // This one has to stop the test, since the next check reads the error message.
            ASSERT_FALSE(first) << r.what;
            EXPECT_NE(first.message.find("no screen on this tape (looked for a CODE file of 6912 bytes"),
                      std::string::npos)
                << first.message;
            // Listing and reading must explain the refusal in the same words.
            EXPECT_EQ(got.message, first.message) << r.what;
            continue;
        }
        ASSERT_TRUE(got) << r.what << ": " << got.message;
        // The sizes must agree before the loop below indexes both lists with one counter.
        ASSERT_EQ(got->size(), r.want.size()) << r.what;
        for (size_t i = 0; i < r.want.size(); i++) {
            EXPECT_EQ((*got)[i].index, r.want[i].index) << r.what;
            EXPECT_EQ((*got)[i].block, r.want[i].block) << r.what;
            EXPECT_EQ((*got)[i].name, r.want[i].name) << r.what;
            EXPECT_EQ((*got)[i].start, r.want[i].start) << r.what;
            EXPECT_EQ((*got)[i].found, r.want[i].found) << r.what;
        }
        ASSERT_TRUE(first) << r.what << ": " << first.message;
        // Compares just the 6912 bytes of a screen, so a longer block passes when its beginning is
        // the screen and the rest was left out.
        EXPECT_EQ(memcmp(first->bytes, pa.data(), screen_size), 0) << r.what;
        // Rows that expect more than one screen expect exactly two, so asking for number 2 is
        // enough.
        if (r.want.size() > 1) {
            result<screen> second = read_bytes(r.tape, "t.tap", 2);
            ASSERT_TRUE(second) << r.what << ": " << second.message;
            EXPECT_EQ(memcmp(second->bytes, pb.data(), screen_size), 0) << r.what;
        }
    }
    // rows[1] holds two screens, so 3 is the first number past the end. The message has to give
    // both the number asked for and the count.
    result<screen> third = read_bytes(rows[1].tape, "t.tap", 3);
    ASSERT_FALSE(third);
    EXPECT_NE(third.message.find("no screen 3 on this tape (it has 2)"), std::string::npos) << third.message;
}
