#!/usr/bin/env python3
"""Grey stays as it was, and what colour costs: the libtyimage of two builds
side by side in one run.

1. Bytes: over a table of pictures that real encoders make here (every
   format and kind, animations, video) and of options (reduced sizes,
   backgrounds, orientation, views, contexts), the grey frames and drawings
   of BEFORE and AFTER (colour left off) must be the same, byte for byte;
   AFTER also reads each in colour, which must not fail where grey did not.
2. Speed (hyperfine, ratios): grey decode and drawing of AFTER against
   BEFORE, and colour against grey in AFTER, for a 1080p JPEG, a 4K PNG and
   720p video frames, all drawn at 160x50 cells; with rendering too, and
   beside chafa and timg on the same still pictures where they are installed.
   With --instructions, also the instructions the grey work of each build
   takes (callgrind), which the machine's load does not move.

Usage: bench/image/colourcompare.py BEFORE_BUILD AFTER_BUILD [--runs N] [--jobs J]
       [--instructions]"""
import argparse
import itertools
import json
import os
import shutil
import subprocess
import sys
import tempfile
from concurrent.futures import ThreadPoolExecutor

HERE = os.path.dirname(os.path.abspath(__file__))
PLASMA = "convert -seed 4 -size 61x37 plasma:fractal "
ALPHA = "\\( -size 37x61 gradient:white-black -rotate 90 \\) -compose copy_opacity -composite "


def sh(cmd, d):
    subprocess.run(cmd, shell=True, check=True, cwd=d, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)


def source_of(build):
    for line in open(os.path.join(build, "CMakeCache.txt")):
        if line.startswith("CMAKE_HOME_DIRECTORY:INTERNAL="):
            return line.split("=", 1)[1].strip()
    raise SystemExit(f"{build}: not a CMake build folder")


def program(build, d, name):
    """frames.c linked against the libtyimage of `build` (and its header)."""
    build = os.path.abspath(build)
    lib = os.path.join(build, "src/image")
    core = os.path.join(build, "src")
    out = os.path.join(d, name)
    include = os.path.join(source_of(build), "include")
    colour = "int colour;" in open(os.path.join(include, "tyimage.h")).read()
    flags = ["-DFRAMES_COLOUR"] if colour else []
    subprocess.run([os.environ.get("CC", "cc"), "-O2", "-std=c99", *flags, f"{HERE}/frames.c",
                    "-I", include, f"-L{lib}", f"-L{core}", "-ltyimage", "-lty12",
                    f"-Wl,-rpath,{lib}:{core}", "-o", out], check=True)
    return out


def pictures(d):
    """Small pictures of every format and kind; names and the commands that
    make them."""
    table = {
        "rgb.png": PLASMA + "-define png:color-type=2 rgb.png",
        "rgba.png": PLASMA + ALPHA + "-define png:color-type=6 rgba.png",
        "grey.png": PLASMA + "-colorspace gray -define png:color-type=0 grey.png",
        "greya.png": PLASMA + "-colorspace gray " + ALPHA + "-define png:color-type=4 greya.png",
        "pal.png": PLASMA + "-colors 100 PNG8:pal.png",
        "paltrns.png": PLASMA + ALPHA + "-colors 100 PNG8:paltrns.png",
        "rgbtrns.png": PLASMA + ALPHA + "-channel A -threshold 50% +channel "
                       "-define png:color-type=2 rgbtrns.png",
        "rgb16.png": PLASMA + "-depth 16 -define png:color-type=2 rgb16.png",
        "laced.png": PLASMA + ALPHA + "-interlace PNG laced.png",
        "photo.jpg": PLASMA + "-quality 90 photo.jpg",
        "prog.jpg": PLASMA + "-quality 90 -interlace JPEG prog.jpg",
        "turned.jpg": PLASMA + "-quality 90 -orient RightTop turned.jpg",
        "cmyk.jpg": PLASMA + "-colorspace CMYK cmyk.jpg",
        "grey.jpg": PLASMA + "-colorspace gray grey.jpg",
        "anim.gif": "convert -dispose None -size 32x24 xc:'rgb(30,90,200)' -dispose Background "
                    "-page +2+1 -size 8x8 xc:'rgb(250,200,20)' -dispose Previous -page +12+6 "
                    "-size 8x8 xc:'rgba(200,20,90,0.5)' -loop 0 anim.gif",
        "pal.gif": PLASMA + "pal.gif",
        "lossy.webp": PLASMA + "-quality 80 lossy.webp",
        "alpha.webp": PLASMA + ALPHA + "-define webp:lossless=true alpha.webp",
        "anim.webp": "convert -delay 10 -size 16x12 xc:red -delay 20 xc:'rgba(0,0,255,0.5)' "
                     "-define webp:lossless=true -loop 0 anim.webp",
        "raw.ppm": PLASMA + "raw.ppm",
        "plain.ppm": PLASMA + "-compress none plain.ppm",
        "raw.pgm": PLASMA + "-colorspace gray raw.pgm",
        "bits.pbm": PLASMA + "-threshold 50% bits.pbm",
        "rgba.tiff": PLASMA + ALPHA + "rgba.tiff",
        "grey.tiff": PLASMA + "-colorspace gray grey.tiff",
        "clip.mkv": "ffmpeg -f lavfi -i testsrc2=size=96x64:rate=25 -t 0.4 -c:v mpeg4 "
                    "-pix_fmt yuv420p clip.mkv",
        "grey.mkv": "ffmpeg -f lavfi -i testsrc2=size=96x64:rate=25 -t 0.2 -c:v ffv1 "
                    "-pix_fmt gray grey.mkv",
        "big.png": "convert -seed 3 -size 600x400 plasma:fractal -resize 1500x1000! big.png",
        "big.jpg": "convert -seed 3 -size 600x400 plasma:fractal -resize 1500x1000! big.jpg",
    }
    made = []
    for name, cmd in table.items():
        try:
            sh(cmd, d)
            made.append(name)
        except subprocess.CalledProcessError:
            print(f"(could not make {name}; left out)")
    return made


OPTIONS = [[], ["min=40x17"], ["min=320x100"], ["min=640x200"], ["bg=170"], ["noorient=1"],
           ["encoded=1"], ["fill=1", "viewbg=60"], ["zoom=2.5", "panx=0.3", "pany=-0.2"],
           ["zoom=0.6", "encoded=1", "viewbg=200"], ["cells=80x25"], ["cells=7x3", "font=8"],
           ["min=80x50", "bg=255", "cells=40x20", "encoded=1"]]


def compare_bytes(before, after, d, names, jobs):
    runs = list(itertools.product(names, OPTIONS))

    def run(exe, name, options):
        r = subprocess.run([exe, "hash", os.path.join(d, name)] + options, capture_output=True,
                           text=True)
        return r.returncode, r.stdout

    def one(job):
        name, options = job
        old = run(before, name, options)
        new = run(after, name, options)
        colour = run(after, name, options + ["colour=1", "picture=1"])
        failed = "read:" in colour[1] and "read:" not in new[1]
        return name, options, old == new, colour[0] == 0 and not failed

    with ThreadPoolExecutor(jobs) as pool:
        results = list(pool.map(one, runs))
    differ = [(n, o) for n, o, same, _ in results if not same]
    broken = [(n, o) for n, o, _, ok in results if not ok]
    print(f"Bytes: {len(runs)} runs ({len(names)} pictures x {len(OPTIONS)} options); "
          f"grey frames or drawings that differ: {len(differ)}; colour reads that fail: "
          f"{len(broken)}")
    for n, o in differ[:20]:
        print(f"  differs: {n} {' '.join(o)}")
    for n, o in broken[:20]:
        print(f"  colour fails: {n} {' '.join(o)}")
    return not differ and not broken


def hyperfine(commands, runs, out):
    cmd = ["hyperfine", "-N", "--warmup", "2", "--runs", str(runs), "--export-json", out]
    for name, line in commands:
        cmd += ["-n", name, line]
    subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return {x["command"]: x["mean"] for x in json.load(open(out))["results"]}


def instructions(exe, line, d):
    out = os.path.join(d, "callgrind.out")
    r = subprocess.run(["valgrind", "--tool=callgrind", f"--callgrind-out-file={out}"] + line,
                       capture_output=True, text=True, check=True)
    for text in r.stderr.splitlines():
        if "refs:" in text:
            return int(text.split("refs:")[1].replace(",", ""))
    raise SystemExit("callgrind gave no count")


def speed(before, after, d, runs, counts):
    sh("convert -seed 5 -size 480x270 plasma:fractal -resize 1920x1080! -quality 90 "
       "photo1080.jpg", d)
    sh("convert -seed 6 -size 960x540 plasma:fractal -resize 3840x2160! -depth 8 "
       "photo2160.png", d)
    sh("ffmpeg -f lavfi -i testsrc2=size=1280x720:rate=30 -t 5 -c:v libx264 -pix_fmt yuv420p "
       "video720.mkv", d)
    # tyview asks the loader for four pixels a cell across and down.
    common = ["cells=160x50", "min=640x200", "encoded=1"]
    cases = [("1080p JPEG", "photo1080.jpg", 10, 1), ("4K PNG", "photo2160.png", 3, 1),
             ("720p video, per frame", "video720.mkv", 1, 150)]
    out = os.path.join(d, "r.json")
    print()
    print("| picture at 160x50 cells | grey before ms | grey after ms | after / before | "
          "colour ms | colour / grey | grey + render ms | colour + render ms | "
          "colour / grey, rendered |")
    print("|---|---|---|---|---|---|---|---|---|")
    for label, pic, count, frames in cases:
        path = os.path.join(d, pic)
        work = count * frames

        def line(exe, extra):
            return " ".join([exe, "time", path, f"count={count}", f"frames={frames}"] + common +
                            extra)

        r = hyperfine([("before", line(before, [])), ("after", line(after, [])),
                       ("colour", line(after, ["colour=1", "picture=1"])),
                       ("greyr", line(after, ["render=1"])),
                       ("colourr", line(after, ["colour=1", "picture=1", "render=1"]))],
                      runs, out)
        ms = {k: v / work * 1e3 for k, v in r.items()}
        print(f"| {label} | {ms['before']:.2f} | {ms['after']:.2f} | "
              f"{ms['after'] / ms['before']:.3f} | {ms['colour']:.2f} | "
              f"{ms['colour'] / ms['after']:.2f} | {ms['greyr']:.2f} | {ms['colourr']:.2f} | "
              f"{ms['colourr'] / ms['greyr']:.2f} |")
    if counts and shutil.which("valgrind"):
        print()
        print("| grey work at 160x50 cells | before instructions | after instructions | "
              "after / before |")
        print("|---|---|---|---|")
        for label, pic, _, frames in cases:
            line = [os.path.join(d, pic), f"frames={min(frames, 30)}"] + common
            old = instructions(before, [before, "time"] + line, d)
            new = instructions(after, [after, "time"] + line, d)
            print(f"| {label.replace('per frame', f'{min(frames, 30)} frames')} | {old:,} | "
                  f"{new:,} | {new / old:.5f} |")
    peers = [(n, c) for n, c in
             (("chafa -c full", "chafa -c full --size 160x50 --animate off {}"),
              ("timg -pq", "timg -pq -g160x50 {}")) if shutil.which(c.split()[0])]
    if not peers:
        return
    print()
    print("| still picture at 160x50 cells | colour decode, draw, render (one process) ms | " +
          " | ".join(f"{n} ms" for n, _ in peers) + " |")
    print("|---|---|" + "---|" * len(peers))
    for label, pic, _, _ in cases[:2]:
        path = os.path.join(d, pic)
        cmds = [("ours", " ".join([after, "time", path, "colour=1", "picture=1", "render=1"] +
                                  common))]
        cmds += [(n, c.format(path)) for n, c in peers]
        r = hyperfine(cmds, runs, out)
        print(f"| {label} | {r['ours'] * 1e3:.1f} | " +
              " | ".join(f"{r[n] * 1e3:.1f}" for n, _ in peers) + " |")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("before")
    ap.add_argument("after")
    ap.add_argument("--runs", type=int, default=15)
    ap.add_argument("--jobs", type=int, default=6)
    ap.add_argument("--instructions", action="store_true")
    a = ap.parse_args()
    with tempfile.TemporaryDirectory() as d:
        before, after = program(a.before, d, "before"), program(a.after, d, "after")
        same = compare_bytes(before, after, d, pictures(d), a.jobs)
        speed(before, after, d, a.runs, a.instructions)
    return 0 if same else 1


if __name__ == "__main__":
    sys.exit(main())
