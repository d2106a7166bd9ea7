"""Screens of text cells drawn through one 8x16 font into linear-light pictures."""
import re
from dataclasses import dataclass

import numpy as np

# tylib's attribute numbers and the grey pairs' first value.
NORMAL, DIM, BOLD, BOLDFONT, REVERSE, SPECIAL = range(6)
GREY_FIRST = 16
PAIR_GREYS_SRGB = (0, 85, 170, 255)

# The standard VGA palette in hardware order (0 black, 1 blue, ..., 7 light
# grey, 8 dark grey, ..., 15 white), as sRGB triplets.
VGA_SRGB = (
    (0, 0, 0), (0, 0, 170), (0, 170, 0), (0, 170, 170),
    (170, 0, 0), (170, 0, 170), (170, 85, 0), (170, 170, 170),
    (85, 85, 85), (85, 85, 255), (85, 255, 85), (85, 255, 255),
    (255, 85, 85), (255, 85, 255), (255, 255, 85), (255, 255, 255),
)
# SGR colour numbers 0-7 (black, red, green, yellow, blue, magenta, cyan, white)
# in VGA hardware order.
SGR_TO_VGA = (0, 4, 2, 6, 1, 5, 3, 7)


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
    r, g, b = srgb_to_linear(np.asarray(rgb, dtype=np.float64) / 255.0)
    return float(0.2126 * r + 0.7152 * g + 0.0722 * b)


VGA_LINEAR = np.array([luminance(c) for c in VGA_SRGB])


@dataclass
class Screen:
    """Cells of a text screen: characters (code page 437 bytes), foreground and
    background in linear light, and which cells use the emboldened glyph."""
    chars: np.ndarray
    fg: np.ndarray
    bg: np.ndarray
    boldfont: np.ndarray

    @classmethod
    def blank(cls, width, height):
        shape = (height, width)
        return cls(np.full(shape, 32, np.uint8), np.zeros(shape), np.zeros(shape),
                   np.zeros(shape, bool))


def load_font(path, height=16):
    """Glyph bitmaps (256, height, 8) of 0/1 from a dump of 256 * height bytes."""
    data = np.fromfile(path, dtype=np.uint8)
    if data.size != 256 * height:
        raise ValueError(f"{path}: {data.size} bytes, expected {256 * height}")
    return np.unpackbits(data.reshape(256, height, 1), axis=2).astype(np.float64)


def embolden(glyphs):
    """The bold-font look: every lit pixel also lights its right neighbour."""
    bits = glyphs.astype(bool)
    shifted = np.zeros_like(bits)
    shifted[:, :, 1:] = bits[:, :, :-1]
    return (bits | shifted).astype(np.float64)


def rasterise(screen, glyphs):
    """The screen as a linear-light picture of (rows * glyph height, columns * 8)."""
    h, w = screen.chars.shape
    cell = glyphs[screen.chars]
    if screen.boldfont.any():
        cell = np.where(screen.boldfont[:, :, None, None], embolden(glyphs)[screen.chars], cell)
    pixels = screen.bg[:, :, None, None] + (screen.fg - screen.bg)[:, :, None, None] * cell
    gh = glyphs.shape[1]
    return pixels.transpose(0, 2, 1, 3).reshape(h * gh, w * 8)


def tylib_levels(dimmul, boldmul):
    """Linear light of tylib's attributes as its glyph model sees them: bold is
    white, normal 1/boldmul of it, dim 1/dimmul of normal."""
    normal = 1.0 / boldmul
    return {"normal": normal, "dim": normal / dimmul, "bold": 1.0}


def from_tylib(chars, attrs, dimmul, boldmul):
    """A screen from tylib's text and attribute buffers."""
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
    return Screen(chars.astype(np.uint8), fgtab[a], bgtab[a], a == BOLDFONT)


def from_vga(chars, fg, bg, default_fg=7, default_bg=0):
    """A screen from VGA colour indexes (16 or more: the terminal's default)."""
    fg = np.where(fg < 16, fg, default_fg).astype(np.intp)
    bg = np.where(bg < 16, bg, default_bg).astype(np.intp)
    return Screen(chars.astype(np.uint8), VGA_LINEAR[fg], VGA_LINEAR[bg],
                  np.zeros(chars.shape, bool))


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
    raise ValueError(f"{path}: unknown cells file ({kind}, {planes.shape[0]} planes)")


@dataclass
class Pen:
    """How text without colour looks: the default foreground, and the bold and
    dim foregrounds when no colour is set (linear light)."""
    default: float
    bold: float
    dim: float


# Monochrome peers draw in the terminal's foreground: white, their best case.
PLAIN_PEN = Pen(default=1.0, bold=1.0, dim=1.0 / 5.3)

_SEQUENCE = re.compile(rb"\x1b\[([0-9;?]*)([A-Za-z])|\x1b[()][0-9A-Za-z]|\x1b.")


def tylib_pen(dimmul=5.3, boldmul=2.7):
    lv = tylib_levels(dimmul, boldmul)
    return Pen(default=lv["normal"], bold=lv["bold"], dim=lv["dim"])


class _State:
    """SGR state of a terminal: colours as VGA indexes or linear levels."""

    def __init__(self):
        self.reset()

    def reset(self):
        self.fg = self.bg = None  # None: default; int: VGA index; float: linear level
        self.bold = self.dim = self.reverse = self.hidden = False

    def apply(self, params):
        codes = [int(p) if p else 0 for p in params.split(";")] if params else [0]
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
            elif c in (38, 48) and i + 1 < len(codes):
                colour, used = _extended_colour(codes[i + 1:])
                if c == 38:
                    self.fg = colour
                else:
                    self.bg = colour
                i += used
            i += 1

    def colours(self, pen):
        """Foreground and background of the next character, in linear light."""
        if self.fg is None:
            fg = pen.bold if self.bold else pen.dim if self.dim else pen.default
        elif isinstance(self.fg, int):
            fg = VGA_LINEAR[self.fg + 8 if self.bold and self.fg < 8 else self.fg]
        else:
            fg = self.fg
        bg = 0.0 if self.bg is None else VGA_LINEAR[self.bg] if isinstance(self.bg, int) else self.bg
        if self.reverse:
            fg, bg = bg, fg
        if self.hidden:
            fg = bg
        return fg, bg


def _extended_colour(rest):
    """38;5;n and 38;2;r;g;b: (colour, numbers used)."""
    if rest[0] == 5 and len(rest) > 1:
        n = rest[1]
        if n < 16:
            return (SGR_TO_VGA[n] if n < 8 else SGR_TO_VGA[n - 8] + 8), 2
        if n >= 232:
            v = 8 + 10 * (n - 232)
            return luminance((v, v, v)), 2
        n -= 16
        steps = (0, 95, 135, 175, 215, 255)
        return luminance((steps[n // 36], steps[n // 6 % 6], steps[n % 6])), 2
    if rest[0] == 2 and len(rest) > 3:
        return luminance(rest[1:4]), 4
    return None, len(rest)



# Code page 437 glyphs back to their codes: the pictures of the control codes
# (1 to 31 and 127), which Python's codec does not know, and 128 to 255.
_CONTROL_PICTURES = "☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼"
_FROM_UNICODE = {ch: code for code, ch in enumerate(_CONTROL_PICTURES, start=1)}
_FROM_UNICODE["⌂"] = 127
_FROM_UNICODE.update({bytes([code]).decode("cp437"): code for code in range(128, 256)})


def from_ansi(data, width, height, pen=PLAIN_PEN):
    """A screen from text with SGR sequences, one row per line, as a terminal
    with a black background shows it. Characters beyond the screen are dropped,
    missing ones are blank; UTF-8 text is shown in code page 437 where it can be."""
    screen = Screen.blank(width, height)
    state = _State()
    x = y = 0
    pos = 0
    text = data
    while pos < len(text) and y < height:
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
            while end < len(text) and 0x80 <= text[end] < 0xC0:
                end += 1
            try:
                code = _FROM_UNICODE.get(text[pos:end].decode("utf-8"), ord("?"))
            except UnicodeDecodeError:
                code = ord("?")
            pos = end
        else:
            code = ch
            pos += 1
        if x < width:
            fg, bg = state.colours(pen)
            screen.chars[y, x] = code
            screen.fg[y, x] = fg
            screen.bg[y, x] = bg
        x += 1
    return screen
