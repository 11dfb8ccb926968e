#!/usr/bin/env python3
"""Preview and check the built-in font in src/font_art.inc.

    font_preview.py [-i src/font_art.inc] [-o font.ppm] [--check]

Without --check it writes a PPM with the 96 glyphs in a grid and some
sample lines at 2x, and prints any metric problems. With --check it
only checks, and exits 1 if something is wrong.
Convert with: convert font.ppm font.png
"""
import argparse
import os
import re
import sys

FIRST, COUNT, SIZE = 32, 96, 16

SAMPLES = [
    "INK:  PAPER:  BRIGHT:  FLASH:",
    "SCREEN$ is not saved...",
    "Save now ?  (Y/N)",
    "Written by: someone",
    "Vellumkit V0.9",
    "Usage: vellumkit [filename.scr]",
    "Press F10 or ESC to exit.",
    "The quick brown fox jumps over the lazy dog.",
    "THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG!",
    "0123456789 #$%&'\"()*+,-./:;<=>?@",
    "[\\]^_`{|}~\x7f  gjpqy Mmww Il1| O0o",
]

# (what, characters, allowed top rows, allowed bottom rows)
EXTENTS = [
    ("capital", "ABCDEFGHIJKLMNOPQRSTUVWXYZ", {1}, {14}),
    ("ascender", "bdfhklt", {1}, {14}),
    ("x-height letter", "acemnorsuvwxz", {4}, {14}),
    ("digit", "0123456789", {1}, {15}),
    ("descender", "gpqy", {4}, {14, 15}),
    ("dotted", "i", None, {14}),
    ("dotted descender", "j", None, {14, 15}),
    ("baseline mark", ".:!?", None, {14}),
    ("comma", ",;", None, {14, 15}),
]

# (characters, first row, last row) for the insides of closed bowls
BOWLS = [
    ("gpq", 5, 10),  # bodies raised to rows 4..11
    ("abdeo", 5, 13),
    ("ABDOPQR", 2, 13),
    ("0689", 2, 14),
]


def load(path):
    """Return (glyphs, problems); a glyph is 16 rows of 16 ints."""
    problems = []
    rows, codes = [], []
    for n, line in enumerate(open(path, encoding="ascii"), 1):
        s = line.strip()
        if not s:
            continue
        m = re.match(r"//\s*(\d+)\b", s)
        if m:
            codes.append(int(m.group(1)))
            continue
        m = re.fullmatch(r'"([^"]*)",', s)
        if not m:
            problems.append("line %d: not a string followed by a comma: %s" % (n, s))
            continue
        art = m.group(1)
        if len(art) != SIZE:
            problems.append("line %d: string has %d characters" % (n, len(art)))
        if set(art) - set(".#"):
            problems.append("line %d: characters other than '.' and '#'" % n)
        rows.append([1 if ch == "#" else 0 for ch in art.ljust(SIZE, ".")[:SIZE]])
    if len(rows) != COUNT * SIZE:
        problems.append("%d strings, expected %d" % (len(rows), COUNT * SIZE))
    if codes != list(range(FIRST, FIRST + COUNT)):
        problems.append("glyph comments do not run 32..127 in order")
    rows += [[0] * SIZE] * max(0, COUNT * SIZE - len(rows))
    glyphs = [rows[i * SIZE:(i + 1) * SIZE] for i in range(COUNT)]
    return glyphs, problems


def ink_rows(g):
    return [r for r in range(SIZE) if any(g[r])]


def holes(g):
    """Background pixels not 4-connected to the cell border."""
    seen = set()
    todo = [(r, c) for r in range(SIZE) for c in range(SIZE)
            if (r in (0, SIZE - 1) or c in (0, SIZE - 1)) and not g[r][c]]
    while todo:
        r, c = todo.pop()
        if (r, c) in seen or not (0 <= r < SIZE and 0 <= c < SIZE) or g[r][c]:
            continue
        seen.add((r, c))
        todo += [(r + 1, c), (r - 1, c), (r, c + 1), (r, c - 1)]
    return [(r, c) for r in range(SIZE) for c in range(SIZE)
            if not g[r][c] and (r, c) not in seen]


def name(code):
    return "%d %r" % (code, chr(code))


def check(glyphs):
    """Return (violations, notes)."""
    bad, notes = [], []
    for i, g in enumerate(glyphs):
        code = FIRST + i
        if any(g[r][SIZE - 1] for r in range(SIZE)):
            bad.append("%s: column 15 is set" % name(code))
        if any(g[0]):
            notes.append("%s: row 0 is set" % name(code))
        cols = [c for r in range(SIZE) for c in range(SIZE) if g[r][c]]
        if cols and (min(cols) < 1 or max(cols) > 13):
            notes.append("%s: uses columns %d..%d" % (name(code), min(cols), max(cols)))
        if code == 32:
            if cols:
                bad.append("space is not blank")
        elif not cols:
            bad.append("%s: empty" % name(code))

    def glyph(ch):
        return glyphs[ord(ch) - FIRST]

    for what, chars, tops, bottoms in EXTENTS:
        for ch in chars:
            rs = ink_rows(glyph(ch))
            if not rs:
                continue
            if tops is not None and rs[0] not in tops:
                bad.append("%s %r: top row %d, want %s" % (what, ch, rs[0], sorted(tops)))
            if rs[-1] not in bottoms:
                bad.append("%s %r: bottom row %d, want %s" % (what, ch, rs[-1], sorted(bottoms)))

    # i and j: a dot above row 4, a gap, then the body from row 4
    for ch in "ij":
        rs = ink_rows(glyph(ch))
        body = [r for r in rs if r >= 4]
        dot = [r for r in rs if r < 4]
        if not dot or max(dot) >= 3:
            bad.append("%r: no dot above row 3" % ch)
        if not body or body[0] != 4:
            bad.append("%r: body does not start on row 4" % ch)

    # closed bowls, each within its rows
    for chars, first, last in BOWLS:
        for ch in chars:
            hs = holes(glyph(ch))
            if not hs:
                bad.append("%r: bowl is not closed" % ch)
            elif min(r for r, _ in hs) < first or max(r for r, _ in hs) > last:
                bad.append("%r: bowl is outside rows %d..%d" % (ch, first - 1, last + 1))

    # 127: a dotted square outline, empty inside
    g = glyph("\x7f")
    pts = [(r, c) for r in range(SIZE) for c in range(SIZE) if g[r][c]]
    if pts:
        r0, r1 = min(p[0] for p in pts), max(p[0] for p in pts)
        c0, c1 = min(p[1] for p in pts), max(p[1] for p in pts)
        inside = [p for p in pts if r0 < p[0] < r1 and c0 < p[1] < c1]
        sides = [sum(1 for p in pts if p[0] == r0), sum(1 for p in pts if p[0] == r1),
                 sum(1 for p in pts if p[1] == c0), sum(1 for p in pts if p[1] == c1)]
        lengths = [c1 - c0 + 1, c1 - c0 + 1, r1 - r0 + 1, r1 - r0 + 1]
        if inside or r1 - r0 < 8 or c1 - c0 < 8 or min(sides) < 4:
            bad.append("127: not a square outline")
        elif any(n >= full for n, full in zip(sides, lengths)):
            bad.append("127: a side is solid, not dotted")
    return bad, notes


def render(glyphs, path, scale=3):
    pad = 1
    cell = (SIZE + pad) * scale
    grid_w, grid_h = 16 * cell + scale, 6 * cell + scale
    text_scale = 2
    line_h = (SIZE + 4) * text_scale
    text_w = max(len(s) for s in SAMPLES) * SIZE * text_scale
    margin = 8
    w = max(grid_w, text_w) + 2 * margin
    h = grid_h + len(SAMPLES) * line_h + 3 * margin
    img = bytearray([255, 255, 255] * (w * h))

    def put(x, y, rgb):
        if 0 <= x < w and 0 <= y < h:
            img[(y * w + x) * 3:(y * w + x) * 3 + 3] = bytes(rgb)

    def block(x, y, s, rgb):
        for yy in range(y, y + s):
            for xx in range(x, x + s):
                put(xx, yy, rgb)

    for i, g in enumerate(glyphs):
        gx = margin + (i % 16) * cell + scale
        gy = margin + (i // 16) * cell + scale
        for r in range(SIZE):
            for c in range(SIZE):
                # shade row 14 and column 15 so the metrics show
                bg = (255, 255, 255)
                if r == 14 or c == 15:
                    bg = (225, 235, 255)
                block(gx + c * scale, gy + r * scale, scale,
                      (0, 0, 0) if g[r][c] else bg)
        for k in range(cell):
            put(gx - 1 + k, gy - 1, (190, 190, 190))
            put(gx - 1, gy - 1 + k, (190, 190, 190))

    y = margin * 2 + grid_h
    for s in SAMPLES:
        x = margin
        for ch in s:
            code = ord(ch)
            if FIRST <= code < FIRST + COUNT:
                g = glyphs[code - FIRST]
                for r in range(SIZE):
                    for c in range(SIZE):
                        if g[r][c]:
                            block(x + c * text_scale, y + r * text_scale, text_scale, (0, 0, 0))
            x += SIZE * text_scale
        y += line_h

    with open(path, "wb") as f:
        f.write(b"P6\n%d %d\n255\n" % (w, h))
        f.write(bytes(img))


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    ap = argparse.ArgumentParser(description="preview and check the built-in font")
    ap.add_argument("-i", "--input", default=os.path.join(root, "src", "font_art.inc"))
    ap.add_argument("-o", "--output", default="font.ppm")
    ap.add_argument("--check", action="store_true", help="only check the metrics")
    ap.add_argument("-v", "--verbose", action="store_true", help="also print notes")
    args = ap.parse_args()

    glyphs, problems = load(args.input)
    notes = []
    if not problems:  # metrics make no sense on a table that is off
        bad, notes = check(glyphs)
        problems += bad
    for p in problems:
        print("error:", p)
    if args.verbose:
        for n in notes:
            print("note:", n)
    if not args.check:
        render(glyphs, args.output)
        print("wrote", args.output)
    if not problems:
        print("font metrics ok")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
