#!/usr/bin/python3
"""Bytes of a colour frame in tylib's ANSI format against chafa's symbols output,
for the same photograph and size, at 24 bits and in 256 colours (tylib with its
default dithering, and without, as chafa's default is).

Usage: bench/output/ansibytes.py BUILD   (BUILD holds bench/output/ansiframe)

chafa gets the photograph itself (-c full, or -c 240, --format symbols -s WxH
--stretch); tylib gets it scaled to 2W x 2H pixels. Prints one row per photo and
size with both byte counts and their ratio (below 1: tylib's frame is smaller).
"""
import os, subprocess, sys, tempfile

from PIL import Image

PHOTOS = "/usr/lib/python3/dist-packages/skimage/data"
NAMES = ["astronaut.png", "coffee.png", "chelsea.png", "rocket.jpg", "motorcycle_left.png",
         "hubble_deep_field.jpg"]
SIZES = [(80, 25), (160, 50)]


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    frame = os.path.join(sys.argv[1], "bench", "output", "ansiframe")
    print(f"{'photo':22} {'size':>7}  {'24-bit tylib':>12} {'chafa':>7} {'ratio':>6}"
          f"  {'256 tylib':>9} {'chafa':>7} {'ratio':>6}  {'undithered':>10} {'ratio':>6}")
    modes = {"24-bit": [], "256 colours": [], "256 undithered": []}
    with tempfile.TemporaryDirectory() as tmp:
        for name in NAMES:
            path = os.path.join(PHOTOS, name)
            if not os.path.exists(path):
                continue
            for w, h in SIZES:
                ppm = os.path.join(tmp, "in.ppm")
                Image.open(path).convert("RGB").resize((2 * w, 2 * h), Image.LANCZOS).save(ppm)
                row = f"{name:22} {w:>3}x{h:<3}"
                for mode, extra, colours, width in (("24-bit", [], "full", 12),
                                                    ("256 colours", ["256"], "240", 9),
                                                    ("256 undithered", ["256", "0"], "240", 10)):
                    ours = len(subprocess.run([frame, str(w), str(h), ppm] + extra,
                                              capture_output=True, check=True).stdout)
                    theirs = len(subprocess.run(["chafa", "-c", colours, "--format", "symbols",
                                                 "-s", f"{w}x{h}", "--stretch", path],
                                                capture_output=True, check=True).stdout)
                    modes[mode].append(ours / theirs)
                    row += f"  {ours:>{width}}"
                    if mode != "256 undithered":
                        row += f" {theirs:>7}"
                    row += f" {ours / theirs:6.3f}"
                print(row)
    for mode, r in modes.items():
        if r:
            print(f"{mode:15} ratio mean {sum(r) / len(r):.3f}, highest {max(r):.3f}")


if __name__ == "__main__":
    main()
