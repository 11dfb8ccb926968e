// The SCREEN$ format as both programs use it: sizes, display addressing,
// the attribute byte, the palette and the tape image. No SDL, no I/O.
#ifndef VELLUMKIT_ZXFORMAT_H
#define VELLUMKIT_ZXFORMAT_H

constexpr int version_major = 0;
constexpr int version_minor = 9;

// A SCREEN$ image is the bitmap followed by the attributes.
constexpr int bitmap_size = 6144;
constexpr int attrs_size = 768;
constexpr int screen_size = bitmap_size + attrs_size;
static_assert(screen_size == 6912, "a SCREEN$ image is 6912 bytes");

// The empty picture's attribute: PAPER 7, INK 0.
constexpr int empty_attr = 56;

// Bitmap offset of pixel row y (0..191), byte column 0: the thirds of 2048
// bytes, then the row inside the cell (256 apart), then the cell row (32).
constexpr int row_address(int y) { return (y >> 6) * 2048 + (y & 7) * 256 + ((y >> 3) & 7) * 32; }

// Bitmap offset of the top pixel row of cell (line 0..23, col 0..31).
constexpr int cell_address(int line, int col) { return row_address(8 * line) + col; }

// Attribute byte: bits 0-2 INK, 3-5 PAPER, 6 BRIGHT, 7 FLASH.
constexpr int attr_bright_bit = 64;
constexpr int attr_flash_bit = 128;
constexpr int attr_ink(int a) { return a & 7; }
constexpr int attr_paper(int a) { return (a >> 3) & 7; }
constexpr int attr_bright(int a) { return (a >> 6) & 1; }
constexpr int attr_flash(int a) { return (a >> 7) & 1; }
constexpr int make_attr_byte(int ink, int paper, int bright, int flash)
{
    return (ink & 7) | (paper & 7) << 3 | (bright ? attr_bright_bit : 0) | (flash ? attr_flash_bit : 0);
}

// The Spectrum's 16 colours as RGB triplets: 0..7 at level 192, 8..15
// bright at 255.
constexpr int spectrum_colours = 16;
// clang-format off
inline constexpr unsigned int spectrum_palette[3 * spectrum_colours] = {
    0,   0,   0,    // 0 black
    0,   0,   192,  // 1 blue
    192, 0,   0,    // 2 red
    192, 0,   192,  // 3 magenta
    0,   192, 0,    // 4 green
    0,   192, 192,  // 5 cyan
    192, 192, 0,    // 6 yellow
    192, 192, 192,  // 7 white
    0,   0,   0,    // 8 bright black
    0,   0,   255,  // 9 bright blue
    255, 0,   0,    // 10 bright red
    255, 0,   255,  // 11 bright magenta
    0,   255, 0,    // 12 bright green
    0,   255, 255,  // 13 bright cyan
    255, 255, 0,    // 14 bright yellow
    255, 255, 255,  // 15 bright white
};
// clang-format on

// Tape image: the template (loader program, its header, the bytes header
// and the start of the picture block), then the picture, then the
// picture block's checksum.
constexpr int tape_size = 254;
extern const unsigned char tape[tape_size];
constexpr int tap_image_size = tape_size + screen_size + 1;

// Checksum of a data block holding `bitmap` then `attrs`: the flag byte
// 0xFF XORed with every byte.
unsigned char picture_checksum(const unsigned char *bitmap, const unsigned char *attrs);
// The whole .tap image of a picture.
void make_tap_image(const unsigned char *bitmap, const unsigned char *attrs, unsigned char out[tap_image_size]);

#endif
