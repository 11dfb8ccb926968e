/*
 * Gets a PNG's size and one kind of chunk through libpng, from bytes in memory. libpng pulls its
 * input through a callback that walks a bounded cursor, and reports failure through another that
 * stores the text and jumps back to the setjmp point. From there the result is a partial header
 * when the size was already known, else an error carrying libpng's message.
 */
#include "pngio.h"

#include <csetjmp>
#include <cstring>

#include <png.h>

#include "write.h"

namespace vkc {

namespace {

struct reader {
    const unsigned char *data;
    size_t size, at;
};

void read_bytes(png_structp png, png_bytep out, png_size_t n)
{
    reader *r = (reader *)png_get_io_ptr(png);
    // Written as a subtraction so that a huge n cannot wrap the sum: with size 100 and at 90,
    // asking for 11 stops here.
    if (n > r->size - r->at)
        png_error(png, "truncated");
    memcpy(out, r->data + r->at, n);
    r->at += n;
}

void quiet_warning(png_structp, png_const_charp) {}

void stop_on_error(png_structp png, png_const_charp message)
{
    std::string *m = (std::string *)png_get_error_ptr(png);
    *m = message;
    // libpng does not allow an error handler to return.
    png_longjmp(png, 1);
}

} // namespace

result<png_header> read_png_header(const unsigned char *data, size_t size)
{
    std::string message;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &message, stop_on_error, quiet_warning);
    if (!png)
        return error{"out of memory"};
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return error{"out of memory"};
    }
    reader r{data, size, 0};
    png_header h;
    if (setjmp(png_jmpbuf(png))) {
        // A header read before the failure still tells the size.
        const int w = (int)png_get_image_width(png, info), hh = (int)png_get_image_height(png, info);
        png_destroy_read_struct(&png, &info, nullptr);
        if (w > 0 && hh > 0) {
            png_header partial;
            partial.width = w;
            partial.height = hh;
            partial.whole = false;
            return partial;
        }
        return error{"bad PNG: " + message};
    }
    png_set_read_fn(png, &r, read_bytes);
    // Has to come before png_read_info, or libpng drops the chunk as unknown.
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_ALWAYS, (png_const_bytep)png_chunk_name, 1);
    png_read_info(png, info);
    h.width = (int)png_get_image_width(png, info);
    h.height = (int)png_get_image_height(png, info);
    png_unknown_chunkp chunks = nullptr;
    int n = png_get_unknown_chunks(png, info, &chunks);
    // If the chunk occurs twice the later one wins, since assign replaces the contents.
    for (int i = 0; i < n; i++)
        if (memcmp(chunks[i].name, png_chunk_name, 4) == 0)
            h.chunk.assign(chunks[i].data, chunks[i].data + chunks[i].size);
    png_destroy_read_struct(&png, &info, nullptr);
    return h;
}

} // namespace vkc
