// The converter's palettes against the editor's table.
#include <gtest/gtest.h>

#include "palette.h"

using namespace vkc;

// Bits 0, 1 and 2 of an index switch on blue, red and green, and bit 3 lifts the level to FF: 5 in
// cd is {0, CD, CD}, while 14 is 8 + 4 + 2, so {FF, FF, 0}. Black has no bits to lift, so 8 equals
// 0.
TEST(Palettes, NormalLevelsAndSharedBrightColours)
{
    struct row {
        palette_id p;
        int index;
        rgb want;
    } rows[] = {
        {palette_id::c0, 0, {0, 0, 0}},       {palette_id::c0, 2, {0xC0, 0, 0}},
        {palette_id::cd, 5, {0, 0xCD, 0xCD}}, {palette_id::d7, 7, {0xD7, 0xD7, 0xD7}},
        {palette_id::d7, 1, {0, 0, 0xD7}},    {palette_id::cd, 14, {0xFF, 0xFF, 0}},
        {palette_id::d7, 8, {0, 0, 0}},       {palette_id::c0, 15, {0xFF, 0xFF, 0xFF}},
    };
    for (const row &r : rows) {
        rgb got = palette_colour(r.p, r.index);
        EXPECT_EQ(got.r, r.want.r) << palette_name(r.p) << " " << r.index;
        EXPECT_EQ(got.g, r.want.g) << palette_name(r.p) << " " << r.index;
        EXPECT_EQ(got.b, r.want.b) << palette_name(r.p) << " " << r.index;
    }
    for (palette_id p : all_palettes)
        EXPECT_EQ(palette_by_name(palette_name(p)), p);
    // A name that belongs to no palette must come back empty.
    EXPECT_FALSE(palette_by_name("auto"));
}
