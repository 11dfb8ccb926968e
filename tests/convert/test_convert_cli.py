#!/usr/bin/env python3
"""vellumkit-convert as a user runs it: against ImageMagick's own SCREEN$
reader, through Fuse's tape, snapshot and disk tools and zmakebas, archives
made by zip, gzip and bzip2, and its command line: exit codes, batches,
output names, inputs never overwritten, --list, the progress bar.

Usage: test_convert_cli.py path/to/vellumkit-convert
"""
import os
import pty
import random
import resource
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fixtures"))
import disks  # noqa: E402

BIN = None
SANITIZED = False
PROG = "vellumkit-convert"


def run(*args, cwd=None, stderr_tty=False):
    cmd = [BIN] + [str(a) for a in args]
    if not stderr_tty:
        p = subprocess.run(cmd, cwd=cwd, capture_output=True, timeout=120)
        return p.returncode, p.stdout.decode(), p.stderr.decode()
    master, slave = pty.openpty()
    p = subprocess.Popen(cmd, cwd=cwd, stdout=subprocess.PIPE, stderr=slave)
    os.close(slave)
    out = p.stdout.read()
    p.stdout.close()
    err = b""
    while True:
        try:
            chunk = os.read(master, 4096)
        except OSError:
            break
        if not chunk:
            break
        err += chunk
    p.wait(timeout=120)
    os.close(master)
    return p.returncode, out.decode(), err.decode(errors="replace")


def pixels(path):
    """The picture's pixels as 8-bit RGB, decoded by ImageMagick."""
    return subprocess.run(["convert", str(path), "-depth", "8", "rgb:-"], check=True,
                          capture_output=True, timeout=60).stdout


def random_screen(seed, flash=True):
    rng = random.Random(seed)
    data = bytearray(rng.getrandbits(8) for _ in range(6912))
    if not flash:
        for i in range(6144, 6912):
            data[i] &= 0x7F
    return bytes(data)


def tap_block(flag, payload):
    body = bytes([flag]) + payload
    checksum = 0
    for b in body:
        checksum ^= b
    n = len(body) + 1
    return bytes([n & 0xFF, n >> 8]) + body + bytes([checksum])


def code_header(name, length, start):
    h = bytes([3]) + name.ljust(10).encode() + bytes([length & 0xFF, length >> 8, start & 0xFF, start >> 8, 0, 0x80])
    return tap_block(0x00, h)


def sna48(screen, border):
    """A 48K .sna: 27 bytes of registers, then RAM from 0x4000."""
    header = bytearray(27)
    header[23], header[24] = 0x00, 0xFF  # SP
    header[25] = 1  # IM 1
    header[26] = border
    ram = bytearray(49152)
    ram[0:6912] = screen
    ram[0xFF00 - 0x4000] = 0x00
    ram[0xFF01 - 0x4000] = 0x40  # a return address on the stack
    return bytes(header) + bytes(ram)


def sna128(normal, shadow, port_7ffd, border):
    """A 128K .sna: the 48K part with the bank paged at 0xC000, PC, the
    port 0x7ffd value, then the other banks in order."""
    banks = [bytearray(16384) for _ in range(8)]
    banks[5][0:6912] = normal
    banks[7][0:6912] = shadow
    paged = port_7ffd & 7
    out = bytearray(sna48(bytes(6912), border)[:27])
    out += banks[5] + banks[2] + banks[paged]
    out += bytes([0x00, 0x40, port_7ffd, 0])
    for n in range(8):
        if n not in (5, 2, paged):
            out += banks[n]
    return bytes(out)


class Base(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="vkc_cli_")

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def path(self, name):
        return os.path.join(self.dir, name)

    def write(self, name, data):
        path = self.path(name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)
        return path

    def read(self, name):
        with open(self.path(name), "rb") as f:
            return f.read()

    def convert_ok(self, *args):
        code, out, err = run(*args, cwd=self.dir)
        self.assertEqual(code, 0, f"{args}: {err}")
        self.assertEqual(err, "")
        return out


class AgainstImageMagick(Base):
    def test_png_has_imagemagicks_pixels(self):
        # ImageMagick's reader shows INK as INK and knows one palette: ours,
        # with normal colours at 0xC0.
        for seed in range(4):
            with self.subTest(seed=seed):
                scr = self.write(f"s{seed}.scr", random_screen(seed))
                subprocess.run(["convert", f"SCR:{scr}", self.path("im.png")], check=True, timeout=60)
                self.convert_ok(scr, "ours.png")
                self.assertEqual(pixels(self.path("ours.png")), pixels(self.path("im.png")))
                self.convert_ok("--flash", "0", scr, "phase0.png")
                self.assertNotEqual(pixels(self.path("phase0.png")), pixels(self.path("im.png")))

    def test_quick_pngs_show_the_same_and_read_back_the_same(self):
        # The quick compression is written past libpng's own compressor:
        # ImageMagick must read it as it reads the default, and the bytes
        # come back from it, in a batch at every scale and border.
        for seed, extra in enumerate([[], ["--scale", "3", "--border", "2"], ["--flash", "0"]]):
            with self.subTest(options=extra):
                scr = self.write(f"q{seed}.scr", random_screen(40 + seed))
                self.convert_ok(*extra, scr, "small.png")
                self.convert_ok("--png-compression", "fast", *extra, "--to", "png", "--out-dir", "fast", scr)
                fast = self.path(f"fast/q{seed}.png")
                self.assertEqual(pixels(fast), pixels(self.path("small.png")))
                subprocess.run(["identify", "-regard-warnings", fast], check=True, timeout=60,
                               stdout=subprocess.DEVNULL)
                self.convert_ok(fast, "back.scr")
                self.assertEqual(self.read("back.scr"), self.read(f"q{seed}.scr"))

    def test_stripped_png_comes_back_with_the_same_pixels(self):
        cases = [
            ("c0", 1, "c0"),
            ("cd", 1, "cd"),
            ("d7", 2, "d7"),
        ]
        for seed, (palette, scale, render) in enumerate(cases):
            with self.subTest(palette=palette, scale=scale):
                self.write("in.scr", random_screen(100 + seed, flash=False))
                self.convert_ok("--palette", palette, "--scale", scale, "in.scr", "in.png")
                subprocess.run(["convert", self.path("in.png"), "-strip", self.path("stripped.png")],
                               check=True, timeout=60)
                self.assertNotIn(b"zxSc", self.read("stripped.png"))
                # --palette auto (the default) finds the palette back.
                self.convert_ok("stripped.png", "back.scr")
                self.convert_ok("--palette", render, "--scale", scale, "back.scr", "back.png")
                self.assertEqual(pixels(self.path("back.png")), pixels(self.path("in.png")))

    def test_lossless_pictures_of_every_kind_come_back_exactly(self):
        self.write("in.scr", random_screen(8, flash=False))
        self.convert_ok("in.scr", "in.png")
        # ImageMagick writes a TGA's rows from the top whatever its header
        # says, unless told the orientation.
        cases = [("bmp", []), ("gif", []), ("ppm", []), ("tif", []), ("ico", []),
                 ("tga", ["-orient", "TopLeft"]), ("tga", ["-orient", "TopLeft", "-compress", "RLE"]),
                 ("png", ["-interlace", "PNG"]), ("webp", ["-define", "webp:lossless=true"])]
        for ext, options in cases:
            with self.subTest(ext=ext, options=options):
                subprocess.run(["convert", self.path("in.png"), "-strip", *options, self.path(f"pic.{ext}")],
                               check=True, timeout=60)
                self.convert_ok(f"pic.{ext}", "back.scr")
                self.convert_ok("back.scr", "back.png")
                self.assertEqual(pixels(self.path("back.png")), pixels(self.path("in.png")))

    def test_png_with_its_chunk_gives_the_exact_bytes_flash_included(self):
        screen = random_screen(7)
        self.write("in.scr", screen)
        self.convert_ok("--scale", 3, "--border", 2, "--flash", 0, "in.scr", "in.png")
        self.convert_ok("in.png", "back.scr")
        self.assertEqual(self.read("back.scr"), screen)


def png_chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def png_with_extra_data(rows, width, height, extra_mib):
    """An 8-bit grey PNG whose deflate stream goes on past its last row with
    extra_mib MiB of zeros (about 1 KB of file each), then ends with the
    right checksum."""
    c = zlib.compressobj(9)
    stream = c.compress(rows) + c.flush(zlib.Z_FULL_FLUSH)
    # After a full flush the next blocks need no history: 1 MiB of zeros
    # compressed once is repeated.
    z = zlib.compressobj(9, zlib.DEFLATED, -15)
    mib = z.compress(bytes(1 << 20)) + z.flush(zlib.Z_FULL_FLUSH)
    # Adler-32 over the zeros too: the first sum stays, the second grows
    # by the first for every byte.
    a = zlib.adler32(rows)
    s1, s2 = a & 0xFFFF, a >> 16
    s2 = (s2 + extra_mib * (1 << 20) % 65521 * s1) % 65521
    data = stream + mib * extra_mib + b"\x03\x00" + struct.pack(">I", s2 << 16 | s1)  # empty last block
    png = b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 0, 0, 0, 0))
    for i in range(0, len(data), 1 << 20):
        png += png_chunk(b"IDAT", data[i:i + (1 << 20)])
    return png + png_chunk(b"IEND", b"")


class Pictures(Base):
    def test_png_going_on_past_its_last_row_is_read_without_inflating_the_rest(self):
        # 8 MB of file that inflates to 8 GB past the picture, read within
        # 256 MB and 2 s of processor time.
        w, h = 256, 192
        rows = b"".join(b"\0" + bytes((x ^ y) & 0xFF for x in range(w)) for y in range(h))
        self.write("plain.png", png_with_extra_data(rows, w, h, 0))
        bomb = png_with_extra_data(rows, w, h, 8000)
        self.assertGreater(len(bomb), 8_000_000)
        self.write("bomb.png", bomb)
        self.convert_ok("plain.png", "plain.scr")
        p = subprocess.run([BIN, "bomb.png", "bomb.scr"], cwd=self.dir, capture_output=True, timeout=120,
                           preexec_fn=bounded)
        self.assertEqual((p.returncode, p.stderr), (0, b""))
        self.assertEqual(self.read("bomb.scr"), self.read("plain.scr"))

    def test_a_bad_picture_gives_one_line_with_the_decoders_reason(self):
        # The libraries' own warnings and errors are in the line, and
        # nothing else reaches standard error.
        self.write("in.scr", random_screen(9, flash=False))
        self.convert_ok("in.scr", "in.png")
        for ext in ("png", "jpg", "tif", "gif", "webp"):
            subprocess.run(["convert", self.path("in.png"), self.path(f"whole.{ext}")], check=True, timeout=60)
        whole = {ext: self.read(f"whole.{ext}") for ext in ("png", "jpg", "tif", "gif", "webp")}
        # A JPEG whose entropy-coded data is damaged in the middle.
        jpg = bytearray(whole["jpg"])
        for i in range(len(jpg) // 2, len(jpg) // 2 + 40):
            jpg[i] = 0xFF if i % 2 else 0xD9 - (i % 5)
        cases = [
            ("cut.png", whole["png"][:len(whole["png"]) // 2], "PNG: IDAT truncated at row "),
            ("cut.jpg", whole["jpg"][:len(whole["jpg"]) // 2], "JPEG: "),
            ("bad.jpg", bytes(jpg), "JPEG: "),
            ("cut.tif", whole["tif"][:len(whole["tif"]) // 2], "TIFF: "),
            ("cut.gif", whole["gif"][:len(whole["gif"]) // 2], "GIF: "),
            ("cut.webp", whole["webp"][:len(whole["webp"]) // 2], "WebP: "),
        ]
        for name, data, says in cases:
            with self.subTest(name=name):
                self.write(name, data)
                code, out, err = run(name, "out.scr", cwd=self.dir)
                self.assertEqual(code, 1, err)
                self.assertTrue(err.startswith(f"{PROG}: {name}: {says}"), err)
                self.assertEqual(err.count("\n"), 1, err)
                self.assertFalse(os.path.exists(self.path("out.scr")))


class TapeTools(Base):
    def test_tapeconv_both_ways(self):
        screen = random_screen(11)
        self.write("in.scr", screen)
        self.convert_ok("in.scr", "ours.tap")
        self.convert_ok("in.scr", "ours.tzx")
        subprocess.run(["tapeconv", self.path("ours.tap"), self.path("fuse.tzx")], check=True,
                       capture_output=True, timeout=60)
        subprocess.run(["tapeconv", self.path("ours.tzx"), self.path("fuse.tap")], check=True,
                       capture_output=True, timeout=60)
        # Our TZX holds the very blocks of our TAP.
        self.assertEqual(self.read("fuse.tap"), self.read("ours.tap"))
        for name in ("fuse.tzx", "fuse.tap"):
            self.convert_ok(name, "back.scr")
            self.assertEqual(self.read("back.scr"), screen, name)
        # A CSW is a recording of pulses; it is read, but not decoded.
        subprocess.run(["tapeconv", self.path("ours.tzx"), self.path("fuse.csw")], check=True,
                       capture_output=True, timeout=60)
        code, out, err = run("fuse.csw", "back.scr", cwd=self.dir)
        self.assertEqual((code, err), (1, f"{PROG}: fuse.csw: the tape holds only recorded pulses, "
                                          "which are not decoded into data\n"))

    def test_tzxlist_passes_every_checksum(self):
        self.write("in.scr", random_screen(12))
        self.convert_ok("in.scr", "ours.tzx")
        out = subprocess.run(["tzxlist", self.path("ours.tzx")], check=True, capture_output=True,
                             timeout=60).stdout.decode()
        sums = [line for line in out.splitlines() if "Checksum" in line]
        self.assertEqual(len(sums), 4, out)
        self.assertTrue(all("(PASS)" in line for line in sums), out)
        self.assertEqual(out.count("Standard Speed Data"), 4, out)

    def test_zmakebas_loader_then_a_screen(self):
        screen = random_screen(13)
        self.write("loader.bas", b'10 LOAD "" SCREEN$\n')
        subprocess.run(["zmakebas", "-a", "10", "-n", "loader", "-o", self.path("loader.tap"),
                        self.path("loader.bas")], check=True, timeout=60)
        tape = self.read("loader.tap") + code_header("picture", 6912, 16384) + tap_block(0xFF, screen)
        self.write("game.tap", tape)
        out = self.convert_ok("--list", "game.tap")
        self.assertEqual(out, 'index  block  name          start  found\n'
                              '    1      3  "picture"     16384  CODE file\n')
        self.convert_ok("game.tap", "game.scr")
        self.assertEqual(self.read("game.scr"), screen)


    def test_every_layout_of_a_loading_screen_in_tape_order(self):
        """A tape laid out block by block with each layout real tapes use,
        as a TAP and as Fuse's tapeconv writes it to TZX."""
        screens = [random_screen(400 + i, flash=False) for i in range(6)]
        loader = tap_block(0x00, bytes([0]) + b"loader    " + bytes([4, 0, 10, 0, 4, 0])) + tap_block(0xFF, b"\0\0\0\0")
        blocks = [
            (tap_block(0x00, screens[0]), "headerless block"),
            (tap_block(0xFF, screens[1] + bytes(20)), "headerless block, 20 bytes more"),
            (tap_block(0xFF, screens[2] + bytes(49152 - 6912)),
             "memory loaded at 16384 (headerless block of 49152 bytes)"),
            (code_header("all", 49152, 16384) + tap_block(0xFF, screens[3] + bytes(49152 - 6912)),
             "memory loaded at 16384 (CODE file of 49152 bytes)"),
            (code_header("pic", 6912, 16384) + tap_block(0xFF, screens[4] + bytes(3)), "CODE file, 3 bytes more"),
            (code_header("elsewhere", 8000, 32768) + tap_block(0xFF, screens[5] + bytes(8000 - 6912)), None),
        ]
        self.write("all.tap", loader + b"".join(b for b, _ in blocks))
        subprocess.run(["tapeconv", self.path("all.tap"), self.path("all.tzx")], check=True,
                       capture_output=True, timeout=60)
        rows = ['index  block  name          start  found',
                '    1      2  -                 -  headerless block',
                '    2      3  -                 -  headerless block, 20 bytes more',
                '    3      4  -                 -  memory loaded at 16384 (headerless block of 49152 bytes)',
                '    4      6  "all"         16384  memory loaded at 16384 (CODE file of 49152 bytes)',
                '    5      8  "pic"         16384  CODE file, 3 bytes more']
        for tape in ("all.tap", "all.tzx"):
            with self.subTest(tape=tape):
                self.assertEqual(self.convert_ok("--list", tape).splitlines(), rows)
                for i in range(5):
                    self.convert_ok("--index", i + 1, tape, f"{i}.png")
                    self.write(f"want{i}.scr", screens[i])
                    self.assertEqual(pixels(self.path(f"{i}.png")), pixels("SCR:" + self.path(f"want{i}.scr")), i)
                code, out, err = run("--index", 6, tape, "6.png", cwd=self.dir)
                self.assertEqual((code, err), (1, f"{PROG}: {tape}: no screen 6 on this tape (it has 5)\n"))
                self.convert_ok("--thumbnail", 256, tape, "thumb.png")
                self.convert_ok("--thumbnail", 256, "want0.scr", "want_thumb.png")
                self.assertEqual(pixels(self.path("thumb.png")), pixels(self.path("want_thumb.png")))


class Snapshots(Base):
    def test_snapconv_formats_keep_screen_and_border(self):
        screen = random_screen(21)
        self.write("game.sna", sna48(screen, 3))
        for ext in ("z80", "szx"):
            with self.subTest(ext=ext):
                subprocess.run(["snapconv", self.path("game.sna"), self.path(f"game.{ext}")], check=True,
                               capture_output=True, timeout=60)
                self.convert_ok(f"game.{ext}", "out.scr")
                self.assertEqual(self.read("out.scr"), screen)
                # The snapshot's border is kept by the reader, not drawn.
                self.convert_ok(f"game.{ext}", "out.png")
        self.convert_ok("game.sna", "sna.scr")
        self.assertEqual(self.read("sna.scr"), screen)

    def test_snapconv_128k_shows_the_screen_its_port_selects(self):
        normal, shadow = random_screen(22), random_screen(23)
        for port, want in ((0x0F, shadow), (0x1F, shadow), (0x07, normal), (0x00, normal)):
            self.write("m.sna", sna128(normal, shadow, port, 4))
            self.assertEqual(os.path.getsize(self.path("m.sna")), 131103)
            for ext in ("sna", "z80", "szx"):
                with self.subTest(port=port, ext=ext):
                    if ext != "sna":
                        subprocess.run(["snapconv", self.path("m.sna"), self.path(f"m.{ext}")], check=True,
                                       capture_output=True, timeout=60)
                    self.convert_ok(f"m.{ext}", "out.scr")
                    self.assertEqual(self.read("out.scr"), want)
                    # --list says which page it is, as it does inside an archive.
                    page = 7 if want is shadow else 5
                    self.assertEqual(self.convert_ok("--list", f"m.{ext}"),
                                     'index  block  name          start  found\n'
                                     f'    1      -  -                 -  RAM page {page}\n')


class Disks(Base):
    def files(self):
        self.a, self.b = random_screen(301), random_screen(302)
        return [("boot", "B", 10, bytes(300)), ("pic1", "C", 16384, self.a), ("code", "C", 32768, bytes(100)),
                ("pic two", "C", 32768, self.b)]

    def test_trd_from_fuses_scl2trd_and_the_scl_list_and_convert_alike(self):
        self.write("g.scl", disks.scl(self.files()))
        subprocess.run(["scl2trd", "g.scl", "g.trd"], cwd=self.dir, check=True, capture_output=True, timeout=60)
        code, out, err = run("--list", "g.trd", "g.scl", cwd=self.dir)
        self.assertEqual((code, err), (0, ""))
        listing = ('index  block  name          start  found\n'
                   '    1      1  "pic1"        16384  CODE file\n'
                   '    2      3  "pic two"     32768  CODE file\n')
        self.assertEqual(out, "g.trd:\n" + listing + "\ng.scl:\n" + listing)
        for disk in ("g.trd", "g.scl"):
            self.convert_ok(disk, "first.scr")
            self.assertEqual(self.read("first.scr"), self.a)
            self.convert_ok("--index", "2", disk, "second.png")
            self.assertEqual(pixels(self.path("second.png")), pixels("SCR:" + self.write("b.scr", self.b)))
            code, out, err = run("--index", "3", disk, "third.scr", cwd=self.dir)
            self.assertEqual(code, 1)
            self.assertEqual(err, f"{PROG}: {disk}: no screen 3 on this disk (it has 2)\n")

    def test_warnings_convert_and_faults_are_refused_by_name(self):
        a = random_screen(303)
        past = bytearray(disks.trd(self.files()))
        past[3 * 16 + 15] = 250  # "pic two" on track 250 of a 160-track image
        self.write("past.trd", bytes(past))
        self.write("short.trd", disks.trd(self.files(), size=4096))
        self.write("bad.$C", disks.hobeta(("title", "C", 16384, a), right_checksum=False))
        self.write("good.$C", disks.hobeta(("title", "C", 16384, a)))
        self.write("PLUS3", disks.plus3dos(3, 16384, a))
        self.write("boot.$B", disks.hobeta(("boot", "B", 10, bytes(200))))
        code, out, err = run("--list", "past.trd", "short.trd", cwd=self.dir)
        self.assertEqual(code, 1)
        self.assertEqual(out, 'past.trd:\n'
                              'index  block  name          start  found\n'
                              '    1      1  "pic1"        16384  CODE file\n')
        # In sectors from track 1: "boot" takes 2, "pic1" 27, "code" 1.
        pic1, pic2 = (16 + 2) * 256, (16 + 2 + 27 + 1) * 256
        self.assertEqual(err.splitlines(), [
            f'{PROG}: past.trd: warning: file 3 "pic two" lies past the end of the image (at byte '
            f'{250 * 16 * 256 + pic2 % 4096} of 655360); skipped',
            f'{PROG}: short.trd: no screen on this disk (file 1 "pic1" lies past the end of the image (at byte {pic1} '
            f'of 4096); skipped; file 3 "pic two" lies past the end of the image (at byte {pic2} of 4096); skipped)',
        ])
        code, out, err = run("--to", "scr", "--out-dir", "o", "bad.$C", "good.$C", "PLUS3", "boot.$B", cwd=self.dir)
        self.assertEqual(code, 1)
        sum_ok = (sum(disks.hobeta(("title", "C", 16384, a))[:15]) * 257 + 105) & 0xFFFF
        self.assertEqual(sorted(err.splitlines()), [
            f"{PROG}: bad.$C: warning: Hobeta header checksum is wrong (stored 0x{sum_ok + 1:04x}, the header gives "
            f"0x{sum_ok:04x}); read anyway",
            f"{PROG}: boot.$B: no screen: the Hobeta file holds a BASIC program of 200 bytes, and a screen is 6912 "
            "(or a CODE file of 6144)",
        ])
        for name in ("bad.scr", "good.scr", "PLUS3.scr"):
            self.assertEqual(self.read("o/" + name), a, name)
        code, out, err = run("--help")
        for kind in ("TRD", "SCL", "Hobeta", "+3DOS"):
            self.assertIn(kind, out)


class ScreenModes(Base):
    """Other modes through the command line: the mode an output's name
    implies or --mode asks for, --to by mode name, and tapes refused."""

    def test_imports_into_the_mode_the_output_or_mode_names(self):
        subprocess.run(["convert", "-size", "256x192", "gradient:yellow-navy", "-swirl", "200",
                        os.path.join(self.dir, "photo.png")], check=True)
        for out, args, size in [("a.mlt", [], 12288), ("a.ifl", [], 9216), ("a.img", [], 13824),
                                ("a.bsc", [], 11136), ("hi.scr", ["--mode", "hires"], 12289),
                                ("plus.scr", ["--mode", "ulaplus"], 6976), ("a.scr", [], 6912)]:
            self.convert_ok(*args, "photo.png", out)
            self.assertEqual(len(self.read(out)), size, out)
        # A PNG of another mode comes back as that mode's bytes.
        self.convert_ok("a.img", "giga.png")
        self.convert_ok("giga.png", "back.img")
        self.assertEqual(self.read("back.img"), self.read("a.img"))
        self.convert_ok("--to", "hicolour", "--out-dir", "hc", "a.mlt")
        self.assertEqual(len(self.read("hc/a.scr")), 12288)
        code, out, err = run("--mode", "sixteen", "photo.png", "x.scr", cwd=self.dir)
        self.assertEqual(code, 2)
        self.assertIn("invalid --mode 'sixteen'", err)

    def test_a_screen_goes_into_the_mode_mode_asks_for(self):
        screen = random_screen(31, flash=False)
        self.write("pic.scr", screen)
        self.convert_ok("pic.scr", "want.png")
        # Modes that hold a standard screen exactly show the same picture.
        for mode, out, size in [("hicolour", "hc.scr", 12288), ("8x4", "c4.scr", 7680), ("mlt", "m.mlt", 12288),
                                ("gigascreen", "g.img", 13824), ("ulaplus", "plus.scr", 6976),
                                ("mlt", "m.scr", 12288)]:
            with self.subTest(mode=mode, out=out):
                self.convert_ok("--mode", mode, "pic.scr", out)
                self.assertEqual(len(self.read(out)), size)
                self.convert_ok("--mode", mode, "pic.scr", out + ".png")
                if mode != "ulaplus":  # ULAplus has no level 192: its nearest colours
                    self.assertEqual(pixels(self.path(out + ".png")), pixels(self.path("want.png")))
        # The same for a tape's screen; and to tape only the standard screen goes.
        self.convert_ok("pic.scr", "pic.tap")
        self.convert_ok("--mode", "hicolour", "pic.tap", "tape.scr")
        self.assertEqual(self.read("tape.scr"), self.read("hc.scr"))
        code, out, err = run("--mode", "ulaplus", "pic.scr", "plus.tap", cwd=self.dir)
        self.assertEqual(code, 1)
        self.assertTrue(err.startswith(f"{PROG}: pic.scr: only the standard screen is written to tape"), err)
        self.assertFalse(os.path.exists(self.path("plus.tap")))

    def test_a_ulaplus_picture_comes_back_with_its_palette(self):
        for name, size in (("plus.scr", 6976), ("plushc.scr", 12352)):
            with self.subTest(name=name):
                data = bytearray(random_screen(41, flash=True) * 2)[:size - 64]
                data += bytes((e * 61 + 7) % 256 for e in range(64))
                self.write(name, bytes(data))
                self.convert_ok(name, "plus.png")
                # Through ImageMagick, without our chunk: the pixels alone.
                subprocess.run(["convert", self.path("plus.png"), "-strip", self.path("bare.png")], check=True,
                               timeout=60)
                self.assertNotIn(b"zxSc", self.read("bare.png"))
                mode = "ulaplus" if size == 6976 else "ulaplus-hicolour"
                self.convert_ok("--mode", mode, "bare.png", "back.scr")
                self.assertEqual(len(self.read("back.scr")), size)
                self.convert_ok("back.scr", "back.png")
                self.assertEqual(pixels(self.path("back.png")), pixels(self.path("plus.png")))

    def test_only_the_standard_screen_goes_to_tape(self):
        self.write("hi.scr", bytes(12289))
        code, out, err = run("hi.scr", "hi.tap", cwd=self.dir)
        self.assertEqual(code, 1)
        self.assertIn("only the standard screen is written to tape", err)
        self.assertFalse(os.path.exists(os.path.join(self.dir, "hi.tap")))


class CommandLine(Base):
    def test_help_and_version(self):
        code, out, err = run("--help")
        self.assertEqual((code, err), (0, ""))
        self.assertTrue(out.startswith(f"Usage: {PROG} [OPTIONS] INPUT OUTPUT\n"), out)
        self.assertIn("--to FORMAT", out)
        for picture in ("PNG", "GIF", "JPEG", "TIFF", "WebP", "BMP", "TGA", "PNM", "ICO"):
            self.assertIn(picture, out)
        code, out, err = run("--version")
        self.assertEqual((code, err), (0, ""))
        self.assertTrue(out.startswith(f"{PROG} (Vellumkit) 0.9\n"), out)

    def test_bad_usage_exits_2_and_writes_nothing(self):
        self.write("a.scr", random_screen(1))
        cases = [
            [],
            ["a.scr"],
            ["--scale", "9", "a.scr", "b.png"],
            ["--scale", "x", "a.scr", "b.png"],
            ["--border", "8", "a.scr", "b.png"],
            ["--flash", "2", "a.scr", "b.png"],
            ["--palette", "pastel", "a.scr", "b.png"],
            ["--dither", "random", "a.scr", "b.png"],
            ["--png-compression", "best", "a.scr", "b.png"],
            ["--bogus", "a.scr", "b.png"],
            ["--to", "bmp", "a.scr"],
            ["a.scr", "b.bmp"],
            ["a.scr", "b.png", "c.png"],
            ["--out-dir", "d", "a.scr", "b.png"],
            ["--to", "png"],
            ["-j"],
            ["--list"],
        ]
        for args in cases:
            with self.subTest(args=args):
                code, out, err = run(*args, cwd=self.dir)
                self.assertEqual(code, 2, err)
                self.assertTrue(err.endswith(f"Try '{PROG} --help' for more information.\n"), err)
                self.assertEqual(sorted(os.listdir(self.dir)), ["a.scr"])

    def test_batch_keeps_going_past_a_failure(self):
        self.write("in/a.scr", random_screen(1))
        self.write("in/notes.txt", b"not a picture\n")
        self.convert_ok("in/a.scr", "in/b.tap")
        self.write("in/empty.scr", b"")
        code, out, err = run("--to", "png", "--out-dir", "out", "in/a.scr", "in/notes.txt", "in/b.tap",
                             "in/empty.scr", "in/missing.scr", cwd=self.dir)
        self.assertEqual(code, 1)
        lines = err.splitlines()
        self.assertEqual(len(lines), 3, err)
        # In the order they fail, which threads decide.
        self.assertIn(f"{PROG}: in/notes.txt: not a SCREEN$, picture, tape or snapshot", lines)
        self.assertIn(f"{PROG}: in/empty.scr: empty file", lines)
        self.assertIn(f"{PROG}: in/missing.scr: No such file or directory", lines)
        self.assertEqual(sorted(os.listdir(self.path("out"))), ["a.png", "b.png"])

    def test_output_names(self):
        self.write("in/name.with.dots.scr", random_screen(2))
        self.write("in/plain", random_screen(3))
        self.write("in/.hidden", random_screen(4))
        self.convert_ok("--to", "gif", "--out-dir", "out/", "in/name.with.dots.scr", "in/plain", "in/.hidden")
        self.assertEqual(sorted(os.listdir(self.path("out"))), [".hidden.gif", "name.with.dots.gif", "plain.gif"])
        # Without --out-dir, beside each input; the format name in any case.
        self.convert_ok("--to", "TZX", "in/plain")
        self.assertTrue(os.path.exists(self.path("in/plain.tzx")))

    def test_an_input_is_never_overwritten(self):
        screen = random_screen(5)
        self.write("a.scr", screen)
        os.link(self.path("a.scr"), self.path("hard.png"))
        os.symlink("a.scr", self.path("soft.tzx"))
        self.convert_ok("a.scr", "copy.png")
        for args in (["a.scr", "a.scr"], ["a.scr", "hard.png"], ["a.scr", "soft.tzx"], ["a.scr", "./a.scr"],
                     ["--to", "scr", "copy.png", "a.scr"]):
            with self.subTest(args=args):
                code, out, err = run(*args, cwd=self.dir)
                self.assertEqual(code, 1, err)
                self.assertIn("is an input", err)
                self.assertEqual(self.read("a.scr"), screen)
        self.assertEqual([n for n in os.listdir(self.dir) if n.startswith(".")], [])

    def test_only_inputs_that_convert_claim_an_output_name(self):
        screen = random_screen(15)
        self.write("in/a.scr", screen)
        self.convert_ok("in/a.scr", "in/a.tzx")
        subprocess.run(["tapeconv", self.path("in/a.tzx"), self.path("in/a.csw")], check=True,
                       capture_output=True, timeout=60)
        self.write("snap.sna", sna48(screen, 2))
        subprocess.run(["snapconv", self.path("snap.sna"), self.path("in/a.szx")], check=True,
                       capture_output=True, timeout=60)
        self.write("in/a.txt", b"notes\n")
        self.write("in/a.tap", b"\x13\x00\x00")
        pulses = "the tape holds only recorded pulses"
        # The inputs, then what each line of standard error must say (by
        # input), what no line may say, and the files written.
        cases = [
            (["in/a.csw", "in/a.szx"], {"in/a.csw": pulses}, "also written", ["a.png"]),
            (["in/a.szx", "in/a.csw"], {"in/a.csw": pulses}, "also written", ["a.png"]),
            (["in/a.txt", "in/a.csw", "in/a.tap", "in/a.scr"],
             {"in/a.txt": "not a SCREEN$", "in/a.csw": pulses, "in/a.tap": "TAP: cut short"}, "also written", ["a.png"]),
            (["in/a.scr", "in/a.szx"],
             {"in/a.scr": "output o/a.png would also be written from in/a.szx; neither is written",
              "in/a.szx": "output o/a.png would also be written from in/a.scr; neither is written"}, "none", []),
            (["in/a.scr", "in/a.csw", "in/a.tzx", "in/a.szx"],
             {"in/a.csw": pulses,
              "in/a.scr": "would also be written from in/a.tzx, in/a.szx; none of them is written",
              "in/a.tzx": "would also be written from in/a.scr, in/a.szx; none of them is written",
              "in/a.szx": "would also be written from in/a.scr, in/a.tzx; none of them is written"}, "neither", []),
            (["in/a.txt", "in/a.csw"], {"in/a.txt": "not a SCREEN$", "in/a.csw": pulses}, "also written", []),
        ]
        for inputs, says, never, made in cases:
            with self.subTest(inputs=inputs):
                shutil.rmtree(self.path("o"), ignore_errors=True)
                for j in ("1", "4"):
                    code, out, err = run("-j", j, "--to", "png", "--out-dir", "o", *inputs, cwd=self.dir)
                    self.assertEqual(code, 1, err)
                    lines = err.splitlines()
                    self.assertEqual(len(lines), len(says), err)
                    for name, part in says.items():
                        self.assertEqual(len([x for x in lines if x.startswith(f"{PROG}: {name}: ") and part in x]),
                                         1, f"{name}: {part}: {err}")
                    self.assertNotIn(never, err)
                    self.assertEqual(sorted(os.listdir(self.path("o"))), made)
                    if made:
                        self.assertEqual(pixels(self.path("o/a.png")), pixels("SCR:" + self.path("in/a.scr")))
                    shutil.rmtree(self.path("o"))

    def test_list(self):
        a, b = random_screen(6), random_screen(7)
        tape = tap_block(0xFF, a) + code_header("two", 6912, 32768) + tap_block(0xFF, b)
        self.write("two.tap", tape)
        self.write("pic.scr", a)
        self.write("hi.mlt", random_screen(8) + random_screen(9)[:12288 - 6912])
        self.write("notes.txt", b"not a screen\n")
        code, out, err = run("--list", "two.tap", "pic.scr", "hi.mlt", "notes.txt", cwd=self.dir)
        self.assertEqual(code, 1)
        self.assertEqual(out, 'two.tap:\n'
                              'index  block  name          start  found\n'
                              '    1      0  -                 -  headerless block\n'
                              '    2      2  "two"         32768  CODE file\n'
                              '\npic.scr:\nmode   standard screen (standard), 6912 bytes\n'
                              '\nhi.mlt:\nmode   multicolour 8x1 (.mlt) (mlt), 12288 bytes\n')
        self.assertEqual(err, f"{PROG}: notes.txt: not a SCREEN$, picture, tape or snapshot\n")
        self.convert_ok("--index", "2", "two.tap", "second.scr")
        self.assertEqual(self.read("second.scr"), b)
        code, out, err = run("--index", "3", "two.tap", "third.scr", cwd=self.dir)
        self.assertEqual(code, 1)
        self.assertIn("no screen 3 on this tape", err)

    def test_threads_give_the_same_files_and_a_bar_only_on_a_terminal(self):
        inputs = [self.write(f"in/s{i:02}.scr", random_screen(200 + i)) for i in range(40)]
        self.convert_ok("-j", "1", "--to", "png", "--out-dir", "one", *inputs)
        code, out, err = run("-j8", "--to", "png", "--out-dir", "eight", *inputs, cwd=self.dir, stderr_tty=True)
        self.assertEqual(code, 0, err)
        self.assertIn("] 40/40", err)
        self.assertIn("\r", err)
        for i in range(40):
            self.assertEqual(self.read(f"one/s{i:02}.png"), self.read(f"eight/s{i:02}.png"))
        # Pictures read on many threads: GIFs and PNGs, by the import and by
        # the chunk.
        self.convert_ok("--to", "gif", "--out-dir", "mix", *inputs)
        for i in range(0, 40, 2):
            os.rename(self.path(f"one/s{i:02}.png"), self.path(f"mix/p{i:02}.png"))
        mixed = sorted(os.path.join("mix", n) for n in os.listdir(self.path("mix")))
        self.convert_ok("-j", "1", "--to", "scr", "--out-dir", "back1", *mixed)
        self.convert_ok("-j", "8", "--to", "scr", "--out-dir", "back8", *mixed)
        for name in os.listdir(self.path("back1")):
            self.assertEqual(self.read(f"back1/{name}"), self.read(f"back8/{name}"), name)
        self.assertEqual(len(os.listdir(self.path("back8"))), 60)


class Archives(Base):
    """Archives made by Debian's zip, gzip and bzip2, of files made by Fuse's
    tapeconv and snapconv."""

    def tool(self, *args):
        subprocess.run([str(a) for a in args], cwd=self.dir, check=True, capture_output=True, timeout=60)

    def test_members_list_and_read_in_order(self):
        tape_screen, snap_screen, bare = random_screen(71), random_screen(72), random_screen(73)
        self.write("game.tap", code_header("title", 6912, 16384) + tap_block(0xFF, tape_screen))
        self.tool("tapeconv", "game.tap", "game.tzx")
        self.write("snap.sna", sna48(snap_screen, 6))
        self.tool("snapconv", "snap.sna", "snap.z80")
        self.write("pic.scr", bare)
        self.write("readme.txt", b"a collection\n")
        os.makedirs(self.path("tapes"))
        os.rename(self.path("game.tzx"), self.path("tapes/game.tzx"))
        self.tool("zip", "-q", "-r", "all.zip", "readme.txt", "tapes", "snap.z80", "pic.scr")
        out = self.convert_ok("--list", "all.zip")
        self.assertEqual(out, 'member           index  block  name          start  found\n'
                              'tapes/game.tzx:      1      1  "title"       16384  CODE file\n'
                              'snap.z80:            2      -  -                 -  RAM page 5\n'
                              'pic.scr:             3      -  -                 -  SCREEN$ file\n')
        self.convert_ok("all.zip", "first.scr")
        self.assertEqual(self.read("first.scr"), tape_screen)
        for index, want in ((2, snap_screen), (3, bare)):
            self.convert_ok("--index", index, "all.zip", f"{index}.scr")
            self.assertEqual(self.read(f"{index}.scr"), want)
        # The snapshot's border comes through the archive.
        self.convert_ok("--index", 2, "--scale", 1, "all.zip", "snap.png")
        self.convert_ok("--border", 6, "snap.z80", "want.png")
        self.convert_ok("--index", 2, "--border", 6, "all.zip", "got.png")
        self.assertEqual(pixels(self.path("got.png")), pixels(self.path("want.png")))
        code, out, err = run("--index", 4, "all.zip", "x.scr", cwd=self.dir)
        self.assertEqual((code, err), (1, f"{PROG}: all.zip: no screen 4 in this archive (it has 3)\n"))

    def test_gzip_and_bzip2_read_as_the_file_they_hold(self):
        screen = random_screen(74)
        self.write("game.tap", code_header("gz", 6912, 16384) + tap_block(0xFF, screen))
        self.tool("tapeconv", "game.tap", "game.tzx")
        self.tool("gzip", "-k", "game.tzx")
        self.write("title.scr", screen)
        self.tool("bzip2", "-k", "title.scr")
        self.tool("gzip", "-k", "game.tap")
        for name in ("game.tzx.gz", "title.scr.bz2", "game.tap.gz"):
            with self.subTest(name=name):
                self.convert_ok(name, "back.scr")
                self.assertEqual(self.read("back.scr"), screen)
        out = self.convert_ok("--list", "game.tzx.gz")
        self.assertEqual(out, 'member     index  block  name          start  found\n'
                              'game.tzx:      1      1  "gz"          16384  CODE file\n')
        self.convert_ok("--to", "png", "--out-dir", "o", "game.tzx.gz", "title.scr.bz2")
        self.assertEqual(sorted(os.listdir(self.path("o"))), ["game.tzx.png", "title.scr.png"])
        # The thumbnailer is not registered for archives, and reads none.
        code, out, err = run("--thumbnail", 128, "game.tzx.gz", "t.png", cwd=self.dir)
        self.assertEqual((code, err), (1, f"{PROG}: game.tzx.gz: an archive: thumbnails are made of SCREEN$ files, "
                                          "tapes, snapshots and disks only\n"))
        self.assertFalse(os.path.exists(self.path("t.png")))

    def test_hostile_archives_fail_with_a_reason(self):
        # A member inflating past 64 MiB, streamed by zip from a pipe.
        rng = random.Random(75)
        chunk = bytearray(1 << 20)
        with open(self.path("bomb.zip"), "wb") as bomb:
            zp = subprocess.Popen(["zip", "-q", "-", "-"], cwd=self.dir, stdin=subprocess.PIPE, stdout=bomb)
            for _ in range(65):
                for i in range(0, len(chunk), 256):
                    chunk[i] = rng.randrange(1, 256)
                zp.stdin.write(chunk)
            zp.stdin.close()
            self.assertEqual(zp.wait(timeout=60), 0)
        self.write("zeros", bytes(3 << 20))
        self.tool("zip", "-q", "ratio.zip", "zeros")
        self.write("pic.scr", random_screen(76))
        self.tool("zip", "-q", "cut.zip", "pic.scr")
        self.write("cut.zip", self.read("cut.zip")[:3000])
        self.write("notes.txt", b"no screen here\n")
        self.tool("zip", "-q", "none.zip", "notes.txt")
        self.tool("zip", "-q", "nested.zip", "none.zip")
        self.write("corrupt.zip", b"PK\x03\x04" + bytes(range(200)))
        for name, reason, also in (
            ("bomb.zip", "-: ", "the limit is 64 MiB"),
            ("ratio.zip", "zeros: inflates more than 1000 times its compressed size; refused", ""),
            ("cut.zip", "pic.scr: cannot be inflated: ", ""),
            ("none.zip", "no screen in this archive (notes.txt: not a SCREEN$, picture, tape or snapshot)", ""),
            ("nested.zip", "no screen in this archive (none.zip: an archive inside an archive is not opened)", ""),
            ("corrupt.zip", "bad archive: ", ""),
        ):
            with self.subTest(name=name):
                for args in ((name, "out.png"), ("--list", name)):
                    code, out, err = run(*args, cwd=self.dir)
                    self.assertEqual((code, out), (1, ""), args)
                    self.assertTrue(err.startswith(f"{PROG}: {name}: {reason}"), (args, err))
                    self.assertIn(also, err)
                self.assertFalse(os.path.exists(self.path("out.png")))


def sanitized():
    """AddressSanitizer reserves terabytes of address space: a program built
    with it cannot be held to 256 MB of it."""
    return b"libasan" in subprocess.run(["ldd", BIN], capture_output=True, timeout=60).stdout


def bounded():
    """Held to 256 MB of address space (unless sanitized) and 2 s of
    processor time."""
    if not SANITIZED:
        resource.setrlimit(resource.RLIMIT_AS, (256 << 20, 256 << 20))
    resource.setrlimit(resource.RLIMIT_CPU, (2, 3))


def zlib_zeros(mib):
    """A zlib stream of `mib` MiB of zeros, about 1 KB a MiB: one MiB
    deflated and flushed to a byte boundary, repeated, then an empty final
    block and the Adler-32."""
    c = zlib.compressobj(9, zlib.DEFLATED, -15)
    segment = c.compress(bytes(1 << 20)) + c.flush(zlib.Z_FULL_FLUSH)
    adler = ((mib << 20) % 65521) << 16 | 1
    return b"\x78\xda" + segment * mib + b"\x03\x00" + adler.to_bytes(4, "big")


class ContentAndName(Base):
    """The content decides what a file is; the name only breaks ties."""

    def thumbnail(self, name, out):
        code, _, err = run("--thumbnail", 128, name, out, cwd=self.dir)
        self.assertEqual((code, err), (0, ""), name)
        return self.read(out)

    def test_a_screen_and_a_tape_whatever_their_names(self):
        title = bytearray(random_screen(21))
        title[0:32] = b"\xff" * 32  # a solid top pixel row: FF at bytes 8-11
        self.write("title.scr", bytes(title))
        want_thumb = self.thumbnail("title.scr", "title.png")
        for name in ("title.bin", "title", "title.v9", "title.tzx", "title.tap", "title.z80"):
            self.write(name, bytes(title))
            self.convert_ok(name, "back.scr")
            self.assertEqual(self.read("back.scr"), title, name)
            self.assertEqual(self.thumbnail(name, "thumb.png"), want_thumb, name)
        pic = random_screen(22)
        tape = code_header("pic", 6912, 16384) + tap_block(0xFF, pic)
        self.write("tape.tap", tape)
        want_thumb = self.thumbnail("tape.tap", "tape.png")
        for name in ("tape.scr", "tape.sna", "tape"):
            self.write(name, tape)
            self.convert_ok(name, "back.scr")
            self.assertEqual(self.read("back.scr"), pic, name)
            self.assertEqual(self.thumbnail(name, "thumb.png"), want_thumb, name)
        self.assertEqual(self.convert_ok("--list", "tape.scr"), self.convert_ok("--list", "tape.tap"))

    def test_thumbnails_only_of_screens_tapes_and_snapshots(self):
        subprocess.run(["convert", "-size", "64x48", "xc:red", self.path("red.png")], check=True, timeout=60)
        self.write("red.tap", self.read("red.png"))
        # An XPM with fewer rows than its header says, that SDL_image's
        # decoder crashes on; named .tap, a desktop hands it to us.
        self.write("short.tap", b'/* XPM */\nstatic char *x[] = {\n"4 4 1 1",\n". c #000000",\n"...."\n};\n')
        for name in ("red.png", "red.tap", "short.tap"):
            code, _, err = run("--thumbnail", 128, name, "out.png", cwd=self.dir)
            self.assertEqual(code, 1, f"{name}: {err}")
            self.assertTrue(err.startswith(f"{PROG}: {name}: "), err)
            self.assertEqual(err.count("\n"), 1, err)
            self.assertFalse(os.path.exists(self.path("out.png")), name)
        code, _, err = run("--thumbnail", 128, "red.png", "out.png", cwd=self.dir)
        self.assertIn("picture", err)

    def test_a_csw_bomb_is_refused_within_256_mb_and_2_s(self):
        pulses = zlib_zeros(1024)  # 1 GB of pulses in 1 MB
        header = (b"Compressed Square Wave\x1a\x02\x00" + (44100).to_bytes(4, "little") +
                  (1 << 30).to_bytes(4, "little") + b"\x02\x00\x00" + bytes(16))
        self.write("bomb.csw", header + pulses)
        self.write("bomb.tzx", header + pulses)
        self.write("title.scr", random_screen(23))
        for args in (["--thumbnail", 256, "bomb.tzx", "out.png"], ["--thumbnail", 256, "bomb.csw", "out.png"],
                     ["bomb.tzx", "out.scr"]):
            p = subprocess.run([BIN] + [str(a) for a in args], cwd=self.dir, capture_output=True, timeout=60,
                               preexec_fn=bounded)
            self.assertEqual(p.returncode, 1, f"{args}: {p.stderr}")
            self.assertIn(b"recorded pulses", p.stderr)
        # The same bounds leave room for a real thumbnail.
        p = subprocess.run([BIN, "--thumbnail", "1024", "title.scr", "big.png"], cwd=self.dir,
                           capture_output=True, timeout=60, preexec_fn=bounded)
        self.assertEqual((p.returncode, p.stderr), (0, b""))


if __name__ == "__main__":
    if len(sys.argv) < 2 or not os.access(sys.argv[1], os.X_OK):
        sys.exit(__doc__)
    BIN = os.path.abspath(sys.argv.pop(1))
    SANITIZED = sanitized()
    unittest.main(verbosity=2)
