#!/usr/bin/env python3
"""Whole-process speed of tyview against chafa, img2txt (libcaca) and jp2a on
the same pictures, in one run, with hyperfine; and a 720p video played in a
terminal (tmux) on one core, with its dropped frames and processor use.
The pictures are made here by real encoders (ImageMagick, FFmpeg).

Usage: bench/tyview/speed.py BUILD_DIR [--runs N] [--seconds S]"""
import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time


def sh(cmd, **kw):
    subprocess.run(cmd, shell=True, check=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, **kw)


def pictures(d):
    # Fractal noise enlarged: the fine texture of a photograph, which neither
    # JPEG nor PNG can squeeze much.
    sh(f"convert -size 1500x1000 plasma:fractal -blur 0x1 -resize 6000x4000! "
       f"-quality 90 {d}/photo6000.jpg")
    sh(f"convert -size 480x270 plasma:fractal -resize 1920x1080! -depth 8 {d}/photo1080.png")
    sh(f"ffmpeg -y -f lavfi -i testsrc2=s=1920x1080 -frames:v 1 {d}/chart1080.png")
    sh(f"ffmpeg -y -f lavfi -i testsrc2=s=1280x720:r=30 -t 12 -pix_fmt yuv420p "
       f"-c:v libx264 -preset fast {d}/clip720.mp4")


def compare(tyview, picture, w, h, runs, out):
    tools = {
        "tyview": f"{tyview} -format text -width {w} -height {h} {picture}",
        "chafa": f"chafa --format symbols --size {w}x{h} --symbols ascii -c none {picture}",
        "img2txt": f"img2txt -W {w} -H {h} -f ansi {picture}",
        "jp2a": f"jp2a --width={w} --height={h} {picture}",
    }
    tools = {k: v for k, v in tools.items() if shutil.which(v.split()[0]) or k == "tyview"}
    cmd = ["hyperfine", "-N", "--warmup", "3", "--runs", str(runs), "--export-json", out]
    for name, c in tools.items():
        cmd += ["-n", name, c]
    subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    results = {r["command"]: r for r in json.load(open(out))["results"]}
    return results


def play(tyview, clip, seconds):
    """tyview full screen at 160x50 picture cells in tmux, pinned to one core."""
    sock = f"tyview-bench-{os.getpid()}"
    core = os.sched_getaffinity(0)
    core = sorted(core)[-1]
    cmd = (f"exec taskset -c {core} {tyview} -width 160 -height 51 {clip}")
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
    ap.add_argument("--runs", type=int, default=20)
    ap.add_argument("--seconds", type=float, default=10)
    a = ap.parse_args()
    tyview = os.path.abspath(os.path.join(a.build, "programs/tyview/tyview"))
    with tempfile.TemporaryDirectory() as d:
        pictures(d)
        cases = [("6000x4000 JPEG", "photo6000.jpg", 160, 50),
                 ("1920x1080 PNG, photo-like", "photo1080.png", 80, 25),
                 ("1920x1080 PNG, test chart", "chart1080.png", 80, 25)]
        print("| picture -> cells | tool | mean ms | sd ms | tyview / tool |")
        print("|---|---|---|---|---|")
        for label, name, w, h in cases:
            r = compare(tyview, f"{d}/{name}", w, h, a.runs, f"{d}/r.json")
            ty = r["tyview"]["mean"]
            peers = [k for k in r if k != "tyview"]
            for k in ["tyview"] + sorted(peers, key=lambda k: r[k]["mean"]):
                print(f"| {label} -> {w}x{h} | {k} | {r[k]['mean'] * 1e3:.1f} | "
                      f"{r[k]['stddev'] * 1e3:.1f} | {ty / r[k]['mean']:.2f} |")
            fastest = min(r[k]["mean"] for k in peers)
            print(f"| {label} | **tyview / fastest peer** | | | **{ty / fastest:.2f}** |")
        if shutil.which("tmux"):
            cpu, status = play(tyview, f"{d}/clip720.mp4", a.seconds)
            print(f"\n720p 30 fps video at 160x50 cells, one core: CPU {cpu * 100:.0f}% "
                  f"of the core; status: {status.strip()}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
