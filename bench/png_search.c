/* The compression of a PNG's image data, each search alone: the rows of
 * each PNG given (its IDAT inflated: the filter bytes and the rows, as the
 * writer compressed them) compressed again by zlib's and libdeflate's
 * searches, best of three runs each. Prints, for each search, the mean
 * time a picture and the mean compressed size.
 *   png_search FILE.png...
 */
#include <libdeflate.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <zlib.h>

/* Seconds on a clock that setting the time of day does not move. Only the difference of two
   readings means anything. */
static double now(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec + t.tv_nsec * 1e-9;
}

/* PNG stores lengths with the high byte first: 00 00 01 02 gives 258. The casts come before the
   shifts, as a byte of 128 or more shifted by 24 would not fit an int. */
static unsigned long be32(const unsigned char *p)
{
    return (unsigned long)p[0] << 24 | (unsigned long)p[1] << 16 | (unsigned long)p[2] << 8 | p[3];
}

enum { max_file = 1 << 22, max_rows = 1 << 24 };

/* The inflated image data of a PNG, or 0. */
static size_t rows_of(const char *path, unsigned char *file, unsigned char *idat, unsigned char *rows)
{
    FILE *f = fopen(path, "rb");
    if (!f)
        return 0;
    /* Chunks start after the 8-byte PNG signature, hence `at`. */
    size_t n = fread(file, 1, max_file, f), at = 8, got = 0;
    fclose(f);
    while (at + 12 <= n) {
        unsigned long len = be32(file + at);
        /* A chunk is 12 bytes (length, type, checksum) around its data. The loop's test keeps this
           subtraction from wrapping, and a chunk cut short by the end of the buffer gives 0. */
        if (len > n - at - 12)
            return 0;
        if (!memcmp(file + at + 4, "IDAT", 4)) {
            /* One zlib stream may be split over several IDAT chunks, so their data is joined
               before inflating. The sum stays below the file's size, so `idat` holds it. */
            memcpy(idat + got, file + at + 8, len);
            got += len;
        }
        at += 12 + len;
    }
    /* Room going in, inflated size coming out. */
    uLongf out = max_rows;
    return uncompress(rows, &out, idat, got) == Z_OK ? out : 0;
}

struct search {
    const char *name;
    int zlib_level, strategy, deflate_level; /* deflate_level 0: zlib's */
    double seconds, bytes;
};

int main(int argc, char **argv)
{
    /* The first row is the base of the last printed column. */
    struct search s[] = {
        {"zlib, level 7", 7, Z_DEFAULT_STRATEGY, 0, 0, 0},
        {"zlib, run-length matching", 6, Z_RLE, 0, 0, 0},
        {"libdeflate, level 1", 0, 0, 1, 0, 0},
        {"libdeflate, level 6", 0, 0, 6, 0, 0},
        {"libdeflate, level 7", 0, 0, 7, 0, 0},
        {"libdeflate, level 12", 0, 0, 12, 0, 0},
    };
    const int count = sizeof s / sizeof s[0];
    unsigned char *file = malloc(max_file), *idat = malloc(max_file), *rows = malloc(max_rows),
                  *out = malloc(max_rows + max_rows / 8 + 1024);
    int pictures = 0;
    for (int a = 1; a < argc; a++) {
        size_t n = rows_of(argv[a], file, idat, rows);
        if (!n) {
            fprintf(stderr, "png_search: %s: no image data read\n", argv[a]);
            return 1;
        }
        pictures++;
        for (int i = 0; i < count; i++) {
            double best = 1e9;
            size_t size = 0;
            for (int run = 0; run < 3; run++) {
                double t = now();
                if (s[i].deflate_level) {
                    struct libdeflate_compressor *c = libdeflate_alloc_compressor(s[i].deflate_level);
                    /* Started again here, so that allocating the compressor is not timed; zlib's
                       setup is left out likewise. */
                    t = now();
                    size = libdeflate_zlib_compress(c, rows, n, out, max_rows + max_rows / 8 + 1024);
                    t = now() - t;
                    libdeflate_free_compressor(c);
                } else {
                    z_stream z;
                    /* Zeroed allocator fields make zlib use its own. */
                    memset(&z, 0, sizeof z);
                    deflateInit2(&z, s[i].zlib_level, Z_DEFLATED, 15, 9, s[i].strategy);
                    t = now();
                    z.next_in = rows;
                    z.avail_in = (uInt)n;
                    z.next_out = out;
                    z.avail_out = max_rows + max_rows / 8 + 1024;
                    /* One call finishes the stream, as `out` has room for rows that do not shrink. */
                    deflate(&z, Z_FINISH);
                    size = z.total_out;
                    t = now() - t;
                    deflateEnd(&z);
                }
                if (t < best)
                    best = t;
            }
            s[i].seconds += best;
            s[i].bytes += size;
        }
    }
    if (!pictures)
        return 1;
    /* Columns: name, milliseconds, bytes, and size relative to the first search. */
    for (int i = 0; i < count; i++)
        printf("%s\t%.3f\t%.0f\t%.3f\n", s[i].name, 1e3 * s[i].seconds / pictures, s[i].bytes / pictures,
               s[i].bytes / s[0].bytes);
    return 0;
}
