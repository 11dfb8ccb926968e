// What one input may cost: every limit of the converter, once. A file past
// one is refused, never cut down or inflated in part.
#ifndef VELLUMKIT_CONVERT_CONVERTER_LIMITS_H
#define VELLUMKIT_CONVERT_CONVERTER_LIMITS_H

#include <cstddef>
#include <string>

namespace vkc {

// Nothing bigger than this is read, of any kind.
constexpr long long max_input_bytes = 64ll << 20;

// Archives: no member inflates past max_input_bytes, nor (once past
// archive_ratio_floor bytes) to more than max_archive_ratio times its
// compressed size; at most max_archive_members entries are looked at and
// max_archive_inflated bytes inflated from one archive.
constexpr long long max_archive_ratio = 1000;
constexpr long long archive_ratio_floor = 1ll << 20;
constexpr long long max_archive_members = 10000;
constexpr long long max_archive_inflated = 256ll << 20;

// Pictures announcing more than this are refused before decoding: at most
// 120 MB of RGB, beside what each decoder holds for itself.
constexpr int max_picture_side = 16383;
constexpr long long max_picture_pixels = 40000000;
// What the decoders may hold beside the picture: one PNG chunk, a JPEG's
// whole-picture buffers (libjpeg-turbo has no backing store), one TIFF
// allocation.
constexpr long long max_png_chunk_bytes = 1ll << 20;
constexpr long long max_jpeg_memory = 128ll << 20;
constexpr long long max_tiff_allocation = 64ll << 20;
// Pixels a byte of a run-length BMP may unpack to: a run of 255 takes two
// bytes; more than that comes only of skipping, which a bomb does.
constexpr long long max_run_length_ratio = 256;

// Tapes: libspectrum spends about 150 bytes on each block, however few
// bytes it takes in the file, and real tapes have a few hundred; PZX pulse
// chunks hold pilot tones and sync pulses, a few bytes each on a real
// tape, which libspectrum keeps in arrays many times their size.
constexpr long long max_tape_blocks = 65536;
constexpr long long max_pzx_pulse_bytes = 1ll << 20;

// Pictures written: no larger than pictures read.
constexpr long long max_render_pixels = max_picture_pixels;
// PNG rows compressed in one piece (--png-compression fast), which holds a
// copy of them and the output besides; larger pictures are streamed.
constexpr long long max_one_piece_png_rows = 8ll << 20;

// Thumbnails: a quarter of the screen (64x48) fits 64; thumbnail services
// ask for 128 to 1024.
constexpr int min_thumbnail_size = 64;
constexpr int max_thumbnail_size = 4096;

// A limit in bytes as messages say it ("64 MiB").
inline std::string mib(long long n) { return std::to_string(n >> 20) + " MiB"; }

} // namespace vkc

#endif
