#!/usr/bin/env python3
"""Generate the built-in font bitmaps (src/render/fonts/*.cpp) from Debian's font packages.

Usage: tools/mkfonts.py [--out DIR] [--check]
  --out DIR  write the files into DIR (default: src/render/fonts beside this tool)
  --check    write nothing; exit 0 when the files in DIR are what this tool would
             write, 1 when they differ, 77 when a source font is not installed.

Sources (Debian 12 packages) and licences, as stated in /usr/share/doc/*/copyright:

  vga16, vga9  console-data: /usr/share/consolefonts/default8x16.psf.gz and
               default8x9.psf.gz (kbd's default fonts, already in code page 437
               order). GPL version 2.
  vga8, mda14  console-data: cp865-8x8.psf.gz and cp865-8x14.psf.gz (IBM PC order;
               code page 865 differs from 437 only at 155, 157 and 175, which are
               taken from cp850-8x8/cp850-8x14 positions 189, 190 and 175: cent,
               yen and right guillemet). GPL version 2.
  line         the vga8 glyphs, with the codes listed in LINE_BLANK left blank.
  vgagl8       the vga8 glyphs 0-131; 132-255 blank.
  X8x13, X8x13bold, X8x16
               xfonts-base: /usr/share/fonts/X11/misc/8x13-ISO8859-1.pcf.gz,
               8x13B-ISO8859-1.pcf.gz (misc-fixed, "Public domain font. Share and
               enjoy.") and 8x16.pcf.gz (sony-fixed, ISO 8859-1; "Copyright 1989
               by Sony Corp." with permission to use, copy, modify and distribute).
               Codes 1-31 hold the fonts' DEC VT100 graphics glyphs, 33-126 ASCII.
               X8x13/X8x13bold: codes 128-223 hold Latin-1 160-255 (code c shows
               Latin-1 c + 32); 0, 127 and 224-255 are blank.
               X8x16: codes 128-207 hold Latin-1 161-240 (c + 33); 0 and 127, for
               which the font has no glyph, hold a hollow box; 208-255 are blank.
  courier      xfonts-75dpi: /usr/share/fonts/X11/75dpi/courR12-ISO8859-1.pcf.gz
               (Adobe Courier 12 pt at 75 dpi: 7 pixels advance, 13 rows), placed
               with 9 rows above the baseline so that ASCII keeps its descenders;
               accented capitals that stick out at the top move down into the
               unused descender rows, and what still does not fit is clipped. ASCII 33-126 and
               Latin-1 161-255; everything else blank. Copyright Adobe Systems and
               Digital Equipment Corporation, permission to use, copy, modify,
               distribute and sell with the notices kept.
"""

import argparse
import gzip
import os
import struct
import sys

CONSOLEFONTS = "/usr/share/consolefonts"
MISC = "/usr/share/fonts/X11/misc"
DPI75 = "/usr/share/fonts/X11/75dpi"

# Codes of the line font that stay blank; all others carry the vga8 glyph.
LINE_BLANK = ({0, 20, 21, 32, 37} | set(range(128, 164)) | set(range(165, 172))
              | set(range(174, 187)) | set(range(188, 191)) | {192}
              | set(range(219, 224)) | set(range(243, 256)))


class MissingSource(Exception):
    pass


def readgz(path):
    if not os.path.exists(path):
        raise MissingSource(path)
    with gzip.open(path) as f:
        return f.read()


def readpsf(path):
    """Glyphs of a PSF 1 or PSF 2 font of width 8, as a list of byte strings."""
    d = readgz(path)
    if d[:2] == b"\x36\x04":
        mode, height = d[2], d[3]
        count = 512 if mode & 1 else 256
        return [d[4 + i * height:4 + (i + 1) * height] for i in range(count)]
    magic, _, hsize, _, count, size, height, width = struct.unpack_from("<8I", d)
    if magic != 0x864AB572 or width != 8 or size != height:
        raise ValueError(path + ": not an 8 pixel wide PSF font")
    return [d[hsize + i * size:hsize + (i + 1) * size] for i in range(count)]


class Pcf:
    """The parts of an X PCF font needed here: encoding, metrics, bitmaps."""

    PROPERTIES, ACCELERATORS, METRICS, BITMAPS = 1, 2, 4, 8
    ENCODINGS, BDF_ACCELERATORS = 32, 256

    def __init__(self, path):
        d = self.d = readgz(path)
        if d[:4] != b"\x01fcp":
            raise ValueError(path + ": not a PCF font")
        (ntables,) = struct.unpack_from("<i", d, 4)
        self.toc = {}
        for i in range(ntables):
            kind, _, _, offset = struct.unpack_from("<4i", d, 8 + 16 * i)
            self.toc[kind] = offset
        self._metrics()
        self._bitmaps()
        self._encodings()
        fmt, e, p = self._table(self.BDF_ACCELERATORS if self.BDF_ACCELERATORS in self.toc
                                else self.ACCELERATORS)
        self.ascent, self.descent = struct.unpack_from(e + "2i", self.d, p + 8)

    def _table(self, kind):
        p = self.toc[kind]
        (fmt,) = struct.unpack_from("<i", self.d, p)
        return fmt, (">" if fmt & 4 else "<"), p + 4

    def _metrics(self):
        fmt, e, p = self._table(self.METRICS)
        self.metrics = []
        if fmt & 0x100:
            (n,) = struct.unpack_from(e + "h", self.d, p)
            p += 2
            for _ in range(n):
                self.metrics.append(tuple(b - 0x80 for b in self.d[p:p + 5]))
                p += 5
        else:
            (n,) = struct.unpack_from(e + "i", self.d, p)
            p += 4
            for _ in range(n):
                self.metrics.append(struct.unpack_from(e + "5h", self.d, p))
                p += 12

    def _bitmaps(self):
        fmt, e, p = self._table(self.BITMAPS)
        (n,) = struct.unpack_from(e + "i", self.d, p)
        p += 4
        self.offsets = struct.unpack_from(e + "%di" % n, self.d, p)
        p += 4 * n + 16
        self.bits = p
        self.pad = 1 << (fmt & 3)
        self.msbit = bool(fmt & 8)

    def _encodings(self):
        fmt, e, p = self._table(self.ENCODINGS)
        min2, max2, min1, max1, _ = struct.unpack_from(e + "5h", self.d, p)
        p += 10
        self.encoding = {}
        for b1 in range(min1, max1 + 1):
            for b2 in range(min2, max2 + 1):
                (g,) = struct.unpack_from(e + "H", self.d, p)
                p += 2
                if g != 0xFFFF:
                    self.encoding[(b1 << 8) | b2] = g

    def cell(self, code, height, above, fit=False):
        """Glyph of `code` in an 8 x height cell with `above` rows over the baseline.

        With `fit`, a glyph that sticks out at the top moves down as far as the
        room below it allows, so that accents survive; the rest is clipped."""
        rows = [0] * height
        g = self.encoding.get(code)
        if g is None:
            return None
        lsb, rsb, _, ascent, descent = self.metrics[g]
        if fit and ascent > above:
            above += max(0, min(ascent - above, height - above - descent))
        width = rsb - lsb
        stride = ((width + 7) // 8 + self.pad - 1) // self.pad * self.pad
        base = self.bits + self.offsets[g]
        for r in range(ascent + descent):
            y = above - ascent + r
            if not 0 <= y < height:
                continue
            line = self.d[base + r * stride:base + (r + 1) * stride]
            for x in range(width):
                byte = line[x // 8]
                lit = byte & (0x80 >> (x % 8)) if self.msbit else byte & (1 << (x % 8))
                col = lsb + x
                if lit and 0 <= col < 8:
                    rows[y] |= 0x80 >> col
        return bytes(rows)


def pcfset(path, height, mapping, above=None, fit=False):
    """256 glyphs; mapping(code) gives the font's code or None for a blank glyph."""
    font = Pcf(path)
    if above is None:
        above = font.ascent
    blank = bytes(height)
    out = []
    for c in range(256):
        src = mapping(c)
        glyph = font.cell(src, height, above, fit) if src is not None else None
        out.append(glyph if glyph is not None else blank)
    return out


def box(height):
    """A hollow box, the usual mark of a code without a glyph."""
    rows = [0] * height
    for y in range(2, height - 2):
        rows[y] = 0x82
    rows[2] = rows[height - 3] = 0xFE
    return bytes(rows)


def pc8(size):
    """8x8 or 8x14 IBM PC set: code page 865 with the three code page 437 glyphs."""
    glyphs = readpsf("%s/cp865-%s.psf.gz" % (CONSOLEFONTS, size))[:256]
    cp850 = readpsf("%s/cp850-%s.psf.gz" % (CONSOLEFONTS, size))
    for cp437, at850 in ((155, 189), (157, 190), (175, 175)):
        glyphs[cp437] = cp850[at850]
    return glyphs


def xfixed(c):
    if c == 0 or c == 127 or c >= 224:
        return None
    return c + 32 if c >= 128 else c


def xsony(c):
    if c >= 208:
        return None
    return c + 33 if c >= 128 else c


def courier(c):
    return c if 33 <= c <= 126 or c >= 161 else None


def build():
    """(file stem, height, array name, exported?, description, source, glyphs) per font."""
    kbd = "console-data %s (GPL version 2)"
    vga8 = pc8("8x8")
    x16 = pcfset(MISC + "/8x16.pcf.gz", 16, xsony)
    x16[0] = x16[127] = box(16)
    vga8src = kbd % "cp865-8x8.psf and cp850-8x8.psf"
    return [
        ("font8", 8, "font8data", True, "vga8, standard vga 8x8 font", vga8src, vga8),
        ("font9", 9, "font9data", True, "vga9, standard vga 8x9 font",
         kbd % "default8x9.psf", readpsf(CONSOLEFONTS + "/default8x9.psf.gz")[:256]),
        ("font14", 14, "font14data", False, "mda14, standard mda/vga 8x14 font",
         kbd % "cp865-8x14.psf and cp850-8x14.psf", pc8("8x14")),
        ("font16", 16, "font16data", False, "vga16, standard vga 8x16 font",
         kbd % "default8x16.psf", readpsf(CONSOLEFONTS + "/default8x16.psf.gz")[:256]),
        ("fontX13", 13, "fontX13data", True, "X8x13, X 8x13 font",
         "xfonts-base 8x13-ISO8859-1.pcf (misc-fixed, public domain)",
         pcfset(MISC + "/8x13-ISO8859-1.pcf.gz", 13, xfixed)),
        ("fontX13B", 13, "fontX13Bdata", True, "X8x13bold, X 8x13bold font",
         "xfonts-base 8x13B-ISO8859-1.pcf (misc-fixed, public domain)",
         pcfset(MISC + "/8x13B-ISO8859-1.pcf.gz", 13, xfixed)),
        ("fontX16", 16, "fontX16data", True, "X8x16, standard X 8x16 font",
         "xfonts-base 8x16.pcf, Copyright 1989 by Sony Corp.", x16),
        ("fontline", 8, "fontlinedata", True, "line, line font 8x8", vga8src,
         [bytes(8) if c in LINE_BLANK else vga8[c] for c in range(256)]),
        ("fontgl", 8, "fontgldata", True, "vgagl8, font 8x8 from vgagl", vga8src,
         [vga8[c] if c < 132 else bytes(8) for c in range(256)]),
        ("fontcourier", 12, "fontcourierdata", False, "courier, Adobe courier 8x12",
         "xfonts-75dpi courR12-ISO8859-1.pcf, Copyright 1984-1989, 1994 Adobe Systems "
         "Incorporated, Copyright 1988, 1994 Digital Equipment Corporation",
         pcfset(DPI75 + "/courR12-ISO8859-1.pcf.gz", 12, courier, above=9, fit=True)),
    ]


def render(stem, height, array, exported, what, source, glyphs):
    assert len(glyphs) == 256 and all(len(g) == height for g in glyphs), stem
    out = ["// Glyph bitmaps of %s; written by tools/mkfonts.py, do not edit." % what,
           "// From %s; see SOURCES.md for the licence." % source,
           '#include "render/fonts/fontdata.h"', ""]
    if exported:
        out.append("const unsigned char %s[256 * %d] = {" % (array, height))
    else:
        out.append("namespace ty::detail {")
        out.append("")
        out.append("const unsigned char %s[256 * %d] = {" % (array, height))
    for c, glyph in enumerate(glyphs):
        name = " '%s'" % chr(c) if 33 <= c <= 126 and chr(c) not in "\\'" else ""
        if chr(c) in "\\'":
            name = " '\\%s'" % chr(c)
        out.append("  /* %d 0x%02x%s */" % (c, c, name))
        for row in glyph:
            bits = "".join("#" if row & (0x80 >> i) else "." for i in range(8))
            out.append("  0x%02x, /* %s */" % (row, bits))
    out.append("};")
    if not exported:
        out.append("")
        out.append("}  // namespace ty::detail")
    return "\n".join(out) + "\n"


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    ap = argparse.ArgumentParser(description="Generate the built-in font bitmaps.")
    ap.add_argument("--out", default=os.path.join(here, "..", "src", "render", "fonts"))
    ap.add_argument("--check", action="store_true")
    args = ap.parse_args()
    try:
        fonts = build()
    except MissingSource as e:
        print("font source not installed: %s" % e, file=sys.stderr)
        return 77
    stale = []
    for font in fonts:
        path = os.path.join(args.out, font[0] + ".cpp")
        text = render(*font)
        if args.check:
            try:
                with open(path, encoding="utf-8") as f:
                    if f.read() == text:
                        continue
            except OSError:
                pass
            stale.append(path)
        else:
            with open(path, "w", encoding="utf-8") as f:
                f.write(text)
    for path in stale:
        print("out of date: %s" % path, file=sys.stderr)
    return 1 if stale else 0


if __name__ == "__main__":
    sys.exit(main())
