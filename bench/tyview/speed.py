#!/usr/bin/env python3
"""Whole-process speed and peak memory of tyview beside jp2a, chafa, timg,
img2txt (libcaca) and catimg on the same pictures, side by side in one run
with hyperfine: every picture at 80x25, 160x50 and 320x100 cells, on all the
processors and pinned to one (taskset); a batch of 100 pictures against
xargs -P over single processes; and a 720p video played in a terminal (tmux)
on one core, with its dropped frames and processor use. The pictures are made
here by real encoders (ImageMagick, FFmpeg).

Usage: bench/tyview/speed.py BUILD_DIR [--runs N] [--seconds S] [--quick]

tyview runs as installed (cmake --install into a scratch folder), as users
start it; the build tree's copy searches its build folders first."""
import argparse
import json
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time

SIZES = [(80, 25), (160, 50), (320, 100)]


def sh(cmd, **kw):
    subprocess.run(cmd, shell=True, check=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, **kw)


def turned(jpeg, out):
    """A copy of a JPEG that records EXIF orientation 6 (turned a quarter)."""
    data = open(jpeg, "rb").read()
    tiff = b"II*\0" + struct.pack("<I", 8) + struct.pack("<H", 1) + \
        struct.pack("<HHII", 0x0112, 3, 1, 6) + struct.pack("<I", 0)
    app1 = b"Exif\0\0" + tiff
    open(out, "wb").write(data[:2] + b"\xff\xe1" + struct.pack(">H", len(app1) + 2) + app1 +
                          data[2:])


def pictures(d, quick):
    """(label, file) of every picture kind and size of the table."""
    # Fractal noise enlarged: the fine texture of a photograph, which neither
    # JPEG nor PNG can squeeze much.
    sh(f"convert -size 16x16 plasma:fractal -depth 8 -define png:color-type=2 {d}/small16.png")
    cases = [("16x16 PNG", "small16.png")]
    if quick:
        return cases
    sh(f"convert -size 1500x1000 plasma:fractal -blur 0x1 -resize 6000x4000! "
       f"-quality 90 {d}/photo6000.jpg")
    turned(f"{d}/photo6000.jpg", f"{d}/turned6000.jpg")
    sh(f"convert -size 1280x720 plasma:fractal -blur 0x1 -resize 5120x2880! -quality 90 "
       f"-interlace Plane {d}/progressive5120.jpg")
    sh(f"convert -size 480x270 plasma:fractal -resize 1920x1080! -depth 8 {d}/photo1080.png")
    sh(f"ffmpeg -y -f lavfi -i testsrc2=s=1920x1080 -frames:v 1 {d}/chart1080.png")
    sh(f"convert -size 960x540 plasma:fractal -resize 3840x2160! -depth 8 {d}/photo2160.png")
    sh(f"convert -size 1024x1024 plasma:fractal -resize 4096x4096! -quality 80 {d}/photo4096.webp")
    return cases + [
        ("6000x4000 JPEG", "photo6000.jpg"),
        ("6000x4000 JPEG, EXIF-turned", "turned6000.jpg"),
        ("5120x2880 progressive JPEG", "progressive5120.jpg"),
        ("1920x1080 PNG, photo-like", "photo1080.png"),
        ("1920x1080 PNG, test chart", "chart1080.png"),
        ("3840x2160 PNG, photo-like", "photo2160.png"),
        ("4096x4096 lossy WebP", "photo4096.webp"),
    ]


def commands(tyview, picture, w, h):
    tools = {
        "tyview": f"{tyview} -format text -width {w} -height {h} {picture}",
        "jp2a": f"jp2a --width={w} --height={h} {picture}",
        "chafa": f"chafa --format symbols --size {w}x{h} --symbols ascii -c none {picture}",
        "timg": f"timg -g{w}x{h} -U -ph {picture}",
        "img2txt": f"img2txt -W {w} -H {h} -f ansi {picture}",
        "catimg": f"catimg -w {w} {picture}",
    }
    # A tool that is missing or cannot read the picture has no figure.
    usable = {}
    for name, c in tools.items():
        if not shutil.which(c.split()[0]):
            continue
        r = subprocess.run(c.split(), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if r.returncode == 0:
            usable[name] = c
    return usable


def peakmemory(command):
    """Peak resident memory of one run, in MB (GNU time: a child of a small
    process, whose peak starts small, rather than of this one)."""
    r = subprocess.run(["/usr/bin/time", "-f", "%M"] + command.split(),
                       stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    return int(r.stderr.strip().splitlines()[-1]) / 1024


def onecore():
    return sorted(os.sched_getaffinity(0))[-1]


def timed(tools, runs, out, pin):
    """Mean seconds of each tool, all in one hyperfine run."""
    cmd = ["hyperfine", "-N", "--warmup", "2", "--runs", str(runs), "--export-json", out]
    if pin:
        cmd = ["taskset", "-c", str(onecore())] + cmd
    for name, c in tools.items():
        cmd += ["-n", name, c]
    subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return {r["command"]: r["mean"] for r in json.load(open(out))["results"]}


def batch(tyview, d, runs):
    """100 pictures to text: one tyview on every processor and on one, xargs
    -P over single tyviews and over jp2a, and jp2a in a shell loop."""
    sh(f"convert -size 640x480 plasma:fractal -quality 85 {d}/one.jpg")
    os.makedirs(f"{d}/batch", exist_ok=True)
    os.makedirs(f"{d}/out", exist_ok=True)
    for i in range(100):
        shutil.copy(f"{d}/one.jpg", f"{d}/batch/p{i}.jpg")
    files = " ".join(f"{d}/batch/p{i}.jpg" for i in range(100))
    n = len(os.sched_getaffinity(0))
    tools = {
        "tyview -o (all processors)": f"{tyview} -o {d}/out/%n.txt {files}",
        "tyview -j 1 -o": f"{tyview} -j 1 -o {d}/out/%n.txt {files}",
        f"xargs -P {n} tyview": f"sh -c 'ls {d}/batch/*.jpg | xargs -P {n} -I{{}} "
                                f"{tyview} -o {{}}.txt {{}}'",
        f"xargs -P {n} jp2a": f"sh -c 'ls {d}/batch/*.jpg | xargs -P {n} -I{{}} "
                              f"sh -c \"jp2a --width=80 {{}} > {{}}.j\"'",
        "jp2a, shell loop": f"sh -c 'for f in {d}/batch/*.jpg; do jp2a --width=80 $f > $f.j; "
                            f"done'",
    }
    cmd = ["hyperfine", "--warmup", "1", "--runs", str(runs), "--export-json", f"{d}/b.json"]
    for name, c in tools.items():
        cmd += ["-n", name, c]
    subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return {r["command"]: r["mean"] for r in json.load(open(f"{d}/b.json"))["results"]}


def play(tyview, clip, seconds):
    """tyview full screen at 160x50 picture cells in tmux, pinned to one core."""
    sock = f"tyview-bench-{os.getpid()}"
    cmd = (f"exec taskset -c {onecore()} {tyview} -width 160 -height 51 {clip}")
    pid = subprocess.run(["tmux", "-L", sock, "-f", "/dev/null", "new-session", "-d", "-P",
                          "-F", "#{pane_pid}", "-x", "160", "-y", "51", cmd],
                         check=True, capture_output=True, text=True).stdout.strip()
    tick = os.sysconf("SC_CLK_TCK")

    def cpu():
        f = open(f"/proc/{pid}/stat").read().rsplit(")", 1)[1].split()
        return (int(f[11]) + int(f[12])) / tick

    time.sleep(1)
    c0, t0 = cpu(), time.time()
    time.sleep(seconds)
    c1, t1 = cpu(), time.time()
    screen = subprocess.run(["tmux", "-L", sock, "capture-pane", "-p"], capture_output=True,
                            text=True).stdout
    subprocess.run(["tmux", "-L", sock, "kill-server"])
    status = [l for l in screen.splitlines() if l.startswith("zoom")]
    return (c1 - c0) / (t1 - t0), status[-1] if status else "(no status line)"


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("build")
    ap.add_argument("--runs", type=int, default=10)
    ap.add_argument("--seconds", type=float, default=10)
    ap.add_argument("--quick", action="store_true", help="the 16x16 picture only")
    a = ap.parse_args()
    with tempfile.TemporaryDirectory() as d:
        sh(f"cmake --install {os.path.abspath(a.build)} --prefix {d}/install")
        tyview = f"{d}/install/bin/tyview"
        cases = pictures(d, a.quick)
        print("Milliseconds per whole process (mean of hyperfine), peak memory in MB; "
              "tyview / tool below 1 means tyview is faster.\n")
        print("| picture | cells | tool | ms, all processors | ms, one (taskset) | MB | "
              "tyview / tool, all | tyview / tool, one |")
        print("|---|---|---|---|---|---|---|---|")
        for label, name in cases:
            for w, h in SIZES:
                tools = commands(tyview, f"{d}/{name}", w, h)
                many = timed(tools, a.runs, f"{d}/r.json", False)
                one = timed(tools, a.runs, f"{d}/r.json", True)
                memory = {k: peakmemory(c) for k, c in tools.items()}
                peers = [k for k in tools if k != "tyview"]
                for k in ["tyview"] + sorted(peers, key=lambda k: many[k]):
                    print(f"| {label} | {w}x{h} | {k} | {many[k] * 1e3:.2f} | {one[k] * 1e3:.2f} | "
                          f"{memory[k]:.1f} | {many['tyview'] / many[k]:.2f} | "
                          f"{one['tyview'] / one[k]:.2f} |")
                if peers:
                    fast, fastone = min(many[k] for k in peers), min(one[k] for k in peers)
                    least = min(memory[k] for k in peers)
                    print(f"| {label} | {w}x{h} | **tyview / fastest peer; memory / least** | | | "
                          f"**{memory['tyview'] / least:.2f}** | **{many['tyview'] / fast:.2f}** | "
                          f"**{one['tyview'] / fastone:.2f}** |")
        if not a.quick:
            r = batch(tyview, d, max(3, a.runs // 3))
            print("\n| 100 pictures 640x480 to text | ms | pictures/s |")
            print("|---|---|---|")
            for k, v in r.items():
                print(f"| {k} | {v * 1e3:.1f} | {100 / v:.0f} |")
        if not a.quick and shutil.which("tmux"):
            sh(f"ffmpeg -y -f lavfi -i testsrc2=s=1280x720:r=30 -t 12 -pix_fmt yuv420p "
               f"-c:v libx264 -preset fast {d}/clip720.mp4")
            cpu, status = play(tyview, f"{d}/clip720.mp4", a.seconds)
            print(f"\n720p 30 fps video at 160x50 cells, one core: CPU {cpu * 100:.0f}% "
                  f"of the core; status: {status.strip()}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
