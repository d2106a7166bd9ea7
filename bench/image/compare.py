#!/usr/bin/env python3
"""Decode time of PNG pictures with the libtyimage of two builds, side by side
in one run (hyperfine), as ratios: a 1080p and a 4K picture of fractal noise
(photo-like) and FFmpeg's test chart, at full size and reduced as tyview shows
them at 160x50 cells. The pictures are made here by ImageMagick and FFmpeg.

Usage: bench/image/compare.py BEFORE_BUILD AFTER_BUILD [--runs N]"""
import argparse
import json
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))


def sh(cmd):
    subprocess.run(cmd, shell=True, check=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)


def pictures(d):
    sh(f"convert -size 480x270 plasma:fractal -resize 1920x1080! -depth 8 {d}/photo1080.png")
    sh(f"convert -size 960x540 plasma:fractal -resize 3840x2160! -depth 8 {d}/photo2160.png")
    sh(f"ffmpeg -y -f lavfi -i testsrc2=s=1920x1080 -frames:v 1 {d}/chart1080.png")
    sh(f"ffmpeg -y -f lavfi -i testsrc2=s=3840x2160 -frames:v 1 {d}/chart2160.png")
    sh(f"convert -size 960x540 plasma:fractal -resize 3840x2160! -depth 16 {d}/photo2160-16.png")
    return ["photo1080.png", "chart1080.png", "photo2160.png", "chart2160.png",
            "photo2160-16.png"]


def program(build, d, name):
    """The decode loop linked against the libtyimage of `build`."""
    lib = os.path.join(os.path.abspath(build), "src/image")
    out = os.path.join(d, name)
    include = os.path.join(HERE, "../../include")
    subprocess.run([os.environ.get("CC", "cc"), "-O2", f"{HERE}/decode.c", f"-I{include}",
                    f"-L{lib}", "-ltyimage", f"-Wl,-rpath,{lib}", "-o", out], check=True)
    return out


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("before")
    ap.add_argument("after")
    ap.add_argument("--runs", type=int, default=15)
    ap.add_argument("--count", type=int, default=5, help="decodes per run")
    a = ap.parse_args()
    with tempfile.TemporaryDirectory() as d:
        before, after = program(a.before, d, "before"), program(a.after, d, "after")
        print("| picture | size | before ms | after ms | after / before |")
        print("|---|---|---|---|---|")
        for pic in pictures(d):
            for label, size in (("full", ""), ("as for 160x50 cells", "640 200")):
                out = f"{d}/r.json"
                cmd = ["hyperfine", "-N", "--warmup", "2", "--runs", str(a.runs),
                       "--export-json", out]
                for name, exe in (("before", before), ("after", after)):
                    cmd += ["-n", name, f"{exe} {d}/{pic} {a.count} {size}".strip()]
                subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
                r = {x["command"]: x["mean"] / a.count for x in json.load(open(out))["results"]}
                print(f"| {pic} | {label} | {r['before'] * 1e3:.1f} | {r['after'] * 1e3:.1f} | "
                      f"{r['after'] / r['before']:.3f} |")
    return 0


if __name__ == "__main__":
    sys.exit(main())
