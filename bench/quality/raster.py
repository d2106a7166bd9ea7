"""Screens of text cells drawn as terminals draw them, into linear-light RGB pictures."""
import codecs
import functools
import os
import re
from dataclasses import dataclass
from typing import Optional

import numpy as np

# tylib's attribute numbers and the grey pairs' first value.
NORMAL, DIM, BOLD, BOLDFONT, REVERSE, SPECIAL = range(6)
GREY_FIRST = 16
PAIR_GREYS_SRGB = (0, 85, 170, 255)

CELL_W, CELL_H = 8, 16

# The standard VGA palette in hardware order (0 black, 1 blue, ..., 7 light
# grey, 8 dark grey, ..., 15 white), as sRGB triplets: the 16 colours of the
# terminal in both rasters.
VGA_SRGB = (
    (0, 0, 0), (0, 0, 170), (0, 170, 0), (0, 170, 170),
    (170, 0, 0), (170, 0, 170), (170, 85, 0), (170, 170, 170),
    (85, 85, 85), (85, 85, 255), (85, 255, 85), (85, 255, 255),
    (255, 85, 85), (255, 85, 255), (255, 255, 85), (255, 255, 255),
)
# SGR colour numbers 0-7 (black, red, green, yellow, blue, magenta, cyan, white)
# in VGA hardware order.
SGR_TO_VGA = (0, 4, 2, 6, 1, 5, 3, 7)
# Luminance weights of linear sRGB (Rec. 709 primaries).
LUMA = np.array([0.2126, 0.7152, 0.0722])


def srgb_to_linear(v):
    """sRGB-encoded values 0..1 to linear light."""
    v = np.asarray(v, dtype=np.float64)
    return np.where(v <= 0.04045, v / 12.92, ((v + 0.055) / 1.055) ** 2.4)


def linear_to_srgb(v):
    """Linear light 0..1 to sRGB-encoded values 0..1."""
    v = np.clip(np.asarray(v, dtype=np.float64), 0.0, 1.0)
    return np.where(v <= 0.0031308, v * 12.92, 1.055 * v ** (1 / 2.4) - 0.055)


def luminance(rgb):
    """Linear luminance of an sRGB triplet 0..255."""
    return float(srgb_to_linear(np.asarray(rgb, dtype=np.float64) / 255.0) @ LUMA)


def grey_srgb(level):
    """Linear grey levels as sRGB triplets 0..1 (an extra axis of 3)."""
    return np.repeat(linear_to_srgb(level)[..., None], 3, axis=-1)


VGA = np.array(VGA_SRGB, dtype=np.float64) / 255.0
VGA_LINEAR = srgb_to_linear(VGA) @ LUMA


def palette256(n):
    """The sRGB triplet 0..1 of colour n of the 256-colour palette: the 16
    colours, the 6x6x6 cube and the 24-step grey ramp."""
    if n < 16:
        return VGA[SGR_TO_VGA[n % 8] + 8 * (n >= 8)]
    if n >= 232:
        return np.full(3, (8 + 10 * (n - 232)) / 255.0)
    n -= 16
    steps = (0, 95, 135, 175, 215, 255)
    return np.array([steps[n // 36], steps[n // 6 % 6], steps[n % 6]]) / 255.0


# ---- Screens -------------------------------------------------------------------

@dataclass
class Screen:
    """Cells of a text screen: characters (Unicode code points), foreground and
    background as sRGB values 0..1 (rows, columns, 3), the cells a terminal draws
    in its bold face (SGR 1), and the cells drawn in tylib's emboldened VGA
    glyph (its bold-font attribute, which only the VGA raster shows). From
    terminal output, `extent` is the columns and rows that the output wrote,
    also beyond the screen, and `written` its length in bytes."""
    chars: np.ndarray
    fg: np.ndarray
    bg: np.ndarray
    bold: np.ndarray
    boldfont: np.ndarray
    extent: tuple = (0, 0)
    written: Optional[int] = None

    @classmethod
    def blank(cls, width, height):
        shape = (height, width)
        return cls(np.full(shape, 32, np.int32), np.zeros(shape + (3,)), np.zeros(shape + (3,)),
                   np.zeros(shape, bool), np.zeros(shape, bool))


# Code page 437 and Unicode: the pictures of the control codes (1 to 31 and
# 127), which Python's codec does not know, and 128 to 255.
_CONTROL_PICTURES = "☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼"
CP437 = np.array([32] + [ord(c) for c in _CONTROL_PICTURES] + list(range(32, 127)) +
                 [ord("⌂")] + [ord(codecs.decode(bytes([c]), "cp437")) for c in range(128, 256)],
                 np.int32)
_TO_CP437 = {int(u): code for code, u in enumerate(CP437) if code}


def from_cp437(codes):
    """Code page 437 codes (0 is a blank) as Unicode code points."""
    return CP437[np.asarray(codes, dtype=np.intp)]


def tylib_levels(dimmul, boldmul):
    """Linear light of tylib's attributes as its glyph model sees them: bold is
    white, normal 1/boldmul of it, dim 1/dimmul of normal."""
    normal = 1.0 / boldmul
    return {"normal": normal, "dim": normal / dimmul, "bold": 1.0}


def from_tylib(chars, attrs, dimmul, boldmul):
    """A screen from tylib's text and attribute buffers. Bold and bold-font
    cells come out as SGR 1, so a terminal draws both in its bold face."""
    lv = tylib_levels(dimmul, boldmul)
    fgtab = np.zeros(256)
    bgtab = np.zeros(256)
    fgtab[[NORMAL, BOLDFONT, SPECIAL]] = lv["normal"]
    fgtab[DIM] = lv["dim"]
    fgtab[BOLD] = lv["bold"]
    bgtab[REVERSE] = lv["normal"]
    pair = srgb_to_linear(np.array(PAIR_GREYS_SRGB) / 255.0)
    for f in range(4):
        for b in range(4):
            fgtab[GREY_FIRST + 4 * f + b] = pair[f]
            bgtab[GREY_FIRST + 4 * f + b] = pair[b]
    a = attrs.astype(np.intp)
    return Screen(from_cp437(chars), grey_srgb(fgtab[a]), grey_srgb(bgtab[a]),
                  (a == BOLD) | (a == BOLDFONT), a == BOLDFONT)


def from_vga(chars, fg, bg, default_fg=7, default_bg=0):
    """A screen from ASCII characters and VGA colour indexes (16 or more: the
    terminal's default)."""
    fg = np.where(fg < 16, fg, default_fg).astype(np.intp)
    bg = np.where(bg < 16, bg, default_bg).astype(np.intp)
    none = np.zeros(chars.shape, bool)
    return Screen(from_cp437(chars), VGA[fg], VGA[bg], none, none.copy())


def from_rgb(chars, fg, bg):
    """A screen whose every cell has its own 24-bit colours: characters as
    code page 437 codes (or, as an int32 array, code points), foreground and
    background as sRGB bytes (rows, columns, 3). tylib's colour cells come
    through here (see read_cells)."""
    chars = np.asarray(chars)
    codes = from_cp437(chars) if chars.dtype == np.uint8 else chars.astype(np.int32)
    none = np.zeros(chars.shape, bool)
    return Screen(codes, np.asarray(fg, np.float64) / 255.0, np.asarray(bg, np.float64) / 255.0,
                  none, none.copy())


def read_raw(path):
    """A harness output file (see render.cpp): kind, planes (n, H, W), header words."""
    with open(path, "rb") as f:
        header = f.readline().split()
        kind, w, h = header[0].decode(), int(header[1]), int(header[2])
        body = np.frombuffer(f.read(), dtype=np.uint8)
    if body.size % (w * h):
        raise ValueError(f"{path}: {body.size} bytes is no whole number of {w}x{h} planes")
    return kind, body.reshape(-1, h, w), header


def read_cells(path):
    """A harness output file as a Screen."""
    kind, planes, header = read_raw(path)
    if kind == "ty" and planes.shape[0] == 2:
        return from_tylib(planes[0], planes[1], float(header[3]), float(header[4]))
    if kind == "vga" and planes.shape[0] == 3:
        return from_vga(planes[0], planes[1], planes[2])
    if kind == "rgbu" and planes.shape[0] == 10:
        # Code points of 4 bytes (least significant first), then the colours.
        h, w = planes.shape[1:]
        codes = sum(planes[b].astype(np.int32) << (8 * b) for b in range(4))
        return from_rgb(codes, planes[4:7].reshape(h, w, 3), planes[7:10].reshape(h, w, 3))
    if kind == "rgb" and planes.shape[0] == 7:
        # Characters, then the foreground and the background as R, G, B bytes
        # of every cell in turn.
        h, w = planes.shape[1:]
        fg = planes[1:4].reshape(h, w, 3)
        bg = planes[4:7].reshape(h, w, 3)
        return from_rgb(planes[0], fg, bg)
    raise ValueError(f"{path}: unknown cells file ({kind}, {planes.shape[0]} planes)")


# ---- Glyphs --------------------------------------------------------------------

# Nominal coverage of the shades, drawn as a flat mix like the other block elements.
SHADES = {0x2591: 0.25, 0x2592: 0.5, 0x2593: 0.75}


def block_element(code):
    """Coverage (16, 8) of a block element U+2580-U+259F drawn as exact
    rectangles of the 8x16 cell, or None for other characters."""
    if not 0x2580 <= code <= 0x259F:
        return None
    cov = np.zeros((CELL_H, CELL_W))
    if code in SHADES:
        cov[:] = SHADES[code]
    elif code == 0x2580:
        cov[:8] = 1
    elif code <= 0x2588:  # lower eighths ▁ to █
        cov[CELL_H - 2 * (code - 0x2580):] = 1
    elif code <= 0x258F:  # left eighths ▉ to ▏
        cov[:, :0x2590 - code] = 1
    elif code == 0x2590:
        cov[:, 4:] = 1
    elif code == 0x2594:
        cov[:2] = 1
    elif code == 0x2595:
        cov[:, 7:] = 1
    else:  # quadrants ▖ ▗ ▘ ▙ ▚ ▛ ▜ ▝ ▞ ▟, bits: upper left, upper right, lower left, lower right
        bits = (0b0010, 0b0001, 0b1000, 0b1011, 0b1001, 0b1110, 0b1101, 0b0100, 0b0110,
                0b0111)[code - 0x2596]
        for q, (ys, xs) in enumerate(((slice(0, 8), slice(0, 4)), (slice(0, 8), slice(4, 8)),
                                      (slice(8, 16), slice(0, 4)), (slice(8, 16), slice(4, 8)))):
            if bits & (8 >> q):
                cov[ys, xs] = 1
    return cov


class VgaFont:
    """Glyphs of a VGA console: the library's 8x16 font for code page 437
    characters, tylib's bold font as every lit pixel also lighting its right
    neighbour; block elements beyond code page 437 as rectangles, any other
    character as "?"."""
    name = "VGA"

    def __init__(self, glyphs):
        self.glyphs = glyphs
        self.cache = {}

    def glyph(self, code, bold, boldfont):
        key = (code, boldfont)
        if key not in self.cache:
            cp = _TO_CP437.get(code)
            if cp is None:
                block = block_element(code)
                cov = block if block is not None else self.glyph(ord("?"), bold, boldfont)
            else:
                cov = self.glyphs[cp]
                if boldfont:
                    cov = embolden(cov)
            self.cache[key] = cov
        return self.cache[key]


FONT_DIR = "/usr/share/fonts/truetype/dejavu"
FONT_PX = 13


@dataclass(frozen=True)
class Face:
    """A terminal's face: its files (regular and bold, then the faces that
    fontconfig's fallback would give for characters it lacks) and its size."""
    name: str
    regular: str
    bold: str
    fallback: tuple = (os.path.join(FONT_DIR, "DejaVuSans.ttf"),)
    fallback_bold: tuple = (os.path.join(FONT_DIR, "DejaVuSans-Bold.ttf"),)
    px: int = FONT_PX


DEJAVU = Face("DejaVu", os.path.join(FONT_DIR, "DejaVuSansMono.ttf"),
              os.path.join(FONT_DIR, "DejaVuSansMono-Bold.ttf"))
LIBERATION_DIR = "/usr/share/fonts/truetype/liberation2"
# Liberation Mono (Debian fonts-liberation2) at 13 px also advances 8 pixels;
# its ascent and descent (11 + 4) leave the 16-row cell's last row empty.
LIBERATION = Face("Liberation", os.path.join(LIBERATION_DIR, "LiberationMono-Regular.ttf"),
                  os.path.join(LIBERATION_DIR, "LiberationMono-Bold.ttf"))


class TerminalFont:
    """Glyphs of a terminal with a TrueType face, through FreeType (PIL's
    ImageFont, FreeType's default hinting, antialiased). With DejaVu Sans Mono
    at 13 pixels the advance is 8 pixels, the cell's width; the ascent is 13
    and the descent 4. As a terminal places it, the baseline is the ascent
    below the cell's top; the cell is 16 high, one row less than ascent +
    descent, so that row of the descent is cut (no ASCII glyph reaches it at
    this size). A character the face lacks comes from DejaVu Sans, as
    fontconfig's fallback would give it. Block elements U+2580-U+259F are
    drawn as exact rectangles, as terminals draw them themselves; the shades
    ░▒▓ as their nominal 25, 50 and 75 % coverage, flat over the cell."""

    def __init__(self, face=DEJAVU):
        from fontTools.ttLib import TTFont
        from PIL import ImageFont

        def load(path):
            font = ImageFont.truetype(path, face.px, layout_engine=ImageFont.Layout.BASIC)
            return font, set(TTFont(path).getBestCmap())

        self.name = face.name
        self.face = face
        self.faces = {False: [load(face.regular)] + [load(p) for p in face.fallback],
                      True: [load(face.bold)] + [load(p) for p in face.fallback_bold]}
        self.cache = {}

    def glyph(self, code, bold, boldfont):
        key = (code, bold)
        if key not in self.cache:
            block = block_element(code)
            self.cache[key] = block if block is not None else self.draw(code, bold)
        return self.cache[key]

    def draw(self, code, bold):
        from PIL import Image, ImageDraw
        if code == 32:
            return np.zeros((CELL_H, CELL_W))
        faces = self.faces[bold]
        font = next((f for f, cmap in faces if code in cmap), faces[0][0])
        img = Image.new("L", (CELL_W, CELL_H), 0)
        # Anchored at the ascender line: the baseline falls the ascent below the top.
        ImageDraw.Draw(img).text((0, 0), chr(code), font=font, fill=255, anchor="la")
        return np.asarray(img, dtype=np.float64) / 255.0


@functools.lru_cache(maxsize=None)
def terminal_font(face=DEJAVU):
    """A terminal raster's font (DejaVu Sans Mono unless another face is
    named), loaded once per process."""
    return TerminalFont(face)


def load_font(path, height=16):
    """Glyph bitmaps (256, height, 8) of 0/1 from a dump of 256 * height bytes."""
    data = np.fromfile(path, dtype=np.uint8)
    if data.size != 256 * height:
        raise ValueError(f"{path}: {data.size} bytes, expected {256 * height}")
    return np.unpackbits(data.reshape(256, height, 1), axis=2).astype(np.float64)


def embolden(glyph):
    """The bold-font look: every lit pixel also lights its right neighbour."""
    bits = glyph.astype(bool)
    shifted = np.zeros_like(bits)
    shifted[..., 1:] = bits[..., :-1]
    return (bits | shifted).astype(np.float64)


def rasterise(screen, font):
    """The screen as a linear-light RGB picture (rows * 16, columns * 8, 3):
    each pixel mixes the sRGB values of its cell's foreground and background
    by the glyph's coverage, as terminals blend, and is then made linear."""
    h, w = screen.chars.shape
    keys = (screen.chars.astype(np.int64) << 2) | (screen.bold << 1) | screen.boldfont
    uniq, inverse = np.unique(keys, return_inverse=True)
    atlas = np.stack([font.glyph(int(k >> 2), bool(k & 2), bool(k & 1)) for k in uniq])
    cov = atlas[inverse.reshape(h, w)][..., None]
    fg = screen.fg[:, :, None, None, :]
    bg = screen.bg[:, :, None, None, :]
    pixels = srgb_to_linear(bg + (fg - bg) * cov)
    return pixels.transpose(0, 2, 1, 3, 4).reshape(h * CELL_H, w * CELL_W, 3)


# ---- Terminal output -------------------------------------------------------------

@dataclass
class Pen:
    """How text without colour looks: the default foreground, and the bold and
    dim foregrounds when no colour is set (linear light)."""
    default: float
    bold: float
    dim: float


# Monochrome peers draw in the terminal's foreground: white, their best case.
PLAIN_PEN = Pen(default=1.0, bold=1.0, dim=1.0 / 5.3)

_SEQUENCE = re.compile(rb"\x1b\[([0-9;:?]*)([A-Za-z])|\x1b[()][0-9A-Za-z]|\x1b.")


def tylib_pen(dimmul=5.3, boldmul=2.7):
    lv = tylib_levels(dimmul, boldmul)
    return Pen(default=lv["normal"], bold=lv["bold"], dim=lv["dim"])


class _State:
    """SGR state of a terminal: colours None (the default), a VGA index (the
    16 colours, which bold brightens) or an sRGB triplet 0..1."""

    def __init__(self):
        self.reset()

    def reset(self):
        self.fg = self.bg = None
        self.bold = self.dim = self.reverse = self.hidden = False

    def apply(self, params):
        codes = [int(p) if p else 0 for p in re.split("[;:]", params)] if params else [0]
        i = 0
        while i < len(codes):
            c = codes[i]
            if c == 0:
                self.reset()
            elif c == 1:
                self.bold = True
            elif c == 2:
                self.dim = True
            elif c == 7:
                self.reverse = True
            elif c == 8:
                self.hidden = True
            elif c == 22:
                self.bold = self.dim = False
            elif c == 27:
                self.reverse = False
            elif c == 28:
                self.hidden = False
            elif 30 <= c <= 37:
                self.fg = SGR_TO_VGA[c - 30]
            elif 40 <= c <= 47:
                self.bg = SGR_TO_VGA[c - 40]
            elif 90 <= c <= 97:
                self.fg = SGR_TO_VGA[c - 90] + 8
            elif 100 <= c <= 107:
                self.bg = SGR_TO_VGA[c - 100] + 8
            elif c == 39:
                self.fg = None
            elif c == 49:
                self.bg = None
            elif c in (38, 48):
                colour, used = _extended_colour(codes[i + 1:])
                if c == 38:
                    self.fg = colour
                else:
                    self.bg = colour
                i += used
            i += 1

    def colours(self, pen):
        """Foreground and background of the next character, sRGB triplets 0..1.
        Bold brightens the first 8 colours; dim takes the default foreground
        to the pen's dim level and an explicit one halfway to the background."""
        bg = np.zeros(3) if self.bg is None else VGA[self.bg] if isinstance(self.bg, int) \
            else self.bg
        if self.fg is None:
            fg = grey_srgb(pen.bold if self.bold else pen.dim if self.dim else pen.default)
        else:
            fg = VGA[self.fg + 8 if self.bold and self.fg < 8 else self.fg] \
                if isinstance(self.fg, int) else self.fg
            if self.dim:
                fg = (fg + bg) / 2
        if self.reverse:
            fg, bg = bg, fg
        if self.hidden:
            fg = bg
        return fg, bg


def _extended_colour(rest):
    """38;5;n and 38;2;r;g;b: (colour, numbers used); None for a form not understood."""
    if len(rest) > 1 and rest[0] == 5:
        n = rest[1]
        if n < 16:
            return SGR_TO_VGA[n % 8] + 8 * (n >= 8), 2
        return palette256(min(n, 255)), 2
    if len(rest) > 3 and rest[0] == 2:
        return np.clip(np.array(rest[1:4], np.float64), 0, 255) / 255.0, 4
    return None, len(rest)


def from_ansi(data, width, height, pen=PLAIN_PEN):
    """A screen from text with SGR sequences, one row per line, as a terminal
    with a black background and UTF-8 shows it. Characters beyond the screen
    are dropped, missing ones are blank; a byte that is no UTF-8 shows "?"."""
    screen = Screen.blank(width, height)
    state = _State()
    x = y = 0
    columns = rows = 0
    pos = 0
    text = data
    while pos < len(text):
        if text[pos] == 0x1B:
            m = _SEQUENCE.match(text, pos)
            if m is None:
                pos += 1
                continue
            if m.group(2) == b"m":
                state.apply(m.group(1).decode())
            pos = m.end()
            continue
        ch = text[pos]
        if ch == 0x0A:
            x, y = 0, y + 1
            pos += 1
            continue
        if ch == 0x0D:
            x = 0
            pos += 1
            continue
        if ch >= 0x80:
            end = pos + 1
            while end < len(text) and 0x80 <= text[end] < 0xC0 and end - pos < 4:
                end += 1
            try:
                code = ord(text[pos:end].decode("utf-8"))
            except (UnicodeDecodeError, TypeError):
                code = ord("?")
            pos = end
        else:
            code = ch if ch >= 0x20 else 32
            pos += 1
        if x < width and y < height:
            fg, bg = state.colours(pen)
            screen.chars[y, x] = code
            screen.fg[y, x] = fg
            screen.bg[y, x] = bg
            screen.bold[y, x] = state.bold
        x += 1
        columns, rows = max(columns, x), max(rows, y + 1)
    screen.extent = (columns, rows)
    screen.written = len(data)
    return screen
