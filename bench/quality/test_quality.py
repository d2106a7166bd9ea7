"""Checks of the quality benchmark's own parts: the rasters, the reader of
terminal output, the harness and the scores."""
import os
import subprocess
import tempfile
import unittest

import numpy as np
from PIL import Image, ImageFont

import pictures
import quality
import raster

HARNESS = os.environ.get("TY_QUALITY_HARNESS", "build/bench/quality/quality_render")
WORK = os.environ.get("TY_QUALITY_WORK") or tempfile.mkdtemp(prefix="quality-check-")
os.makedirs(WORK, exist_ok=True)

NORMAL = 1 / 2.7
DIM = NORMAL / 5.3
PAIR = raster.srgb_to_linear(np.array(raster.PAIR_GREYS_SRGB) / 255.0)
VGA = raster.VGA


def grey(f, b):
    return raster.GREY_FIRST + 4 * f + b


def vga_font():
    path = os.path.join(WORK, "vga16.font")
    subprocess.run([HARNESS, "font", path], check=True)
    return raster.VgaFont(raster.load_font(path))


def one_cell(char, attr, dimmul=5.3, boldmul=2.7):
    chars = np.array([[char]], np.uint8)
    attrs = np.array([[attr]], np.uint8)
    return raster.from_tylib(chars, attrs, dimmul, boldmul)


def rgb_cell(code, fg, bg, bold=False):
    """A one-cell screen: a code point, 8-bit sRGB colours."""
    s = raster.from_rgb(np.array([[code]], np.int32), np.array([[fg]]), np.array([[bg]]))
    s.bold[0, 0] = bold
    return s


def lin(rgb):
    return raster.srgb_to_linear(np.asarray(rgb, np.float64) / 255.0)


class VgaRasterTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.font = vga_font()
        cls.glyphs = cls.font.glyphs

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
                img = raster.rasterise(one_cell(char, attr), self.font)
                self.assertEqual(img.shape, (16, 8, 3))
                mask = self.glyphs[char].astype(bool)
                if lit is not None:
                    np.testing.assert_allclose(img[mask], lit)
                if unlit is not None:
                    np.testing.assert_allclose(img[~mask], unlit)

    def test_bold_font_widens_strokes(self):
        l = ord("l")
        plain = raster.rasterise(one_cell(l, raster.NORMAL), self.font)
        bold = raster.rasterise(one_cell(l, raster.BOLDFONT), self.font)
        self.assertGreater((bold > 0).sum(), (plain > 0).sum())
        self.assertAlmostEqual(bold.max(), NORMAL)

    def test_glyphs_beyond_code_page_437(self):
        # Quadrants are drawn as rectangles, other characters as "?".
        quad = raster.rasterise(rgb_cell(0x259E, (255,) * 3, (0,) * 3), self.font)[..., 0]
        np.testing.assert_array_equal(quad[:8, 4:], 1)
        np.testing.assert_array_equal(quad[8:, :4], 1)
        self.assertEqual(quad.sum(), 64)
        other = raster.rasterise(rgb_cell(0x4E00, (255,) * 3, (0,) * 3), self.font)[..., 0]
        np.testing.assert_array_equal(other, self.glyphs[ord("?")])

    def test_cells_land_in_place(self):
        screen = raster.Screen.blank(3, 2)
        screen.chars[1, 2] = 0x2588
        screen.fg[1, 2] = 1.0
        img = raster.rasterise(screen, self.font)
        self.assertEqual(img.shape, (32, 24, 3))
        self.assertEqual(img.sum(), 3 * 128)
        self.assertTrue((img[16:32, 16:24] == 1).all())


class TerminalRasterTest(unittest.TestCase):
    """DejaVu Sans Mono as terminals draw it."""

    @classmethod
    def setUpClass(cls):
        cls.font = raster.terminal_font()

    def test_block_elements_are_exact_rectangles(self):
        fg, bg = (200, 30, 90), (10, 120, 250)
        full, none = np.ones((16, 8), bool), np.zeros((16, 8), bool)
        upper = none.copy()
        upper[:8] = True
        right = none.copy()
        right[:, 4:] = True
        lower3 = none.copy()
        lower3[10:] = True  # ▃: the lower three eighths, 6 of 16 rows
        quad = none.copy()
        quad[:8, :4] = quad[:8, 4:] = quad[8:, 4:] = True  # ▜
        for code, where in ((0x2588, full), (0x2580, upper), (0x2590, right),
                            (0x2583, lower3), (0x259C, quad), (0x20, none)):
            with self.subTest(code=hex(code)):
                img = raster.rasterise(rgb_cell(code, fg, bg), self.font)
                np.testing.assert_allclose(img[where], np.broadcast_to(lin(fg), img[where].shape))
                np.testing.assert_allclose(img[~where], np.broadcast_to(lin(bg), img[~where].shape))

    def test_shades_mix_in_srgb_values(self):
        fg, bg = np.array([255, 255, 0]), np.array([0, 0, 255])
        for code, cover in ((0x2591, 0.25), (0x2592, 0.5), (0x2593, 0.75)):
            with self.subTest(code=hex(code)):
                img = raster.rasterise(rgb_cell(code, fg, bg), self.font)
                want = raster.srgb_to_linear((bg + cover * (fg - bg)) / 255.0)
                np.testing.assert_allclose(img, np.broadcast_to(want, img.shape))

    def test_glyphs_are_freetypes_bitmaps_blended_in_srgb(self):
        # Each glyph against FreeType's own antialiased bitmap, placed with its
        # baseline 13 pixels below the cell's top; the pixels mix the sRGB
        # values of the colours by that coverage.
        fg, bg = np.array([250, 40, 0]), np.array([0, 60, 200])
        path = raster.FONT_DIR + "/DejaVuSansMono%s.ttf"
        cases = [("A", False, ""), ("g", False, ""), ("@", False, ""), ("W", True, "-Bold"),
                 ("é", False, ""), ("─", False, ""), ("☺", False, "")]
        for ch, bold, face in cases:
            with self.subTest(ch=ch, bold=bold):
                font = ImageFont.truetype(path % face, 13, layout_engine=ImageFont.Layout.BASIC)
                mask, (ox, oy) = font.getmask2(ch, "L", anchor="ls")
                bitmap = np.zeros((16 + 32, 8 + 32))
                glyph = np.asarray(mask, np.float64).reshape(mask.size[1], mask.size[0]) / 255
                top, left = 16 + 13 + oy, 16 + ox
                bitmap[top:top + glyph.shape[0], left:left + glyph.shape[1]] = glyph
                cover = bitmap[16:32, 16:24]
                self.assertGreater(cover.sum(), 3)
                self.assertGreater(cover.max(), 0.5)
                img = raster.rasterise(rgb_cell(ord(ch), fg, bg, bold), self.font)
                want = raster.srgb_to_linear((bg + cover[..., None] * (fg - bg)) / 255.0)
                np.testing.assert_allclose(img, want, atol=1e-12)

    def test_bold_cells_use_the_bold_face(self):
        plain = raster.rasterise(rgb_cell(ord("l"), (255,) * 3, (0,) * 3), self.font)
        bold = raster.rasterise(rgb_cell(ord("l"), (255,) * 3, (0,) * 3, True), self.font)
        self.assertGreater(bold.sum(), plain.sum() * 1.2)

    def test_missing_glyphs_come_from_dejavu_sans(self):
        mono, sans = (cmap for _, cmap in self.font.faces[False])
        code = min(sans - mono - set(range(0x2580, 0x25A0)))
        img = raster.rasterise(rgb_cell(code, (255,) * 3, (0,) * 3), self.font)
        notdef = raster.rasterise(rgb_cell(0x10FFFD, (255,) * 3, (0,) * 3), self.font)
        self.assertGreater(img.sum(), 0)
        self.assertFalse(np.array_equal(img, notdef))


class AnsiTest(unittest.TestCase):
    def test_cells_from_terminal_output(self):
        white, black = np.ones(3), np.zeros(3)
        normal, dim = raster.grey_srgb(NORMAL), raster.grey_srgb(DIM)
        tylib = raster.tylib_pen()
        cube = lambda r, g, b: np.array([r, g, b]) / 255.0
        cases = [  # output, pen, [(x, y, char, fg, bg, bold)]
            (b"ab\ncd", raster.PLAIN_PEN, [(0, 0, "a", white, black, False),
                                           (1, 1, "d", white, black, False)]),
            (b"ab\r\ncd\n", raster.PLAIN_PEN, [(0, 1, "c", white, black, False)]),
            (b"\x1b[?25l\x1b[1;37;40mX\x1b[0mY", raster.PLAIN_PEN,
             [(0, 0, "X", VGA[15], VGA[0], True), (1, 0, "Y", white, black, False)]),
            (b"\x1b[0;30;47mA\x1b[90;107mB\x1b[39;49mC", raster.PLAIN_PEN,
             [(0, 0, "A", VGA[0], VGA[7], False), (1, 0, "B", VGA[8], VGA[15], False),
              (2, 0, "C", white, black, False)]),
            # 256 colours: the 16, the cube, the grey ramp.
            (b"\x1b[38;5;244mZ\x1b[48;5;196mW\x1b[38;5;9mV\x1b[38;5;67;48;5;232mU", raster.PLAIN_PEN,
             [(0, 0, "Z", cube(128, 128, 128), black, False),
              (1, 0, "W", cube(128, 128, 128), cube(255, 0, 0), False),
              (2, 0, "V", VGA[12], cube(255, 0, 0), False),
              (3, 0, "U", cube(95, 135, 175), cube(8, 8, 8), False)]),
            # 24 bits, also after other codes, and in the colon form.
            (b"\x1b[0;38;2;10;20;30;48;2;200;100;0mQ\x1b[38:2:1:2:3mR", raster.PLAIN_PEN,
             [(0, 0, "Q", cube(10, 20, 30), cube(200, 100, 0), False),
              (1, 0, "R", cube(1, 2, 3), cube(200, 100, 0), False)]),
            (b"\x1b[0;37;5;47;107mQ", raster.PLAIN_PEN, [(0, 0, "Q", VGA[7], VGA[15], False)]),
            # Reverse, bold and dim of the default colours, hidden, and of colours.
            (b"A\x1b[1mB\x1b[0;10mC\x1b[7mD\x1b[0m\x1b[2mE\x1b[0m\x1b[8mF", tylib,
             [(0, 0, "A", normal, black, False), (1, 0, "B", white, black, True),
              (2, 0, "C", normal, black, False), (3, 0, "D", black, normal, False),
              (4, 0, "E", dim, black, False), (5, 0, "F", black, black, False)]),
            (b"\x1b[38;2;200;0;100;48;2;0;50;0;7mG\x1b[27;2mH\x1b[22;1;31mI", raster.PLAIN_PEN,
             [(0, 0, "G", cube(0, 50, 0), cube(200, 0, 100), False),
              (1, 0, "H", cube(100, 25, 50), cube(0, 50, 0), False),
              (2, 0, "I", VGA[12], cube(0, 50, 0), True)]),
            # UTF-8: block elements, code page 437's glyphs, a broken sequence.
            ("\u2588\u259a\u00e9\u263a\u2302".encode() + b"\xff\xe2\x96x", raster.PLAIN_PEN,
             [(0, 0, "\u2588", white, black, False), (1, 0, "\u259a", white, black, False),
              (2, 0, "\u00e9", white, black, False), (3, 0, "\u263a", white, black, False),
              (4, 0, "\u2302", white, black, False), (5, 0, "?", white, black, False),
              (6, 0, "?", white, black, False), (7, 0, "x", white, black, False)]),
        ]
        for data, pen, cells in cases:
            with self.subTest(data=data):
                s = raster.from_ansi(data, 8, 2, pen)
                for x, y, ch, fg, bg, bold in cells:
                    self.assertEqual(s.chars[y, x], ord(ch), (x, y))
                    np.testing.assert_allclose(s.fg[y, x], fg, err_msg=str((x, y)))
                    np.testing.assert_allclose(s.bg[y, x], bg, err_msg=str((x, y)))
                    self.assertEqual(s.bold[y, x], bold, (x, y))

    def test_text_beyond_the_screen_is_dropped_and_measured(self):
        s = raster.from_ansi(b"abcdef\nxy\nzzz\n\x1b[0m", 3, 2)
        self.assertEqual("".join(map(chr, s.chars[0])), "abc")
        self.assertEqual("".join(map(chr, s.chars[1])), "xy ")
        self.assertEqual(s.fg[1, 2].sum(), 0)
        self.assertEqual(s.extent, (6, 3))


def harness_cells(args, after=()):
    out = os.path.join(WORK, "check.cells")
    report = quality.run_harness(HARNESS, args + [out, *after])
    return raster.read_raw(out), report


def flat_pgm(value, w, h):
    path = os.path.join(WORK, f"flat{value}.pgm")
    with open(path, "wb") as f:
        f.write(b"P5 %d %d 255\n" % (2 * w, 2 * h) + bytes([value]) * (4 * w * h))
    return path


class HarnessTest(unittest.TestCase):
    def test_flat_pictures_through_tylib(self):
        for value, mode in ((0, "fs"), (255, "fs"), (0, "fast"), (255, "none")):
            with self.subTest(value=value, mode=mode):
                (kind, planes, header), report = harness_cells(
                    ["tylib", mode, "7", flat_pgm(value, 5, 3)])
                self.assertEqual((kind, planes.shape), ("ty", (2, 3, 5)))
                self.assertGreater(float(report["cpu_ms"]), 0)
                if value == 0:
                    self.assertTrue((planes[0] == 32).all())
                else:
                    self.assertTrue((planes[1] == raster.BOLD).all())
                self.assertEqual((float(header[3]), float(header[4])), (5.3, 2.7))

    def test_the_mask_in_force_is_reported(self):
        # A bit that mem_d does not offer (bold font) is not in force; a row
        # asking for it is left out instead of showing another mode's figures.
        for mask in (0x7, 0x207, 0x197, 0xF):
            with self.subTest(mask=hex(mask)):
                _, report = harness_cells(["tylib", "fs", hex(mask), flat_pgm(128, 5, 3)])
                self.assertEqual(int(report["supported"], 0), mask & ~0x8)
        tool = quality.tylib_tool("bold font", "fs", 0xF, "linear")
        path = pictures.make("circles", os.path.join(WORK, "pictures"))
        job = quality.Job("circles", path, 10, 4, pictures.load_linear(path), WORK)
        with self.assertRaisesRegex(quality.Unavailable, "0x8"):
            tool.run(quality.Context(HARNESS, "", []), job)

    def test_rgb_cells_read_back(self):
        # The cells file of the colour modes, as the harness writes it.
        out = os.path.join(WORK, "sample.cells")
        subprocess.run([HARNESS, "rgbsample", out], check=True)
        s = raster.read_cells(out)
        self.assertEqual(s.chars.shape, (2, 4))
        self.assertEqual(list(s.chars.ravel()), [ord(c) for c in "ABCDEFG"] + [0x2588])
        for i in range(8):
            y, x = divmod(i, 4)
            np.testing.assert_allclose(s.fg[y, x] * 255, [30 * i, 255 - 30 * i, 7])
            np.testing.assert_allclose(s.bg[y, x] * 255, [i, 2 * i, 250 - i])

    def test_loader_draws_the_rasters_glyphs(self):
        # libtyfont's raster of each face is the benchmark's own (PIL through
        # FreeType), pixel for pixel, for every code page 437 character the
        # terminal draws from the face (the block elements it draws itself).
        for face in (raster.DEJAVU, raster.LIBERATION):
            if not os.path.exists(face.regular):
                continue
            with self.subTest(face=face.name):
                out = os.path.join(WORK, f"{face.name}.glyphs")
                subprocess.run([HARNESS, "glyphs", face.regular, str(face.px), out], check=True)
                got = np.fromfile(out, np.uint8).reshape(255, raster.CELL_H, raster.CELL_W)
                font = raster.terminal_font(face)
                for code in range(1, 256):
                    u = int(raster.CP437[code])
                    if raster.block_element(u) is not None:
                        continue
                    want = np.rint(font.draw(u, False) * 255)
                    np.testing.assert_array_equal(got[code - 1], want, err_msg=f"code {code}")

    def test_colour_cells_read_back(self):
        # A colour mode's cells through the harness: code points and colours
        # (a flat grey picture: the space, both levels its grey).
        (kind, planes, _), report = harness_cells(
            ["tylib", "none", hex(quality.FREE_BLOCKS), flat_pgm(128, 5, 3)])
        self.assertEqual((kind, planes.shape), ("rgbu", (10, 3, 5)))
        s = raster.read_cells(os.path.join(WORK, "check.cells"))
        self.assertTrue((s.chars == 32).all())
        np.testing.assert_allclose(s.fg * 255, 128)
        np.testing.assert_allclose(s.bg * 255, 128)

    def test_flat_pictures_through_libcaca(self):
        font = vga_font()
        for value in (0, 255):
            with self.subTest(value=value):
                try:
                    (kind, planes, _), _ = harness_cells(
                        ["caca", "fullgray", "none", flat_pgm(value, 5, 3), "5", "3"])
                except RuntimeError as e:
                    self.skipTest(str(e))
                screen = raster.from_vga(planes[0], planes[1], planes[2])
                mean = raster.rasterise(screen, font).mean()
                self.assertAlmostEqual(mean, value / 255, delta=0.15)

    def test_tylib_ansi_output_reads_back_as_its_cells(self):
        # The reader of tyview's output against the library's own ANSI writer:
        # normal, dim, bold and reverse cells of a photo read back as rendered.
        path = pictures.make("camera", os.path.join(WORK, "pictures"))
        job = quality.Job("camera", path, 40, 12, pictures.load_linear(path), WORK)
        ansi = os.path.join(WORK, "check.ansi")
        for mask in (0x197, 0x207):
            with self.subTest(mask=hex(mask)):
                (_, planes, header), _ = harness_cells(
                    ["ansi", "fs", hex(mask), job.pgm("linear")], [ansi])
                attrs = set(np.unique(planes[1]))
                if mask & quality.TY_GREYS:
                    self.assertGreater(len({a for a in attrs if a >= raster.GREY_FIRST}), 4)
                else:
                    self.assertEqual(attrs, {raster.NORMAL, raster.DIM, raster.BOLD,
                                             raster.REVERSE})
                cells = raster.from_tylib(planes[0], planes[1], float(header[3]),
                                          float(header[4]))
                with open(ansi, "rb") as f:
                    read = raster.from_ansi(f.read(), 40, 12, raster.tylib_pen())
                np.testing.assert_array_equal(read.chars, cells.chars)
                np.testing.assert_allclose(read.fg, cells.fg, atol=1e-12)
                np.testing.assert_allclose(read.bg, cells.bg, atol=1e-12)
                np.testing.assert_array_equal(read.bold, cells.bold)

    def test_bad_input_is_an_error_naming_the_file(self):
        bad = os.path.join(WORK, "bad.pgm")
        with open(bad, "wb") as f:
            f.write(b"P5 4 4 255\n" + bytes(3))
        with self.assertRaisesRegex(RuntimeError, "bad.pgm"):
            harness_cells(["tylib", "fs", "7", bad])


class ScoreTest(unittest.TestCase):
    """The reference scores 1 (CIEDE2000 0), a blank rendering near 0, moving
    a rendering by one cell lowers its score, and grey loses the colour scores."""

    @classmethod
    def setUpClass(cls):
        cls.font = raster.terminal_font()
        cls.jobs = []
        for name in ("circles", "coffee"):
            path = pictures.make(name, os.path.join(WORK, "pictures"))
            job = quality.Job(name, path, 80, 25, pictures.load_linear(path), WORK)
            cls.jobs.append((job, quality.Reference.of(job.linear, (400, 640), job.in_colour)))

    def test_reference_and_blank(self):
        for job, ref in self.jobs:
            with self.subTest(picture=job.name):
                same = quality.score(ref.picture, ref)
                self.assertAlmostEqual(same.tone_ssim, 1.0, places=9)
                self.assertAlmostEqual(same.detail_ssim, 1.0, places=9)
                self.assertEqual(same.psnr, float("inf"))
                blank = quality.score(np.zeros_like(ref.picture), ref)
                self.assertLess(blank.tone_ssim, 0.2)
                self.assertLess(blank.detail_ssim, 0.2)
                if job.in_colour:
                    self.assertAlmostEqual(same.colour_ssim, 1.0, places=9)
                    self.assertEqual(same.de2000, 0.0)
                    self.assertLess(blank.colour_ssim, 0.2)
                    self.assertGreater(blank.de2000, 20)
                else:
                    self.assertIsNone(same.colour_ssim)
                    self.assertIsNone(same.de2000)

    def test_grey_of_a_colour_photo_scores_tone_but_not_colour(self):
        job, ref = self.jobs[1]
        grey = np.repeat((ref.picture @ raster.LUMA)[..., None], 3, axis=-1)
        got = quality.score(grey, ref)
        self.assertGreater(got.tone_ssim, 0.999)
        self.assertGreater(got.de2000, 5)
        self.assertLess(got.colour_ssim, 0.97)
        # A small shift of hue costs little.
        tinted = quality.score(ref.picture * np.array([1.0, 0.97, 1.0]), ref)
        self.assertLess(tinted.de2000, 2)
        self.assertGreater(tinted.colour_ssim, got.colour_ssim)

    def test_ciede2000_of_greys_is_their_lightness_difference(self):
        # Greys differ in L* alone: CIEDE2000 is dL / S_L, with L* from the
        # luminance (CIE 1976) and S_L at the mean lightness.
        def lstar(y):
            return 116 * y ** (1 / 3) - 16 if y > 216 / 24389 else y * 24389 / 27

        for a, b in ((0.5, 0.0), (0.2, 0.9), (0.75, 0.7)):
            with self.subTest(a=a, b=b):
                ya, yb = raster.srgb_to_linear(a), raster.srgb_to_linear(b)
                ref = quality.Reference.of(np.full((32, 16, 3), yb), (32, 16), True)
                got = quality.score(np.full((32, 16, 3), ya), ref)
                la, lb = lstar(ya), lstar(yb)
                mean = (la + lb) / 2
                sl = 1 + 0.015 * (mean - 50) ** 2 / np.sqrt(20 + (mean - 50) ** 2)
                self.assertAlmostEqual(got.de2000, abs(la - lb) / sl, places=3)

    def test_detail_sees_finer_than_tone(self):
        # Sharpness that the half-cell blur hides still counts in detail.
        job, ref = self.jobs[0]
        soft = quality.blur(ref.picture, 2.0)
        got = quality.score(soft, ref)
        self.assertLess(got.detail_ssim, got.tone_ssim)

    def test_moved_by_one_cell_scores_lower(self):
        tool = quality.tylib_tool("fs", "fs", quality.NDB, "linear")
        ctx = quality.Context(HARNESS, "", [self.font])
        for job, ref in self.jobs:
            screen, _ = tool.run(ctx, job)
            rendered = raster.rasterise(screen, self.font)
            base = quality.score(rendered, ref)
            for dx, dy in ((1, 0), (0, 1), (-1, 0)):
                with self.subTest(picture=job.name, dx=dx, dy=dy):
                    moved = quality.score(quality.shift_cells(ref.picture, dx, dy), ref)
                    self.assertLess(moved.tone_ssim, 0.999)
                    self.assertLess(moved.psnr, 60)
                    shifted = quality.score(quality.shift_cells(rendered, dx, dy), ref)
                    self.assertLess(shifted.tone_ssim, base.tone_ssim)
                    self.assertLess(shifted.psnr, base.psnr)
                    if job.in_colour:
                        self.assertGreater(shifted.de2000, base.de2000)

    def test_stand_in_is_exact_on_two_colours_per_cell(self):
        # Quarters that are two colours per cell in a quadrant pattern come out
        # as they are, drawn as exact rectangles: only 8-bit rounding is left.
        rng = np.random.default_rng(7)
        w, h = 12, 5
        pattern = rng.integers(0, 2, (2 * h, 2 * w)).astype(bool)
        a = raster.srgb_to_linear(rng.integers(0, 256, (h, w, 3)) / 255.0)
        b = raster.srgb_to_linear(rng.integers(0, 256, (h, w, 3)) / 255.0)
        up = lambda c: np.repeat(np.repeat(c, 2, axis=0), 2, axis=1)
        quarters = np.where(pattern[..., None], up(a), up(b))
        screen = quality.two_colour_cells(quarters, grey=False)
        img = raster.rasterise(screen, self.font)
        want = np.repeat(np.repeat(quarters, 8, axis=0), 4, axis=1)
        np.testing.assert_allclose(img, want, atol=1e-9)


if __name__ == "__main__":
    unittest.main()
