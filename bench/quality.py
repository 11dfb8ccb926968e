#!/usr/bin/python3
"""How close imported pictures come to their sources, as the eye sees them.

Standard pictures no one here made (scikit-image's, ImageMagick's built-in
ones) are each cropped to 4:3 and resized once to 256x192 in linear light,
then imported by vellumkit-convert in every dithering mode. Each result is
rendered from its SCREEN$ bytes and compared with the source after a
Gaussian blur of sigma 1 pixel in linear light: the mean CIEDE2000 (by
scikit-image) and the mean OKLab distance; and the cells showing more than
two colours are counted (there must be none).

Then the size of the PNG the converter writes of each imported screen, and
of random screens, against ImageMagick's default PNG of the same SCREEN$.

quality.py CONVERTER [--against OLD_CONVERTER] [--work DIR]
With --against, each figure is shown beside the old converter's.
"""
import argparse
import os
import subprocess
import sys
import tempfile

import numpy as np
from PIL import Image
from scipy.ndimage import gaussian_filter
from skimage import color, transform

SKIMAGE_DATA = "/usr/lib/python3/dist-packages/skimage/data"
SKIMAGE_PICTURES = ["astronaut.png", "coffee.png", "chelsea.png", "rocket.jpg", "hubble_deep_field.jpg",
                    "motorcycle_left.png", "retina.jpg", "ihc.png", "camera.png", "moon.png"]
MAGICK_PICTURES = ["rose:", "wizard:", "logo:", "granite:", "netscape:"]
MODES = ["none", "bayer4", "bayer8", "floyd", "atkinson"]

# The converter's c0 palette: normal colours at 0xC0, BRIGHT at 0xFF.
PALETTE = np.array([[(0xFF if i >= 8 else 0xC0) * ((i % 8) >> k & 1) for k in (1, 2, 0)] for i in range(16)],
                   dtype=np.uint8)


def to_linear(srgb):
    x = srgb.astype(np.float64) / 255
    return np.where(x <= 0.04045, x / 12.92, ((x + 0.055) / 1.055) ** 2.4)


def to_srgb(lin):
    x = np.clip(lin, 0, 1)
    return np.where(x <= 0.0031308, x * 12.92, 1.055 * x ** (1 / 2.4) - 0.055)


def load(name, work):
    if name.endswith(":"):
        path = os.path.join(work, name[:-1] + "-magick.png")
        subprocess.run(["convert", name, "-alpha", "off", path], check=True)
    else:
        path = os.path.join(SKIMAGE_DATA, name)
    return np.asarray(Image.open(path).convert("RGB"))


def prepare(img):
    """Centred 4:3 crop, then one resize to 256x192 in linear light."""
    h, w = img.shape[:2]
    if w * 3 > h * 4:
        cw, ch = round(h * 4 / 3), h
    else:
        cw, ch = w, round(w * 3 / 4)
    x0, y0 = (w - cw) // 2, (h - ch) // 2
    lin = to_linear(img[y0:y0 + ch, x0:x0 + cw])
    small = transform.resize(lin, (192, 256, 3), order=1, anti_aliasing=cw > 256, mode="edge")
    return np.round(to_srgb(small) * 255).astype(np.uint8)


def render(scr):
    """The SCREEN$ as 256x192 RGB, INK as INK, from the documented layout."""
    out = np.zeros((192, 256, 3), dtype=np.uint8)
    colours = np.zeros((192, 256), dtype=np.int64)
    for y in range(192):
        row = ((y & 0xC0) << 5) | ((y & 0x07) << 8) | ((y & 0x38) << 2)
        for cx in range(32):
            byte, attr = scr[row + cx], scr[6144 + 32 * (y // 8) + cx]
            ink, paper, bright = attr & 7, (attr >> 3) & 7, (attr >> 6) & 1
            for bit in range(8):
                colours[y, 8 * cx + bit] = (ink if byte & (0x80 >> bit) else paper) + 8 * bright
    out[:] = PALETTE[colours]
    return out, colours


def oklab(lin):
    m1 = np.array([[0.4122214708, 0.5363325363, 0.0514459929], [0.2119034982, 0.6806995451, 0.1073969566],
                   [0.0883024619, 0.2817188376, 0.6299787005]])
    m2 = np.array([[0.2104542553, 0.7936177850, -0.0040720468], [1.9779984951, -2.4285922050, 0.4505937099],
                   [0.0259040371, 0.7827717662, -0.8086757660]])
    return np.cbrt(np.clip(lin, 0, None) @ m1.T) @ m2.T


def blur(lin):
    return np.stack([gaussian_filter(lin[..., c], 1.0, mode="nearest") for c in range(3)], axis=-1)


def measure(source, shown, colours):
    a, b = blur(to_linear(source)), blur(to_linear(shown))
    de = color.deltaE_ciede2000(color.rgb2lab(to_srgb(a)), color.rgb2lab(to_srgb(b))).mean()
    ok = np.sqrt(((oklab(a) - oklab(b)) ** 2).sum(axis=-1)).mean()
    cells = colours.reshape(24, 8, 32, 8).transpose(0, 2, 1, 3).reshape(768, 64)
    bad = sum(len(set(c)) > 2 for c in cells.tolist())
    return de, ok, bad


def run(converter, picture_png, mode, work):
    out = os.path.join(work, "out.scr")
    subprocess.run([converter, "--dither", mode, picture_png, out], check=True)
    with open(out, "rb") as f:
        scr = f.read()
    assert len(scr) == 6912
    return render(scr) + (png_sizes(converter, out, work),)


def png_sizes(converter, scr, work):
    """The converter's PNG of a SCREEN$ and ImageMagick's, in bytes."""
    ours, theirs = os.path.join(work, "ours.png"), os.path.join(work, "magick.png")
    subprocess.run([converter, scr, ours], check=True)
    subprocess.run(["convert", scr, theirs], check=True)
    return os.path.getsize(ours), os.path.getsize(theirs)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("converter")
    ap.add_argument("--against")
    ap.add_argument("--work")
    args = ap.parse_args()
    work = args.work or tempfile.mkdtemp(prefix="vellumkit-quality-")
    os.makedirs(work, exist_ok=True)
    converters = ([("old", args.against)] if args.against else []) + [("new", args.converter)]
    names = SKIMAGE_PICTURES + MAGICK_PICTURES
    results = {}  # (who, mode, name) -> (de, ok, bad)
    sizes = {}  # mode -> [(ours, ImageMagick's)], the new converter's
    for name in names:
        png = os.path.join(work, name.replace(":", "") + ".png")
        Image.fromarray(prepare(load(name, work))).save(png)
        source = np.asarray(Image.open(png).convert("RGB"))
        for who, conv in converters:
            for mode in MODES:
                shown, colours, size = run(conv, png, mode, work)
                results[(who, mode, name)] = measure(source, shown, colours)
                if who == "new":
                    sizes.setdefault(mode, []).append(size)

    failed = False
    print("Blurred (sigma 1, linear light) mean CIEDE2000 and mean OKLab distance; cells of more than two colours.")
    for mode in MODES:
        print(f"\n--dither {mode}")
        if args.against:
            print(f"{'picture':22} {'dE00 old':>9} {'dE00 new':>9} {'change':>7} {'OKLab old':>9} {'OKLab new':>9}"
                  f" {'bad':>4}")
        else:
            print(f"{'picture':22} {'dE00':>9} {'OKLab':>9} {'bad':>4}")
        for name in names + ["mean"]:
            if name == "mean":
                pick = lambda who, k: np.mean([results[(who, mode, n)][k] for n in names])
                bad = sum(results[("new", mode, n)][2] for n in names)
            else:
                pick = lambda who, k: results[(who, mode, name)][k]
                bad = results[("new", mode, name)][2]
            failed |= bad != 0
            if args.against:
                old, new = pick("old", 0), pick("new", 0)
                change = new / old - 1
                limit = 0.0 if name == "mean" else 0.05
                flag = " !" if change > limit + 1e-9 else ""
                failed |= bool(flag)
                print(f"{name:22} {old:9.3f} {new:9.3f} {100 * change:+6.1f}% {pick('old', 1):9.4f}"
                      f" {pick('new', 1):9.4f} {bad:4}{flag}")
            else:
                print(f"{name:22} {pick('new', 0):9.3f} {pick('new', 1):9.4f} {bad:4}")
    if args.against:
        print("\n! marks a mean worse than the old one, or a picture more than 5% worse.")

    rng = np.random.default_rng(1)
    sizes["random screens"] = []
    for i in range(10):
        scr = os.path.join(work, "random.scr")
        with open(scr, "wb") as f:
            f.write(rng.integers(0, 256, 6912, dtype=np.uint8).tobytes())
        sizes["random screens"].append(png_sizes(args.converter, scr, work))
    print("\nPNG size against ImageMagick's default PNG of the same screen (ours / ImageMagick's)")
    print(f"{'screens':16} {'ours':>9} {'ImageMagick':>12} {'ratio':>6} {'worst':>6}")
    for what, pairs in sizes.items():
        ours, theirs = sum(p[0] for p in pairs), sum(p[1] for p in pairs)
        worst = max(p[0] / p[1] for p in pairs)
        print(f"{what:16} {ours / len(pairs):9.0f} {theirs / len(pairs):12.0f} {ours / theirs:6.3f} {worst:6.3f}")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
