#!/usr/bin/env python3
"""The SCREEN$ the editor should hold after its drawing tools, worked out
on a file of 6912 bytes. Points are screen pixels "x,y", cells "line,col".

  picture_model.py new FILE
  picture_model.py draw FILE VALUE ATTR P0 P1 ...   freehand or line through the points
  picture_model.py rect FILE VALUE ATTR P0 P1       box outline
  picture_model.py fill FILE VALUE ATTR P           4-connected region under P
  picture_model.py paste FILE C0 C1 TO [x] [y]      cells C0..C1 copied, flipped, pasted at TO

VALUE 1 sets pixels (INK), 0 clears them (PAPER); every cell a pixel is put
in takes ATTR, keeping its FLASH bit. Straight pieces are rounded from the
ideal line, so they must not pass half-way between two pixels."""
import sys
from fractions import Fraction


def bit_at(x, y):
    return y // 64 * 2048 + y % 8 * 256 + y // 8 % 8 * 32 + x // 8, 0x80 >> (x % 8)


def pixel(pic, x, y):
    i, m = bit_at(x, y)
    return 1 if pic[i] & m else 0


def put(pic, pixels, value, attr):
    for x, y in pixels:
        if not (0 <= x < 256 and 0 <= y < 192):
            continue
        i, m = bit_at(x, y)
        pic[i] = pic[i] | m if value else pic[i] & ~m
        a = 6144 + 32 * (y // 8) + x // 8
        pic[a] = attr | (pic[a] & 128)


def straight(p0, p1):
    """One pixel per step of the longer axis, the nearest to the ideal line."""
    (x0, y0), (x1, y1) = p0, p1
    steps = max(abs(x1 - x0), abs(y1 - y0))
    out = []
    for k in range(steps + 1):
        t = Fraction(k, steps) if steps else Fraction(0)
        px, py = x0 + t * (x1 - x0), y0 + t * (y1 - y0)
        for v in (px, py):
            if v.denominator == 2:
                sys.exit(f"picture_model.py: {p0}-{p1} passes half-way between two pixels")
        out.append((round(px), round(py)))
    return out


def flood(pic, x, y):
    value = pixel(pic, x, y)
    seen = {(x, y)}
    todo = [(x, y)]
    while todo:
        px, py = todo.pop()
        for n in ((px + 1, py), (px - 1, py), (px, py + 1), (px, py - 1)):
            if n not in seen and 0 <= n[0] < 256 and 0 <= n[1] < 192 and pixel(pic, *n) == value:
                seen.add(n)
                todo.append(n)
    return seen


def paste(pic, c0, c1, to, flips):
    lines, cols = c1[0] - c0[0] + 1, c1[1] - c0[1] + 1
    # The copy as rows of pixels and a grid of attributes.
    rows = [[pixel(pic, 8 * c0[1] + x, 8 * c0[0] + y) for x in range(8 * cols)] for y in range(8 * lines)]
    attrs = [[pic[6144 + 32 * (c0[0] + l) + c0[1] + c] for c in range(cols)] for l in range(lines)]
    if "x" in flips:
        rows = [r[::-1] for r in rows]
        attrs = [a[::-1] for a in attrs]
    if "y" in flips:
        rows = rows[::-1]
        attrs = attrs[::-1]
    for y in range(8 * lines):
        for x in range(8 * cols):
            sx, sy = 8 * to[1] + x, 8 * to[0] + y
            if sx < 256 and sy < 192:
                i, m = bit_at(sx, sy)
                pic[i] = pic[i] | m if rows[y][x] else pic[i] & ~m
    for l in range(lines):
        for c in range(cols):
            if to[0] + l < 24 and to[1] + c < 32:
                pic[6144 + 32 * (to[0] + l) + to[1] + c] = attrs[l][c]


def pair(text):
    a, b = text.split(",")
    return int(a), int(b)


def main():
    op, path, args = sys.argv[1], sys.argv[2], sys.argv[3:]
    if op == "new":
        pic = bytearray(6144) + bytearray([56]) * 768
    else:
        pic = bytearray(open(path, "rb").read())
        assert len(pic) == 6912, f"{path} is {len(pic)} bytes"
    if op in ("draw", "rect", "fill"):
        value, attr, points = int(args[0]), int(args[1]), [pair(p) for p in args[2:]]
        if op == "draw":
            pixels = [p for a, b in zip(points, points[1:]) for p in straight(a, b)]
        elif op == "rect":
            (x0, y0), (x1, y1) = points
            xs, ys = range(min(x0, x1), max(x0, x1) + 1), range(min(y0, y1), max(y0, y1) + 1)
            pixels = [(x, y) for y in ys for x in xs if x in (xs[0], xs[-1]) or y in (ys[0], ys[-1])]
        else:
            pixels = flood(pic, *points[0])
        put(pic, pixels, value, attr)
    elif op == "paste":
        paste(pic, pair(args[0]), pair(args[1]), pair(args[2]), args[3:])
    elif op != "new":
        sys.exit(f"picture_model.py: unknown operation {op}")
    open(path, "wb").write(pic)


if __name__ == "__main__":
    main()
