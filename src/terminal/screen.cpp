// The shadow screen: cells as shown and as wanted, and the update that sends
// only the changed cells with the cheapest cursor moves and colour changes.
#include "terminal/screen.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <bit>
#include <cstring>

#include "text/writeall.h"

namespace ty::detail {

void makecells(cell *to, const unsigned char *chars, const unsigned char *colours, std::size_t count) {
  std::size_t i = 0;
#ifdef __SSE2__
  // Sixteen cells at a time: the bytes interleaved, character low.
  for (; i + 16 <= count; i += 16) {
    __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i *>(chars + i));
    __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(colours + i));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(to + i), _mm_unpacklo_epi8(c, a));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(to + i + 8), _mm_unpackhi_epi8(c, a));
  }
#endif
  for (; i < count; ++i) to[i] = makecell(chars[i], colours[i]);
}

void outsink::noteerror(int e) {
  if (e && !error) error = e;
}

void outsink::putslow(const char *bytes, std::size_t count) {
  while (count > 0) {
    if (length == capacity) {
      flush();
      if (capacity == 0) {  // no buffer: pass the bytes straight on
        if (fd >= 0) noteerror(writeall(fd, bytes, count));
        total += count;
        ++writes;
        return;
      }
    }
    std::size_t n = capacity - length < count ? capacity - length : count;
    for (std::size_t i = 0; i < n; ++i) data[length + i] = bytes[i];
    length += n;
    bytes += n;
    count -= n;
  }
}

void outsink::put(const char *text) {
  std::size_t n = 0;
  while (text[n]) ++n;
  put(text, n);
}

void outsink::putnumber(unsigned value) {
  char text[10];
  int n = 10;
  do {
    text[--n] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value);
  put(text + n, static_cast<std::size_t>(10 - n));
}

void outsink::flush() {
  if (length == 0) return;
  if (fd >= 0) noteerror(writeall(fd, data, length));
  total += length;
  ++writes;
  length = 0;
}

namespace {

// Console colour index (blue = 1, red = 4) to ANSI index (red = 1, blue = 4).
constexpr int kAnsiOrder[8] = {0, 4, 2, 6, 1, 5, 3, 7};

int digitcount(unsigned v) {
  int n = 1;
  while (v >= 10) {
    v /= 10;
    ++n;
  }
  return n;
}

}  // namespace

int sgrforeground(unsigned char colour) {
  int c = colour & 0x0F;
  return (c < 8 ? 30 : 90) + kAnsiOrder[c & 7];
}

int sgrbackground(unsigned char colour) {
  int c = colour >> 4;
  return (c < 8 ? 40 : 100) + kAnsiOrder[c & 7];
}

namespace {

constexpr sgrpart part(int number) {
  sgrpart p{};
  int digits = number >= 100 ? 3 : 2;
  for (int i = digits - 1; i >= 0; --i, number /= 10) p.text[i] = static_cast<char>('0' + number % 10);
  p.length = static_cast<unsigned char>(digits);
  return p;
}

constexpr sgrpalette makeconsole() {
  sgrpalette p{};
  for (int c = 0; c < 256; ++c) {
    p.fg[c] = static_cast<std::uint8_t>(c & 0x0F);
    p.bg[c] = static_cast<std::uint8_t>(c >> 4);
  }
  for (int id = 0; id < 16; ++id) {
    p.fgtext[id] = part((id < 8 ? 30 : 90) + kAnsiOrder[id & 7]);
    p.bgtext[id] = part((id < 8 ? 40 : 100) + kAnsiOrder[id & 7]);
  }
  return p;
}

}  // namespace

constinit const sgrpalette consolepalette = makeconsole();

void termscreen::assumecolour(int index) {
  fgnow = index < 0 ? -1 : palette->fg[index];
  bgnow = index < 0 ? -1 : palette->bg[index];
}

void termscreen::assumeblank(int index) {
  cell blank = makecell(' ', static_cast<unsigned char>(index));
  for (int i = 0; i < cols * rows; ++i) shown[i] = blank;
  if (shownpair)
    for (int i = 0; i < cols * rows; ++i) shownpair[i] = 0;
  posknown = false;
  assumecolour(index);
}

void termscreen::attach(cell *shownbuf, cell *wantedbuf, int width, int height,
                        int terminalwidth) {
  shown = shownbuf;
  wanted = wantedbuf;
  cols = width;
  rows = height;
  termcols = terminalwidth;
  for (int i = 0; i < cols * rows; ++i) shown[i] = wanted[i] = kBlankCell;
  shownpair = wantedpair = nullptr;
  indexed = false;
  quadrants = nullptr;
  posknown = false;
  fgnow = bgnow = -1;
  cursorrow = cursorcol = 0;
}

void termscreen::write(const unsigned char *pairs, int count, int row, int col) {
  if (row < 0 || col < 0 || row >= rows || col >= cols) return;
  int index = row * cols + col;
  int end = cols * rows;
  for (int i = 0; i < count && index < end; ++i) {
    if (wantedpair) wantedpair[index] = 0;
    wanted[index++] = makecell(pairs[2 * i], pairs[2 * i + 1]);
  }
}

void termscreen::scrollup(int top, int left, int bottom, int right, int lines, cell fill) {
  if (bottom >= rows) bottom = rows - 1;
  if (right >= cols) right = cols - 1;
  if (top < 0 || left < 0 || top > bottom || left > right || lines <= 0) return;
  int height = bottom - top + 1;
  if (lines > height) lines = height;
  for (int r = top; r <= bottom; ++r)
    for (int c = left; c <= right; ++c) {
      const bool moved = r + lines <= bottom;
      wanted[r * cols + c] = moved ? wanted[(r + lines) * cols + c] : fill;
      if (wantedpair) wantedpair[r * cols + c] = moved ? wantedpair[(r + lines) * cols + c] : 0;
    }
}

// Sends the cursor to (row, col) by the shortest of: an absolute jump, a jump
// forward in the row, a new line, or rewriting the unchanged cells in between
// (all cells before the one being sent are already up to date).
void termscreen::moveto(outsink &out, int row, int col) {
  if (posknown && atrow == row && atcol == col) return;

  auto forwardcost = [](int gap) { return gap == 1 ? 3 : 3 + digitcount(static_cast<unsigned>(gap)); };
  // Bytes to rewrite cells from..to-1 of row in the colour in force, or -1.
  auto rewritecost = [&](int from, int to, int limit) {
    if (fgnow < 0) return -1;
    int cost = 0;
    for (int c = from; c < to; ++c) {
      if (shownpair) {
        const utf8glyph *g = asis(row * cols + c);
        if (!g) return -1;
        cost += g->length;
        if (cost > limit) return -1;
        continue;
      }
      cell v = shown[row * cols + c];
      unsigned char chr = static_cast<unsigned char>(v & 0xFF);
      unsigned char index = static_cast<unsigned char>(v >> 8);
      bool same = palette->bg[index] == bgnow && (cp437blank(chr) || palette->fg[index] == fgnow);
      if (!same) return -1;
      cost += glyphs[chr].length;
      if (cost > limit) return -1;
    }
    return cost;
  };

  enum { kJump, kForward, kRewrite, kNewline, kReturn } how = kJump;
  int best = col == 0 ? 3 + digitcount(static_cast<unsigned>(row + 1))
                      : 4 + digitcount(static_cast<unsigned>(row + 1)) +
                            digitcount(static_cast<unsigned>(col + 1));
  int from = 0;          // column the forward part starts at
  bool rewrite = false;  // forward part by rewriting
  auto tryforward = [&](int prefix, int start, decltype(how) kind) {
    if (col == start) {
      if (prefix < best) best = prefix, how = kind, from = start, rewrite = false;
      return;
    }
    int f = prefix + forwardcost(col - start);
    if (f < best) best = f, how = kind, from = start, rewrite = false;
    if (prefix + (col - start) >= best) return;  // every glyph is at least a byte
    int r = rewritecost(start, col, best - prefix - 1);
    if (r >= 0 && prefix + r < best) best = prefix + r, how = kind, from = start, rewrite = true;
  };
  if (posknown && atrow == row && col > atcol) tryforward(0, atcol, kForward);
  if (posknown && atrow == row && col < atcol) tryforward(1, 0, kReturn);
  if (posknown && atrow + 1 == row) tryforward(2, 0, kNewline);

  if (how == kJump) {
    out.put("\033[", 2);
    out.putnumber(static_cast<unsigned>(row + 1));
    if (col != 0) {
      out.put(';');
      out.putnumber(static_cast<unsigned>(col + 1));
    }
    out.put('H');
  } else {
    if (how == kReturn) out.put('\r');
    if (how == kNewline) out.put("\r\n", 2);
    if (col != from) {
      if (rewrite) {
        for (int c = from; c < col; ++c) {
          const utf8glyph &g = shownpair ? *asis(row * cols + c) : glyphs[shown[row * cols + c] & 0xFF];
          out.put(g.bytes, g.length);
        }
      } else {
        out.put("\033[", 2);
        if (col - from != 1) out.putnumber(static_cast<unsigned>(col - from));
        out.put('C');
      }
    }
  }
  posknown = true;
  atrow = row;
  atcol = col;
}

// Sets the colour for a cell; a blank cell needs only the right background.
// The sequence is built straight in the output buffer when it has room (else
// in a local one); parameter texts are copied whole, their length counted.
void termscreen::setcolour(outsink &out, unsigned char c, bool blank) {
  const sgrpalette &p = *palette;
  const int f = p.fg[c], b = p.bg[c];
  const bool unknown = fgnow < 0;
  const bool fgchange = unknown || (!blank && fgnow != f);
  const bool bgchange = unknown || bgnow != b;
  if (!fgchange && !bgchange) return;
  constexpr std::size_t kLongest = 64;  // ESC [ 0;1; fg ; bg m, with room for whole part copies
  char local[kLongest];
  const bool direct = out.capacity - out.length >= kLongest;
  char *const start = direct ? out.data + out.length : local;
  char *t = start;
  auto add = [&t](const sgrpart &part) {
    std::memcpy(t, part.text, sizeof part.text);
    t += part.length;
  };
  *t++ = '\033';
  *t++ = '[';
  if (unknown) {
    if (p.anybold) {
      std::memcpy(t, "0;1;", 4);
      t += p.fgbold[f] ? 4 : 2;
    }
  } else if (fgchange && p.fgbold[fgnow] != p.fgbold[f]) {
    std::memcpy(t, p.fgbold[f] ? "1;" : "22;", 3);
    t += p.fgbold[f] ? 2 : 3;
  }
  if (fgchange) add(p.fgtext[f]);
  if (fgchange && bgchange) *t++ = ';';
  if (bgchange) add(p.bgtext[b]);
  *t++ = 'm';
  if (direct)
    out.length += static_cast<std::size_t>(t - start);
  else
    out.put(local, static_cast<std::size_t>(t - start));
  if (fgchange) fgnow = f;
  bgnow = b;
}

// Sends one cell; the cursor and the colour are changed only when needed.
inline void termscreen::sendcell(outsink &out, int row, int col, cell v) {
  if (!posknown || atrow != row || atcol != col) moveto(out, row, col);
  unsigned char chr = static_cast<unsigned char>(v & 0xFF);
  unsigned char index = static_cast<unsigned char>(v >> 8);
  bool blank = cp437blank(chr);
  if (palette->bg[index] != bgnow || (!blank && palette->fg[index] != fgnow))
    setcolour(out, index, blank);
  out.put(glyphs[chr]);
  if (++atcol >= termcols) posknown = false;  // at the wrap margin the position is unsure
}

// Copies a glyph to dst, which has room for four bytes, and moves past it:
// the record read as one word, its bytes stored in one go where the byte
// order allows it.
inline void putglyph(char *&dst, const utf8glyph &g) {
  if constexpr (std::endian::native == std::endian::little) {
    std::uint32_t word;
    std::memcpy(&word, &g, sizeof word);
    const std::uint32_t bytes = word >> 8;
    std::memcpy(dst, &bytes, sizeof bytes);
    dst += word & 0xFF;
  } else {
    dst[0] = g.bytes[0];
    dst[1] = g.bytes[1];
    dst[2] = g.bytes[2];
    dst += g.length;
  }
}

// The first index from `col` on where shown and wanted differ, or `width`.
inline int nextchange(const cell *s, const cell *w, int col, int width) {
#ifdef __SSE2__
  // Long unchanged stretches sixteen cells at a time, the comparisons packed
  // to one bit a cell.
  for (; col + 16 <= width; col += 16) {
    auto load = [](const cell *p) { return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p)); };
    const __m128i low = _mm_cmpeq_epi16(load(s + col), load(w + col));
    const __m128i high = _mm_cmpeq_epi16(load(s + col + 8), load(w + col + 8));
    const unsigned differ = ~static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi16(low, high))) & 0xFFFF;
    if (differ) return col + std::countr_zero(differ);
  }
  for (; col + 8 <= width; col += 8) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + col));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(w + col));
    const unsigned differ = ~static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi16(a, b))) & 0xFFFF;
    if (differ) return col + std::countr_zero(differ) / 2;
  }
#endif
  while (col < width && s[col] == w[col]) ++col;
  return col;
}

// Moves the cursor forward from column `from` to `to` of a row (1 to 9
// cells) with the cells `s` shown there and the colour (fg, bg) in force:
// a forward move (3 or 4 bytes; an absolute jump takes at least 6), or
// rewriting the cells in between when that is shorter, which only 1 to 3
// cells can be. dst has room for 16 bytes; returns the end of what it wrote.
inline char *skipto(char *dst, const cell *s, int from, int to, const sgrpalette *pal,
                    const utf8glyph *gl, int fg, int bg) {
  const int gap = to - from;
  const int forward = gap == 1 ? 3 : 4;
  int cost = forward;
  if (gap < forward && fg >= 0) {
    cost = 0;
    for (int c = from; c < to && cost < forward; ++c) {
      const cell v = s[c];
      const unsigned char chr = static_cast<unsigned char>(v & 0xFF);
      const unsigned char index = static_cast<unsigned char>(v >> 8);
      if (pal->bg[index] != bg || (!cp437blank(chr) && pal->fg[index] != fg)) {
        cost = forward;
        break;
      }
      cost += gl[chr].length;
    }
  }
  if (cost < forward) {
    for (int c = from; c < to; ++c) putglyph(dst, gl[s[c] & 0xFF]);
  } else {
    std::memcpy(dst, "\033[0C", 4);
    dst[2] = static_cast<char>(gap == 1 ? 'C' : '0' + gap);
    dst += forward;
  }
  return dst;
}

// Sends every cell from index `first` on that differs from what is shown,
// row by row. The cursor and colour state are held in locals and the bytes
// stored straight into the buffer while it has room for a colour change
// (stores through the byte buffer could otherwise alias every member): the
// short forward moves, the glyphs of a run of changed cells, and the cells
// whose colour index is the one last found to need no change, which skip
// the palette lookups. Anything else goes through moveto and sendcell.
void termscreen::sendchanges(outsink &out, int first) {
  const sgrpalette *const pal = palette;
  const utf8glyph *const gl = glyphs;
  const int width = cols, wrap = termcols;
  int row = first / width, col = first % width;
  int same = -1;  // the colour index last found to need no change
  for (; row < rows; ++row, col = 0) {
    cell *const s = shown + static_cast<std::size_t>(row) * width;
    const cell *const w = wanted + static_cast<std::size_t>(row) * width;
    while (col < width) {
      col = nextchange(s, w, col, width);
      if (col == width) break;
      char *dst = out.data + out.length;
      // Room left in the buffer; the bytes written here need at most 80.
      std::size_t room = out.capacity - out.length;
      if (!posknown || atrow != row || atcol != col) {
        const int gap = col - atcol;
        if (posknown && atrow == row && gap > 0 && gap <= 9 && room >= 80) {
          dst = skipto(dst, s, atcol, col, pal, gl, fgnow, bgnow);
          atcol = col;
          out.length = static_cast<std::size_t>(dst - out.data);
          room = out.capacity - out.length;
        } else {
          moveto(out, row, col);
          dst = out.data + out.length;
          room = out.capacity - out.length;
        }
      }
      if (room < 80) {
        // Near the buffer's end: one cell the slow way, which flushes.
        const cell v = w[col];
        sendcell(out, row, col, v);
        s[col++] = v;
        same = -1;
        continue;
      }
      // Room for a colour change and a glyph.
      char *const limit = out.data + out.capacity - 80;
      int fg = fgnow, bg = bgnow;
      const int at = atcol, from = col;
      // The run ends at the row's end or at the wrap margin, where the
      // position is unsure; or where the buffer is nearly full, to go on
      // the slow way.
      const int stop = width - col < wrap - at ? width : col + (wrap - at);
      while (col < stop && dst <= limit) {
        const cell v = w[col];
        if (s[col] == v) {
          // A short gap before the next change is skipped here, without
          // leaving the run.
          const int next = nextchange(s, w, col + 1, stop);
          if (next == stop || next - col > 9) break;
          dst = skipto(dst, s, col, next, pal, gl, fg, bg);
          col = next;
          continue;
        }
        const unsigned char chr = static_cast<unsigned char>(v & 0xFF);
        const int index = v >> 8;
        if (index != same) {
          const bool blank = cp437blank(chr);
          const int f = pal->fg[index];
          if (pal->bg[index] != bg || fg < 0 || (!blank && f != fg && pal->fgbold[fg] != pal->fgbold[f])) {
            out.length = static_cast<std::size_t>(dst - out.data);
            setcolour(out, static_cast<unsigned char>(index), blank);
            fg = fgnow, bg = bgnow;
            dst = out.data + out.length;
          } else if (!blank && f != fg) {
            // The commonest change, the foreground alone: ESC [ fg m.
            dst[0] = '\033';
            dst[1] = '[';
            std::memcpy(dst + 2, pal->fgtext[f].text, sizeof pal->fgtext[f].text);
            dst += 2 + pal->fgtext[f].length;
            *dst++ = 'm';
            fg = fgnow = f;
          }
          same = !blank || f == fg ? index : -1;
        }
        putglyph(dst, gl[chr]);
        s[col++] = v;
      }
      out.length = static_cast<std::size_t>(dst - out.data);
      atcol = at + (col - from);
      if (atcol >= wrap) posknown = false;
    }
  }
}

// When the whole screen should be one blank cell and much of it differs,
// erasing the display is cheaper than sending the cells.
bool termscreen::cleared(outsink &out) {
  int n = cols * rows;
  cell v = wanted[0];
  if (!cp437blank(static_cast<unsigned char>(v & 0xFF)) || wanted[n - 1] != v) return false;
  int i = 0;
#ifdef __SSE2__
  // Eight cells at a time: any wanted cell not v ends it.
  const __m128i all = _mm_set1_epi16(static_cast<short>(v));
  for (; i + 8 <= n; i += 8) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(wanted + i));
    if (_mm_movemask_epi8(_mm_cmpeq_epi16(a, all)) != 0xFFFF) return false;
  }
#endif
  for (; i < n; ++i)
    if (wanted[i] != v) return false;
  // Only a screen wanted all blank gets here, so the count can go cell by cell.
  int differing = 0;
  for (i = 0; i < n; ++i) differing += shown[i] != v;
  if (differing <= 8) return false;
  setcolour(out, static_cast<unsigned char>(v >> 8), true);
  out.put("\033[2J", 4);
  for (int i = 0; i < n; ++i) shown[i] = v;
  return true;
}

void termscreen::update(outsink &out) {
  if (!shown) return;
  int n = cols * rows;
  int first = shownpair ? nextcolourchange(0, n) : nextchange(shown, wanted, 0, n);
  bool changes = first < n;
  if (changes && cursorshown) {
    out.put(hidecursor);  // no cursor flying over the screen while it is drawn
    cursorshown = false;
  }
  if (changes && shownpair) {
    if (!clearedcolours(out)) sendcolourchanges(out, first);
  } else if (changes && !cleared(out)) {
    sendchanges(out, first);
  }
  if (cursorwanted) {
    int r = cursorrow < rows ? cursorrow : rows - 1;
    int c = cursorcol < cols ? cursorcol : cols - 1;
    moveto(out, r < 0 ? 0 : r, c < 0 ? 0 : c);
    if (!cursorshown) out.put(showcursor);
    cursorshown = true;
  } else if (cursorshown) {
    out.put(hidecursor);
    cursorshown = false;
  }
}

}  // namespace ty::detail
