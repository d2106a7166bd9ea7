"""The fixed picture set of the quality benchmark, 1280x800 8-bit sRGB: grey
pictures and colour photographs."""
import functools
import os

import numpy as np
from PIL import Image
from skimage import transform

from raster import LUMA, linear_to_srgb, srgb_to_linear

WIDTH, HEIGHT = 1280, 800

# Photographs shipped by Debian's python3-skimage package (its data folder's
# notes give their terms): camera (CC0) and moon (shipped under the package's
# BSD licence) are grey; astronaut (NASA) and rocket (SpaceX) are in the public
# domain, coffee and chelsea dedicated to it (CC0).
PHOTO_DIR = "/usr/lib/python3/dist-packages/skimage/data"
PHOTOS = {"camera": "camera.png", "moon": "moon.png", "astronaut": "astronaut.png",
          "coffee": "coffee.png", "chelsea": "chelsea.png", "rocket": "rocket.jpg"}
COLOUR = ("astronaut", "coffee", "chelsea", "rocket")


def _grid():
    y, x = np.mgrid[0:HEIGHT, 0:WIDTH].astype(np.float64)
    return x, y


def ramp():
    """sRGB values rising from black on the left to white on the right; the lower
    half rises evenly in linear light instead."""
    x, y = _grid()
    t = x / (WIDTH - 1)
    return np.where(y < HEIGHT / 2, t, linear_to_srgb(t))


def circles():
    """Anti-aliased discs and rings of several greys on a dark grey ground."""
    x, y = _grid()
    img = np.full((HEIGHT, WIDTH), 0.15)
    shapes = ((300, 260, 200, 0.95), (300, 260, 120, 0.55), (300, 260, 50, 0.0),
              (820, 420, 300, 0.7), (820, 420, 230, 0.3), (820, 420, 110, 1.0),
              (1130, 160, 110, 0.45), (160, 650, 120, 0.85))
    for cx, cy, r, v in shapes:
        d = np.hypot(x - cx, y - cy)
        cover = np.clip(r + 0.5 - d, 0.0, 1.0)
        img = img * (1 - cover) + v * cover
    return img


def textures():
    """Patches finer and coarser than a cell: gratings of periods 2 to 32
    pixels, checkerboards, and seeded noise, at two mean levels."""
    x, y = _grid()
    img = np.zeros((HEIGHT, WIDTH))
    rng = np.random.default_rng(20261222)
    noise = rng.random((HEIGHT, WIDTH))
    pw, ph = WIDTH // 8, HEIGHT // 2
    kinds = [("grating", 2), ("grating", 4), ("grating", 8), ("grating", 32),
             ("checker", 2), ("checker", 8), ("checker", 16), ("noise", 0)]
    for row, (mean, amp) in enumerate(((0.5, 0.5), (0.25, 0.2))):
        for col, (kind, period) in enumerate(kinds):
            sl = np.s_[row * ph:(row + 1) * ph, col * pw:(col + 1) * pw]
            xs, ys = x[sl], y[sl]
            if kind == "grating":
                wave = np.sin(2 * np.pi * (xs + ys * (col % 2)) / period + 0.3)
            elif kind == "checker":
                wave = np.where(((xs // period) + (ys // period)) % 2 == 0, 1.0, -1.0)
            else:
                wave = 2 * noise[sl] - 1
            img[sl] = mean + amp * wave
    return img


def edges():
    """A star of 24 black and white sectors beside steps of falling contrast."""
    x, y = _grid()
    cx, cy = 400, 400
    angle = np.arctan2(y - cy, x - cx)
    star = np.where(np.floor(angle / (2 * np.pi / 24)) % 2 == 0, 1.0, 0.0)
    star = np.where(np.hypot(x - cx, y - cy) < 380, star, 0.5)
    steps = np.zeros((HEIGHT, WIDTH))
    for i, (lo, hi) in enumerate(((0.0, 1.0), (0.2, 0.8), (0.4, 0.6), (0.0, 0.3),
                                 (0.7, 1.0))):
        band = (y >= i * 160) & (y < (i + 1) * 160)
        steps[band] = np.where((x[band] // 80) % 2 == 0, lo, hi)
    return np.where(x < 800, star, steps)


GENERATED = {"ramp": ramp, "circles": circles, "textures": textures, "edges": edges}


def photo(name):
    """A photo cut to its middle 1280:800 and scaled in linear light, as sRGB
    values 0..1 (rows, columns) or, in colour, (rows, columns, 3)."""
    img = np.asarray(Image.open(os.path.join(PHOTO_DIR, PHOTOS[name])), dtype=np.float64) / 255.0
    lin = srgb_to_linear(img)
    if lin.ndim == 3:
        lin = lin[:, :, :3] if name in COLOUR else lin[:, :, :3] @ LUMA
    h, w = lin.shape[:2]
    if w * HEIGHT > h * WIDTH:
        cw = h * WIDTH // HEIGHT
        lin = lin[:, (w - cw) // 2:(w - cw) // 2 + cw]
    else:
        ch = w * HEIGHT // WIDTH
        lin = lin[(h - ch) // 2:(h - ch) // 2 + ch, :]
    lin = transform.resize(lin, (HEIGHT, WIDTH), order=3, anti_aliasing=True, mode="reflect")
    return linear_to_srgb(np.clip(lin, 0.0, 1.0))


def names(quick=False):
    """The set's names in order, the colour photos last; the quick set has one
    generated picture, one grey photo and one colour photo."""
    if quick:
        return ["circles", "camera", "coffee"]
    return list(GENERATED) + [n for n in PHOTOS if n not in COLOUR] + list(COLOUR)


@functools.lru_cache(maxsize=None)
def _pixels(name):
    """Picture `name` as 8-bit sRGB, made once per process."""
    make_one = GENERATED.get(name)
    values = np.asarray(make_one() if make_one else photo(name))
    return np.clip(np.rint(values * 255), 0, 255).astype(np.uint8)


def make(name, folder):
    """Writes picture `name` as folder/name.png (afresh, so that a changed
    generator never leaves an old picture behind); returns its path."""
    path = os.path.join(folder, name + ".png")
    data = _pixels(name)
    os.makedirs(folder, exist_ok=True)
    Image.fromarray(data, "RGB" if data.ndim == 3 else "L").save(path)
    return path


def load_linear(path):
    """A picture file as linear light 0..1, (rows, columns, 3) also when grey."""
    return srgb_to_linear(np.asarray(Image.open(path).convert("RGB"), dtype=np.float64) / 255.0)
