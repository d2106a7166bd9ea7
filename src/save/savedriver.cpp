// The save driver: every flush writes the picture as documents in a save format.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/driverseam.h"
#include "drivers/noop.h"
#include "drivers/pagebuffer.h"
#include "render/colourtone.h"
#include "save/internal.h"
#include "save/pagestyle.h"
#include "text/cp437.h"
#include "tylib.h"

namespace {

constexpr int kAttrs = 5;
constexpr int kFirstPair = TY_GREY(0, 0);
constexpr int kPairs = 16;
constexpr int kColourKey = kFirstPair + kPairs;  // coloured cells in colour markup
constexpr int kStyles = kColourKey + 1;  // style keys 0..4, 16..31 and 32
// Not styles, resolved cell by cell: coloured cells in a format without
// colour markup take the attribute closest to their foreground; quadrants
// without the context's colours are normal (their bytes are masks, not
// characters, so no stretch of plain cells takes them).
constexpr int kNearestKey = kStyles;
constexpr int kPlainQuadrantKey = kStyles + 1;

// How a charformat is expanded for one cell.
enum class Expand : unsigned char {
  plain,    // exactly "%s": the cell's text
  simple,   // only literal text, "%s" and "%%": expanded here
  printf_,  // anything else: handed to snprintf
};

struct Style {
  const char *begin = "";
  const char *end = "";
  const char *charformat = "%s";
  Expand expand = Expand::plain;
  std::size_t beginlen = 0, endlen = 0;
};

// The text of a cell holding one character code: short texts inline, so a
// cell is one 8-byte copy; longer replacements by pointer.
struct CellText {
  char inline_[8];
  unsigned len;
  const char *text;  // NUL-terminated, also for inline texts
};

// What one flush needs while it writes its documents.
struct Flush {
  ty_context *c;
  const ty_savetarget *target;
  const ty_format *format;
  bool plainspaces;
  int current;                  // style key of the open run, -1 for none
  unsigned char keyof[256];     // style key of every attribute value
  Style style[kStyles];
  CellText text[ty::detail::kCellTexts];  // the cell text of every text code
  unsigned textlen[ty::detail::kCellTexts];
  // Coloured cells: the context's colours (null without them), the format's
  // markup and the colours in force in the open run.
  const unsigned char *colours;
  const ty::detail::ColourMarkup *colourmarkup;
  bool palette;
  ty::detail::RunColours run;
};

Expand classify(const char *format) {
  if (std::strcmp(format, "%s") == 0) return Expand::plain;
  for (const char *p = format; *p; p++)
    if (*p == '%' && (p[1] == 's' || p[1] == '%'))
      p++;
    else if (*p == '%')
      return Expand::printf_;
  return Expand::simple;
}

// The attribute among normal, dim and bold (those the format shows) whose
// grey is closest to a foreground grey fg (sRGB): dim 85, normal 170, bold 255.
int closestattr(const ty_format *fmt, int fg) {
  static constexpr int kLevels[3][2] = {{TY_NORMAL, 170}, {TY_DIM, 85}, {TY_BOLD, 255}};
  int best = TY_NORMAL, distance = 1 << 30;
  for (const auto &[attr, level] : kLevels) {
    if (attr != TY_NORMAL && !(fmt->supported & (1 << attr))) continue;
    int d = fg > level ? fg - level : level - fg;
    if (d < distance) best = attr, distance = d;
  }
  return best;
}

void setup(Flush &f) {
  const ty_format *fmt = f.format;
  for (int a = 0; a < kAttrs; a++)
    f.style[a] = {fmt->attrbegin[a], fmt->attrend[a], fmt->charformat[a],
                  classify(fmt->charformat[a])};
  const ty::detail::PairMarkup *pairs = ty::detail::pairmarkup(fmt);
  // Cells hold any byte; the format has strings for attributes 0 to 4 only.
  // TY_SPECIAL is written reverse, so program text stays marked; grey pairs
  // in their own markup or as the closest attribute; anything else normal.
  for (int v = 0; v < 256; v++) f.keyof[v] = TY_NORMAL;
  for (int a = 0; a < kAttrs; a++) f.keyof[a] = static_cast<unsigned char>(a);
  f.keyof[TY_SPECIAL] = TY_REVERSE;
  for (int p = 0; p < kPairs; p++) {
    int key = kFirstPair + p;
    if (pairs) {
      f.style[key] = {pairs->begin[p], pairs->end[p], "%s", Expand::plain};
      f.keyof[key] = static_cast<unsigned char>(key);
    } else {
      static constexpr int kGrey[4] = {0, 85, 170, 255};
      f.keyof[key] = static_cast<unsigned char>(closestattr(fmt, kGrey[p >> 2]));
    }
  }
  // Coloured cells in the format's colour markup, else as the closest
  // attribute; without the context's colours they are normal.
  f.colours = f.c->params.supported & TY_COLOURS ? ty_cellcolours(f.c) : nullptr;
  f.colourmarkup = ty::detail::colourmarkup(fmt);
  f.palette = (f.c->params.supported & TY_PALETTE256) != 0;
  const int colourkey = f.colourmarkup ? kColourKey : kNearestKey;
  f.keyof[TY_COLOUR] = static_cast<unsigned char>(f.colours ? colourkey : TY_NORMAL);
  f.keyof[TY_QUADRANT] = static_cast<unsigned char>(f.colours ? colourkey : kPlainQuadrantKey);
  if (f.colourmarkup) f.style[kColourKey] = {"", f.colourmarkup->end, "%s", Expand::plain};
  f.plainspaces = (fmt->flags & TY_PLAINSPACES) != 0;
  for (Style &st : f.style) {
    st.beginlen = std::strlen(st.begin);
    st.endlen = std::strlen(st.end);
  }
  // Each code's glyph (printable ASCII is its own); an empty cell (code 0) is
  // a blank, so its row keeps its length. Replacements win.
  const char *replaced[256] = {};
  for (const ty_replacement *r = fmt->replacements; r && r->source && r->replacement; r++)
    replaced[static_cast<unsigned char>(r->source[0])] = r->replacement;
  // The quadrants are their block elements, the empty one a blank cell.
  for (int ch = 0; ch < ty::detail::kCellTexts; ch++) {
    CellText &t = f.text[ch];
    const int code = ch == 0 || ch == ty::detail::kQuadrantText ? ' ' : ch;
    const ty::detail::utf8glyph g =
        code < 256 ? ty::detail::cp437glyphs[code] : ty::detail::quadrantglyphs[code & 15];
    const char *text = code < 256 && replaced[code] ? replaced[code] : nullptr;
    t.len = text ? static_cast<unsigned>(std::strlen(text)) : g.length;
    std::memset(t.inline_, 0, sizeof t.inline_);
    if (t.len < sizeof t.inline_) {
      std::memcpy(t.inline_, text ? text : g.bytes, t.len);
      t.text = t.inline_;
    } else {
      t.text = text;
    }
    f.textlen[ch] = t.len;
  }
}

void putformatted(ty::detail::PageBuffer &out, const Style &s, const char *text) {
  char small[1024];
  int n = std::snprintf(small, sizeof small, s.charformat, text, text, text, text);
  if (n < 0) {
    out.fail(errno ? errno : EINVAL);
    return;
  }
  if (static_cast<std::size_t>(n) < sizeof small) {
    out.put(small, static_cast<std::size_t>(n));
    return;
  }
  char *big = static_cast<char *>(std::malloc(static_cast<std::size_t>(n) + 1));
  if (!big) {
    out.fail(ENOMEM);
    return;
  }
  std::snprintf(big, static_cast<std::size_t>(n) + 1, s.charformat, text, text, text, text);
  out.put(big, static_cast<std::size_t>(n));
  std::free(big);
}

void endrun(Flush &f, ty::detail::PageBuffer &out) {
  if (f.current < 0) return;
  const Style &s = f.style[f.current];
  if (s.endlen) out.put(s.end, s.endlen);
  f.current = -1;
}

[[gnu::always_inline]] inline void puttext(ty::detail::PageBuffer &out, const CellText &t) {
  if (t.len < sizeof t.inline_) {
    // One fixed-size copy; only the text's own bytes are kept.
    std::memcpy(out.room(sizeof t.inline_), t.inline_, sizeof t.inline_);
    out.advance(t.len);
  } else {
    out.put(t.text, t.len);
  }
}

// The grey (sRGB) of a colour's luminance in linear light.
int luminance(const unsigned char *rgb) {
  const double *linear = ty::detail::srgblinear;
  return ty::detail::srgbbyte(0.2126 * linear[rgb[0]] + 0.7152 * linear[rgb[1]] +
                              0.0722 * linear[rgb[2]]);
}

// A coloured cell in the format's colour markup: the run's colours change as
// the cell needs, then its text.
void writecoloured(Flush &f, ty::detail::PageBuffer &out, unsigned char attr, unsigned char ch,
                   const unsigned char *rgb) {
  if (f.current != kColourKey) {
    endrun(f, out);
    f.current = kColourKey;
    f.run = {};
  }
  int text;
  char *at = out.room(ty::detail::kColourMarkupMax);
  out.advance(ty::detail::colourcell(f.run, *f.colourmarkup, f.palette, f.textlen, attr, ch, rgb,
                                     text, at));
  puttext(out, f.text[text]);
}

// A cell in style `key` showing text code `text`: the run changes where the
// style does, then the charformat.
[[gnu::always_inline]] inline void writestyled(Flush &f, ty::detail::PageBuffer &out, int key,
                                               int text) {
  const Style &s = f.style[key];
  if (key != f.current) {
    endrun(f, out);
    f.current = key;
    if (s.beginlen) out.put(s.begin, s.beginlen);
  }
  const CellText &t = f.text[text];
  switch (s.expand) {
    case Expand::plain:
      puttext(out, t);
      break;
    case Expand::simple:
      for (const char *p = s.charformat; *p; p++) {
        if (*p != '%') {
          out.put(*p);
        } else if (*++p == 's') {
          out.put(t.text, t.len);
        } else {
          out.put('%');
        }
      }
      break;
    case Expand::printf_:
      putformatted(out, s, t.text);
      break;
  }
}

bool plainblank(const Flush &f, unsigned char ch, int key) {
  return f.plainspaces && (ch == ' ' || ch == 0) && key != TY_REVERSE;
}

// A coloured cell (a key from kColourKey on): its colours in the colour
// markup, or its closest attribute; a quadrant's text is its block element.
// `colours` are the row's, or null.
[[gnu::noinline]] void writespecial(Flush &f, ty::detail::PageBuffer &out, unsigned char attr,
                                    unsigned char ch, const unsigned char *colours, long long x) {
  const unsigned char *rgb = colours ? colours + 6 * x : nullptr;
  const bool quadrant = attr == TY_QUADRANT;
  const int text = quadrant ? ty::detail::kQuadrantText + (ch & 15) : ch;
  int key = f.keyof[attr];
  if (plainblank(f, quadrant && (ch & 15) == 0 ? ' ' : ch, TY_NORMAL)) {
    key = TY_NORMAL;
  } else if (key == kColourKey) {
    writecoloured(f, out, attr, ch, rgb);
    return;
  } else {
    key = key == kNearestKey ? closestattr(f.format, luminance(rgb)) : TY_NORMAL;
  }
  writestyled(f, out, key, text);
}

// The cell procedure, once per cell: inlined into the row loop. `colours` are
// the row's cell colours, or null where the context has none.
[[gnu::always_inline]] inline void writecell(Flush &f, ty::detail::PageBuffer &out,
                                             unsigned char attr, unsigned char ch,
                                             const unsigned char *colours, long long x) {
  int key = f.keyof[attr];
  if (key >= kColourKey) [[unlikely]] {
    writespecial(f, out, attr, ch, colours, x);
    return;
  }
  if (plainblank(f, ch, key)) key = TY_NORMAL;
  writestyled(f, out, key, ch);
}

// Writes cells from x on while they continue the open run in a plain style
// with short texts, one 8-byte copy each; returns where it stopped. Coloured
// cells are left to the cell procedure.
long long writestretch(Flush &f, ty::detail::PageBuffer &out, const unsigned char *text,
                       const unsigned char *attr, long long x, long long end) {
  const int current = f.current;
  if (current < 0 || current >= kColourKey || f.style[current].expand != Expand::plain)
    return x;
  const unsigned char *keyof = f.keyof;
  const CellText *cells = f.text;
  const bool plainspaces = f.plainspaces;
  char *dst = out.start();
  char *const limit = out.limit() - sizeof cells[0].inline_;
  for (; x < end; x++) {
    const unsigned ch = text[x];
    int key = keyof[attr[x]];
    if (plainspaces && (ch == ' ' || ch == 0) && key != TY_REVERSE) key = TY_NORMAL;
    const CellText &t = cells[ch];
    if (key != current || t.len >= sizeof t.inline_ || dst > limit) break;
    std::memcpy(dst, t.inline_, sizeof t.inline_);
    dst += t.len;
  }
  out.commit(dst);
  return x;
}

// Writes one document of w x h cells from (x0, y0); cells beyond the picture
// are normal spaces. False when the flush must end: no stream to write to, or
// a name or a file that failed (the error is recorded).
bool writedocument(Flush &f, long long x0, long long y0, long long w, long long h,
                   int column, int row) {
  const ty_format *fmt = f.format;
  std::FILE *file = f.target->file;
  if (f.target->filename) {
    char name[ty::detail::kSaveNameMax + 1];
    if (!ty::detail::savename(name, f.target->filename, fmt, column, row)) {
      ty::detail::recorddisplayerror(f.c, ENAMETOOLONG);
      return false;
    }
    errno = 0;
    file = std::fopen(name, "w");
    if (!file) {
      ty::detail::recorddisplayerror(f.c, errno ? errno : EIO);
      return false;
    }
  }
  if (!file) return false;

  int error;
  {
    ty::detail::PageBuffer out(file);
    const long long width = f.c->params.width;
    const long long height = f.c->params.height;
    ty::detail::puthead(out, fmt, f.c);
    f.current = -1;
    for (long long y = y0; y < y0 + h; y++) {
      const long long inside = y < height ? (x0 + w < width ? x0 + w : width) : x0;
      const unsigned char *text = f.c->textbuffer + y * width;
      const unsigned char *attr = f.c->attrbuffer + y * width;
      const unsigned char *colours = f.colours ? f.colours + 6 * y * width : nullptr;
      for (long long x = x0; x < inside;) {
        x = writestretch(f, out, text, attr, x, inside);
        if (x < inside) {
          writecell(f, out, attr[x], text[x], colours, x);
          x++;
        }
      }
      for (long long x = inside > x0 ? inside : x0; x < x0 + w; x++)
        writecell(f, out, TY_NORMAL, ' ', nullptr, x);
      endrun(f, out);
      out.put(fmt->newline);
    }
    out.put(fmt->tail);
    error = out.finish();
  }
  if (f.target->filename) {
    errno = 0;
    if (std::fclose(file) != 0 && !error) error = errno ? errno : EIO;
  }
  ty::detail::recorddisplayerror(f.c, error);
  return error == 0;
}

void saveflush(ty_context *c) {
  Flush flush{};
  Flush *f = &flush;
  f->c = c;
  f->target = static_cast<const ty_savetarget *>(c->displaydata);
  f->format = f->target->format;
  setup(*f);

  const ty_format *fmt = f->format;
  const long long width = c->params.width;
  const long long height = c->params.height;
  if (!(fmt->flags & TY_PAGED)) {
    writedocument(*f, 0, 0, width, height, 0, 0);
  } else {
    // init refused page sizes below 1, so both divisions are safe.
    const long long pw = fmt->pagewidth;
    const long long ph = fmt->pageheight;
    const long long columns = (pw + width - 1) / pw;
    const long long rows = (ph + height - 1) / ph;
    bool going = true;
    for (long long col = 0; going && col < columns; col++)
      for (long long row = 0; going && row < rows; row++)
        going = writedocument(*f, pw * col, ph * row, pw, ph, static_cast<int>(col),
                              static_cast<int>(row));
  }
}

int saveinit(ty_displayparams *params, void *driverdata, ty_displayparams *reported,
             void **displaydata) {
  const auto *target = static_cast<const ty_savetarget *>(driverdata);
  if (!target || !target->format) return 0;
  const ty_format *fmt = target->format;
  if (fmt->flags & TY_PAGED) {
    // A page is written in full, padding included: refuse empty pages and
    // pages so large that the padding alone would fill a disk.
    if (fmt->pagewidth < 1 || fmt->pageheight < 1) return 0;
    if (static_cast<long long>(fmt->pagewidth) * fmt->pageheight > ty::detail::kMaxPageCells)
      return 0;
  }
  auto *copy = static_cast<ty_savetarget *>(std::malloc(sizeof(ty_savetarget)));
  if (!copy) return 0;
  *copy = *target;
  *displaydata = copy;

  *reported = ty_displayparams{};
  if (!params || !params->font) reported->font = fmt->font;
  reported->width = fmt->width;
  reported->height = fmt->height;
  reported->supported = fmt->supported;
  return 1;
}

}  // namespace

const ty_driver save_d = {"save",
                          "Special driver for saving to files",
                          saveinit,
                          ty::detail::noopcontext,  // uninit
                          ty::detail::noopgetsize,
                          nullptr,  // setattr
                          nullptr,  // print
                          ty::detail::noopgotoxy,
                          saveflush,
                          nullptr};  // cursormode
