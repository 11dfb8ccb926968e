// The tape image up to the picture: a self-starting BASIC loader that
// prints two lines, loads the picture as SCREEN$ and waits for a key,
// then the bytes header and the start of the picture block.
#include "zxformat.h"

// A small integer n as BASIC stores it: its digit, 0x0E, then the
// five-byte form 00 00 low high 00.
#define NUM(digit, n) digit, 0x0E, 0x00, 0x00, (n), 0x00, 0x00
#define INVERSE0 0x14, 0x00
// "Vellumkit ver. 0.9": 18 characters with one-digit version numbers.
static_assert(version_major >= 0 && version_major <= 9 && version_minor >= 0 && version_minor <= 9,
              "the loader's text and lengths are worked out for a one-digit version");
// clang-format off
#define VERSION_TEXT 'V', 'e', 'l', 'l', 'u', 'm', 'k', 'i', 't', ' ', 'v', 'e', 'r', '.', ' ', \
                     '0' + version_major, '.', '0' + version_minor
// clang-format on

// Defined constexpr so that the lengths and checksums below are checked
// when it is compiled.
// clang-format off
constexpr unsigned char tape[tape_size] = {
    // Block 1: program header, 19 bytes.
    0x13, 0x00,                                       // block length
    0x00,                                             // flag: header
    0x00,                                             // type: program
    'S', 'C', 'R', 'L', 'O', 'A', 'D', 'E', 'R', ' ', // name
    0xCD, 0x00,                                       // program length 205
    0x00, 0x00,                                       // auto-start line 0
    0xCD, 0x00,                                       // no variables
    0x73,                                             // checksum

    // Block 2: the program, 207 bytes.
    0xCF, 0x00,                                       // block length
    0xFF,                                             // flag: data
    0x00, 0x00,                                       // line 0
    0xC9, 0x00,                                       // line length 201
    0xE7, NUM('0', 0), ':',                           // BORDER 0:
    0xDA, NUM('0', 0), ':',                           // PAPER 0:
    0xD9, NUM('0', 0), ':',                           // INK 0:
    0xFB, ':',                                        // CLS:
    0xF5, INVERSE0, '#', NUM('0', 0), ';',            // PRINT #0;
    0xD9, NUM('7', 7), ';',                           // INK 7;
    0xAC, INVERSE0, INVERSE0, NUM('0', 0), ',', NUM('2', 2), ';', // AT 0,2;
    '"', 'T', 'h', 'i', 's', ' ', 'p', 'r', 'o', 'g', 'r', 'a', 'm', ' ',
    'i', 's', ' ', 'g', 'e', 'n', 'e', 'r', 'a', 't', 'e', 'd', ' ', 'b', 'y', '"',
    ':',
    0xF5, '#', NUM('0', 0), ';',                      // PRINT #0;
    0xD9, NUM('7', 7), ';',                           // INK 7;
    0xAC, NUM('1', 1), ',', NUM('7', 7), ';',         // AT 1,7;
    '"', VERSION_TEXT, '"',
    ':',
    0xEF, '"', '"', 0xAA, ':',                        // LOAD "" SCREEN$:
    0xF2, NUM('0', 0), ':',                           // PAUSE 0:
    0xEA,                                             // REM
    0x11, 0x07, 0x10, 0x01,                           // PAPER 7, INK 1
    VERSION_TEXT,
    0x11, 0x00, 0x10, 0x00,                           // PAPER 0, INK 0
    0x0D,                                             // end of line
    0x57,                                             // checksum

    // Block 3: bytes header, 19 bytes.
    0x13, 0x00,                                       // block length
    0x00,                                             // flag: header
    0x03,                                             // type: bytes
    'S', 'C', 'R', 'E', 'E', 'N', ' ', ' ', ' ', ' ', // name
    0x00, 0x1B,                                       // length 6912
    0x00, 0x40,                                       // load address 16384
    0xCD, 0x80,                                       // parameter 2: 32973
    0x19,                                             // checksum

    // Block 4: the picture, 6914 bytes; the rest is written at save time.
    0x02, 0x1B,                                       // block length
    0xFF,                                             // flag: data
};
// clang-format on

#undef NUM
#undef INVERSE0
#undef VERSION_TEXT

namespace {

constexpr int word_at(int at) { return tape[at] | tape[at + 1] << 8; }

// The block at `at` (its length word first) ends in the XOR of its flag
// and content, so all its bytes after the length XOR to 0.
constexpr bool block_sums_to_zero(int at)
{
    int x = 0;
    for (int i = 0; i < word_at(at); i++)
        x ^= tape[at + 2 + i];
    return x == 0;
}

// Offsets of the blocks: program header, program, bytes header, picture.
constexpr int program_header = 0;
constexpr int program = program_header + 2 + 19;
constexpr int bytes_header = program + 2 + word_at(program);
constexpr int picture = bytes_header + 2 + 19;

} // namespace

static_assert(word_at(program_header) == 19 && word_at(bytes_header) == 19, "headers are 19 bytes");
static_assert(block_sums_to_zero(program_header) && block_sums_to_zero(program) && block_sums_to_zero(bytes_header),
              "every block's checksum is the XOR of its flag and content");
static_assert(word_at(program_header + 14) == word_at(program) - 2, "the header gives the program's length");
static_assert(word_at(program_header + 18) == word_at(program) - 2, "no variables after the program");
static_assert(word_at(program + 5) == word_at(program) - 6, "the line length counts the rest of the program");
static_assert(tape[program + 2 + word_at(program) - 2] == 0x0D, "the line ends the program");
static_assert(word_at(bytes_header + 14) == screen_size && word_at(picture) == screen_size + 2,
              "the bytes header and the picture block hold a SCREEN$");
static_assert(picture + 3 == tape_size, "the template ends with the picture block's flag");
