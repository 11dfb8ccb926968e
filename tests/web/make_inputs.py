"""The inputs the browser's converter is tested on: a picture in every
format the page takes, and a file of every Spectrum kind, made here (with
ImageMagick and Fuse's utilities) rather than kept.

Usage: make_inputs.py DIR"""
import bz2
import gzip
import io
import os
import subprocess
import sys
import zipfile

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "convert"))
sys.path.insert(0, os.path.join(here, "..", "fixtures"))
import disks  # noqa: E402
from test_convert_cli import code_header, random_screen, sna48, tap_block  # noqa: E402


def tape(*screens):
    out = b""
    for name, s in screens:
        out += code_header(name, len(s), 16384) + tap_block(0xFF, s)
    return out


def main(d):
    os.makedirs(d, exist_ok=True)
    w = lambda name, data: open(os.path.join(d, name), "wb").write(data)  # noqa: E731

    # A photograph-like picture, not 256x192, so that fit, stretch and crop
    # differ; then the same in every other format.
    photo = os.path.join(d, "rose.png")
    subprocess.run(["convert", "-size", "320x200", "gradient:yellow-navy", "-swirl", "200",
                    "(", "-size", "320x200", "radial-gradient:red-green", ")", "-compose", "blend",
                    "-define", "compose:args=40", "-composite", "-strip", photo], check=True, timeout=60)
    for ext, options in [("jpg", ["-quality", "85"]), ("gif", []), ("webp", ["-quality", "80"]),
                         ("bmp", []), ("tif", ["-compress", "lzw"])]:
        subprocess.run(["convert", photo, *options, os.path.join(d, "rose." + ext)], check=True, timeout=60)

    flashing = random_screen(1)
    w("screen.scr", flashing)
    w("hicolour.scr", bytes((i * 7 + i // 256) & 0xFF for i in range(12288)))
    w("colours.mlt", bytes((i * 13 + 5) & 0x7F for i in range(12288)))
    two = tape(("first", random_screen(2, flash=False)), ("second", random_screen(3)))
    w("game.tap", two)
    subprocess.run(["tapeconv", os.path.join(d, "game.tap"), os.path.join(d, "game.tzx")], check=True,
                   capture_output=True, timeout=60)
    w("game.sna", sna48(random_screen(4), 2))
    subprocess.run(["snapconv", os.path.join(d, "game.sna"), os.path.join(d, "game.z80")], check=True,
                   capture_output=True, timeout=60)
    files = [("pic", "C", 16384, random_screen(5)), ("other", "C", 16384, random_screen(6, flash=False))]
    w("disk.scl", disks.scl(files))
    w("disk.trd", disks.trd(files))
    w("pic.$C", disks.hobeta(files[0]))
    w("plus3.scr", disks.plus3dos(3, 16384, random_screen(7)))

    z = io.BytesIO()
    with zipfile.ZipFile(z, "w", zipfile.ZIP_DEFLATED) as f:
        f.writestr("screens/screen.scr", flashing)
        f.writestr("game.tap", two)
        f.write(photo, "rose.png")
    w("bundle.zip", z.getvalue())
    w("screen.scr.gz", gzip.compress(flashing, mtime=0))
    w("game.tap.bz2", bz2.compress(two))

    # Files the converter refuses, each for its own reason.
    w("notes.txt", b"Not a picture, nor anything a Spectrum wrote.\n")
    w("broken.png", open(photo, "rb").read()[:300])


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    main(sys.argv[1])
