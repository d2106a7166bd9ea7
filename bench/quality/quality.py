"""Quality benchmark: tylib and its peers render a fixed set of grey pictures as
text; each rendering is drawn through the VGA 8x16 font and compared, blurred by
half a cell in linear light, with the picture (tone SSIM and PSNR)."""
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

import numpy as np
from PIL import Image
from skimage import filters, metrics, transform

import pictures
import raster

HERE = os.path.dirname(os.path.abspath(__file__))
SIZES = ((80, 25), (160, 50))
GLYPH_W, GLYPH_H = 8, 16
BLUR_SIGMA = 4.0  # half a cell of 8x16 pixels

# tylib masks: normal, dim and bold with ASCII characters; what mem_d offers
# (reverse too, and every character code); grey pairs with ASCII characters.
TY_GREYS = 0x200
NDB = 0x7
ALL = 0x197
GREYS = TY_GREYS | NDB


# ---- Scores -----------------------------------------------------------------

def area_mean(img, shape):
    """Shrinks (or keeps) a linear-light picture to `shape` by averaging areas;
    sizes that do not divide evenly are resampled with anti-aliasing."""
    h, w = shape
    ih, iw = img.shape
    if ih % h == 0 and iw % w == 0:
        return img.reshape(h, ih // h, w, iw // w).mean(axis=(1, 3))
    return transform.resize(img, shape, order=1, anti_aliasing=True, mode="reflect")


def tone(img):
    """How a picture reads from a distance: blurred by half a cell."""
    return filters.gaussian(img, sigma=BLUR_SIGMA, mode="reflect", preserve_range=True)


@dataclass
class Reference:
    """The picture at a raster's size, plain and blurred, in linear light."""
    picture: np.ndarray
    blurred: np.ndarray

    @classmethod
    def of(cls, linear, shape):
        pic = area_mean(linear, shape)
        return cls(pic, tone(pic))


def score(rendered, ref):
    """Tone SSIM and PSNR (dB) of a linear-light raster against the reference."""
    a = tone(rendered)
    ssim = metrics.structural_similarity(a, ref.blurred, data_range=1.0)
    mse = float(np.mean((a - ref.blurred) ** 2))
    psnr = float("inf") if mse == 0 else 10 * np.log10(1.0 / mse)
    return float(ssim), psnr


def shift_cells(img, dx, dy):
    """A raster moved by whole cells, the uncovered edge black."""
    out = np.zeros_like(img)
    h, w = img.shape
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
    linear: np.ndarray
    work: str
    inputs: dict = field(default_factory=dict)

    def pgm(self, kind):
        """The picture as a PGM: in a 2W x 2H image buffer, sRGB-encoded ("srgb")
        or linear ("linear"), or whole ("full")."""
        if kind not in self.inputs:
            if kind == "full":
                values = raster.linear_to_srgb(self.linear)
            else:
                small = area_mean(self.linear, (2 * self.height, 2 * self.width))
                values = raster.linear_to_srgb(small) if kind == "srgb" else small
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
    result = subprocess.run([harness] + args, capture_output=True, text=True)
    if result.returncode != 0:
        raise RuntimeError(f"{harness} {' '.join(args)}: {result.stderr.strip()}")
    for line in result.stdout.splitlines():
        key, _, value = line.partition(" ")
        if key == "cpu_ms":
            return float(value)
    raise RuntimeError(f"{harness}: no cpu_ms in its output")


class Timer:
    """CPU time (user + system) of the child processes that ended since it started."""

    def __init__(self):
        self.start = resource.getrusage(resource.RUSAGE_CHILDREN)

    def ms(self):
        now = resource.getrusage(resource.RUSAGE_CHILDREN)
        return 1000 * ((now.ru_utime - self.start.ru_utime) +
                       (now.ru_stime - self.start.ru_stime))


def run_command(argv, runs=3):
    """Standard output of a command and the median CPU ms of `runs` runs."""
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
    run: object  # run(ctx, job) -> (Screen, cpu ms)
    timed: str   # "call": the conversion call alone; "process": the whole command


@dataclass
class Context:
    harness: str
    build: str
    glyphs: np.ndarray


def tylib_tool(label, mode, mask, kind):
    def run(ctx, job):
        out = os.path.join(job.work, f"{job.name}-{job.width}-tylib.cells")
        ms = run_harness(ctx.harness, ["tylib", mode, hex(mask), job.pgm(kind), out])
        _, planes, _ = raster.read_raw(out)
        if mask & TY_GREYS and not (planes[1] >= raster.GREY_FIRST).any():
            raise Unavailable("no grey pair came out (mem_d or the renderers do not give "
                              "them yet)")
        return raster.read_cells(out), ms
    return Tool(label, run, "call")


def caca_tool(label, colour, algorithm, kind="srgb"):
    def run(ctx, job):
        out = os.path.join(job.work, f"{job.name}-{job.width}-caca.cells")
        try:
            ms = run_harness(ctx.harness, ["caca", colour, algorithm, job.pgm(kind),
                                           str(job.width), str(job.height), out])
        except RuntimeError as e:
            if "usage:" in str(e):
                raise Unavailable("the harness was built without libcaca")
            raise
        return raster.read_cells(out), ms
    return Tool(label, run, "call")


def command_tool(label, program, make_argv, pen=raster.PLAIN_PEN, runs=3):
    def run(ctx, job):
        exe = program(ctx) if callable(program) else shutil.which(program)
        if not exe or not os.path.exists(exe):
            raise Unavailable(f"{exe or program}: not installed or not built")
        out, ms = run_command([exe] + make_argv(job), runs)
        return raster.from_ansi(out, job.width, job.height, pen), ms
    return Tool(label, run, "process")


def tyview_path(ctx):
    return os.path.join(ctx.build, "programs", "tyview", "tyview")


def size(job):
    return f"{job.width}x{job.height}"


def chafa(*options):
    return lambda job: ["--symbols", "ascii", *options, "-s", size(job), "--stretch",
                        "--animate", "off", "--threads", "1", job.path]


TOOLS = [
    tylib_tool("tylib ty_render Floyd-Steinberg, N+D+B, sRGB input", "fs", NDB, "srgb"),
    tylib_tool("tylib ty_render Floyd-Steinberg, N+D+B, linear input", "fs", NDB, "linear"),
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
    tylib_tool("tylib grey pairs, ty_render Floyd-Steinberg, linear input", "fs", GREYS, "linear"),
    tylib_tool("tylib grey pairs, ty_render Floyd-Steinberg, sRGB input", "fs", GREYS, "srgb"),
    tylib_tool("tylib grey pairs, ty_render error distribution, linear input", "ed", GREYS,
               "linear"),
    tylib_tool("tylib grey pairs, ty_render no dithering, linear input", "none", GREYS, "linear"),
    tylib_tool("tylib grey pairs, ty_fastrender, linear input", "fast", GREYS, "linear"),
    tylib_tool("tylib grey pairs, ty_render Floyd-Steinberg, every code, linear input", "fs",
               GREYS | ALL, "linear"),
    command_tool("tyview defaults (-format ansi)", tyview_path,
                 lambda job: ["-format", "ansi", "-width", str(job.width), "-height",
                              str(job.height), job.path], pen=raster.tylib_pen()),
    caca_tool("libcaca gray, Floyd-Steinberg", "gray", "fstein"),
    caca_tool("libcaca fullgray, Floyd-Steinberg", "fullgray", "fstein"),
    caca_tool("libcaca fullgray, no dithering", "fullgray", "none"),
    caca_tool("libcaca fullgray, Floyd-Steinberg, from the whole 1280x800 picture",
              "fullgray", "fstein", "full"),
    command_tool("img2txt -d fstein (16 colours)", "img2txt",
                 lambda job: ["-W", str(job.width), "-H", str(job.height), "-d", "fstein",
                              "-f", "utf8", job.path]),
    command_tool("chafa -c none", "chafa", chafa("-c", "none")),
    command_tool("chafa -c 16 --fg-only", "chafa", chafa("-c", "16", "--fg-only")),
    command_tool("chafa -c 16", "chafa", chafa("-c", "16")),
    # chafa's best 16-colour setting on this set (of preprocessing, work,
    # dithering and colour space tried).
    command_tool("chafa -c 16 -p off -w 9 --dither ordered --color-space din99d", "chafa",
                 chafa("-c", "16", "-p", "off", "-w", "9", "--dither", "ordered",
                       "--color-space", "din99d")),
    command_tool("jp2a", "jp2a",
                 lambda job: [f"--size={size(job)}", "--background=dark", job.path]),
]


# ---- Tables ------------------------------------------------------------------

def fmt_psnr(v):
    return "inf" if v == float("inf") else f"{v:.1f}"


SPEED_BASE = "libcaca fullgray, Floyd-Steinberg"


def summary_table(w, h, rows):
    """Means over the pictures; the speed column is the mean over the pictures
    of the CPU time of libcaca's fullgray dither divided by the row's."""
    base = {label: [r[2] for r in results] for label, results, _ in rows}.get(SPEED_BASE)
    lines = [f"### {w}x{h} cells", "",
             "| tool / setting | tone SSIM | PSNR dB | CPU ms per conversion | timed "
             "| times faster than libcaca fullgray |",
             "|---|---|---|---|---|---|"]
    for label, results, timed in rows:
        ssim = np.mean([r[0] for r in results])
        psnr = np.mean([r[1] for r in results])
        ms = np.mean([r[2] for r in results])
        ratio = np.mean([b / r[2] for b, r in zip(base, results)]) if base else 0
        speed = f"{ratio:.1f}" if base and timed == "call" else "-"
        lines.append(f"| {label} | {ssim:.3f} | {fmt_psnr(psnr)} | {ms:.3f} | {timed} "
                     f"| {speed} |")
    return lines


def detail_table(w, h, names, rows):
    lines = [f"### {w}x{h} cells, tone SSIM / PSNR dB per picture", "",
             "| tool / setting | " + " | ".join(names) + " |",
             "|---|" + "---|" * len(names)]
    for label, results, _ in rows:
        cells = [f"{r[0]:.3f} / {fmt_psnr(r[1])}" for r in results]
        lines.append(f"| {label} | " + " | ".join(cells) + " |")
    return lines


# ---- Main --------------------------------------------------------------------

def self_check(args):
    """The harness's own tests (test_quality.py), which every run passes first."""
    os.environ["TY_QUALITY_HARNESS"] = args.harness
    os.environ["TY_QUALITY_WORK"] = os.path.join(args.out, "check")
    suite = unittest.defaultTestLoader.discover(HERE, pattern="test_quality.py")
    result = unittest.TextTestRunner(stream=sys.stderr, verbosity=1).run(suite)
    return result.wasSuccessful()


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--build", default="build", help="the CMake build folder")
    parser.add_argument("--harness", help="quality_render (default: in the build folder)")
    parser.add_argument("--out", help="folder for pictures, renderings and tables "
                                      "(default: BUILD/bench/quality/out)")
    parser.add_argument("--quick", action="store_true",
                        help="two pictures at 80x25 through tylib only")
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
    font_path = os.path.join(work, "vga16.font")
    run = subprocess.run([args.harness, "font", font_path], capture_output=True, text=True)
    if run.returncode != 0:
        sys.exit(f"quality: {run.stderr.strip()}")
    ctx = Context(args.harness, args.build, raster.load_font(font_path))

    names = pictures.names(args.quick)
    sizes = SIZES[:1] if args.quick else SIZES
    tools = [t for t in TOOLS if t.timed == "call" and "caca" not in t.label] \
        if args.quick else TOOLS
    if args.only:
        tools = [t for t in tools if re.search(args.only, t.label)]
    paths = {n: pictures.make(n, os.path.join(args.out, "pictures")) for n in names}
    summary = ["# Quality benchmark", "",
               "Pictures (1280x800, first 12 hex digits of their SHA-256; the photos from "
               f"{pictures.PHOTO_DIR}): " +
               ", ".join(f"{n} ({digest(paths[n])})" for n in names) + ".", "",
               f"Tone SSIM and PSNR: raster and picture both blurred by a Gaussian of sigma "
               f"{BLUR_SIGMA:g} pixels in linear light; means over the pictures.", ""]
    details, notes, failures = [], {}, {}
    started = time.time()
    for w, h in sizes:
        jobs = [Job(n, paths[n], w, h, pictures.load_linear(paths[n]), work) for n in names]
        refs = [Reference.of(j.linear, (h * GLYPH_H, w * GLYPH_W)) for j in jobs]
        # Picture by picture, every tool in turn: the times that the speed ratios
        # compare are taken close together.
        results = {t.label: [] for t in tools}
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
                img = raster.rasterise(screen, ctx.glyphs)
                if args.save_rasters:
                    save_png(img, os.path.join(args.out, "rasters",
                                               f"{slug(tool.label)}-{job.name}-{w}x{h}.png"))
                results[tool.label].append(score(img, ref) + (ms,))
            print(f"{w}x{h} {job.name} done", file=sys.stderr)
        rows = [(t.label, results[t.label], t.timed) for t in tools
                if t.label not in notes and t.label not in failures]
        summary += summary_table(w, h, rows) + [""]
        details += detail_table(w, h, names, rows) + [""]
    if notes:
        summary += ["Left out:"] + [f"- {k}: {v}" for k, v in notes.items()] + [""]
    if failures:
        summary += ["FAILED:"] + [f"- {k}: {v}" for k, v in failures.items()] + [""]
    summary += ["CPU ms: \"call\" times the conversion call alone, the median of 5 batches "
                "of at least 3 calls and 8 ms, after a first call that builds the tables; tylib and libcaca are "
                "given the same image buffer of 2x2 pixels per cell (area-averaged in linear "
                "light) unless the row says otherwise. \"process\" is a whole command, "
                "given the 1280x800 PNG, from start to exit, median of 3 runs.", ""]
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
        check_quick(rows, refs)


def check_quick(rows, refs):
    """The quick run's own sanity: every rendering scores above a blank screen
    on both measures, below 1, and took time."""
    blanks = [score(np.zeros_like(ref.picture), ref) for ref in refs]
    for label, results, _ in rows:
        for (ssim, psnr, ms), (bssim, bpsnr) in zip(results, blanks):
            if not (bssim < ssim < 1 and bpsnr < psnr and ms > 0):
                sys.exit(f"quality: implausible scores for {label}: {ssim}, {psnr}, {ms}")


def digest(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()[:12]


def slug(label):
    return "".join(c if c.isalnum() else "-" for c in label.lower()).strip("-")


def save_png(img, path):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    data = np.clip(np.rint(raster.linear_to_srgb(img) * 255), 0, 255).astype(np.uint8)
    Image.fromarray(data, "L").save(path)


if __name__ == "__main__":
    main()
