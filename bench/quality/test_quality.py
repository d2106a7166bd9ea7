"""Checks of the quality benchmark's own parts: the rasteriser, the reader of
terminal output, the harness and the scores."""
import os
import subprocess
import tempfile
import unittest

import numpy as np

import pictures
import quality
import raster

HARNESS = os.environ.get("TY_QUALITY_HARNESS", "build/bench/quality/quality_render")
WORK = os.environ.get("TY_QUALITY_WORK") or tempfile.mkdtemp(prefix="quality-check-")
os.makedirs(WORK, exist_ok=True)

NORMAL = 1 / 2.7
DIM = NORMAL / 5.3
PAIR = raster.srgb_to_linear(np.array(raster.PAIR_GREYS_SRGB) / 255.0)


def grey(f, b):
    return raster.GREY_FIRST + 4 * f + b


def glyphs():
    path = os.path.join(WORK, "vga16.font")
    subprocess.run([HARNESS, "font", path], check=True)
    return raster.load_font(path)


def one_cell(char, attr, dimmul=5.3, boldmul=2.7):
    chars = np.array([[char]], np.uint8)
    attrs = np.array([[attr]], np.uint8)
    return raster.from_tylib(chars, attrs, dimmul, boldmul)


class RasterTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.glyphs = glyphs()

    def test_font_is_the_vga_bitmap(self):
        self.assertEqual(self.glyphs[32].sum(), 0)
        self.assertEqual(self.glyphs[219].sum(), 128)
        self.assertGreater(self.glyphs[ord("A")].sum(), 20)

    def test_cells_at_their_model_brightness(self):
        a = ord("A")
        cases = [  # char, attr, (lit pixel value, unlit pixel value)
            (219, raster.BOLD, (1.0, None)),
            (219, raster.NORMAL, (NORMAL, None)),
            (219, raster.DIM, (DIM, None)),
            (32, raster.REVERSE, (None, NORMAL)),
            (a, raster.REVERSE, (0.0, NORMAL)),
            (a, raster.NORMAL, (NORMAL, 0.0)),
            (219, grey(3, 0), (1.0, None)),
            (32, grey(0, 2), (None, PAIR[2])),
            (a, grey(1, 2), (PAIR[1], PAIR[2])),
        ]
        for char, attr, (lit, unlit) in cases:
            with self.subTest(char=char, attr=attr):
                img = raster.rasterise(one_cell(char, attr), self.glyphs)
                self.assertEqual(img.shape, (16, 8))
                mask = self.glyphs[char].astype(bool)
                if lit is not None:
                    np.testing.assert_allclose(img[mask], lit)
                if unlit is not None:
                    np.testing.assert_allclose(img[~mask], unlit)

    def test_bold_font_widens_strokes(self):
        l = ord("l")
        plain = raster.rasterise(one_cell(l, raster.NORMAL), self.glyphs)
        bold = raster.rasterise(one_cell(l, raster.BOLDFONT), self.glyphs)
        self.assertGreater((bold > 0).sum(), (plain > 0).sum())
        self.assertAlmostEqual(bold.max(), NORMAL)

    def test_cells_land_in_place(self):
        screen = raster.Screen.blank(3, 2)
        screen.chars[1, 2] = 219
        screen.fg[1, 2] = 1.0
        img = raster.rasterise(screen, self.glyphs)
        self.assertEqual(img.shape, (32, 24))
        self.assertEqual(img.sum(), 128)
        self.assertTrue((img[16:32, 16:24] == 1).all())


class AnsiTest(unittest.TestCase):
    def test_cells_from_terminal_output(self):
        vga = raster.VGA_LINEAR
        tylib = raster.tylib_pen()
        cases = [  # output, pen, [(x, y, char, fg, bg)]
            (b"ab\ncd", raster.PLAIN_PEN, [(0, 0, "a", 1.0, 0), (1, 1, "d", 1.0, 0)]),
            (b"ab\r\ncd\n", raster.PLAIN_PEN, [(0, 1, "c", 1.0, 0)]),
            (b"\x1b[?25l\x1b[1;37;40mX\x1b[0mY", raster.PLAIN_PEN,
             [(0, 0, "X", vga[15], 0), (1, 0, "Y", 1.0, 0)]),
            (b"\x1b[0;30;47mA\x1b[90;107mB\x1b[39;49mC", raster.PLAIN_PEN,
             [(0, 0, "A", 0, vga[7]), (1, 0, "B", vga[8], vga[15]), (2, 0, "C", 1.0, 0)]),
            (b"\x1b[38;5;244mZ\x1b[48;2;255;255;255mW\x1b[38;5;9mV", raster.PLAIN_PEN,
             [(0, 0, "Z", raster.luminance((128,) * 3), 0), (1, 0, "W", raster.luminance((128,) * 3), 1.0),
              (2, 0, "V", vga[12], 1.0)]),
            (b"\x1b[0;37;5;47;107mQ", raster.PLAIN_PEN, [(0, 0, "Q", vga[7], vga[15])]),
            (b"A\x1b[1mB\x1b[0;10mC\x1b[7mD\x1b[0m\x1b[2mE\x1b[0m\x1b[8mF", tylib,
             [(0, 0, "A", NORMAL, 0), (1, 0, "B", 1.0, 0), (2, 0, "C", NORMAL, 0),
              (3, 0, "D", 0, NORMAL), (4, 0, "E", DIM, 0), (5, 0, "F", 0, 0)]),
            ("\u2588\u00e9\u263a\u2302".encode(), raster.PLAIN_PEN,
             [(0, 0, chr(219), 1.0, 0), (1, 0, chr(130), 1.0, 0), (2, 0, chr(1), 1.0, 0),
              (3, 0, chr(127), 1.0, 0)]),
        ]
        for data, pen, cells in cases:
            with self.subTest(data=data):
                s = raster.from_ansi(data, 6, 2, pen)
                for x, y, ch, fg, bg in cells:
                    self.assertEqual(s.chars[y, x], ord(ch), (x, y))
                    self.assertAlmostEqual(s.fg[y, x], fg, msg=(x, y))
                    self.assertAlmostEqual(s.bg[y, x], bg, msg=(x, y))

    def test_text_beyond_the_screen_is_dropped(self):
        s = raster.from_ansi(b"abcdef\nxy\nzzz", 3, 2)
        self.assertEqual(bytes(s.chars[0]), b"abc")
        self.assertEqual(bytes(s.chars[1]), b"xy ")
        self.assertEqual(s.fg[1, 2], 0)


def harness_cells(args, after=()):
    out = os.path.join(WORK, "check.cells")
    ms = quality.run_harness(HARNESS, args + [out, *after])
    return raster.read_raw(out), ms


def flat_pgm(value, w, h):
    path = os.path.join(WORK, f"flat{value}.pgm")
    with open(path, "wb") as f:
        f.write(b"P5 %d %d 255\n" % (2 * w, 2 * h) + bytes([value]) * (4 * w * h))
    return path


class HarnessTest(unittest.TestCase):
    def test_flat_pictures_through_tylib(self):
        for value, mode in ((0, "fs"), (255, "fs"), (0, "fast"), (255, "none")):
            with self.subTest(value=value, mode=mode):
                (kind, planes, header), ms = harness_cells(
                    ["tylib", mode, "7", flat_pgm(value, 5, 3)])
                self.assertEqual((kind, planes.shape), ("ty", (2, 3, 5)))
                self.assertGreater(ms, 0)
                if value == 0:
                    self.assertTrue((planes[0] == 32).all())
                else:
                    self.assertTrue((planes[1] == raster.BOLD).all())
                self.assertEqual((float(header[3]), float(header[4])), (5.3, 2.7))

    def test_flat_pictures_through_libcaca(self):
        glyph = glyphs()
        for value in (0, 255):
            with self.subTest(value=value):
                try:
                    (kind, planes, _), _ = harness_cells(
                        ["caca", "fullgray", "none", flat_pgm(value, 5, 3), "5", "3"])
                except RuntimeError as e:
                    self.skipTest(str(e))
                screen = raster.from_vga(planes[0], planes[1], planes[2])
                mean = raster.rasterise(screen, glyph).mean()
                self.assertAlmostEqual(mean, value / 255, delta=0.15)

    def test_tylib_ansi_output_reads_back_as_its_cells(self):
        # The reader of tyview's output against the library's own ANSI writer:
        # normal, dim, bold and reverse cells of a photo read back as rendered.
        path = pictures.make("camera", os.path.join(WORK, "pictures"))
        job = quality.Job("camera", path, 40, 12, pictures.load_linear(path), WORK)
        ansi = os.path.join(WORK, "check.ansi")
        (_, planes, header), _ = harness_cells(["ansi", "fs", "0x197", job.pgm("srgb")], [ansi])
        self.assertEqual(set(np.unique(planes[1])) - {raster.NORMAL, raster.DIM, raster.BOLD,
                                                       raster.REVERSE}, set())
        self.assertEqual(len(np.unique(planes[1])), 4)
        cells = raster.from_tylib(planes[0], planes[1], float(header[3]), float(header[4]))
        with open(ansi, "rb") as f:
            read = raster.from_ansi(f.read(), 40, 12, raster.tylib_pen())
        np.testing.assert_array_equal(read.chars, cells.chars)
        np.testing.assert_allclose(read.fg, cells.fg)
        np.testing.assert_allclose(read.bg, cells.bg)

    def test_bad_input_is_an_error_naming_the_file(self):
        bad = os.path.join(WORK, "bad.pgm")
        with open(bad, "wb") as f:
            f.write(b"P5 4 4 255\n" + bytes(3))
        with self.assertRaisesRegex(RuntimeError, "bad.pgm"):
            harness_cells(["tylib", "fs", "7", bad])


class ScoreTest(unittest.TestCase):
    """The reference scores 1, a blank rendering near 0, and moving a rendering
    by one cell lowers its score."""

    @classmethod
    def setUpClass(cls):
        cls.glyphs = glyphs()
        cls.jobs = []
        for name in pictures.names(quick=True):
            path = pictures.make(name, os.path.join(WORK, "pictures"))
            job = quality.Job(name, path, 80, 25, pictures.load_linear(path), WORK)
            cls.jobs.append((job, quality.Reference.of(job.linear, (400, 640))))

    def test_reference_and_blank(self):
        for job, ref in self.jobs:
            with self.subTest(picture=job.name):
                ssim, psnr = quality.score(ref.picture, ref)
                self.assertAlmostEqual(ssim, 1.0, places=9)
                self.assertEqual(psnr, float("inf"))
                ssim, psnr = quality.score(np.zeros_like(ref.picture), ref)
                self.assertLess(ssim, 0.2)

    def test_moved_by_one_cell_scores_lower(self):
        tool = quality.tylib_tool("fs", "fs", quality.NDB, "linear")
        ctx = quality.Context(HARNESS, "", self.glyphs)
        for job, ref in self.jobs:
            screen, _ = tool.run(ctx, job)
            rendered = raster.rasterise(screen, self.glyphs)
            base = quality.score(rendered, ref)
            for dx, dy in ((1, 0), (0, 1), (-1, 0)):
                with self.subTest(picture=job.name, dx=dx, dy=dy):
                    moved = quality.score(quality.shift_cells(ref.picture, dx, dy), ref)
                    self.assertLess(moved[0], 0.999)
                    self.assertLess(moved[1], 60)
                    shifted = quality.score(quality.shift_cells(rendered, dx, dy), ref)
                    self.assertLess(shifted[0], base[0])
                    self.assertLess(shifted[1], base[1])


if __name__ == "__main__":
    unittest.main()
