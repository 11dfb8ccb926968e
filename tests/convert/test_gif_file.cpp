// GIF: the pixels of a render, and the two looping frames of FLASH.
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

// Compares renders and not screen bytes, because different bytes can show the same picture:
// swapping INK and PAPER and inverting the cell's bitmap changes no pixel.
TEST(ConvertRoundTrip, GifShowsTheSamePixels)
{
    const screen s = fixtures::random_screen(7, false);
    result<bytes> gif = encode_gif(s, render_options{});
    ASSERT_TRUE(gif) << gif.message;
    result<screen> back = read_bytes(*gif, "x.gif");
    ASSERT_TRUE(back) << back.message;
    EXPECT_EQ(render_screen(*back, {}).rgb, render_screen(s, {}).rgb);
}

TEST(ConvertGif, TwoLoopingFramesAtTheFlashRateOnlyWithFlash)
{
    struct source {
        const bytes *data;
        size_t at;
    };
    // Decodes a GIF from memory and gathers its frame delays and looping extensions. Returns null
    // if decoding fails; otherwise the caller must close the handle.
    auto slurp = [](const bytes &gif, int &loops, std::vector<int> &delays) -> GifFileType * {
        // Static because the returned handle keeps this address as its UserData after the lambda
        // has ended.
        static source src;
        src = {&gif, 0};
        int err;
        GifFileType *g = DGifOpen(
            &src,
            [](GifFileType *f, GifByteType *out, int n) {
                source *s = (source *)f->UserData;
                // Never copies past the end of the data: a truncated GIF gives a short read, which
                // the library reports as an error.
                n = std::min<int>(n, (int)(s->data->size() - s->at));
                memcpy(out, s->data->data() + s->at, n);
                s->at += n;
                return n;
            },
            &err);
        if (!g || DGifSlurp(g) != GIF_OK)
            return nullptr;
        loops = 0;
        delays.clear();
        for (int i = 0; i < g->ImageCount; i++) {
            GraphicsControlBlock gcb;
            if (DGifSavedExtensionToGCB(g, i, &gcb) == GIF_OK)
                delays.push_back(gcb.DelayTime);
            const SavedImage &im = g->SavedImages[i];
            // The loop extension is a "NETSCAPE2.0" block followed by a data block, so a name in
            // the last block, with nothing after it, is not counted.
            for (int e = 0; e + 1 < im.ExtensionBlockCount; e++)
                if (im.ExtensionBlocks[e].Function == APPLICATION_EXT_FUNC_CODE &&
                    memcmp(im.ExtensionBlocks[e].Bytes, "NETSCAPE2.0", 11) == 0)
                    loops++;
        }
        return g;
    };
    screen s = fixtures::random_screen(3, false);
    s.bytes[bitmap_size + 40] |= attr_flash_bit;
    const render_options o{1, 2, 1, palette_id::c0};
    result<bytes> gif = encode_gif(s, o);
    ASSERT_TRUE(gif) << gif.message;
    int loops;
    std::vector<int> delays;
    GifFileType *g = slurp(*gif, loops, delays);
    ASSERT_TRUE(g);
    ASSERT_EQ(g->ImageCount, 2);
    // GIF delays are in hundredths of a second: each frame lasts 0.32 s and a full FLASH cycle
    // 0.64 s.
    EXPECT_EQ(delays, (std::vector<int>{32, 32}));
    EXPECT_EQ(loops, 1);
    // The frames differ exactly inside the FLASH cell (line 1, column 8),
    // wherever INK and PAPER differ.
    const int w = g->SWidth;
    const int a = s.bytes[bitmap_size + 40];
    for (int y = 0; y < g->SHeight; y++)
        for (int x = 0; x < w; x++) {
            // The picture starts 32 pixels in and 24 down, so the cell covers x from 96 to 103 and
            // y from 32 to 39.
            const bool in_cell = x >= 32 + 64 && x < 32 + 72 && y >= 24 + 8 && y < 24 + 16;
            const bool differ = g->SavedImages[0].RasterBits[y * w + x] != g->SavedImages[1].RasterBits[y * w + x];
            // If the random attribute has INK equal to PAPER, swapping them changes nothing and
            // the frames must match inside the cell as well.
            ASSERT_EQ(differ, in_cell && attr_ink(a) != attr_paper(a)) << x << "," << y;
        }
    int err;
    // Frees the frames along with the handle, so it has to follow the pixel comparison.
    DGifCloseFile(g, &err);

    // Clears bit 7, the FLASH bit set above, and leaves the colours alone. The same screen must
    // now give a single frame with no loop extension.
    s.bytes[bitmap_size + 40] &= 0x7f;
    gif = encode_gif(s, o);
    ASSERT_TRUE(gif);
    g = slurp(*gif, loops, delays);
    ASSERT_TRUE(g);
    EXPECT_EQ(g->ImageCount, 1);
    EXPECT_EQ(loops, 0);
    DGifCloseFile(g, &err);
}
