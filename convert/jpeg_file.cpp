// JPEG pictures, read by libjpeg-turbo.
#include "jpeg_file.h"

#include "byte_order.h"
#include "converter_limits.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include <csetjmp>
#include <jerror.h>
#include <jpeglib.h>

namespace vkc {
namespace decoders {

namespace {

// ---- JPEG: libjpeg-turbo. A warning that data is missing or damaged
// refuses the picture: libjpeg would fill the rest with grey.

struct jpeg_state {
    jpeg_error_mgr mgr;
    jmp_buf jump;
    std::string message;
    error_kind kind = error_kind::damaged;
};

void jpeg_stop(j_common_ptr c)
{
    jpeg_state *s = (jpeg_state *)c->err;
    if (s->message.empty() && c->err->msg_code == JERR_NO_BACKING_STORE)
        s->message = "a picture of many scans this large needs more than 128 MB to decode";
    if (s->message.empty()) {
        char buf[JMSG_LENGTH_MAX];
        c->err->format_message(c, buf);
        s->message = buf;
    }
    longjmp(s->jump, 1);
}

void jpeg_note(j_common_ptr c, int level)
{
    // Level -1 is a warning about the data; the rest are traces.
    if (level >= 0 || c->err->msg_code == JWRN_EXTRANEOUS_DATA)
        return;
    jpeg_stop(c);
}

// A progressive JPEG can have scans without end, each a pass over the
// whole picture.
void jpeg_progress(j_common_ptr c)
{
    if (!c->is_decompressor || ((j_decompress_ptr)c)->input_scan_number <= 100)
        return;
    ((jpeg_state *)c->err)->message = "more than 100 scans";
    longjmp(((jpeg_state *)c->err)->jump, 1);
}

result<rgb_image> jpeg_decode(const unsigned char *data, size_t size)
{
    jpeg_decompress_struct cinfo;
    jpeg_state s;
    jpeg_progress_mgr progress{};
    rgb_image img;
    std::vector<unsigned char> line;
    cinfo.err = jpeg_std_error(&s.mgr);
    s.mgr.error_exit = jpeg_stop;
    s.mgr.emit_message = jpeg_note;
    s.mgr.output_message = [](j_common_ptr) {};
    if (setjmp(s.jump)) {
        jpeg_destroy_decompress(&cinfo);
        if (s.kind == error_kind::too_large)
            return error{s.message, s.kind};
        return error{"JPEG: " + s.message, error_kind::damaged};
    }
    jpeg_create_decompress(&cinfo);
    // The whole-picture buffers of a progressive JPEG; libjpeg-turbo has no
    // backing store, so more is refused.
    cinfo.mem->max_memory_to_use = max_jpeg_memory;
    progress.progress_monitor = jpeg_progress;
    cinfo.progress = &progress;
    jpeg_mem_src(&cinfo, data, (unsigned long)size);
    jpeg_read_header(&cinfo, TRUE);
    if (!fits(cinfo.image_width, cinfo.image_height)) {
        s.message = too_large(cinfo.image_width, cinfo.image_height).message;
        s.kind = error_kind::too_large;
        longjmp(s.jump, 1);
    }
    const bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
    cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_RGB;
    jpeg_start_decompress(&cinfo);
    const int w = (int)cinfo.output_width, h = (int)cinfo.output_height, n = cinfo.output_components;
    img = blank(w, h);
    line.resize((size_t)w * n);
    while ((int)cinfo.output_scanline < h) {
        JSAMPROW row = line.data();
        unsigned char *out = &img.rgb[(size_t)cinfo.output_scanline * w * 3];
        if (jpeg_read_scanlines(&cinfo, &row, 1) != 1) {
            s.message = "file ends inside the picture";
            longjmp(s.jump, 1);
        }
        if (!cmyk) {
            memcpy(out, line.data(), (size_t)w * 3);
            continue;
        }
        // Adobe's CMYK JPEGs store the inks inverted.
        for (int x = 0; x < w; x++) {
            const unsigned char *p = &line[4 * x];
            const bool inverted = cinfo.saw_Adobe_marker;
            const unsigned k = inverted ? p[3] : 255 - p[3];
            for (int c = 0; c < 3; c++)
                out[3 * x + c] = (unsigned char)(((inverted ? p[c] : 255 - p[c]) * k + 127) / 255);
        }
    }
    // Not jpeg_finish_decompress: nothing after the last row matters.
    jpeg_destroy_decompress(&cinfo);
    return img;
}

} // namespace

result<rgb_image> jpeg(const unsigned char *data, size_t size) { return jpeg_decode(data, size); }

} // namespace decoders
} // namespace vkc
