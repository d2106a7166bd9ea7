#!/usr/bin/python3
"""Tone measure of grey-pair rendering, used to choose the texture weight lambda.

Each picture is drawn as text through the 8x16 font (foreground and background
greys per cell), then picture and text are blurred by half a cell (sigma 4 font
pixels) in linear light and compared in sRGB: tone SSIM and PSNR.

libcaca's fullgray Floyd-Steinberg (ASCII characters in its four greys, given the
picture in sRGB at the text's full resolution) is scored alongside when greytone
was built with libcaca.

Usage: greytone.py GREYTONE_BINARY [LAMBDA ...]
Needs Debian's python3-numpy, python3-scipy and python3-skimage (/usr/bin/python3).
"""
import subprocess
import sys

import numpy as np
from scipy.ndimage import gaussian_filter
from skimage import color, data, transform
from skimage.metrics import peak_signal_noise_ratio, structural_similarity

PICTURES = ["camera", "astronaut", "coffee", "chelsea", "rocket", "coins", "moon", "page"]
SIZES = [(80, 25), (160, 50)]
GREYS = 512
LEVELS = np.array([0.0, 85 / 255, 170 / 255, 1.0])


def tolinear(v):
    return np.where(v <= 0.04045, v / 12.92, ((v + 0.055) / 1.055) ** 2.4)


def tosrgb(v):
    v = np.clip(v, 0, 1)
    return np.where(v <= 0.0031308, 12.92 * v, 1.055 * v ** (1 / 2.4) - 0.055)


def picture(name):
    img = getattr(data, name)()
    if img.ndim == 3:
        img = color.rgb2gray(img[..., :3])
    else:
        img = img / 255.0
    return tolinear(img)


# Foreground and background grey of each attribute value: pairs, and the classic
# attributes as the pairs they stand for.
CLASSIC = {0: (2, 0), 1: (1, 0), 2: (3, 0), 3: (2, 0), 4: (0, 2)}


def greysof(attr):
    if attr >= 16:
        return (attr - 16) // 4, (attr - 16) % 4
    return CLASSIC.get(int(attr), (2, 0))


def draw(text, attr, w, h, font):
    out = np.zeros((16 * h, 8 * w))
    bits = np.unpackbits(font.reshape(256, 16, 1), axis=2).astype(bool)  # 256 x 16 x 8
    lin = tolinear(LEVELS)
    for y in range(h):
        for x in range(w):
            f, b = greysof(attr[y * w + x])
            g = bits[text[y * w + x]]
            out[16 * y:16 * y + 16, 8 * x:8 * x + 8] = np.where(g, lin[f], lin[b])
    return out


def score(reference, drawn):
    a = tosrgb(gaussian_filter(reference, 4, mode="nearest"))
    b = tosrgb(gaussian_filter(drawn, 4, mode="nearest"))
    return (structural_similarity(a, b, data_range=1.0),
            peak_signal_noise_ratio(a, b, data_range=1.0))


def render(binary, lin, w, h, lam, dither, fast, mask):
    small = transform.resize(lin, (2 * h, 2 * w), anti_aliasing=True)
    pgm = b"P5 %d %d 255\n" % (2 * w, 2 * h) + np.round(small * 255).astype(np.uint8).tobytes()
    out = subprocess.run([binary, str(w), str(h), str(lam), str(dither), str(fast), str(mask)],
                         input=pgm, capture_output=True, check=True).stdout
    cells = np.frombuffer(out, dtype=np.uint8)
    return cells[:w * h], cells[w * h:]


def caca(binary, lin, w, h):
    full = tosrgb(transform.resize(lin, (16 * h, 8 * w), anti_aliasing=True))
    pgm = b"P5 %d %d 255\n" % (8 * w, 16 * h) + np.round(full * 255).astype(np.uint8).tobytes()
    run = subprocess.run([binary, "caca", str(w), str(h)], input=pgm, capture_output=True)
    if run.returncode:
        return None
    cells = np.frombuffer(run.stdout, dtype=np.uint8)
    return cells[:w * h], cells[w * h:]


def main():
    binary = sys.argv[1]
    lambdas = [float(v) for v in sys.argv[2:]] or [0, 0.5, 1, 2, 4]
    font = np.frombuffer(subprocess.run([binary, "font"], capture_output=True, check=True).stdout,
                         dtype=np.uint8)
    pictures = {n: picture(n) for n in PICTURES}
    references = {}
    for (w, h) in SIZES:
        for n, lin in pictures.items():
            references[n, w] = transform.resize(lin, (16 * h, 8 * w), anti_aliasing=True)
    settings = [("ascii", GREYS | 7), ("extended", GREYS | 0x187)]
    print("%-9s %-8s %-15s %7s %8s" % ("mask", "lambda", "renderer", "SSIM", "PSNR"))
    s = []
    for (w, h) in SIZES:
        for n, lin in pictures.items():
            cells = caca(binary, lin, w, h)
            if cells:
                s.append(score(references[n, w], draw(cells[0], cells[1], w, h, font)))
    if s:
        s = np.array(s)
        print("%-9s %-8s %-15s %7.4f %8.2f" % ("ascii", "-", "libcaca", s[:, 0].mean(),
                                               s[:, 1].mean()), flush=True)
    for label, mask in settings:
        for lam in lambdas:
            for name, dither, fast in [("floyd", 2, 0), ("none", 0, 0), ("fastrender", 0, 1)]:
                s = []
                for (w, h) in SIZES:
                    for n, lin in pictures.items():
                        text, attr = render(binary, lin, w, h, lam, dither, fast, mask)
                        s.append(score(references[n, w], draw(text, attr, w, h, font)))
                s = np.array(s)
                print("%-9s %-8g %-15s %7.4f %8.2f" % (label, lam, name, s[:, 0].mean(),
                                                       s[:, 1].mean()), flush=True)


if __name__ == "__main__":
    main()
