// GIF through giflib: the first picture of a file decoded, and a screen
// written, animated when FLASH is used.
#include "gif_file.h"

#include <algorithm>
#include <cstring>

#include <gif_lib.h>

#include "decoders.h"

namespace vkc {

namespace decoders {

namespace {

// ---- GIF: giflib, the first picture on its logical screen.

int gif_input(GifFileType *gif, GifByteType *out, int n)
{
    // giflib hands back the pointer given to DGifOpen as UserData. Near the end of the data fewer
    // bytes than asked are returned, and giflib turns that short count into D_GIF_ERR_READ_FAILED.
    byte_source *s = (byte_source *)gif->UserData;
    const size_t k = std::min((size_t)n, s->size - s->at);
    memcpy(out, s->data + s->at, k);
    s->at += k;
    return (int)k;
}

std::string gif_reason(int code, const char *where = "the picture")
{
    if (code == D_GIF_ERR_READ_FAILED)
        return std::string("file ends inside ") + where;
    const char *m = GifErrorString(code);
    return m ? m : "unknown error";
}

} // namespace

// Walks the records up to the first image descriptor, remembering the transparent index on the
// way, then paints that image's rows onto a picture the size of the logical screen. Whatever
// follows the first image isn't read.
result<rgb_image> gif(const unsigned char *data, size_t size)
{
    byte_source src{data, size};
    int err = 0;
    GifFileType *gif = DGifOpen(&src, gif_input, &err);
    if (!gif)
        return error{"GIF: " + gif_reason(err), error_kind::damaged};
    // Closes the handle on each return below, errors included; messages that use gif->Error are
    // built before it runs.
    struct closer {
        GifFileType *g;
        ~closer()
        {
            int e;
            DGifCloseFile(g, &e);
        }
    } close{gif};
    // -1 matches no pixel index, so nothing is transparent until a graphics control block says
    // otherwise.
    int transparent = -1;
    GifRecordType record;
    for (;;) {
        if (DGifGetRecordType(gif, &record) != GIF_OK)
            return error{"GIF: " + gif_reason(gif->Error, "its blocks"), error_kind::damaged};
        if (record == TERMINATE_RECORD_TYPE)
            return error{"GIF: no picture in the file", error_kind::damaged};
        if (record == EXTENSION_RECORD_TYPE) {
            int code;
            GifByteType *ext;
            if (DGifGetExtension(gif, &code, &ext) != GIF_OK)
                return error{"GIF: " + gif_reason(gif->Error, "an extension"), error_kind::damaged};
            // ext[0] is the block's length and its data starts at ext + 1. A later control block
            // replaces an earlier one's index.
            if (code == GRAPHICS_EXT_FUNC_CODE && ext && ext[0] >= 4) {
                GraphicsControlBlock gcb;
                if (DGifExtensionToGCB(ext[0], ext + 1, &gcb) == GIF_OK)
                    transparent = gcb.TransparentColor;
            }
            // The remaining sub-blocks have to be read until giflib gives null, or the next record
            // would start inside this extension.
            while (ext)
                if (DGifGetExtensionNext(gif, &ext) != GIF_OK)
                    return error{"GIF: " + gif_reason(gif->Error, "an extension"), error_kind::damaged};
            continue;
        }
        if (record != IMAGE_DESC_RECORD_TYPE)
            return error{"GIF: unknown record", error_kind::damaged};
        break;
    }
    if (DGifGetImageDesc(gif) != GIF_OK)
        return error{"GIF: " + gif_reason(gif->Error), error_kind::damaged};
    const GifImageDesc &d = gif->Image;
    long long cw = gif->SWidth, ch = gif->SHeight;
    // A screen of no size is replaced by the area from the origin to the picture's far corner:
    // Left 10 and Width 20 make it 30 wide.
    if (cw <= 0 || ch <= 0)
        cw = (long long)d.Left + d.Width, ch = (long long)d.Top + d.Height;
    if (!fits(cw, ch))
        return too_large(cw, ch);
    if (!fits(d.Width, d.Height))
        return d.Width <= 0 || d.Height <= 0 ? error{"GIF: picture of no size", error_kind::damaged}
                                             : too_large(d.Width, d.Height);
    const ColorMapObject *map = d.ColorMap ? d.ColorMap : gif->SColorMap;
    if (!map)
        return error{"GIF: no colour map", error_kind::damaged};
    rgb_image img = blank((int)cw, (int)ch);
    std::vector<GifPixelType> line((size_t)d.Width);
    // Interlaced rows come every 8th from 0, every 8th from 4, every 4th
    // from 2, then every other one from 1.
    static const int first[] = {0, 4, 2, 1}, step[] = {8, 8, 4, 2};
    // Ten interlaced rows arrive in the order 0, 8, 4, 2, 6, 1, 3, 5, 7, 9.
    int pass = 0, y = 0;
    for (int i = 0; i < d.Height; i++) {
        if (DGifGetLine(gif, line.data(), d.Width) != GIF_OK)
            return error{"GIF: " + gif_reason(gif->Error) + " (row " + std::to_string(i) + " of " +
                             std::to_string(d.Height) + ")",
                         error_kind::damaged};
        int row = i;
        if (d.Interlace) {
            // A loop, since a short picture can leave whole passes empty: with Height 2, y goes
            // from 8 to 4, to 2 and then to 1.
            while (pass < 4 && y >= d.Height)
                y = first[++pass];
            row = y;
            y += step[pass];
        }
        // The row has been decoded by now, so skipping one below the screen keeps giflib in step
        // for the rows after it.
        const long long py = (long long)d.Top + row;
        if (py >= ch)
            continue;
        unsigned char *out = &img.rgb[(size_t)py * cw * 3];
        for (int x = 0; x < d.Width; x++) {
            const long long px = (long long)d.Left + x;
            const int c = line[x];
            // Pixels right of the screen, transparent ones and indices past the colour map leave
            // what blank() put there.
            if (px >= cw || c == transparent || c >= map->ColorCount)
                continue;
            out[3 * px] = map->Colors[c].Red;
            out[3 * px + 1] = map->Colors[c].Green;
            out[3 * px + 2] = map->Colors[c].Blue;
        }
    }
    return img;
}

} // namespace decoders

// ---- Writing

namespace {

int gif_append(GifFileType *gif, const GifByteType *data, int n)
{
    bytes *out = (bytes *)gif->UserData;
    out->insert(out->end(), data, data + n);
    return n;
}

std::string gif_message(int code)
{
    const char *m = GifErrorString(code);
    return std::string("cannot write GIF: ") + (m ? m : "unknown error");
}

} // namespace

result<bytes> encode_gif(const screen &s, const render_options &o)
{
    // Both phases' pictures, in one colour table.
    std::vector<indexed_picture> frames = render_frames(s, o);
    const bool animate = frames.size() == 2;
    const int w = frames[0].width, h = frames[0].height;
    std::vector<rgb> table = frames[0].colours;
    if (animate) {
        // The second frame's indices into the first's table, extended.
        std::vector<int> map(frames[1].colours.size());
        for (size_t i = 0; i < map.size(); i++) {
            const rgb c = frames[1].colours[i];
            auto same = [&](size_t j) { return table[j].r == c.r && table[j].g == c.g && table[j].b == c.b; };
            // The same place in the first table is tried before a search from its start. A colour
            // found nowhere is appended, so the first frame's indices stay valid.
            size_t j = i < table.size() && same(i) ? i : 0;
            while (j < table.size() && !same(j))
                j++;
            if (j == table.size())
                table.push_back(c);
            map[i] = (int)j;
        }
        for (unsigned char &v : frames[1].index)
            v = (unsigned char)map[v];
    }
    // giflib wants a colour count that is a power of two: five colours give depth 3 and a map of
    // eight, the last three black. A single colour still gets depth 1.
    int depth = 1;
    while ((1 << depth) < (int)table.size())
        depth++;
    bytes out;
    int err = 0;
    GifFileType *gif = EGifOpen(&out, gif_append, &err);
    if (!gif)
        return error{gif_message(err), error_kind::internal};
    GifColorType colours[256] = {};
    for (size_t i = 0; i < table.size(); i++)
        colours[i] = {table[i].r, table[i].g, table[i].b};
    ColorMapObject *map = GifMakeMapObject(1 << depth, colours);
    bool ok = map != nullptr && table.size() <= 256;
    if (ok) {
        EGifSetGifVersion(gif, animate);
        ok = EGifPutScreenDesc(gif, w, h, depth, 0, map) == GIF_OK;
    }
    // The screen description has taken its own copy of the map, and null is accepted here.
    GifFreeMapObject(map);
    if (ok && animate) {
        // Loop for ever.
        static const unsigned char loop[3] = {1, 0, 0};
        ok = EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE) == GIF_OK &&
             EGifPutExtensionBlock(gif, 11, "NETSCAPE2.0") == GIF_OK && EGifPutExtensionBlock(gif, 3, loop) == GIF_OK &&
             EGifPutExtensionTrailer(gif) == GIF_OK;
    }
    // The chosen phase first, then the other one.
    for (int frame = 0; ok && frame < (animate ? 2 : 1); frame++) {
        const std::vector<unsigned char> &index = frames[frame].index;
        if (animate) {
            GraphicsControlBlock gcb;
            // Both frames fill the whole screen, so neither needs the one before it cleared.
            gcb.DisposalMode = DISPOSE_DO_NOT;
            gcb.UserInputFlag = false;
            gcb.DelayTime = gif_flash_delay_cs;
            gcb.TransparentColor = NO_TRANSPARENT_COLOR;
            GifByteType ext[4];
            const size_t n = EGifGCBToExtension(&gcb, ext);
            ok = EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, (int)n, ext) == GIF_OK;
        }
        // The frame has no colour map of its own: its indices refer to the merged table.
        ok = ok && EGifPutImageDesc(gif, 0, 0, w, h, false, nullptr) == GIF_OK;
        for (int y = 0; ok && y < h; y++)
            ok = EGifPutLine(gif, (GifPixelType *)index.data() + (size_t)y * w, w) == GIF_OK;
    }
    // Read now, because EGifCloseFile frees the handle.
    const int last = gif->Error;
    // Closing writes the end of the file through gif_append, so `out` is complete only afterwards
    // and a failure here counts. After an earlier failure, that first error is the one reported.
    if (EGifCloseFile(gif, &err) != GIF_OK && ok) {
        ok = false;
    } else if (!ok) {
        err = last;
    }
    if (!ok)
        return error{gif_message(err), error_kind::internal};
    return out;
}

} // namespace vkc
