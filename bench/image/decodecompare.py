#!/usr/bin/env python3
"""The decoders' fast paths against an earlier build, side by side in one run:
progressive JPEG at an eighth (libjpeg's script and DC first, 4:2:0 and 4:4:4,
grey, arithmetic coding, restart markers), EXIF orientations 1 to 8
(sequential and progressive), still WebP (lossy, lossless, alpha) and big
PNGs of every kind (the direct path's and libspng's), pictures with colour
profiles, all made here by real encoders.

1. Bytes: every frame and drawing, grey and colour, at full size and at the
   minimums tyview asks for at 80x25, 160x50 and 320x100 cells (and smaller),
   on two backgrounds, must be the same in both builds; so must tyview's
   text and ansi output at 80x25, 160x50 and 320x100 cells.
2. Speed and peak memory of each big picture at 160x50 cells, grey and
   colour, on all processors and on one (taskset), as ratios.

Usage: bench/image/decodecompare.py BEFORE_BUILD AFTER_BUILD [--runs N] [--jobs J]"""
import argparse
import itertools
import json
import os
import struct
import subprocess
import sys
import tempfile
from concurrent.futures import ThreadPoolExecutor

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from colourcompare import program  # noqa: E402  (frames.c against a build)

PLASMA = "convert -seed 7 -size 400x240 plasma:fractal -resize {}! "
ALPHA = "\\( -size {} gradient:white-black \\) -compose copy_opacity -composite "
ICC = "-profile /usr/share/color/icc/ghostscript/a98.icc "  # Adobe RGB (libgs-common)


def sh(cmd, d):
    subprocess.run(cmd, shell=True, check=True, cwd=d, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)


def withorientation(src, dst, orientation):
    """A copy of a JPEG whose EXIF block records `orientation`."""
    data = open(src, "rb").read()
    tiff = b"II*\0" + struct.pack("<I", 8) + struct.pack("<H", 1) + \
        struct.pack("<HHII", 0x0112, 3, 1, orientation) + struct.pack("<I", 0)
    app1 = b"Exif\0\0" + tiff
    open(dst, "wb").write(data[:2] + b"\xff\xe1" + struct.pack(">H", len(app1) + 2) + app1 +
                          data[2:])


def pictures(d):
    """Names of the pictures made, and those that are timed."""
    open(f"{d}/dcfirst.txt", "w").write("0,1,2: 0-0, 0, 0;\n0: 1-5, 0, 2;\n2: 1-63, 0, 1;\n"
                                         "1: 1-63, 0, 1;\n0: 6-63, 0, 2;\n0: 1-63, 2, 1;\n"
                                         "0: 1-63, 1, 0;\n")
    big = PLASMA.format("5120x2880")
    table = {
        "prog-std.jpg": big + "-quality 90 -interlace JPEG prog-std.jpg",
        "prog-420.jpg": big + "-quality 85 -sampling-factor 2x2 -interlace JPEG prog-420.jpg",
        "prog-dcfirst.jpg": big + "ppm:- | cjpeg -quality 90 -sample 1x1 -scans dcfirst.txt "
                                  "> prog-dcfirst.jpg",
        "prog-grey.jpg": big + "-colorspace gray -quality 90 -interlace JPEG prog-grey.jpg",
        "prog-arith.jpg": PLASMA.format("1203x807") + "ppm:- | cjpeg -progressive -arithmetic "
                                                     "> prog-arith.jpg",
        "prog-restart.jpg": PLASMA.format("1203x807") + "ppm:- | cjpeg -progressive -restart 1 "
                                                       "> prog-restart.jpg",
        "base.jpg": PLASMA.format("6000x4000") + "-quality 90 base.jpg",
        "small-prog.jpg": PLASMA.format("1001x667") + "-quality 90 -interlace JPEG "
                                                     "small-prog.jpg",
        "lossy.webp": PLASMA.format("4096x4096") + "-quality 80 lossy.webp",
        "lossless.webp": PLASMA.format("1501x1001") + "-define webp:lossless=true lossless.webp",
        "alpha.webp": PLASMA.format("2001x1333") + ALPHA.format("2001x1333") +
                      "-quality 70 alpha.webp",
        "grey.png": PLASMA.format("3840x2160") + "-depth 8 -colorspace gray "
                                                "-define png:color-type=0 grey.png",
        "greya.png": PLASMA.format("3840x2160") + "-depth 8 -colorspace gray " +
                     ALPHA.format("3840x2160") + "-define png:color-type=4 greya.png",
        "rgb.png": PLASMA.format("3840x2160") + "-depth 8 -define png:color-type=2 rgb.png",
        "rgba.png": PLASMA.format("3840x2160") + "-depth 8 " + ALPHA.format("3840x2160") +
                    "-define png:color-type=6 rgba.png",
        "rgb16.png": PLASMA.format("2001x1333") + "-depth 16 -define png:color-type=2 rgb16.png",
        "laced.png": PLASMA.format("1920x1080") + ALPHA.format("1920x1080") +
                     "-depth 8 -interlace PNG laced.png",
        "pal.png": PLASMA.format("1920x1080") + "-colors 200 PNG8:pal.png",
        "rgb-icc.png": PLASMA.format("3840x2160") + ICC + "-depth 8 -define png:color-type=2 "
                                                          "rgb-icc.png",
        "prog-icc.jpg": big + ICC + "-quality 90 -sampling-factor 2x2 -interlace JPEG "
                                    "prog-icc.jpg",
        "lossless-alpha.webp": PLASMA.format("1501x1001") + ALPHA.format("1501x1001") +
                               "-define webp:lossless=true lossless-alpha.webp",
        "chart.png": "ffmpeg -f lavfi -i testsrc2=s=3840x2160 -frames:v 1 chart.png",
        "odd.png": PLASMA.format("1203x807") + "-depth 8 -define png:color-type=2 odd.png",
    }
    made = []
    for name, cmd in table.items():
        try:
            sh(cmd, d)
            made.append(name)
        except subprocess.CalledProcessError:
            print(f"(could not make {name}; left out)")
    for o in range(1, 9):
        for src in ("base.jpg", "small-prog.jpg"):
            if src in made:
                name = f"o{o}-{src}"
                withorientation(f"{d}/{src}", f"{d}/{name}", o)
                made.append(name)
    timed = [n for n in ("prog-std.jpg", "prog-420.jpg", "prog-dcfirst.jpg", "o1-base.jpg",
                         "o6-base.jpg", "lossy.webp", "rgb.png", "rgba.png", "grey.png",
                         "chart.png") if n in made]
    return made, timed


# tyview asks the loader for four pixels a cell across and down.
OPTIONS = [[], ["min=320x100"], ["min=640x200"], ["min=1280x400"], ["min=40x17"],
           ["min=640x200", "bg=170"]]


def compare_bytes(before, after, d, names, jobs):
    runs = list(itertools.product(names, OPTIONS, ([], ["colour=1", "picture=1"])))

    def run(exe, name, options):
        r = subprocess.run([exe, "hash", os.path.join(d, name)] + options, capture_output=True,
                           text=True)
        return r.returncode, r.stdout

    def one(job):
        name, options, colour = job
        return name, options + colour, run(before, name, options + colour) == \
            run(after, name, options + colour)

    with ThreadPoolExecutor(jobs) as pool:
        results = list(pool.map(one, runs))
    differ = [(n, o) for n, o, same in results if not same]
    print(f"Bytes: {len(runs)} runs ({len(names)} pictures x {len(OPTIONS)} sizes x grey and "
          f"colour); frames or drawings that differ: {len(differ)}")
    for n, o in differ[:30]:
        print(f"  differs: {n} {' '.join(o)}")
    return not differ


def tyview_of(build):
    return os.path.join(os.path.abspath(build), "programs/tyview/tyview")


def compare_text(before, after, d, names, jobs):
    """tyview's output of each picture in both builds, byte for byte."""
    runs = list(itertools.product(names, ((80, 25), (160, 50), (320, 100)), ("text", "ansi")))

    def run(exe, name, size, form):
        r = subprocess.run([exe, "-format", form, "-width", str(size[0]), "-height",
                            str(size[1]), os.path.join(d, name)], capture_output=True)
        return r.returncode, r.stdout, r.stderr

    def one(job):
        return job, run(before, *job) == run(after, *job)

    with ThreadPoolExecutor(jobs) as pool:
        results = list(pool.map(one, runs))
    differ = [job for job, same in results if not same]
    print(f"tyview: {len(runs)} runs ({len(names)} pictures x 3 sizes x text and ansi); "
          f"outputs (or messages) that differ: {len(differ)}")
    for n, size, form in differ[:30]:
        print(f"  differs: {n} {size[0]}x{size[1]} {form}")
    return not differ


def peak(exe, line):
    r = subprocess.run(["/usr/bin/time", "-f", "%M", exe] + line, stdout=subprocess.DEVNULL,
                       stderr=subprocess.PIPE, text=True)
    return int(r.stderr.strip().splitlines()[-1]) / 1024


def speed(before, after, d, names, runs):
    cpu = sorted(os.sched_getaffinity(0))[-1]
    out = os.path.join(d, "r.json")
    print()
    print("| picture at 160x50 cells | kind | before ms | after ms | after / before | "
          "one core: before ms | after ms | after / before | before MB | after MB |")
    print("|---|---|---|---|---|---|---|---|---|---|")
    for name in names:
        for kind, extra in (("grey", []), ("colour", ["colour=1", "picture=1"])):
            line = [os.path.join(d, name), "min=640x200", "encoded=1"] + extra
            ms = {}
            for pin in (False, True):
                cmd = ["hyperfine", "-N", "--warmup", "2", "--runs", str(runs), "--export-json",
                       out]
                if pin:
                    cmd = ["taskset", "-c", str(cpu)] + cmd
                for label, exe in (("before", before), ("after", after)):
                    cmd += ["-n", label, " ".join([exe, "time"] + line)]
                subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
                for r in json.load(open(out))["results"]:
                    ms[(pin, r["command"])] = r["mean"] * 1e3
            mb = {label: peak(exe, ["time"] + line) for label, exe in
                  (("before", before), ("after", after))}
            print(f"| {name} | {kind} | {ms[(False, 'before')]:.1f} | {ms[(False, 'after')]:.1f} "
                  f"| {ms[(False, 'after')] / ms[(False, 'before')]:.2f} | "
                  f"{ms[(True, 'before')]:.1f} | {ms[(True, 'after')]:.1f} | "
                  f"{ms[(True, 'after')] / ms[(True, 'before')]:.2f} | {mb['before']:.1f} | "
                  f"{mb['after']:.1f} |")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("before")
    ap.add_argument("after")
    ap.add_argument("--runs", type=int, default=10)
    ap.add_argument("--jobs", type=int, default=6)
    ap.add_argument("--nospeed", action="store_true", help="the bytes only")
    a = ap.parse_args()
    with tempfile.TemporaryDirectory() as d:
        before, after = program(a.before, d, "before"), program(a.after, d, "after")
        names, timed = pictures(d)
        same = compare_bytes(before, after, d, names, a.jobs)
        same = compare_text(tyview_of(a.before), tyview_of(a.after), d, names, a.jobs) and same
        if not a.nospeed:
            speed(before, after, d, timed, a.runs)
    return 0 if same else 1


if __name__ == "__main__":
    sys.exit(main())
