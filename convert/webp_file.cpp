// WebP pictures, read by libwebp.
#include "webp_file.h"

#include "byte_order.h"
#include "converter_limits.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include <webp/decode.h>
#include <webp/demux.h>

namespace vkc {
namespace decoders {

namespace {

// ---- WebP: libwebp, lossy, lossless and with alpha; the first frame of
// an animation through its demuxer.

const char *webp_reason(VP8StatusCode status)
{
    switch (status) {
    case VP8_STATUS_OUT_OF_MEMORY:
        return "out of memory";
    case VP8_STATUS_INVALID_PARAM:
        return "invalid parameter";
    case VP8_STATUS_BITSTREAM_ERROR:
        return "corrupt data";
    case VP8_STATUS_UNSUPPORTED_FEATURE:
        return "unsupported feature";
    case VP8_STATUS_NOT_ENOUGH_DATA:
        return "file ends inside the picture";
    default:
        return "cannot decode";
    }
}

// `stride` is the length of a source row in bytes, while the result's rows are packed at 3 bytes a
// pixel.
rgb_image rgba_over_black(const unsigned char *rgba, int w, int h, int stride)
{
    rgb_image img = blank(w, h);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            over_black(&img.rgb[((size_t)y * w + x) * 3], rgba + (size_t)y * stride + 4 * x);
    return img;
}

result<rgb_image> webp_decode(const unsigned char *data, size_t size)
{
    WebPBitstreamFeatures f;
    VP8StatusCode status = WebPGetFeatures(data, size, &f);
    if (status != VP8_STATUS_OK)
        return error{std::string("WebP: ") + webp_reason(status), error_kind::damaged};
    // Checked from the header alone, before a buffer of that size is allocated.
    if (!fits(f.width, f.height))
        return too_large(f.width, f.height);
    // WebPDecode refuses animated files, so these go through the animation decoder, which composes
    // whole canvases.
    if (f.has_animation) {
        WebPAnimDecoderOptions o;
        if (!WebPAnimDecoderOptionsInit(&o))
            return error{"WebP: cannot start the decoder", error_kind::damaged};
        // Alpha is not premultiplied here, as the blending is left to rgba_over_black.
        o.color_mode = MODE_RGBA;
        o.use_threads = 0;
        // Only points at the caller's bytes, which must stay in place until the decoder is
        // deleted.
        const WebPData whole{data, size};
        WebPAnimDecoder *dec = WebPAnimDecoderNew(&whole, &o);
        if (!dec)
            return error{"WebP: animation cut short or corrupt", error_kind::damaged};
        WebPAnimInfo info;
        uint8_t *frame = nullptr;
        int timestamp;
        // Stays the result unless every step below succeeds, so one delete serves both outcomes.
        result<rgb_image> out = error{"WebP: animation with no frame", error_kind::damaged};
        if (WebPAnimDecoderGetInfo(dec, &info) && fits(info.canvas_width, info.canvas_height) &&
            WebPAnimDecoderGetNext(dec, &frame, &timestamp) && frame)
            out = rgba_over_black(frame, (int)info.canvas_width, (int)info.canvas_height, 4 * info.canvas_width);
        // The frame belongs to the decoder, so this comes after its pixels are copied out.
        WebPAnimDecoderDelete(dec);
        return out;
    }
    // Straight into the picture: RGB, or premultiplied RGBA (which over
    // black is its RGB) packed down in place.
    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config))
        return error{"WebP: cannot start the decoder", error_kind::damaged};
    const int bytes_per_pixel = f.has_alpha ? 4 : 3;
    rgb_image img = blank(f.width, f.height);
    // With alpha the buffer first holds 4 bytes a pixel: 20000 for 100x50, cut back to 15000 after
    // packing.
    img.rgb.resize((size_t)f.width * f.height * bytes_per_pixel);
    config.output.colorspace = f.has_alpha ? MODE_rgbA : MODE_RGB;
    // libwebp writes into img's own storage and does not free it, so the vector must not be
    // resized until decoding ends.
    config.output.is_external_memory = 1;
    config.output.u.RGBA.rgba = img.rgb.data();
    config.output.u.RGBA.stride = f.width * bytes_per_pixel;
    config.output.u.RGBA.size = img.rgb.size();
    config.options.use_threads = 0;
    status = WebPDecode(data, size, &config);
    // Before the status check, so that a failed decode releases its buffer too.
    WebPFreeDecBuffer(&config.output);
    if (status != VP8_STATUS_OK)
        return error{std::string("WebP: ") + webp_reason(status), error_kind::damaged};
    if (f.has_alpha) {
        // Going upwards is what makes this work in place: pixel i moves from 4i down to 3i, never
        // onto a pixel still to be read. Source and target can overlap, as for pixel 1, where
        // bytes 4 to 6 go to 3 to 5, hence memmove.
        for (size_t i = 0; i < (size_t)f.width * f.height; i++)
            memmove(&img.rgb[3 * i], &img.rgb[4 * i], 3);
        img.rgb.resize((size_t)f.width * f.height * 3);
    }
    return img;
}

} // namespace

result<rgb_image> webp(const unsigned char *data, size_t size) { return webp_decode(data, size); }

} // namespace decoders
} // namespace vkc
