// The tape image up to the picture: a self-starting BASIC loader that
// prints two lines, loads the picture as SCREEN$ and waits for a key,
// then the bytes header and the start of the picture block.
#include "zxformat.h"

// A small integer n as BASIC stores it: its digit, 0x0E, then the
// five-byte form 00 00 low high 00.
#define NUM(digit, n) digit, 0x0E, 0x00, 0x00, (n), 0x00, 0x00
#define INVERSE0 0x14, 0x00

const unsigned char tape[tape_size] = {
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
    '"', 'V', 'e', 'l', 'l', 'u', 'm', 'k', 'i', 't', ' ',
    'v', 'e', 'r', '.', ' ', '0', '.', '9', '"',
    ':',
    0xEF, '"', '"', 0xAA, ':',                        // LOAD "" SCREEN$:
    0xF2, NUM('0', 0), ':',                           // PAUSE 0:
    0xEA,                                             // REM
    0x11, 0x07, 0x10, 0x01,                           // PAPER 7, INK 1
    'V', 'e', 'l', 'l', 'u', 'm', 'k', 'i', 't', ' ',
    'v', 'e', 'r', '.', ' ', '0', '.', '9',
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

#undef NUM
#undef INVERSE0
