#!/usr/bin/env python3
"""Draw Vellumkit's 32x32 toolbar and dialog icons and write them as C++ arrays.

Each icon is a stack of layers painted over a flat background. A layer is a
signed distance function (negative inside) and a paint function giving an
RGBA colour at a point. Pixels are supersampled for anti-aliasing.

    python3 scripts/make_icons.py                 # write src/data/*.cpp
    python3 scripts/make_icons.py --check         # exit 1 if they differ
    python3 scripts/make_icons.py --preview x.ppm # 8x magnified strip
"""

import math
import os
import sys

SIZE = 32
SUB = 8  # samples per pixel along each axis

GREY_DARK = (110, 110, 110)
GREY_LIGHT = (192, 192, 192)


# ---- signed distance shapes ------------------------------------------------

def circle(cx, cy, r):
    return lambda x, y: math.hypot(x - cx, y - cy) - r


def ellipse(cx, cy, rx, ry):
    # Close approximation, good enough for a couple of pixels around the edge.
    def d(x, y):
        px, py = (x - cx) / rx, (y - cy) / ry
        k0 = math.hypot(px, py)
        k1 = math.hypot(px / rx, py / ry)
        if k1 == 0.0:
            return -min(rx, ry)
        return k0 * (k0 - 1.0) / k1
    return d


def _seg_dist(x, y, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    t = ((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy)
    t = max(0.0, min(1.0, t))
    return math.hypot(x - ax - t * dx, y - ay - t * dy)


def polyline(points, width):
    """Thick line with round caps and joints."""
    segs = list(zip(points, points[1:]))
    half = width / 2.0

    def d(x, y):
        return min(_seg_dist(x, y, a[0], a[1], b[0], b[1]) for a, b in segs) - half
    return d


def polygon(points):
    edges = list(zip(points, points[1:] + points[:1]))

    def d(x, y):
        inside = False
        best = float("inf")
        for (ax, ay), (bx, by) in edges:
            best = min(best, _seg_dist(x, y, ax, ay, bx, by))
            if (ay > y) != (by > y):
                if x < ax + (y - ay) * (bx - ax) / (by - ay):
                    inside = not inside
        return -best if inside else best
    return d


def box(x0, y0, x1, y1, r=0.0, angle=0.0):
    """Rectangle with corner radius r, optionally rotated about its centre."""
    cx, cy = (x0 + x1) / 2.0, (y0 + y1) / 2.0
    hx, hy = (x1 - x0) / 2.0 - r, (y1 - y0) / 2.0 - r
    ca, sa = math.cos(angle), math.sin(angle)

    def d(x, y):
        px, py = x - cx, y - cy
        px, py = ca * px + sa * py, -sa * px + ca * py
        qx, qy = abs(px) - hx, abs(py) - hy
        out = math.hypot(max(qx, 0.0), max(qy, 0.0))
        return out + min(max(qx, qy), 0.0) - r
    return d


def union(*shapes):
    return lambda x, y: min(s(x, y) for s in shapes)


def intersect(*shapes):
    return lambda x, y: max(s(x, y) for s in shapes)


def minus(a, b):
    return lambda x, y: max(a(x, y), -b(x, y))


def grow(shape, amount):
    """Offset outwards (negative amount shrinks)."""
    return lambda x, y: shape(x, y) - amount


def stroke(shape, width):
    return lambda x, y: abs(shape(x, y)) - width / 2.0


# ---- paints ------------------------------------------------------------------

def _mix(c0, c1, t):
    t = max(0.0, min(1.0, t))
    return tuple(a + (b - a) * t for a, b in zip(c0, c1))


def solid(rgb, alpha=1.0):
    col = (rgb[0], rgb[1], rgb[2], alpha)
    return lambda x, y: col


def linear(x0, y0, c0, x1, y1, c1, alpha0=1.0, alpha1=None):
    """Gradient from (x0,y0) to (x1,y1); alpha may fade too."""
    if alpha1 is None:
        alpha1 = alpha0
    dx, dy = x1 - x0, y1 - y0
    n = dx * dx + dy * dy

    def p(x, y):
        t = ((x - x0) * dx + (y - y0) * dy) / n
        return _mix(c0 + (alpha0,), c1 + (alpha1,), t)
    return p


def radial(cx, cy, r, c0, c1):
    def p(x, y):
        return _mix(c0 + (1.0,), c1 + (1.0,), math.hypot(x - cx, y - cy) / r)
    return p


# ---- rendering -----------------------------------------------------------------

def render(bg, layers):
    """Return 32*32*3 bytes. Pixels no layer reaches stay exactly bg."""
    out = bytearray()
    offs = [(i + 0.5) / SUB for i in range(SUB)]
    n = SUB * SUB
    for py in range(SIZE):
        for px in range(SIZE):
            cx, cy = px + 0.5, py + 0.5
            # Classify each layer for this pixel: skip, full, or edge.
            active = []
            for shape, paint in layers:
                d = shape(cx, cy)
                if d > 1.0:
                    continue
                active.append((shape if d > -1.0 else None, paint))
            if not active:
                out.extend(bg)
                continue
            acc = [0.0, 0.0, 0.0]
            for oy in offs:
                for ox in offs:
                    x, y = px + ox, py + oy
                    c = [float(v) for v in bg]
                    for shape, paint in active:
                        if shape is not None and shape(x, y) > 0.0:
                            continue
                        r, g, b, a = paint(x, y)
                        c[0] += (r - c[0]) * a
                        c[1] += (g - c[1]) * a
                        c[2] += (b - c[2]) * a
                    acc[0] += c[0]
                    acc[1] += c[1]
                    acc[2] += c[2]
            out.extend(max(0, min(255, int(v / n + 0.5))) for v in acc)
    return bytes(out)


def shadowed(shape, offset=0.7, alpha=0.35):
    """Soft-ish drop shadow layer for a symbol."""
    moved = lambda x, y: shape(x - offset, y - offset)
    return (moved, solid((0, 0, 0), alpha))


def gloss(inside, cx, cy, rx, ry, top, bottom, strength=0.55):
    """White highlight fading downwards, clipped to the body."""
    shape = intersect(inside, ellipse(cx, cy, rx, ry))
    return (shape, linear(0, top, (255, 255, 255), 0, bottom, (255, 255, 255),
                          strength, 0.0))


# ---- the icons ---------------------------------------------------------------------

def icon_help():
    ball = circle(16, 16, 13.5)
    inner = circle(16, 16, 12.6)
    # Question mark: an arc over the top, a short stem, a dot.
    cx, cy, r = 16.0, 12.2, 4.3
    arc = [(cx + r * math.cos(math.radians(a)), cy - r * math.sin(math.radians(a)))
           for a in range(165, -61, -15)]
    end = arc[-1]
    hook = polyline(arc + [(16.0, end[1] + 2.2), (16.0, 19.2)], 3.3)
    mark = union(hook, circle(16, 23.6, 1.95))
    return GREY_DARK, [
        (ball, solid((90, 0, 0))),
        (inner, radial(11.5, 10.0, 19.0, (255, 96, 80), (160, 0, 0))),
        gloss(inner, 16, 9.0, 9.5, 6.0, 3.0, 14.0, 0.6),
        shadowed(mark),
        (mark, solid((255, 255, 255))),
    ]


def icon_stop():
    def octagon(r):
        return polygon([(16 + r * math.cos(math.radians(22.5 + 45 * k)),
                         16 + r * math.sin(math.radians(22.5 + 45 * k)))
                        for k in range(8)])
    outer, rim, face = octagon(14.6), octagon(13.7), octagon(12.3)
    cross = union(polyline([(11.2, 11.2), (20.8, 20.8)], 3.6),
                  polyline([(20.8, 11.2), (11.2, 20.8)], 3.6))
    return GREY_DARK, [
        (outer, solid((80, 0, 0))),
        (rim, linear(0, 2, (255, 255, 255), 0, 30, (205, 205, 205))),
        (face, linear(0, 4, (240, 50, 40), 0, 28, (165, 0, 0))),
        gloss(face, 16, 8.5, 11.0, 5.5, 4.0, 13.0, 0.45),
        shadowed(cross),
        (cross, solid((255, 255, 255))),
    ]


def icon_save():
    def body(inset):
        rect = box(3 + inset, 3 + inset, 29 - inset, 29 - inset, max(0.4, 1.8 - inset))
        # Cut the top-right corner.
        cut = polygon([(25.2 - inset * 0.4, 0), (40, 0), (40, 14.8 + inset * 0.4)])
        return minus(rect, cut)
    outer, inner = body(0.0), body(1.0)
    label = box(7.5, 4.0, 24.5, 15.0, 1.0)
    lines = union(*(box(9.5, y - 0.45, 22.5, y + 0.45) for y in (7.0, 9.6, 12.2)))
    shutter = box(9.0, 18.8, 23.0, 27.4, 0.8)
    slot = box(18.0, 20.6, 21.0, 25.6, 0.5)
    return GREY_DARK, [
        (outer, solid((22, 22, 26))),
        (inner, linear(4, 4, (78, 80, 88), 28, 28, (50, 52, 58))),
        gloss(inner, 10, 4, 12, 8, 2, 12, 0.12),
        (grow(label, 0.8), solid((30, 30, 34))),
        (label, linear(0, 4, (255, 255, 255), 0, 15, (222, 224, 230))),
        (lines, solid((150, 165, 195))),
        (grow(shutter, 0.8), solid((30, 30, 34))),
        (shutter, linear(9, 0, (215, 218, 224), 23, 0, (150, 154, 162))),
        (slot, solid((45, 46, 52))),
    ]


def icon_newfile():
    sheet = polygon([(7.0, 3.0), (20.0, 3.0), (26.0, 9.0), (26.0, 29.0), (7.0, 29.0)])
    fold = polygon([(20.0, 3.0), (20.0, 9.0), (26.0, 9.0)])
    fold_shade = polygon([(20.0, 9.0), (26.0, 9.0), (26.0, 11.5)])
    line_col = (70, 82, 105)
    return GREY_DARK, [
        (sheet, linear(7, 3, (255, 255, 255), 26, 29, (196, 214, 238))),
        (fold_shade, solid((120, 140, 175), 0.35)),
        (fold, linear(20, 9, (178, 198, 228), 24, 5, (236, 243, 252))),
        (stroke(sheet, 1.1), solid(line_col)),
        (polyline([(20.0, 3.0), (20.0, 9.0), (26.0, 9.0)], 1.0), solid(line_col)),
    ]


def icon_warn():
    tri = grow(polygon([(16.0, 4.6), (28.0, 26.4), (4.0, 26.4)]), 1.6)
    inner = grow(tri, -1.1)
    bar = grow(polygon([(14.7, 10.6), (17.3, 10.6), (16.6, 19.0), (15.4, 19.0)]), 0.45)
    mark = union(bar, circle(16, 22.6, 1.55))
    return GREY_LIGHT, [
        (tri, solid((110, 60, 0))),
        (inner, linear(0, 5, (255, 226, 70), 0, 27, (245, 145, 15))),
        gloss(inner, 16, 9, 7, 6, 4, 14, 0.35),
        (mark, solid((20, 16, 8))),
    ]


def icon_ok():
    path = [(6.5, 16.5), (12.8, 23.0), (25.5, 8.0)]
    tick = polyline(path, 4.6)
    return GREY_LIGHT, [
        (grow(tick, 1.0), solid((10, 70, 15))),
        (tick, linear(0, 8, (120, 225, 85), 0, 25, (25, 145, 35))),
        (intersect(tick, polyline([(p[0] - 0.6, p[1] - 0.9) for p in path], 1.4)),
         solid((255, 255, 255), 0.35)),
    ]


def icon_cancel():
    a = box(4.5, 13.6, 27.5, 18.4, 1.2, math.radians(45))
    b = box(4.5, 13.6, 27.5, 18.4, 1.2, math.radians(-45))
    x = union(a, b)
    return GREY_LIGHT, [
        (grow(x, 1.0), solid((95, 0, 0))),
        (x, linear(0, 5, (250, 75, 60), 0, 27, (170, 0, 0))),
        (intersect(x, box(0, 0, 32, 15.5)), solid((255, 255, 255), 0.18)),
    ]


def icon_info():
    bubble = union(ellipse(16.0, 14.0, 13.0, 10.2),
                   polygon([(8.5, 19.5), (14.5, 22.5), (5.0, 29.0)]))
    dot = circle(16.0, 8.6, 1.8)
    stem = union(box(14.6, 11.4, 17.4, 19.8, 0.3),
                 box(13.4, 11.4, 16.0, 12.8, 0.3),
                 box(13.2, 18.4, 18.8, 19.8, 0.3))
    blue = linear(0, 7, (60, 130, 235), 0, 20, (20, 70, 185))
    return GREY_LIGHT, [
        (grow(bubble, 0.55), solid((45, 55, 75))),
        (grow(bubble, -0.55), linear(0, 4, (255, 255, 255), 0, 28, (218, 226, 240))),
        (dot, blue),
        (stem, blue),
    ]


ICONS = [
    ("help", icon_help),
    ("stop", icon_stop),
    ("save", icon_save),
    ("newfile", icon_newfile),
    ("warn", icon_warn),
    ("ok", icon_ok),
    ("cancel", icon_cancel),
    ("info", icon_info),
]


def build(fn):
    bg, layers = fn()
    pixels = render(bg, layers)
    for i in range(SIZE):
        for px, py in ((i, 0), (i, SIZE - 1), (0, i), (SIZE - 1, i)):
            o = (py * SIZE + px) * 3
            if tuple(pixels[o:o + 3]) != bg:
                raise SystemExit("%s: picture touches the border at (%d,%d)"
                                 % (fn.__name__, px, py))
    return pixels


def cpp_source(name, pixels):
    lines = [
        "// Generated by scripts/make_icons.py: 32x32 RGB, rows top to bottom."
        " Do not edit by hand.",
        '#include "vellumkit.h"',
        "",
        "const unsigned char %s[%d] = {" % (name, len(pixels)),
    ]
    per = 36
    for i in range(0, len(pixels), per):
        chunk = pixels[i:i + per]
        text = ", ".join("0x%02x" % b for b in chunk)
        lines.append("  " + text + ("," if i + per < len(pixels) else ""))
    lines.append("};")
    lines.append("const unsigned long %s_size = %d;" % (name, len(pixels)))
    return "\n".join(lines) + "\n"


def write_preview(path, images, scale=8, gap=8):
    w = len(images) * SIZE * scale + (len(images) + 1) * gap
    h = SIZE * scale + 2 * gap
    gapcol = bytes((60, 60, 60))
    rows = []
    for y in range(h):
        iy = (y - gap) // scale
        row = bytearray()
        for k, img in enumerate(images):
            row += gapcol * gap
            for ix in range(SIZE):
                if 0 <= iy < SIZE and gap <= y < gap + SIZE * scale:
                    o = (iy * SIZE + ix) * 3
                    row += bytes(img[o:o + 3]) * scale
                else:
                    row += gapcol * scale
        row += gapcol * gap
        rows.append(bytes(row))
    with open(path, "wb") as f:
        f.write(b"P6\n%d %d\n255\n" % (w, h))
        f.write(b"".join(rows))


def main(argv):
    preview = None
    check = False
    if len(argv) == 2 and argv[0] == "--preview":
        preview = argv[1]
    elif argv == ["--check"]:
        check = True
    elif argv:
        sys.stderr.write("usage: make_icons.py [--check | --preview out.ppm]\n")
        return 2

    images = [(name, build(fn)) for name, fn in ICONS]
    if preview:
        write_preview(preview, [img for _, img in images])
        return 0

    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    outdir = os.path.join(root, "src", "data")
    if check:
        stale = []
        for name, img in images:
            path = os.path.join(outdir, name + ".cpp")
            try:
                with open(path, newline="") as f:
                    committed = f.read()
            except OSError:
                committed = None
            if committed != cpp_source(name, img):
                stale.append(path)
        for path in stale:
            sys.stderr.write("%s does not match scripts/make_icons.py\n" % path)
        return 1 if stale else 0
    os.makedirs(outdir, exist_ok=True)
    for name, img in images:
        with open(os.path.join(outdir, name + ".cpp"), "w", newline="\n") as f:
            f.write(cpp_source(name, img))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
