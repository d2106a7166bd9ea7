#!/usr/bin/env python3
"""Every picture file of a corpus made by others (Debian's libjxl-testdata)
decoded by libtyimage and set against a reference decoder: the tone (mean
grey) of each file within 1 grey level, and in colour the mean of each
channel within 1 level too. The reference is PIL, with ImageCms applying an
embedded ICC profile (the perceptual intent, as libtyimage does) and numpy
doing the rest: PNG's gAMA, cHRM and cICP as libtyimage reads them, alpha
composited onto black in linear light, grey as the linear luminance (of a
JPEG, libjpeg's luma: BT.601 weights on the sRGB values). PIL takes 16-bit
colour PNGs at 8 bits, too few for a profile of linear light, so those with
a profile are converted by ImageMagick (-profile, at 16 bits). PAM files, which
neither PIL nor ImageMagick reads right at every depth, are read by numpy
from netpbm's description. Also: the bit-depth series (the same picture at
depths 1 to 16 gives the same tone within 1.5 levels from depth 8 up, and
within what the reference itself loses below that), and the pictures with
profiles, where a decoder that ignored the profile would be told apart.

Usage: corpus.py CORPUSDECODE CORPUS [--table]
(CORPUSDECODE: the program that decodes pictures for it, tests/image/corpusdecode.cpp;
the test is skipped, exit 77, when the corpus is not installed)"""
import io
import os
import struct
import subprocess
import sys
import tempfile
import time

import numpy as np
from PIL import Image, ImageCms, ImageOps

KINDS = {".png": "PNG", ".jpg": "JPEG", ".gif": "GIF", ".pgm": "PGM", ".ppm": "PPM",
         ".pnm": "PPM", ".pam": "PAM"}
TONE = 1.0      # grey levels, mean grey and each channel's mean
SERIES = 1.5    # the same picture at depths 8 to 16


class Library:
    """libtyimage's frames of pictures, by the corpusdecode program."""

    def __init__(self, program):
        self.program, self.frames = program, {}

    def load(self, paths):
        """Decodes these files, grey and in colour, in one run."""
        with tempfile.TemporaryDirectory() as d:
            subprocess.run([self.program, d] + paths, check=True)
            for i, path in enumerate(paths):
                base = os.path.join(d, str(i))
                if os.path.exists(base + ".error"):
                    self.frames[path] = open(base + ".error").read().strip()
                    continue
                self.frames[path] = tuple(readpnm(f"{base}-{k}.pnm") for k in ("grey", "colour"))

    def decode(self, path, colour):
        """The first frame, as an array of height x width x channels bytes."""
        if path not in self.frames:
            self.load([path])
        frames = self.frames[path]
        if isinstance(frames, str):
            raise RuntimeError(frames)
        return frames[colour]


def readpnm(path):
    data = open(path, "rb").read()
    magic, w, h, _ = data.split(maxsplit=4)[:4]
    end = len(data) - int(w) * int(h) * (3 if magic == b"P6" else 1)
    return np.frombuffer(data, np.uint8, offset=end).reshape(
        int(h), int(w), -1).astype(np.float64)


def tolinear(v):
    return np.where(v <= 0.04045, v / 12.92, ((v + 0.055) / 1.055) ** 2.4)


def toencoded(v):
    v = np.clip(v, 0, 1)
    return np.where(v <= 0.0031308, v * 12.92, 1.055 * v ** (1 / 2.4) - 0.055)


# ---- Colour spaces as PNG's chunks tell them -----------------------------------------

SRGB_XY = (0.3127, 0.3290, 0.64, 0.33, 0.30, 0.60, 0.15, 0.06)
CICP_PRIMARIES = {1: SRGB_XY, 9: (0.3127, 0.3290, 0.708, 0.292, 0.170, 0.797, 0.131, 0.046),
                  12: (0.3127, 0.3290, 0.680, 0.320, 0.265, 0.690, 0.150, 0.060)}
BRADFORD = np.array([[0.8951, 0.2664, -0.1614], [-0.7502, 1.7135, 0.0367],
                     [0.0389, -0.0685, 1.0296]])


def xyz(x, y):
    return np.array([x / y, 1, (1 - x - y) / y])


def rgbtoxyz(xy):
    """The matrix from linear RGB of these primaries to XYZ of their white."""
    p = np.stack([xyz(xy[2], xy[3]), xyz(xy[4], xy[5]), xyz(xy[6], xy[7])], axis=1)
    return p * np.linalg.solve(p, xyz(xy[0], xy[1]))


def tosrgbmatrix(xy):
    """Linear RGB of these primaries to linear sRGB, white adapted by Bradford."""
    cone = BRADFORD @ xyz(xy[0], xy[1]), BRADFORD @ xyz(*SRGB_XY[:2])
    adapt = np.linalg.inv(BRADFORD) @ np.diag(cone[1] / cone[0]) @ BRADFORD
    return np.linalg.inv(rgbtoxyz(SRGB_XY)) @ adapt @ rgbtoxyz(xy)


def pngchunks(path):
    data = open(path, "rb").read()
    chunks, at = {}, 8
    while at + 8 <= len(data):
        n, kind = struct.unpack(">I4s", data[at:at + 8])
        if kind == b"IDAT":
            break
        chunks.setdefault(kind.decode("latin-1"), data[at + 8:at + 8 + n])
        at += n + 12
    return chunks


def pngspace(path, grey):
    """What libtyimage takes from a PNG's chunks other than iCCP, as a
    function of encoded samples 0..1 to linear sRGB, or None for sRGB."""
    c = pngchunks(path)
    if "cICP" in c:
        p, t, m, full = c["cICP"]
        if m == 0 and full == 1 and p in CICP_PRIMARIES and t in (1, 8, 13, 16, 18):
            if t in (16, 18) and "iCCP" in c:
                return "icc"
            raise NotImplementedError(f"cICP {p} {t} without a profile")
    if "iCCP" in c:
        return "icc"
    if "sRGB" in c:
        return None
    gama = struct.unpack(">I", c["gAMA"])[0] if "gAMA" in c else 45455
    decode = tolinear if 45454 <= gama <= 45456 else (lambda v: v ** (100000 / gama))
    xy = np.array(struct.unpack(">8I", c["cHRM"])) / 1e5 if "cHRM" in c else SRGB_XY
    srgbxy = np.allclose(xy, SRGB_XY, atol=0.0015)
    if decode is tolinear and (grey or srgbxy):
        return None
    if grey or srgbxy:
        return decode
    m = tosrgbmatrix(xy)
    return lambda v: np.clip(decode(v) @ m.T, 0, 1)


# ---- The reference decoder ---------------------------------------------------------

def readpam(path):
    data = open(path, "rb").read()
    end = data.index(b"ENDHDR\n") + 7
    head = dict(line.split(None, 1) for line in data[:end].decode().splitlines()[1:-1]
                if line and not line.startswith("#"))
    w, h, depth, maxval = (int(head[k]) for k in ("WIDTH", "HEIGHT", "DEPTH", "MAXVAL"))
    samples = np.frombuffer(data, ">u2" if maxval > 255 else "u1", w * h * depth, end)
    return samples.reshape(h, w, depth) / maxval


SRGB = ImageCms.createProfile("sRGB")
WORK = tempfile.TemporaryDirectory()  # removed at exit
SRGBFILE = os.path.join(WORK.name, "srgb.icc")
with open(SRGBFILE, "wb") as f:
    f.write(ImageCms.ImageCmsProfile(SRGB).tobytes())


def magick16(path):
    """A picture's RGBA at 16 bits, its profile applied by ImageMagick."""
    raw = subprocess.run(["convert", path, "-intent", "Perceptual", "-profile", SRGBFILE,
                          "-depth", "16", "-endian", "MSB", "rgba:-"],
                         check=True, capture_output=True).stdout
    w, h = struct.unpack(">II", open(path, "rb").read()[16:24])
    return np.frombuffer(raw, ">u2").reshape(h, w, 4) / 65535


def reference(path, applyprofile=True):
    """Linear light (height x width x 1 or 3) with alpha composited onto
    black, encoded samples 0..1 before that, and whether grey is luma."""
    kind = KINDS[os.path.splitext(path)[1]]
    if kind == "PAM":
        s = readpam(path)
        colours, alpha = (s[..., :-1], s[..., -1:]) if s.shape[2] in (2, 4) else (s, None)
        return composite(tolinear(colours), alpha), False
    im = ImageOps.exif_transpose(Image.open(path))
    icc = im.info.get("icc_profile") if applyprofile else None
    if im.mode == "P":
        im = im.convert("RGBA")
    if im.mode == "1":
        im = im.convert("L")
    grey = im.mode in ("L", "LA", "I", "I;16")
    space = pngspace(path, grey) if kind == "PNG" and applyprofile else None
    if space == "icc" and not grey and open(path, "rb").read(25)[24] == 16:
        a = magick16(path)
        return composite(tolinear(a[..., :3]), a[..., 3:]), False
    if icc and space in ("icc", None) and im.mode in ("L", "RGB", "RGBA", "CMYK"):
        src = ImageCms.ImageCmsProfile(io.BytesIO(icc))
        outmode = "RGBA" if im.mode == "RGBA" else "RGB"
        im = ImageCms.profileToProfile(im, src, SRGB, renderingIntent=0, outputMode=outmode)
        if grey:
            im = im.convert("L")
    space = None if space == "icc" else space
    a = np.asarray(im).astype(np.float64)
    if im.mode in ("I", "I;16"):
        a = a[..., None] / 65535
    else:
        a = a.reshape(a.shape[0], a.shape[1], -1) / 255
    colours, alpha = (a[..., :-1], a[..., -1:]) if a.shape[2] in (2, 4) else (a, None)
    linear = space(colours) if space else tolinear(colours)
    return composite(linear, alpha), kind == "JPEG"


def composite(linear, alpha):
    return linear if alpha is None else linear * alpha


def tones(linear, luma):
    """The grey picture's tone and, for a colour one, each channel's."""
    if linear.shape[2] == 1:
        grey = toencoded(linear[..., 0])
        return 255 * grey.mean(), None
    encoded = toencoded(linear)
    if luma:
        grey = encoded @ np.array([0.299, 0.587, 0.114])
    else:
        grey = toencoded(linear @ np.array([0.2126, 0.7152, 0.0722]))
    return 255 * grey.mean(), 255 * encoded.mean(axis=(0, 1))


# ---- The checks ----------------------------------------------------------------------

def pictures(corpus):
    for top, _, names in os.walk(corpus):
        for name in sorted(names):
            if os.path.splitext(name)[1] in KINDS:
                yield os.path.join(top, name)


def compare(lib, path):
    """(grey difference, colour difference or None, our grey tone)."""
    linear, luma = reference(path)
    want, wantrgb = tones(linear, luma)
    grey = lib.decode(path, 0)
    colour = lib.decode(path, 1)
    got = grey.mean()
    problems = []
    if grey.shape[:2] != linear.shape[:2]:
        problems.append(f"size {grey.shape[:2]}, the reference's {linear.shape[:2]}")
    if wantrgb is None:
        rgbdiff = None
        if colour.shape[2] != 1:
            problems.append("a grey picture gave a colour frame")
    elif colour.shape[2] == 3:
        rgbdiff = np.abs(colour.mean(axis=(0, 1)) - wantrgb).max()
    else:
        # A colour picture whose colours are all grey (a palette of greys).
        spread = np.abs(toencoded(linear) - toencoded(linear).mean(axis=2, keepdims=True)).max()
        rgbdiff = None
        if spread > 1 / 255:
            problems.append("a colour picture gave a grey frame")
    return abs(got - want), rgbdiff, got, problems


def series(lib, corpus, failures, out):
    """The flower at every depth: its tone at 8 to 16 bits within SERIES of
    the 16-bit file's, and below 8 bits within what the reference loses
    there (plus TONE). The corpus's grey+alpha files hold another alpha at
    depths other than 8 and 16, so that series is made here from its 16-bit
    file, at every depth."""
    flower = os.path.join(corpus, "jxl/flower")
    with tempfile.TemporaryDirectory() as d:
        ga = readpam(os.path.join(flower, "flower_small.ga.depth16.pam"))
        made = {}
        for bits in range(1, 17):
            maxval = (1 << bits) - 1
            q = np.rint(ga * maxval).astype(">u2" if maxval > 255 else "u1")
            made[bits] = os.path.join(d, f"ga{bits}.pam")
            with open(made[bits], "wb") as f:
                f.write(f"P7\nWIDTH {ga.shape[1]}\nHEIGHT {ga.shape[0]}\nDEPTH 2\n"
                        f"MAXVAL {maxval}\nTUPLTYPE GRAYSCALE_ALPHA\nENDHDR\n".encode())
                f.write(q.tobytes())
        names = {"g": (lambda b: os.path.join(flower, f"flower_small.g.depth{b}.pgm"), 1),
                 "rgb": (lambda b: os.path.join(flower, f"flower_small.rgb.depth{b}.ppm"), 1),
                 "rgba": (lambda b: os.path.join(flower, f"flower_small.rgba.depth{b}.pam"), 2),
                 "ga (made)": (lambda b: made[b], 1)}
        for name, (path, first) in names.items():
            top = lib.decode(path(16), 0).mean()
            topref = tones(*reference(path(16)))[0]
            row = []
            for bits in range(first, 17):
                got = lib.decode(path(bits), 0).mean()
                row.append(f"{got:.2f}")
                if bits >= 8:
                    allowed = SERIES
                else:
                    allowed = abs(tones(*reference(path(bits)))[0] - topref) + TONE
                if abs(got - top) > allowed:
                    failures.append(f"{name} at depth {bits}: tone {got:.2f}, at 16 {top:.2f}")
            out.append(f"| {name} | " + " | ".join([""] * (first - 1) + row) + " |")


def main():
    if len(sys.argv) < 3:
        print(__doc__)
        return 2
    start = time.time()
    lib, corpus = Library(sys.argv[1]), sys.argv[2]
    if not os.path.isdir(corpus):
        print(f"no corpus at {corpus} (Debian's libjxl-testdata; tools/deps.sh installs it)")
        return 77
    failures, worst, count, table = [], {}, 0, []
    lib.load(list(pictures(corpus)))
    for path in pictures(corpus):
        name = os.path.relpath(path, corpus)
        kind = KINDS[os.path.splitext(path)[1]]
        try:
            grey, rgb, got, problems = compare(lib, path)
        except Exception as e:  # a file either side cannot read
            failures.append(f"{name}: {e}")
            continue
        count += 1
        w = worst.setdefault(kind, [0, 0, 0, None])
        w[0] += 1
        if grey > w[1]:
            w[1], w[3] = grey, name
        w[2] = max(w[2], rgb or 0)
        table.append(f"| {name} | {got:.2f} | {grey:.2f} | " +
                     ("" if rgb is None else f"{rgb:.2f}") + " |")
        if grey > TONE:
            failures.append(f"{name}: tone differs by {grey:.2f}")
        if rgb is not None and rgb > TONE:
            failures.append(f"{name}: a channel's mean differs by {rgb:.2f}")
        failures += [f"{name}: {p}" for p in problems]
    out = ["| kind | files | worst tone difference | worst channel difference | file |",
           "|---|---|---|---|---|"]
    for kind, (n, grey, rgb, name) in sorted(worst.items()):
        out.append(f"| {kind} | {n} | {grey:.2f} | {rgb:.2f} | {name} |")
    # Pictures whose profile matters: ignoring it would be seen.
    out += ["", "| picture with a profile | tone difference | ignoring the profile |",
            "|---|---|---|"]
    for name in ("external/wide-gamut-tests/rgb-to-gbr-test.png",
                 "external/wide-gamut-tests/P3-sRGB-color-ring.png",
                 "external/wide-gamut-tests/R2020-sRGB-color-bars.png"):
        path = os.path.join(corpus, name)
        colour = lib.decode(path, 1).mean(axis=(0, 1))
        want = tones(*reference(path))[1]
        bare = tones(*reference(path, applyprofile=False))[1]
        off = np.abs(colour - bare).max()
        out.append(f"| {name} | {np.abs(colour - want).max():.2f} | {off:.2f} |")
        if off <= 3 * TONE:
            failures.append(f"{name}: as if its profile were ignored ({off:.2f} from that)")
    out += ["", "| series, mean grey | " + " | ".join(str(b) for b in range(1, 17)) + " |",
            "|---|" + "---|" * 16]
    series(lib, corpus, failures, out)
    if "--table" in sys.argv:
        print("| file | tone | difference | worst channel |\n|---|---|---|---|")
        print("\n".join(table))
        print()
    print("\n".join(out))
    print(f"\n{count} files in {time.time() - start:.1f} s")
    for f in failures:
        print("FAILED:", f)
    if count < 150:
        print(f"FAILED: only {count} picture files (the corpus has 150)")
        return 1
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
