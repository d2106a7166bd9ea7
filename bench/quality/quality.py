"""Quality benchmark: tylib and its peers render a fixed set of grey pictures and
colour photographs as text; each rendering is drawn as a terminal draws it
(DejaVu Sans Mono, and a VGA console's 8x16 font) and compared with the picture
in linear light: tone (SSIM and PSNR after a half-cell blur), detail (SSIM after
a quarter-cell blur) and colour (per-channel SSIM and CIEDE2000)."""
import argparse
import hashlib
import os
import re
import resource
import shutil
import subprocess
import sys
import time
import unittest
from dataclasses import dataclass, field
from typing import Optional

import numpy as np
from PIL import Image
from skimage import color, metrics, transform
from scipy import ndimage

import pictures
import raster

HERE = os.path.dirname(os.path.abspath(__file__))
SIZES = ((80, 25), (160, 50))
GLYPH_W, GLYPH_H = raster.CELL_W, raster.CELL_H
TONE_SIGMA = 4.0    # half a cell of 8x16 pixels
DETAIL_SIGMA = 2.0  # a quarter of a cell

# tylib masks: normal, dim and bold with ASCII characters; what mem_d offers
# (reverse too, and every character code); grey pairs with ASCII characters.
TY_GREYS = 0x200
NDB = 0x7
ALL = 0x197
GREYS = TY_GREYS | NDB
# Colour cells: free levels (grey pictures) or colours, ASCII or with the code
# page 437 blocks and shades and the quadrants.
TY_EIGHT, TY_COLOURS, TY_QUADRANTS, TY_PALETTE256 = 0x100, 0x400, 0x800, 0x1000
FREE = TY_COLOURS | NDB
FREE_BLOCKS = FREE | TY_EIGHT | TY_QUADRANTS


# ---- Scores -----------------------------------------------------------------

def area_mean(img, shape):
    """Shrinks (or keeps) a linear-light picture (rows, columns[, 3]) to
    `shape` by averaging areas; sizes that do not divide evenly are resampled
    with anti-aliasing."""
    h, w = shape
    ih, iw = img.shape[:2]
    if ih % h == 0 and iw % w == 0:
        return img.reshape(h, ih // h, w, iw // w, *img.shape[2:]).mean(axis=(1, 3))
    return transform.resize(img, shape, order=1, anti_aliasing=True, mode="reflect")


def blur(img, sigma):
    """A Gaussian blur of each channel, edges reflected (as skimage's gaussian)."""
    sigmas = (sigma, sigma, 0) if img.ndim == 3 else sigma
    return ndimage.gaussian_filter(img, sigmas, mode="reflect", truncate=4.0)


def to_lab(linear_rgb):
    """CIE Lab (D65) of linear-light RGB."""
    return color.rgb2lab(raster.linear_to_srgb(linear_rgb))


@dataclass
class Reference:
    """The picture at a raster's size in linear RGB, its blurred luminance
    (tone and detail) and, for a colour photo, its blurred channels and their
    Lab values."""
    picture: np.ndarray
    tone: np.ndarray
    detail: np.ndarray
    colour: Optional[np.ndarray]
    lab: Optional[np.ndarray]

    @classmethod
    def of(cls, linear, shape, in_colour):
        pic = area_mean(linear, shape)
        rgb = blur(pic, TONE_SIGMA)
        return cls(pic, rgb @ raster.LUMA, blur(pic @ raster.LUMA, DETAIL_SIGMA),
                   rgb if in_colour else None, to_lab(rgb) if in_colour else None)


@dataclass
class Scores:
    tone_ssim: float
    psnr: float
    detail_ssim: float
    colour_ssim: Optional[float] = None  # colour photos only
    de2000: Optional[float] = None


def ssim(a, b):
    return float(metrics.structural_similarity(a, b, data_range=1.0))


def score(rendered, ref):
    """The scores of a linear-light RGB raster against the reference. Colour
    scores are given for colour photos, to grey renderings too."""
    rgb = blur(rendered, TONE_SIGMA)
    tone = rgb @ raster.LUMA
    mse = float(np.mean((tone - ref.tone) ** 2))
    result = Scores(ssim(tone, ref.tone), float("inf") if mse == 0 else 10 * np.log10(1.0 / mse),
                    ssim(blur(rendered @ raster.LUMA, DETAIL_SIGMA), ref.detail))
    if ref.colour is not None:
        result.colour_ssim = float(np.mean([ssim(rgb[..., c], ref.colour[..., c])
                                            for c in range(3)]))
        result.de2000 = float(np.mean(color.deltaE_ciede2000(to_lab(rgb), ref.lab)))
    return result


def shift_cells(img, dx, dy):
    """A raster moved by whole cells, the uncovered edge black."""
    out = np.zeros_like(img)
    h, w = img.shape[:2]
    sx, sy = dx * GLYPH_W, dy * GLYPH_H
    out[max(sy, 0):h + min(sy, 0), max(sx, 0):w + min(sx, 0)] = \
        img[max(-sy, 0):h - max(sy, 0), max(-sx, 0):w - max(sx, 0)]
    return out


# ---- Running the tools -------------------------------------------------------

@dataclass
class Job:
    """One picture at one size, with what the tools are given."""
    name: str
    path: str
    width: int
    height: int
    linear: np.ndarray  # (rows, columns, 3)
    work: str
    inputs: dict = field(default_factory=dict)

    @property
    def in_colour(self):
        return self.name in pictures.COLOUR

    def quarters(self):
        """The picture area-averaged to 2 x 2 pixels per cell, linear RGB."""
        return area_mean(self.linear, (2 * self.height, 2 * self.width))

    def pgm(self, kind):
        """The picture's luminance as a PGM: in a 2W x 2H image buffer,
        sRGB-encoded ("srgb") or linear ("linear"), or whole ("full"); or its
        colours, sRGB-encoded in a 2W x 2H PPM ("rgb")."""
        if kind == "rgb" and kind not in self.inputs:
            data = np.clip(np.rint(raster.linear_to_srgb(self.quarters()) * 255), 0,
                           255).astype(np.uint8)
            path = os.path.join(self.work, f"{self.name}-{self.width}x{self.height}-rgb.ppm")
            with open(path, "wb") as f:
                f.write(b"P6 %d %d 255\n" % (data.shape[1], data.shape[0]))
                f.write(data.tobytes())
            self.inputs[kind] = path
        if kind not in self.inputs:
            grey = self.linear @ raster.LUMA if kind == "full" else self.quarters() @ raster.LUMA
            values = grey if kind == "linear" else raster.linear_to_srgb(grey)
            data = np.clip(np.rint(values * 255), 0, 255).astype(np.uint8)
            path = os.path.join(self.work, f"{self.name}-{self.width}x{self.height}-{kind}.pgm")
            with open(path, "wb") as f:
                f.write(b"P5 %d %d 255\n" % (data.shape[1], data.shape[0]))
                f.write(data.tobytes())
            self.inputs[kind] = path
        return self.inputs[kind]


class Unavailable(Exception):
    """A tool or mode that this machine or build does not offer."""


def run_harness(harness, args):
    """Runs the harness; its report ("cpu_ms X", "supported MASK") as a dict."""
    result = subprocess.run([harness] + args, capture_output=True, text=True)
    if result.returncode != 0:
        raise RuntimeError(f"{harness} {' '.join(args)}: {result.stderr.strip()}")
    report = dict(line.partition(" ")[::2] for line in result.stdout.splitlines())
    if "cpu_ms" not in report:
        raise RuntimeError(f"{harness}: no cpu_ms in its output")
    return report


class Timer:
    """CPU time (user + system) of the child processes that ended since it started."""

    def __init__(self):
        self.start = resource.getrusage(resource.RUSAGE_CHILDREN)

    def ms(self):
        now = resource.getrusage(resource.RUSAGE_CHILDREN)
        return 1000 * ((now.ru_utime - self.start.ru_utime) +
                       (now.ru_stime - self.start.ru_stime))


def run_command(argv, runs=3):
    """Standard output (a pipe) of a command and the median CPU ms of `runs` runs."""
    times, out = [], b""
    for _ in range(runs):
        timer = Timer()
        result = subprocess.run(argv, capture_output=True, stdin=subprocess.DEVNULL)
        times.append(timer.ms())
        if result.returncode != 0:
            raise RuntimeError(f"{' '.join(argv)}: exit {result.returncode}: "
                               f"{result.stderr.decode(errors='replace').strip()}")
        out = result.stdout
    return out, float(np.median(times))


@dataclass
class Tool:
    """One row of the table: a tool with its settings."""
    label: str
    run: object  # run(ctx, job) -> (Screen, cpu ms or None)
    timed: str   # "call": the conversion call alone; "process": the whole command; "-"
    quick: bool = False  # also in the quick run


@dataclass
class Context:
    harness: str
    build: str
    fonts: list  # the rasters: raster.TerminalFont, raster.VgaFont


def tylib_tool(label, mode, mask, kind, quick=False, model=None):
    """A tylib row: ty_render (mode none, ed or fs) or ty_fastrender (fast)
    through mem_d with the given mask, on the picture's luminance (kind: see
    Job.pgm; "rgb" for the colour picture). A row for a mode to come is one
    more line in TOOLS with its mask bit: while the library does not take the
    bit, the row is left out with a note; once it does, the harness writes the
    cells it gives (for per-cell colours, the "rgbu" cells of render.cpp, which
    raster.read_cells reads). With `model` (a raster.Face) the library renders
    with that face's glyph model, made by libtyfont at the face's size. The
    cells are also written in the library's ANSI format, whose length is the
    row's bytes."""
    def run(ctx, job):
        out = os.path.join(job.work, f"{job.name}-{job.width}-tylib.cells")
        ansi = out[:-len(".cells")] + ".ansi"
        args = ["ansi", mode, hex(mask), job.pgm(kind), out, ansi]
        if model is not None:
            if not os.path.exists(model.regular):
                raise Unavailable(f"{model.regular}: not installed")
            args += [model.regular, str(model.px)]
        report = run_harness(ctx.harness, args)
        missing = mask & ~int(report.get("supported", "0"), 0)
        if missing:
            raise Unavailable(f"the library does not take mask bits {missing:#x}")
        kind_, planes, _ = raster.read_raw(out)
        if mask & TY_GREYS and kind_ == "ty" and not (planes[1] >= raster.GREY_FIRST).any():
            raise Unavailable("no grey pair came out")
        screen = raster.read_cells(out)
        screen.written = os.path.getsize(ansi)
        return screen, float(report["cpu_ms"])
    return Tool(label, run, "call", quick)


def caca_tool(label, colour, algorithm, kind="srgb"):
    def run(ctx, job):
        out = os.path.join(job.work, f"{job.name}-{job.width}-caca.cells")
        try:
            report = run_harness(ctx.harness, ["caca", colour, algorithm, job.pgm(kind),
                                               str(job.width), str(job.height), out])
        except RuntimeError as e:
            if "usage:" in str(e):
                raise Unavailable("the harness was built without libcaca")
            raise
        return raster.read_cells(out), float(report["cpu_ms"])
    return Tool(label, run, "call")


def command_tool(label, program, make_argv, pen=raster.PLAIN_PEN, runs=3):
    """A program given the picture file, its standard output a pipe, read as
    a terminal would show it; it must write exactly the size asked for."""
    def run(ctx, job):
        exe = program(ctx) if callable(program) else shutil.which(program)
        if not exe or not os.path.exists(exe):
            raise Unavailable(f"{exe or program}: not installed or not built")
        out, ms = run_command([exe] + make_argv(job), runs)
        screen = raster.from_ansi(out, job.width, job.height, pen)
        if screen.extent != (job.width, job.height):
            raise RuntimeError(f"{label}: wrote {screen.extent[0]}x{screen.extent[1]} cells, "
                               f"not {job.width}x{job.height}")
        return screen, ms
    return Tool(label, run, "process")


# ---- Stand-ins: the 2x2 model with free levels, computed here ---------------------

# Quadrant blocks by the quarters that show the foreground (bit 3 upper left,
# 2 upper right, 1 lower left, 0 lower right).
QUADRANTS = (0x20, 0x2597, 0x2596, 0x2584, 0x259D, 0x2590, 0x259E, 0x259F,
             0x2598, 0x259A, 0x258C, 0x2599, 0x2580, 0x259C, 0x259B, 0x2588)


def two_colour_cells(quarters, grey):
    """For every cell of (2H, 2W, 3) linear quarters, the quadrant block and
    the two colours (or greys) that together are nearest in linear light:
    each side is the mean of its quarters. As a screen of 24-bit cells."""
    h, w = quarters.shape[0] // 2, quarters.shape[1] // 2
    q = quarters.reshape(h, 2, w, 2, 3).transpose(0, 2, 1, 3, 4).reshape(h, w, 4, 3)
    if grey:
        q = np.repeat((q @ raster.LUMA)[..., None], 3, axis=-1)
    best = np.full((h, w), np.inf)
    fg = np.zeros((h, w, 3))
    bg = np.zeros((h, w, 3))
    chars = np.zeros((h, w), np.int32)
    for bits in range(16):
        on = np.array([(bits >> (3 - i)) & 1 for i in range(4)], bool)
        f = q[:, :, on].mean(axis=2) if on.any() else np.zeros((h, w, 3))
        b = q[:, :, ~on].mean(axis=2) if not on.all() else f
        err = ((q - np.where(on[:, None], f[:, :, None], b[:, :, None])) ** 2).sum(axis=(2, 3))
        better = err < best
        best[better] = err[better]
        fg[better], bg[better], chars[better] = f[better], b[better], QUADRANTS[bits]
    to_bytes = lambda v: np.clip(np.rint(raster.linear_to_srgb(v) * 255), 0, 255).astype(np.uint8)
    return raster.from_rgb(chars, to_bytes(fg), to_bytes(bg))


def standin_tool(label, grey):
    def run(ctx, job):
        return two_colour_cells(job.quarters(), grey), None
    return Tool(label, run, "-", quick=not grey)


# ---- The rows ------------------------------------------------------------------

def tyview_path(ctx):
    return os.path.join(ctx.build, "programs", "tyview", "tyview")


def size(job):
    return f"{job.width}x{job.height}"


def chafa(*options, symbols=("--symbols", "ascii")):
    return lambda job: [*symbols, *options, "--format", "symbols", "-s", size(job),
                        "--stretch", "--animate", "off", "--threads", "1", job.path]


def tyview(*options):
    return lambda job: [*options, "-format", "ansi", "-width", str(job.width),
                        "-height", str(job.height), job.path]


def model_rows():
    """The modes whose glyph model matters, each modelled on the library's VGA
    font (its default) and on the terminal faces of the rasters, so that each
    can be read in the raster of the face it was modelled on."""
    modes = [
        ("grey pairs, ty_render Floyd-Steinberg, linear input", "fs", GREYS, "linear"),
        ("grey pairs, ty_render Floyd-Steinberg, every code, linear input", "fs", GREYS | ALL,
         "linear"),
        ("free grey levels, ASCII", "fs", FREE, "srgb"),
        ("free grey levels, blocks and quadrants", "fs", FREE_BLOCKS, "srgb"),
        ("24-bit colour, ASCII", "fs", FREE, "rgb"),
        ("24-bit colour, blocks and quadrants", "fs", FREE_BLOCKS, "rgb"),
    ]
    rows = []
    for text, mode, mask, kind in modes:
        for face in (None, raster.DEJAVU, raster.LIBERATION):
            on = "vga16" if face is None else face.name
            rows.append(tylib_tool(f"tylib {text}, modelled on {on}", mode, mask, kind,
                                   model=face))
    return rows


def palette_rows():
    """The 256-colour palette's rows, modelled on DejaVu: colour with each
    dithering that carries what the palette cannot show, and free greys on
    the grey ramp with the default one."""
    rows = []
    for glyphs, mask in (("ASCII", FREE), ("blocks and quadrants", FREE_BLOCKS)):
        for mode, dither in (("fs", "Floyd-Steinberg"), ("ed", "error distribution"),
                             ("none", "no dithering")):
            rows.append(tylib_tool(f"tylib 256 colours, {glyphs}, {dither}, modelled on dejavu",
                                   mode, mask | TY_PALETTE256, "rgb", model=raster.DEJAVU))
        rows.append(tylib_tool(f"tylib free grey levels, 256 colours, {glyphs}, Floyd-Steinberg, "
                               "modelled on dejavu", "fs", mask | TY_PALETTE256, "srgb",
                               model=raster.DEJAVU))
    return rows


# The rows in order. A row is one entry: tylib_tool for the library through
# the harness (a new mode: its mask bit in the mask), command_tool for a
# program whose standard output is read as a terminal shows it, or a Tool
# whose run gives a raster.Screen (raster.from_rgb builds one from per-cell
# 24-bit colours) and its CPU ms.
TOOLS = [
    tylib_tool("tylib ty_render Floyd-Steinberg, N+D+B, sRGB input", "fs", NDB, "srgb"),
    tylib_tool("tylib ty_render Floyd-Steinberg, N+D+B, linear input", "fs", NDB, "linear",
               quick=True),
    tylib_tool("tylib ty_render error distribution, N+D+B, sRGB input", "ed", NDB, "srgb"),
    tylib_tool("tylib ty_render error distribution, N+D+B, linear input", "ed", NDB, "linear"),
    tylib_tool("tylib ty_render no dithering, N+D+B, sRGB input", "none", NDB, "srgb"),
    tylib_tool("tylib ty_render no dithering, N+D+B, linear input", "none", NDB, "linear"),
    tylib_tool("tylib ty_fastrender, N+D+B, sRGB input", "fast", NDB, "srgb"),
    tylib_tool("tylib ty_fastrender, N+D+B, linear input", "fast", NDB, "linear"),
    tylib_tool("tylib ty_render Floyd-Steinberg, all attributes and codes, sRGB input",
               "fs", ALL, "srgb"),
    tylib_tool("tylib ty_render Floyd-Steinberg, all attributes and codes, linear input",
               "fs", ALL, "linear"),
    tylib_tool("tylib grey pairs, ty_render Floyd-Steinberg, linear input", "fs", GREYS, "linear",
               quick=True),
    tylib_tool("tylib grey pairs, ty_render Floyd-Steinberg, sRGB input", "fs", GREYS, "srgb"),
    tylib_tool("tylib grey pairs, ty_render error distribution, linear input", "ed", GREYS,
               "linear"),
    tylib_tool("tylib grey pairs, ty_render no dithering, linear input", "none", GREYS, "linear"),
    tylib_tool("tylib grey pairs, ty_fastrender, linear input", "fast", GREYS, "linear"),
    tylib_tool("tylib grey pairs, ty_render Floyd-Steinberg, every code, linear input", "fs",
               GREYS | ALL, "linear"),
    *model_rows(),
    *palette_rows(),
    standin_tool("stand-in: quadrant blocks, two free greys per cell (2x2 model)", True),
    standin_tool("stand-in: quadrant blocks, two free 24-bit colours per cell (2x2 model)", False),
    command_tool("tyview defaults (-format ansi)", tyview_path, tyview(), pen=raster.tylib_pen()),
    command_tool("tyview -grey (-format ansi)", tyview_path, tyview("-grey"),
                 pen=raster.tylib_pen()),
    command_tool("tyview -greys (-format ansi)", tyview_path, tyview("-greys"),
                 pen=raster.tylib_pen()),
    command_tool("tyview -nogreys (-format ansi)", tyview_path, tyview("-nogreys"),
                 pen=raster.tylib_pen()),
    caca_tool("libcaca gray, Floyd-Steinberg", "gray", "fstein"),
    caca_tool("libcaca fullgray, Floyd-Steinberg", "fullgray", "fstein"),
    caca_tool("libcaca fullgray, no dithering", "fullgray", "none"),
    caca_tool("libcaca fullgray, Floyd-Steinberg, from the whole 1280x800 picture",
              "fullgray", "fstein", "full"),
    command_tool("img2txt -d fstein (16 colours)", "img2txt",
                 lambda job: ["-W", str(job.width), "-H", str(job.height), "-d", "fstein",
                              "-f", "utf8", job.path]),
    command_tool("chafa -c full (default symbols)", "chafa", chafa("-c", "full", symbols=())),
    command_tool("chafa -c full --symbols ascii", "chafa", chafa("-c", "full")),
    command_tool("chafa -c 240 (default symbols)", "chafa", chafa("-c", "240", symbols=())),
    command_tool("chafa -c 240 --symbols ascii", "chafa", chafa("-c", "240")),
    command_tool("chafa -c none", "chafa", chafa("-c", "none")),
    command_tool("chafa -c 16 --fg-only", "chafa", chafa("-c", "16", "--fg-only")),
    command_tool("chafa -c 16", "chafa", chafa("-c", "16")),
    # chafa's best 16-colour setting on the grey set (of preprocessing, work,
    # dithering and colour space tried).
    command_tool("chafa -c 16 -p off -w 9 --dither ordered --color-space din99d", "chafa",
                 chafa("-c", "16", "-p", "off", "-w", "9", "--dither", "ordered",
                       "--color-space", "din99d")),
    # timg fits the picture in the box keeping its aspect, which at 8x16 cells
    # is the box's own; on a pipe it writes 24-bit colour.
    command_tool("timg -pq", "timg",
                 lambda job: [f"-g{size(job)}", "-pq", "--frames=1", "--threads=1", job.path]),
    command_tool("jp2a", "jp2a",
                 lambda job: [f"--size={size(job)}", "--background=dark", job.path]),
]


# ---- Tables ------------------------------------------------------------------

def fmt(v, digits):
    if v is None:
        return "-"
    return "inf" if v == float("inf") else f"{v:.{digits}f}"


def mean_of(results, attr):
    values = [getattr(r, attr) for r in results if getattr(r, attr) is not None]
    return float(np.mean(values)) if values else None


SPEED_BASE = "libcaca fullgray, Floyd-Steinberg"


def summary_table(w, h, rows, fonts):
    """Means over the pictures (colour scores over the colour photos), a row
    per raster; CPU ms is the mean per picture, and the speed column the mean
    over the pictures of libcaca's fullgray dither's CPU time divided by the
    row's. Means get a digit more than single scores: the best rows differ in
    the fourth."""
    base = {r.label: r.ms for r in rows}.get(SPEED_BASE)
    lines = [f"### {w}x{h} cells", "",
             "| tool / setting | raster | tone SSIM | PSNR dB | detail SSIM | colour SSIM "
             "| CIEDE2000 | bytes | CPU ms | timed | times faster than libcaca fullgray |",
             "|---|---|---|---|---|---|---|---|---|---|---|"]
    for row in rows:
        for i, font in enumerate(fonts):
            res = row.scores[font.name]
            if i == 0:
                ms = [m for m in row.ms if m is not None]
                speed = (f"{np.mean([b / m for b, m in zip(base, row.ms)]):.1f}"
                         if base and row.timed == "call" else "-")
                written = [b for b in row.written if b is not None]
                tail = (f"{fmt(np.mean(written) if written else None, 0)} "
                        f"| {fmt(np.mean(ms) if ms else None, 3)} | {row.timed} | {speed}")
                label = row.label
            else:
                tail, label = " | | |", ""
            lines.append(
                f"| {label} | {font.name} | {fmt(mean_of(res, 'tone_ssim'), 4)} "
                f"| {fmt(mean_of(res, 'psnr'), 2)} | {fmt(mean_of(res, 'detail_ssim'), 4)} "
                f"| {fmt(mean_of(res, 'colour_ssim'), 4)} | {fmt(mean_of(res, 'de2000'), 3)} "
                f"| {tail} |")
    return lines


def detail_table(w, h, names, rows, fonts):
    lines = [f"### {w}x{h} cells per picture: tone SSIM / PSNR dB / detail SSIM, and for the "
             "colour photos also colour SSIM / CIEDE2000", "",
             "| tool / setting | raster | " + " | ".join(names) + " |",
             "|---|---|" + "---|" * len(names)]
    for row in rows:
        for i, font in enumerate(fonts):
            cells = []
            for r in row.scores[font.name]:
                text = f"{fmt(r.tone_ssim, 3)} / {fmt(r.psnr, 1)} / {fmt(r.detail_ssim, 3)}"
                if r.colour_ssim is not None:
                    text += f" / {fmt(r.colour_ssim, 3)} / {fmt(r.de2000, 2)}"
                cells.append(text)
            lines.append(f"| {row.label if i == 0 else ''} | {font.name} | "
                         + " | ".join(cells) + " |")
    return lines


@dataclass
class Row:
    label: str
    timed: str
    scores: dict  # raster name -> [Scores per picture]
    ms: list
    written: list = field(default_factory=list)  # bytes of the output per picture, or None


# ---- Main --------------------------------------------------------------------

def self_check(args):
    """The harness's own tests (test_quality.py), which every run passes first."""
    os.environ["TY_QUALITY_HARNESS"] = args.harness
    os.environ["TY_QUALITY_WORK"] = os.path.join(args.out, "check")
    suite = unittest.defaultTestLoader.discover(HERE, pattern="test_quality.py")
    result = unittest.TextTestRunner(stream=sys.stderr, verbosity=1).run(suite)
    return result.wasSuccessful()


def load_fonts(harness, work):
    """The rasters: DejaVu Sans Mono as terminals draw it, the VGA font, and
    Liberation Mono as terminals draw it."""
    font_path = os.path.join(work, "vga16.font")
    run = subprocess.run([harness, "font", font_path], capture_output=True, text=True)
    if run.returncode != 0:
        raise RuntimeError(run.stderr.strip())
    fonts = [raster.terminal_font(), raster.VgaFont(raster.load_font(font_path))]
    # A second terminal face, where Debian's package is installed.
    if os.path.exists(raster.LIBERATION.regular):
        fonts.append(raster.terminal_font(raster.LIBERATION))
    return fonts


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--build", default="build", help="the CMake build folder")
    parser.add_argument("--harness", help="quality_render (default: in the build folder)")
    parser.add_argument("--out", help="folder for pictures, renderings and tables "
                                      "(default: BUILD/bench/quality/out)")
    parser.add_argument("--quick", action="store_true",
                        help="three pictures at 80x25 through two rows of tylib and the "
                             "colour stand-in")
    parser.add_argument("--only", metavar="REGEX",
                        help="only the rows whose label matches (the speed column needs "
                             "libcaca's fullgray row among them)")
    parser.add_argument("--save-rasters", action="store_true",
                        help="also write every raster as a PNG")
    args = parser.parse_args()
    args.harness = args.harness or os.path.join(args.build, "bench", "quality", "quality_render")
    args.out = args.out or os.path.join(args.build, "bench", "quality", "out")
    if not os.path.exists(args.harness):
        sys.exit(f"quality: {args.harness}: no such harness (build the target quality_render)")
    os.makedirs(args.out, exist_ok=True)
    if not self_check(args):
        sys.exit("quality: the harness's own checks failed")

    work = os.path.join(args.out, "work")
    os.makedirs(work, exist_ok=True)
    try:
        fonts = load_fonts(args.harness, work)
    except RuntimeError as why:
        sys.exit(f"quality: {why}")
    ctx = Context(args.harness, args.build, fonts)

    names = pictures.names(args.quick)
    sizes = SIZES[:1] if args.quick else SIZES
    tools = [t for t in TOOLS if t.quick] if args.quick else TOOLS
    if args.only:
        tools = [t for t in tools if re.search(args.only, t.label)]
    paths = {n: pictures.make(n, os.path.join(args.out, "pictures")) for n in names}
    colour_names = [n for n in names if n in pictures.COLOUR]
    summary = ["# Quality benchmark", "",
               "Pictures (1280x800, first 12 hex digits of their SHA-256; the photos from "
               f"{pictures.PHOTO_DIR}): " +
               ", ".join(f"{n} ({digest(paths[n])})" for n in names) + f"; in colour: "
               f"{', '.join(colour_names) or 'none'}.", "",
               "Rasters: DejaVu: DejaVu Sans Mono at 13 px through FreeType in an 8x16 cell, "
               "antialiased, coverage mixing the sRGB values of foreground and background, "
               "block elements U+2580-U+259F as exact rectangles (shades as flat 25/50/75 % "
               "mixes); VGA: the library's VGA 8x16 font; Liberation: Liberation Mono "
               "(fonts-liberation2) at 13 px as DejaVu, when installed. All on black, the "
               "16 colours the VGA palette. Rows \"modelled on\" a face render with that "
               "face's glyph model (libtyfont, at the raster's size), to be read in its "
               "raster; \"modelled on vga16\" is the library's default.", "",
               f"Tone SSIM and PSNR: the luminance of raster and picture, both blurred by a "
               f"Gaussian of sigma {TONE_SIGMA:g} pixels (half a cell) in linear light; detail "
               f"SSIM the same after a blur of sigma {DETAIL_SIGMA:g}; means over all the "
               "pictures. Colour SSIM: the mean of the SSIMs of the linear R, G and B "
               f"channels blurred by sigma {TONE_SIGMA:g}; CIEDE2000: its mean over the "
               "pixels of the same blurred pictures in CIE Lab; means over the colour photos, "
               "grey renderings included. Bytes: the mean length of the output, for "
               "programs their standard output, for tylib its cells in the library's ANSI "
               "format.", ""]
    details, notes, failures = [], {}, {}
    started = time.time()
    for w, h in sizes:
        jobs = [Job(n, paths[n], w, h, pictures.load_linear(paths[n]), work) for n in names]
        refs = [Reference.of(j.linear, (h * GLYPH_H, w * GLYPH_W), j.in_colour) for j in jobs]
        # Picture by picture, every tool in turn: the times that the speed ratios
        # compare are taken close together.
        rows = {t.label: Row(t.label, t.timed, {f.name: [] for f in fonts}, []) for t in tools}
        for job, ref in zip(jobs, refs):
            for tool in tools:
                if tool.label in notes or tool.label in failures:
                    continue
                try:
                    screen, ms = tool.run(ctx, job)
                except Unavailable as why:
                    notes[tool.label] = str(why)
                    continue
                except (RuntimeError, ValueError, OSError) as why:
                    failures[tool.label] = str(why)
                    continue
                row = rows[tool.label]
                row.ms.append(ms)
                row.written.append(screen.written)
                for font in fonts:
                    img = raster.rasterise(screen, font)
                    if args.save_rasters:
                        save_png(img, os.path.join(
                            args.out, "rasters",
                            f"{slug(tool.label)}-{job.name}-{w}x{h}-{font.name}.png"))
                    row.scores[font.name].append(score(img, ref))
            print(f"{w}x{h} {job.name} done", file=sys.stderr)
        done = [rows[t.label] for t in tools if t.label not in notes and t.label not in failures]
        summary += summary_table(w, h, done, fonts) + [""]
        details += detail_table(w, h, names, done, fonts) + [""]
    if notes:
        summary += ["Left out:"] + [f"- {k}: {v}" for k, v in notes.items()] + [""]
    if failures:
        summary += ["FAILED:"] + [f"- {k}: {v}" for k, v in failures.items()] + [""]
    summary += ["CPU ms: \"call\" times the conversion call alone, the median of 5 batches "
                "of at least 3 calls and 8 ms, after a first call that builds the tables; "
                "tylib and libcaca are given the same image buffer of 2x2 pixels per cell "
                "(the luminance, area-averaged in linear light) unless the row says "
                "otherwise. \"process\" is a whole command, given the 1280x800 PNG (in colour "
                "for the colour photos), its output a pipe, from start to exit, median of 3 "
                "runs. The stand-ins are computed by the benchmark itself and not timed.", ""]
    text = "\n".join(summary)
    print(text)
    with open(os.path.join(args.out, "quality.md"), "w") as f:
        f.write(text)
    with open(os.path.join(args.out, "details.md"), "w") as f:
        f.write("\n".join(details))
    print(f"written {os.path.join(args.out, 'quality.md')} and details.md "
          f"in {time.time() - started:.0f} s", file=sys.stderr)
    if failures:
        sys.exit(f"quality: {len(failures)} row(s) failed (see the table)")
    if args.quick:
        check_quick(done, refs, fonts)


def check_quick(rows, refs, fonts):
    """The quick run's own sanity: every rendering scores above a blank screen
    on every measure, below 1, and the timed ones took time."""
    blanks = [score(np.zeros_like(ref.picture), ref) for ref in refs]
    for row in rows:
        if row.timed != "-" and not all(ms > 0 for ms in row.ms):
            sys.exit(f"quality: {row.label} took no time")
        for font in fonts:
            for got, blank in zip(row.scores[font.name], blanks):
                plausible = blank.tone_ssim < got.tone_ssim < 1 and blank.psnr < got.psnr \
                    and blank.detail_ssim < got.detail_ssim < 1
                if got.de2000 is not None:
                    plausible = plausible and 0 < got.de2000 < blank.de2000 \
                        and blank.colour_ssim < got.colour_ssim < 1
                if not plausible:
                    sys.exit(f"quality: implausible scores for {row.label} ({font.name}): {got}")


def digest(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()[:12]


def slug(label):
    return "".join(c if c.isalnum() else "-" for c in label.lower()).strip("-")


def save_png(img, path):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    data = np.clip(np.rint(raster.linear_to_srgb(img) * 255), 0, 255).astype(np.uint8)
    Image.fromarray(data, "RGB").save(path)


if __name__ == "__main__":
    main()
