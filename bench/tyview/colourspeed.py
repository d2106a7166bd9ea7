#!/usr/bin/env python3
"""tyview in colour against chafa (-c full, default symbols and ASCII) and timg
(-pq), in one run: the whole process on still pictures (hyperfine), with the
bytes each writes; and a 720p 30 fps video played full screen at 160x50 cells
in tmux on one core, tyview beside timg, each one's processor use over the
same stretch of the clip and tyview's dropped frames.
The pictures and clips are made here by real encoders (ImageMagick, FFmpeg).

Usage: bench/tyview/colourspeed.py BUILD_DIR [--runs N] [--seconds S]"""
import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

PHOTOS = "/usr/lib/python3/dist-packages/skimage/data"


def sh(cmd):
    subprocess.run(cmd, shell=True, check=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)


def material(d, repo):
    """The still pictures (label, file) and the clips (label, file)."""
    sh(f"convert -size 1500x1000 plasma:fractal -blur 0x1 -resize 6000x4000! "
       f"-quality 90 {d}/plasma6000.jpg")
    sh(f"convert {PHOTOS}/astronaut.png -resize 1280x800! {d}/astronaut1280.png")
    sh(f"convert {PHOTOS}/coffee.png -resize 1920x1080! -quality 92 {d}/coffee1080.jpg")
    sh(f"ffmpeg -y -f lavfi -i testsrc2=s=1920x1080 -frames:v 1 {d}/chart1080.png")
    sh(f"ffmpeg -y -f lavfi -i testsrc2=s=1280x720:r=30 -t 20 -pix_fmt yuv420p "
       f"-c:v libx264 -preset fast {d}/chart720.mp4")
    # A slow pan across a photograph: the texture of filmed video.
    sh(f"ffmpeg -y -loop 1 -i {PHOTOS}/astronaut.png -vf \"scale=2560:2560,"
       f"crop=1280:720:x='t*60':y='t*80'\" -r 30 -t 20 -pix_fmt yuv420p -c:v libx264 "
       f"-preset fast {d}/pan720.mp4")
    stills = [("6000x4000 JPEG, fractal noise", f"{d}/plasma6000.jpg"),
              ("1280x800 PNG, astronaut", f"{d}/astronaut1280.png"),
              ("1920x1080 JPEG, coffee", f"{d}/coffee1080.jpg"),
              ("1920x1080 PNG, test chart", f"{d}/chart1080.png"),
              ("512x512 JPEG, data/astronaut.jpg", os.path.join(repo, "data/astronaut.jpg"))]
    clips = [("720p 30 fps, test chart", f"{d}/chart720.mp4"),
             ("720p 30 fps, pan across a photograph", f"{d}/pan720.mp4")]
    return stills, clips


def still_tools(tyview, w, h, picture):
    size = f"{w}x{h}"
    chafa = f"chafa --format symbols -s {size} --stretch --animate off --threads 1 -c full"
    tools = {
        "tyview (colour, -format ansi)": f"{tyview} -format ansi -width {w} -height {h} {picture}",
        "tyview -greys": f"{tyview} -greys -format ansi -width {w} -height {h} {picture}",
        "chafa -c full": f"{chafa} {picture}",
        "chafa -c full --symbols ascii": f"{chafa} --symbols ascii {picture}",
        "timg -pq": f"timg -g{size} -pq --frames=1 {picture}",
    }
    return {k: v for k, v in tools.items()
            if k.startswith("tyview") or shutil.which(v.split()[0])}


def stills(tyview, pictures, runs, work):
    print("### Still pictures, whole process (output a pipe)\n")
    print("| picture -> cells | tool | mean ms | sd ms | bytes | tyview / tool |")
    print("|---|---|---|---|---|---|")
    for label, picture in pictures:
        for w, h in ((80, 25), (160, 50)):
            tools = still_tools(tyview, w, h, picture)
            out = os.path.join(work, "r.json")
            cmd = ["hyperfine", "-N", "--warmup", "3", "--runs", str(runs), "--export-json", out]
            for name, c in tools.items():
                cmd += ["-n", name, c]
            subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            r = {x["command"]: x for x in json.load(open(out))["results"]}
            written = {name: len(subprocess.run(c.split(), capture_output=True).stdout)
                       for name, c in tools.items()}
            ty = r["tyview (colour, -format ansi)"]["mean"]
            for k in tools:
                print(f"| {label} -> {w}x{h} | {k} | {r[k]['mean'] * 1e3:.1f} | "
                      f"{r[k]['stddev'] * 1e3:.1f} | {written[k]} | {ty / r[k]['mean']:.2f} |")
            peers = [k for k in tools if not k.startswith("tyview")]
            if peers:
                fastest = min(r[k]["mean"] for k in peers)
                print(f"| {label} -> {w}x{h} | **tyview / fastest peer** | | | | "
                      f"**{ty / fastest:.2f}** |")
    print()


def play(command, seconds, settle=2.0):
    """Runs `command` full screen in a 160x51 tmux pane (24-bit colour) and
    measures its processor use (user + system, all threads) and what it
    writes over `seconds` after `settle`: (share of a core, bytes written per
    second, the last screen)."""
    play.runs = getattr(play, "runs", 0) + 1
    sock = f"tyview-colourbench-{os.getpid()}-{play.runs}"
    pid = subprocess.run(["tmux", "-L", sock, "-f", "/dev/null", "new-session", "-d", "-P",
                          "-F", "#{pane_pid}", "-x", "160", "-y", "51",
                          "TERM=xterm-256color COLORTERM=truecolor exec " + command],
                         check=True, capture_output=True, text=True).stdout.strip()
    tick = os.sysconf("SC_CLK_TCK")

    def cpu():
        f = open(f"/proc/{pid}/stat").read().rsplit(")", 1)[1].split()
        return (int(f[11]) + int(f[12])) / tick

    def written():
        for line in open(f"/proc/{pid}/io"):
            if line.startswith("wchar:"):
                return int(line.split()[1])
        return 0

    try:
        time.sleep(settle)
        c0, w0, t0 = cpu(), written(), time.time()
        time.sleep(seconds)
        c1, w1, t1 = cpu(), written(), time.time()
        screen = subprocess.run(["tmux", "-L", sock, "capture-pane", "-p"],
                                capture_output=True, text=True).stdout
    finally:
        subprocess.run(["tmux", "-L", sock, "kill-server"], stderr=subprocess.DEVNULL)
    return (c1 - c0) / (t1 - t0), (w1 - w0) / (t1 - t0), screen


def video(tyview, clips, seconds):
    core = sorted(os.sched_getaffinity(0))[-1]
    print(f"### Video at 160x50 cells on one core (taskset -c {core}), 24-bit colour in tmux\n")
    print(f"Processor use over {seconds:g} s of the clip, from 2 s in; the runs alternate. "
          "Bytes per frame: what the process wrote, per thirtieth of a second.\n")
    print("| clip | tool | share of the core | tyview / timg | bytes per frame | tyview's status |")
    print("|---|---|---|---|---|---|")
    for label, clip in clips:
        tools = [("tyview (colour)", f"taskset -c {core} {tyview} -width 160 -height 51 {clip}"),
                 ("tyview -greys", f"taskset -c {core} {tyview} -greys -width 160 -height 51 "
                                   f"{clip}")]
        if shutil.which("timg"):
            tools.append(("timg -pq", f"taskset -c {core} timg -g160x50 -pq {clip}"))
        shares = {name: [] for name, _ in tools}
        rates = {name: [] for name, _ in tools}
        status = {}
        for _ in range(2):
            for name, command in tools:
                share, rate, screen = play(command, seconds)
                shares[name].append(share)
                rates[name].append(rate)
                lines = [l.strip() for l in screen.splitlines() if l.startswith("zoom")]
                if lines:
                    status[name] = lines[-1]
        mean = {k: sum(v) / len(v) for k, v in shares.items()}
        for name, _ in tools:
            ratio = f"{mean['tyview (colour)'] / mean[name]:.2f}" if name == "timg -pq" else ""
            frame = sum(rates[name]) / len(rates[name]) / 30
            print(f"| {label} | {name} | {mean[name] * 100:.1f}% | {ratio} | {frame:.0f} | "
                  f"{status.get(name, '')} |")
    print()


def main():
    ap = argparse.ArgumentParser(description=__doc__,
                                 formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("build")
    ap.add_argument("--runs", type=int, default=20)
    ap.add_argument("--seconds", type=float, default=10)
    ap.add_argument("--no-video", action="store_true")
    a = ap.parse_args()
    repo = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    tyview = os.path.abspath(os.path.join(a.build, "programs/tyview/tyview"))
    with tempfile.TemporaryDirectory() as d:
        pictures, clips = material(d, repo)
        stills(tyview, pictures, a.runs, d)
        if not a.no_video and shutil.which("tmux"):
            video(tyview, clips, a.seconds)
    return 0


if __name__ == "__main__":
    sys.exit(main())
