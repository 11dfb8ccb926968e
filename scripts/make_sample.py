#!/usr/bin/env python3
"""Write samples/vellumkit.scr: a small landscape with a title, as a SCREEN$.

Usage: python3 scripts/make_sample.py [output.scr]
"""
import math
import sys

W, H = 256, 192
pixels = [[0] * W for _ in range(H)]
attrs = [[0] * 32 for _ in range(24)]

BLACK, BLUE, RED, MAGENTA, GREEN, CYAN, YELLOW, WHITE = range(8)


def attr(ink, paper, bright=False, flash=False):
    return ink | (paper << 3) | (64 if bright else 0) | (128 if flash else 0)


# Sky: bright cyan over plain cyan; ground green; sea blue.
for line in range(24):
    for col in range(32):
        if line < 6:
            attrs[line][col] = attr(WHITE, CYAN, bright=True)
        elif line < 14:
            attrs[line][col] = attr(WHITE, CYAN)
        elif line < 18:
            attrs[line][col] = attr(BLACK, GREEN, bright=True)
        else:
            attrs[line][col] = attr(WHITE, BLUE)

# Sun: a filled disc in yellow cells.
cx, cy, r = 200, 36, 18
for y in range(H):
    for x in range(W):
        if (x - cx) ** 2 + (y - cy) ** 2 <= r * r:
            pixels[y][x] = 1
for line in range((cy - r) // 8, (cy + r) // 8 + 1):
    for col in range((cx - r) // 8, (cx + r) // 8 + 1):
        attrs[line][col] = attr(YELLOW, CYAN, bright=line < 6)

# Mountains: black outlines over the lower sky.
for x in range(W):
    top = int(88 + 18 * math.sin(x / 23.0) + 9 * math.sin(x / 7.0 + 1.3))
    for y in range(top, 112):
        if y == top or (x + y) % 4 == 0:
            pixels[y][x] = 1

# Waves on the sea: short crests, staggered row by row.
for n, y in enumerate(range(150, 190, 8)):
    for x in range(W):
        phase = (x + 11 * n) % 24
        if phase < 10:
            pixels[y + int(1.5 - 1.5 * math.cos(phase / 10.0 * 2 * math.pi))][x] = 1

# Title in a 5x7 face, scaled 2x, white on red, with a flashing star.
FONT = {
    'V': ["10001", "10001", "10001", "10001", "01010", "01010", "00100"],
    'E': ["11111", "10000", "10000", "11110", "10000", "10000", "11111"],
    'L': ["10000", "10000", "10000", "10000", "10000", "10000", "11111"],
    'U': ["10001", "10001", "10001", "10001", "10001", "10001", "01110"],
    'M': ["10001", "11011", "10101", "10101", "10001", "10001", "10001"],
    'K': ["10001", "10010", "10100", "11000", "10100", "10010", "10001"],
    'I': ["11111", "00100", "00100", "00100", "00100", "00100", "11111"],
    'T': ["11111", "00100", "00100", "00100", "00100", "00100", "00100"],
}
title = "VELLUMKIT"
ox, oy = 68, 130
for line in range(16, 18):
    for col in range(7, 26):
        attrs[line][col] = attr(WHITE, RED, bright=True)
for i, ch in enumerate(title):
    for row, bits in enumerate(FONT[ch]):
        for k, bit in enumerate(bits):
            if bit == "1":
                for dy in range(2):
                    for dx in range(2):
                        pixels[oy + 2 * row + dy][ox + i * 13 + 2 * k + dx] = 1
# Star cell at the end of the title: flashes yellow on red.
star = ["00011000", "00011000", "11111111", "01111110", "00111100", "01100110", "11000011", "00000000"]
for row, bits in enumerate(star):
    for k, bit in enumerate(bits):
        pixels[17 * 8 + row][24 * 8 + k] = int(bit)
attrs[17][24] = attr(YELLOW, RED, bright=True, flash=True)


def screen_bytes():
    out = bytearray(6912)
    for y in range(H):
        for k in range(32):
            b = 0
            for bit in range(8):
                b = (b << 1) | pixels[y][8 * k + bit]
            out[(y // 64) * 2048 + (y % 8) * 256 + ((y // 8) % 8) * 32 + k] = b
    for line in range(24):
        for col in range(32):
            out[6144 + line * 32 + col] = attrs[line][col]
    return bytes(out)


path = sys.argv[1] if len(sys.argv) > 1 else "samples/vellumkit.scr"
with open(path, "wb") as f:
    f.write(screen_bytes())
