// The shadow screen's colour mode: coloured cells kept in one form per look,
// and sent in the fewest bytes (only the colour that changes, both in one
// SGR, a glyph or its complement, chosen a cell ahead).
#include <array>
#include <cstring>

#include "terminal/screen.h"

namespace ty::detail {
namespace {

// Coloured glyphs in the form the screen keeps them. Of a glyph and its
// complement the lower code is kept; quadrants that are half blocks become
// those, the empty and the full mask a space and the full block.
constexpr std::array<colourshape, 256 + 16> makeshapes() {
  using k = colourshape;
  std::array<colourshape, 256 + 16> t{};
  for (int c = 0; c < 256; ++c) t[c] = {static_cast<unsigned char>(c), kColourAttr, k::glyph};
  for (int c : {0, 32, 255}) t[c] = {' ', kColourAttr, k::background};
  t[0xDB] = {' ', kColourAttr, k::foreground};
  t[0xDF] = {0xDC, kColourAttr, k::swapped};  // upper half: the lower one swapped
  t[0xDE] = {0xDD, kColourAttr, k::swapped};  // right half: the left one swapped
  for (int m = 0; m < 16; ++m) {
    const int low = m < 15 - m ? m : 15 - m;
    t[256 + m] = {static_cast<unsigned char>(low), kQuadrantAttr, m == low ? k::glyph : k::swapped};
  }
  t[256 + 0] = {' ', kColourAttr, k::background};
  t[256 + 15] = {' ', kColourAttr, k::foreground};
  t[256 + 12] = {0xDC, kColourAttr, k::glyph};    // lower half
  t[256 + 3] = {0xDC, kColourAttr, k::swapped};   // upper half
  t[256 + 5] = {0xDD, kColourAttr, k::glyph};     // left half
  t[256 + 10] = {0xDD, kColourAttr, k::swapped};  // right half
  return t;
}

// Codes of the glyphs the encoder draws of its own accord; quadrants without
// block elements show as kMissing.
constexpr unsigned char kSpace = ' ', kFullBlock = 0xDB, kMissing = '?';

// A shown pair whose colours are not known: it equals no wanted pair.
constexpr colourpair kUnknownPair = colourpair{1} << 63;

inline bool coloured(cell v) {
  const unsigned attr = v >> 8;
  return attr == kColourAttr || attr == kQuadrantAttr;
}

// The colour in force is a key: a palette id (0-255) as in classic mode, a
// colour of the pairs (kKeyColour + its value), the terminal's default
// (after SGR 0), or -1 when not known. kKeyAny asks for no change.
constexpr int kKeyColour = 256;
constexpr int kKeyDefault = kKeyColour + (1 << 24);
constexpr int kKeyAny = -2;

inline int fgkey(colourpair p) { return kKeyColour + static_cast<int>(pairfg(p)); }
inline int bgkey(colourpair p) { return kKeyColour + static_cast<int>(pairbg(p)); }

// Decimal text of 0-255 and a ';', stored as four bytes so that it is
// copied whole; the length counts the ';'.
struct decimal {
  char text[4];
  unsigned char length;
};
constexpr std::array<decimal, 256> makedecimals() {
  std::array<decimal, 256> t{};
  for (int v = 0; v < 256; ++v) {
    decimal &d = t[v];
    const int digits = v >= 100 ? 3 : v >= 10 ? 2 : 1;
    for (int i = digits - 1, x = v; i >= 0; --i, x /= 10) d.text[i] = static_cast<char>('0' + x % 10);
    d.text[digits] = ';';
    d.length = static_cast<unsigned char>(digits + 1);
  }
  return t;
}
constexpr std::array<decimal, 256> kDecimal = makedecimals();

// Writes v and ';' at t (room for four bytes); returns their end.
inline char *putdecimal(char *t, unsigned v) {
  const decimal &d = kDecimal[v & 0xFF];
  std::memcpy(t, d.text, 4);
  return t + d.length;
}

// Bytes of the SGR that sets foreground `fg` and background `bg` (kKeyAny:
// no change), whose parameters take fglen and bglen bytes, when the colours
// in force are the known `fgin` and `bgin`. Without branches: which colours
// change is much the same as a coin toss.
inline int sgrcost(int fg, int fglen, int bg, int bglen, int fgin, int bgin) {
  const int fch = (fg != kKeyAny) & (fg != fgin), bch = (bg != kKeyAny) & (bg != bgin);
  return (fch | bch) * 3 + fch * fglen + bch * bglen + (fch & bch);
}

}  // namespace

constinit const std::array<colourshape, 256 + 16> colourshapes = makeshapes();

void termscreen::attachcolours(colourpair *shownbuf, colourpair *wantedbuf, bool indexedcolours,
                               const utf8glyph *quadrantglyphs) {
  shownpair = shownbuf;
  wantedpair = wantedbuf;
  indexed = indexedcolours;
  quadrants = quadrantglyphs;
  for (int i = 0; i < cols * rows; ++i) {
    shownpair[i] = coloured(shown[i]) ? kUnknownPair : 0;
    wantedpair[i] = 0;
  }
}

int termscreen::nextcolourchange(int from, int end) const {
  while (from < end && shown[from] == wanted[from] && shownpair[from] == wantedpair[from]) ++from;
  return from;
}

const utf8glyph &termscreen::glyphof(cell v) const {
  const unsigned char chr = static_cast<unsigned char>(v & 0xFF);
  if ((v >> 8) != kQuadrantAttr) return glyphs[chr];
  return quadrants ? quadrants[chr & 15] : glyphs[kMissing];
}

// The glyph that shows a kept glyph with its colours exchanged, if any.
const utf8glyph *termscreen::complementof(cell v) const {
  if (!quadrants) return nullptr;
  const unsigned char chr = static_cast<unsigned char>(v & 0xFF);
  if ((v >> 8) == kQuadrantAttr) return &quadrants[15 - (chr & 15)];
  if (chr == 0xDC) return &glyphs[0xDF];
  if (chr == 0xDD) return &glyphs[0xDE];
  return nullptr;
}

// The glyph that draws shown cell `index` again in the colours in force, or
// null when a colour would have to change. (Block elements take three bytes,
// as many as the shortest move, so their other forms never pay here.)
const utf8glyph *termscreen::asis(int index) const {
  if (fgnow < 0 || bgnow < 0) return nullptr;
  const cell v = shown[index];
  const unsigned char chr = static_cast<unsigned char>(v & 0xFF);
  const unsigned char attr = static_cast<unsigned char>(v >> 8);
  if (!coloured(v)) {
    const bool same = palette->bg[attr] == bgnow && (cp437blank(chr) || palette->fg[attr] == fgnow);
    return same ? &glyphs[chr] : nullptr;
  }
  const colourpair p = shownpair[index];
  if (p & kUnknownPair) return nullptr;
  const int f = fgkey(p), b = bgkey(p);
  if (f == b) return b == bgnow ? &glyphs[kSpace] : nullptr;
  return f == fgnow && b == bgnow ? &glyphof(v) : nullptr;
}

// Bytes of the SGR parameters that set colour `key`.
inline int termscreen::paramlength(int key, bool background) const {
  if (key < kKeyColour) return (background ? palette->bgtext : palette->fgtext)[key].length;
  const unsigned v = static_cast<unsigned>(key - kKeyColour);
  if (indexed) return 4 + kDecimal[v & 0xFF].length;
  return 4 + kDecimal[v >> 16 & 0xFF].length + kDecimal[v >> 8 & 0xFF].length + kDecimal[v & 0xFF].length;
}

// Writes those parameters and a ';' at t (room for 32 bytes); returns their
// end.
inline char *termscreen::putparam(char *t, int key, bool background) const {
  if (key < kKeyColour) {
    const sgrpart &part = (background ? palette->bgtext : palette->fgtext)[key];
    std::memcpy(t, part.text, sizeof part.text);
    t[part.length] = ';';
    return t + part.length + 1;
  }
  std::memcpy(t, background ? "48;5;\0\0" : "38;5;\0\0", 8);
  if (key == kKeyDefault) {
    t[1] = '9';
    t[2] = ';';
    return t + 3;
  }
  const unsigned v = static_cast<unsigned>(key - kKeyColour);
  if (indexed) return putdecimal(t + 5, v);
  t[3] = '2';
  t = putdecimal(t + 5, v >> 16);
  t = putdecimal(t, v >> 8);
  return putdecimal(t, v);
}

// Sets foreground `fg` and background `bg` (kKeyAny: as they are) in one SGR;
// from an unknown state it starts with a reset, and it turns the bold font
// on and off as the palette's foregrounds want it. The sequence is built in
// the output buffer when it has room.
void termscreen::setkeys(outsink &out, int fg, int bg) {
  const bool unknown = fgnow < 0 || bgnow < 0;
  const bool fch = fg != kKeyAny && (unknown || fg != fgnow);
  const bool bch = bg != kKeyAny && (unknown || bg != bgnow);
  if (!fch && !bch) return;
  constexpr std::size_t kLongest = 96;  // with room for whole copies of parameters
  char local[kLongest];
  const bool direct = out.capacity - out.length >= kLongest;
  char *const start = direct ? out.data + out.length : local;
  char *t = start;
  *t++ = '\033';
  *t++ = '[';
  const bool bold = fch && fg < kKeyColour && palette->fgbold[fg];
  if (unknown) {
    std::memcpy(t, "0;1;", 4);
    t += bold ? 4 : 2;
  } else if (fch && bold != (fgnow < kKeyColour && palette->fgbold[fgnow])) {
    std::memcpy(t, bold ? "1;" : "22;", 3);
    t += bold ? 2 : 3;
  }
  if (fch) t = putparam(t, fg, false);
  if (bch) t = putparam(t, bg, true);
  t[-1] = 'm';  // in place of the last ';'

  if (direct)
    out.length += static_cast<std::size_t>(t - start);
  else
    out.put(local, static_cast<std::size_t>(t - start));
  if (unknown) {
    fgnow = fch ? fg : kKeyDefault;
    bgnow = bch ? bg : kKeyDefault;
  } else {
    if (fch) fgnow = fg;
    if (bch) bgnow = bg;
  }
}

// The forms that show wanted cell `index`: a glyph with the foreground and
// background it needs (kKeyAny: whatever is in force) and the bytes of their
// parameters. A cell of one colour is a space on it or a full block in it; a
// glyph with a complement is either way round.
int termscreen::formsof(int index, cellform *forms) const {
  const cell v = wanted[index];
  const unsigned char chr = static_cast<unsigned char>(v & 0xFF);
  const unsigned char attr = static_cast<unsigned char>(v >> 8);
  if (!coloured(v)) {
    const int f = palette->fg[attr], b = palette->bg[attr];
    const bool blank = cp437blank(chr);
    forms[0] = {&glyphs[chr], blank ? kKeyAny : f, b, blank ? 0 : palette->fgtext[f].length,
                palette->bgtext[b].length};
    return 1;
  }
  const colourpair p = wantedpair[index];
  const int f = fgkey(p), b = bgkey(p);
  const int flen = paramlength(f, false);
  if (f == b) {
    forms[0] = {&glyphs[kSpace], kKeyAny, b, 0, flen};
    forms[1] = {&glyphs[kFullBlock], f, kKeyAny, flen, 0};
    return quadrants ? 2 : 1;
  }
  const int blen = paramlength(b, false);  // as long as a foreground
  forms[0] = {&glyphof(v), f, b, flen, blen};
  const utf8glyph *other = complementof(v);
  if (!other) return 1;
  forms[1] = {other, b, f, blen, flen};
  return 2;
}

// Sends a cell at the cursor in the form of `mine` that costs the fewest
// bytes with the best of `theirs` (the next cell to send) after it; a form
// that needs no colour change is taken at once. A colour that a form leaves
// free may be set to one the next cell needs, in the same SGR.
void termscreen::sendcolourcell(outsink &out, const cellform *mine, int nmine, const cellform *theirs,
                                int ntheirs) {
  if ((nmine == 1 && mine[0].fg != kKeyAny && mine[0].bg != kKeyAny) || fgnow < 0 || bgnow < 0) {
    setkeys(out, mine[0].fg, mine[0].bg);  // nothing to choose, or nothing known to choose by
    out.put(*mine[0].glyph);
    return;
  }
  if (nmine == 2 && mine[0].fg != kKeyAny && mine[0].bg != kKeyAny) {
    // A glyph and its complement: unless the next cell shares one of their
    // two colours, whatever follows costs the same after either.
    const int f = mine[0].fg, b = mine[0].bg;
    bool shared = false;
    for (int t = 0; t < ntheirs; ++t)
      shared = shared || theirs[t].fg == f || theirs[t].fg == b || theirs[t].bg == f || theirs[t].bg == b;
    if (!shared) {
      const int pick = sgrcost(b, mine[1].fglen, f, mine[1].bglen, fgnow, bgnow) <
                       sgrcost(f, mine[0].fglen, b, mine[0].bglen, fgnow, bgnow);
      setkeys(out, mine[pick].fg, mine[pick].bg);
      out.put(*mine[pick].glyph);
      return;
    }
  }
  // The candidates: each form, its free colour as it is or as a form of the
  // next cell wants it.
  struct candidate {
    int form, fg, bg, cost;
  } c[6];
  int n = 0;
  for (int a = 0; a < nmine; ++a) {
    const cellform &m = mine[a];
    c[n++] = {a, m.fg, m.bg, sgrcost(m.fg, m.fglen, m.bg, m.bglen, fgnow, bgnow) + m.glyph->length};
    if (c[n - 1].cost == m.glyph->length) {  // no colour change
      out.put(*m.glyph);
      return;
    }
    for (int t = 0; t < ntheirs; ++t) {
      const cellform &o = theirs[t];
      if (m.fg == kKeyAny && o.fg != kKeyAny)
        c[n++] = {a, o.fg, m.bg, sgrcost(o.fg, o.fglen, m.bg, m.bglen, fgnow, bgnow) + m.glyph->length};
      else if (m.bg == kKeyAny && o.bg != kKeyAny)
        c[n++] = {a, m.fg, o.bg, sgrcost(m.fg, m.fglen, o.bg, o.bglen, fgnow, bgnow) + m.glyph->length};
    }
  }
  int best = 1 << 30, pick = 0;
  for (int k = 0; k < n; ++k) {
    const int fgafter = c[k].fg == kKeyAny ? fgnow : c[k].fg, bgafter = c[k].bg == kKeyAny ? bgnow : c[k].bg;
    int after = ntheirs ? 1 << 30 : 0;
    for (int t = 0; t < ntheirs; ++t) {
      const cellform &o = theirs[t];
      const int cost = sgrcost(o.fg, o.fglen, o.bg, o.bglen, fgafter, bgafter) + o.glyph->length;
      after = cost < after ? cost : after;
    }
    if (c[k].cost + after < best) best = c[k].cost + after, pick = k;
  }
  setkeys(out, c[pick].fg, c[pick].bg);
  out.put(*mine[c[pick].form].glyph);
}

// Sends every cell from index `first` on whose look differs from what is
// shown, with the cheapest moves between them.
void termscreen::sendcolourchanges(outsink &out, int first) {
  const int n = cols * rows;
  cellform forms[2][2];
  int i = nextcolourchange(first, n);
  if (i >= n) return;
  int nmine = formsof(i, forms[0]), which = 0;
  while (i < n) {
    const int next = nextcolourchange(i + 1, n);
    const int ntheirs = next < n ? formsof(next, forms[which ^ 1]) : 0;
    const int row = i / cols, col = i - row * cols;
    if (!posknown || atrow != row || atcol != col) moveto(out, row, col);
    sendcolourcell(out, forms[which], nmine, forms[which ^ 1], ntheirs);
    shown[i] = wanted[i];
    shownpair[i] = wantedpair[i];
    if (++atcol >= termcols) posknown = false;  // at the wrap margin the position is unsure
    i = next;
    nmine = ntheirs;
    which ^= 1;
  }
}

// cleared() for colour mode: a whole screen of one blank look, palette or
// colour, is erased in its background.
bool termscreen::clearedcolours(outsink &out) {
  const int n = cols * rows;
  const cell v = wanted[0];
  const colourpair p = wantedpair[0];
  const bool blank = coloured(v) ? pairfg(p) == pairbg(p) : cp437blank(static_cast<unsigned char>(v & 0xFF));
  if (!blank || wanted[n - 1] != v || wantedpair[n - 1] != p) return false;
  for (int i = 0; i < n; ++i)
    if (wanted[i] != v || wantedpair[i] != p) return false;
  int differing = 0;
  for (int i = 0; i < n; ++i) differing += shown[i] != v || shownpair[i] != p;
  if (differing <= 8) return false;
  setkeys(out, kKeyAny, coloured(v) ? bgkey(p) : palette->bg[v >> 8]);
  out.put("\033[2J", 4);
  for (int i = 0; i < n; ++i) {
    shown[i] = v;
    shownpair[i] = p;
  }
  return true;
}

}  // namespace ty::detail
