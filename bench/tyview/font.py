#!/usr/bin/env python3
"""What modelling the terminal's face costs tyview, side by side in one run
(hyperfine): a small picture to the ansi format (grey pairs, modelled on
fontconfig's monospace in an 8x16 cell) with the model's cache warm, with it
cold (removed before every run: the face drawn and the table built), with the
built-in font (-font vga16), and, given a build of the commit before, as
tyview was. Then the model's build alone (the harness's model_ms: drawing the
face and building the grey-pair table, CPU time) for ASCII and for code page
437 as UTF-8, per face.

Usage: bench/tyview/font.py BUILD_DIR [--before BUILD_DIR] [--runs N]"""
import argparse
import json
import os
import statistics
import subprocess
import sys
import tempfile

FACES = {"DejaVu Sans Mono": "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf",
         "Liberation Mono": "/usr/share/fonts/truetype/liberation2/LiberationMono-Regular.ttf"}
MASKS = {"grey pairs, ASCII": "0x207", "grey pairs, code page 437": "0x397"}


def hyperfine(commands, runs, out, extra=()):
    """Mean and deviation of each named command, in one hyperfine run."""
    cmd = ["hyperfine", "-N", "--warmup", "3", "--runs", str(runs), "--export-json", out,
           *extra]
    for name, c in commands.items():
        cmd += ["-n", name, c]
    subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return {r["command"]: r for r in json.load(open(out))["results"]}


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("build")
    ap.add_argument("--before", help="a build of the commit before, to compare with")
    ap.add_argument("--runs", type=int, default=50)
    a = ap.parse_args()
    tyview = os.path.abspath(os.path.join(a.build, "programs/tyview/tyview"))
    harness = os.path.abspath(os.path.join(a.build, "bench/quality/quality_render"))
    with tempfile.TemporaryDirectory() as d:
        cache = os.path.join(d, "cache")
        os.environ["XDG_CACHE_HOME"] = cache
        subprocess.run(["convert", "-size", "16x16", "gradient:white-black", f"{d}/small.png"],
                       check=True)
        line = f"-format ansi -width 80 -height 25 {d}/small.png"
        subprocess.run(f"{tyview} {line}", shell=True, check=True, stdout=subprocess.DEVNULL)
        runs = {"model, warm cache": f"{tyview} {line}",
                "built-in font": f"{tyview} -font vga16 {line}"}
        if a.before:
            runs["before"] = f"{os.path.abspath(os.path.join(a.before, 'programs/tyview/tyview'))} {line}"
        rows = hyperfine(runs, a.runs, f"{d}/warm.json")
        # The cold runs each start with the cache removed.
        rows.update(hyperfine({"model, cold cache": f"{tyview} {line}"}, max(10, a.runs // 3),
                              f"{d}/cold.json", ["--prepare", f"rm -rf {cache}"]))
        base = rows["model, warm cache"]["mean"]
        print("| tyview, 16x16 PNG to ansi 80x25 | mean ms | sd ms | / warm |")
        print("|---|---|---|---|")
        for name, r in rows.items():
            print(f"| {name} | {r['mean'] * 1e3:.2f} | {r['stddev'] * 1e3:.2f} | "
                  f"{r['mean'] / base:.2f} |")
        pgm = f"{d}/grey.pgm"
        with open(pgm, "wb") as f:
            f.write(b"P5 160 50 255\n" + bytes((x + y) % 256 for y in range(50) for x in range(160)))
        print("\n| face | mask | model's build, CPU ms (median of 5) |")
        print("|---|---|---|")
        for face, path in FACES.items():
            if not os.path.exists(path):
                continue
            for label, mask in MASKS.items():
                ms = []
                for _ in range(5):
                    out = subprocess.run([harness, "tylib", "none", mask, pgm, f"{d}/o.cells", path,
                                          "0"], check=True, capture_output=True, text=True).stdout
                    ms.append(float(dict(l.split(" ", 1) for l in out.splitlines())["model_ms"]))
                print(f"| {face} | {label} | {statistics.median(ms):.1f} |")
    return 0


if __name__ == "__main__":
    sys.exit(main())
