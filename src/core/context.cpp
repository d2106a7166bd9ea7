// Opening, resizing, closing a context, and changing its font and mask.
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "core/internal.h"
#include "tylib.h"

ty_displayparams ty_defparams = {&ty_font16, TY_NORMAL_MASK | TY_DIM_MASK | TY_BOLD_MASK,
                                 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0.0, 0.0};

namespace {

constexpr int kDefaultWidth = 80;
constexpr int kDefaultHeight = 25;
constexpr int kDefaultWidthMM = 290;
constexpr int kDefaultHeightMM = 215;
using ty::detail::kDefaultBoldmul;
using ty::detail::kDefaultDimmul;

// One axis of the size negotiation: exact size, recommendation, limits.
int negotiate(int pexact, int rexact, int prec, int rrec, int pmin, int rmin, int pmax,
              int rmax, int fallback) {
  int v = pexact ? pexact : rexact ? rexact : prec ? prec : rrec ? rrec : fallback;
  if (v < pmin) v = pmin;
  if (v < rmin) v = rmin;
  if (pmax && v > pmax) v = pmax;
  if (rmax && v > rmax) v = rmax;
  return v;
}

// True when the opened size W x H breaks one of the caller's conditions.
bool refused(const ty_displayparams &p, int w, int h) {
  if (!p.minwidth && !p.maxwidth && p.width && w != p.width) return true;
  if (!p.minheight && !p.maxheight && p.height && h != p.height) return true;
  if (p.minwidth && w < p.minwidth) return true;
  if (p.minheight && h < p.minheight) return true;
  if (p.maxwidth && w > p.maxwidth) return true;
  if (p.maxheight && h > p.maxheight) return true;
  return false;
}

// A context with what the core keeps beside its public fields. The public
// record comes first, so a context pointer is also a pointer to its state.
struct ContextState {
  ty_context context;
  int displayerror;  // errno of the driver's first failed write, or 0
  // With TY_COLOURS: 6 bytes per cell, and the colour picture (3 bytes per
  // pixel) while a caller keeps one.
  unsigned char *cellcolours;
  unsigned char *colourimage;
  void *colourcache;  // the colour renderer's glyph model, one block, or null
  const ty_glyphmodel *glyphmodel;  // looks from outside (the caller's), or null
};
static_assert(std::is_standard_layout_v<ContextState>);

ContextState *stateof(ty_context *c) { return reinterpret_cast<ContextState *>(c); }
const ContextState *stateof(const ty_context *c) {
  return reinterpret_cast<const ContextState *>(c);
}

// True when a buffer of w x h cells and its image can be indexed: the image
// size must fit an int, as imgwidth and imgheight are ints.
bool indexable(const ty_context *c, int w, int h) {
  return w <= INT_MAX / c->scalex && h <= INT_MAX / c->scaley;
}

// The mask in force: what both the driver and the caller allow, or the driver's mask
// when that leaves nothing. Grey pairs are asked for, never imposed: the driver's
// TY_GREYS comes into force only when the caller's mask holds it, and a caller who
// asks for greys that the driver lacks keeps the attributes it asked for, else the
// driver's.
int classicmask(int reported, int asked) {
  constexpr int kAttributes = 0x1F;
  int both = reported & asked;
  bool greys = asked & TY_GREYS;
  if (both && (!greys || (both & (kAttributes | TY_GREYS)))) return both;
  if (!greys && (reported & kAttributes)) return reported & ~TY_GREYS;
  return reported;
}

// The colour bits stand apart from that rule. Cell colours are asked for, never
// imposed: in force only when both sides have them. Quadrants are an ordinary
// bit; the 256-colour palette comes with colours when either side has it, as a
// driver that shows only those imposes it.
int resolvemask(int reported, int asked) {
  constexpr int kColourBits = TY_COLOURS | TY_QUADRANTS | TY_PALETTE256;
  int mask = classicmask(reported & ~kColourBits, asked & ~kColourBits);
  mask |= reported & asked & TY_QUADRANTS;
  if (reported & asked & TY_COLOURS) mask |= TY_COLOURS | ((reported | asked) & TY_PALETTE256);
  return mask;
}

bool colours(const ty_context *c) { return c->params.supported & TY_COLOURS; }

size_t cellcount(const ty_context *c) {
  return size_t(c->params.width) * size_t(c->params.height);
}
size_t pixelcount(const ty_context *c) {
  return size_t(c->imgwidth) * size_t(c->imgheight);
}

void dropcolours(ty_context *c) {
  ContextState *s = stateof(c);
  std::free(s->cellcolours);
  std::free(s->colourimage);
  s->cellcolours = s->colourimage = nullptr;
}

void freebuffers(ty_context *c) {
  std::free(c->imagebuffer);
  std::free(c->textbuffer);
  std::free(c->attrbuffer);
  c->imagebuffer = c->textbuffer = c->attrbuffer = nullptr;
  dropcolours(c);
}

}  // namespace

namespace ty::detail {

void recorddisplayerror(ty_context *c, int error) {
  if (error && !stateof(c)->displayerror) stateof(c)->displayerror = error;
}

void freecaches(ty_context *c) {
  std::free(c->table);
  std::free(c->filltable);
  std::free(c->glyphparams);
  c->table = nullptr;
  c->filltable = nullptr;
  c->glyphparams = nullptr;
  std::free(stateof(c)->colourcache);
  stateof(c)->colourcache = nullptr;
}

void *colourcache(const ty_context *c) { return stateof(c)->colourcache; }

void setcolourcache(ty_context *c, void *cache) {
  std::free(stateof(c)->colourcache);
  stateof(c)->colourcache = cache;
}

}  // namespace ty::detail

ty_context *ty_init(const ty_driver *driver, ty_displayparams *params, void *driverdata) {
  auto *state = static_cast<ContextState *>(std::calloc(1, sizeof(ContextState)));
  if (!state) return nullptr;
  ty_context *c = &state->context;
  if (!driver->init(params, driverdata, &c->drvparams, &c->displaydata)) {
    std::free(state);
    return nullptr;
  }
  const ty_displayparams &p = *params;
  const ty_displayparams &r = c->drvparams;
  ty_displayparams &res = c->params;

  c->display = driver;
  c->keyboard = nullptr;
  c->mouse = nullptr;
  res.supported = resolvemask(r.supported, p.supported);
  res.font = r.font ? r.font : p.font;
  // The renderers need glyphs: without a font from either side, the default.
  if (!res.font) res.font = &ty_font16;
  c->scalex = c->scaley = 2;

  int w = negotiate(p.width, r.width, p.recwidth, r.recwidth, p.minwidth, r.minwidth,
                    p.maxwidth, r.maxwidth, kDefaultWidth);
  int h = negotiate(p.height, r.height, p.recheight, r.recheight, p.minheight,
                    r.minheight, p.maxheight, r.maxheight, kDefaultHeight);
  // A non-positive size marks a request not yet allocated; ty_resize reads it.
  res.width = -w;
  res.height = -h;

  res.dimmul = kDefaultDimmul;
  res.boldmul = kDefaultBoldmul;
  if (r.dimmul != 0.0) res.dimmul = r.dimmul;
  if (r.boldmul != 0.0) res.boldmul = r.boldmul;
  if (p.dimmul != 0.0) res.dimmul = p.dimmul;
  if (p.boldmul != 0.0) res.boldmul = p.boldmul;

  if (!ty_resize(c)) {
    driver->uninit(c);
    std::free(c->displaydata);
    std::free(state);
    std::fputs("out of memory\n", stdout);
    return nullptr;
  }
  if (refused(p, res.width, res.height)) {
    ty_close(c);
    return nullptr;
  }
  return c;
}

int ty_resize(ty_context *c) {
  ty_displayparams &res = c->params;
  const ty_displayparams &r = c->drvparams;
  int w = std::abs(res.width);
  int h = std::abs(res.height);
  c->display->getsize(c, &w, &h);
  if (w < 1 || h < 1) {
    std::fputs("Invalid buffer sizes!\n", stdout);
    std::fflush(stdout);
    std::exit(-1);
  }
  if (w != res.width || h != res.height) {
    bool image = stateof(c)->colourimage;
    freebuffers(c);
    // Until the buffers exist the size stays a pending request (negated), so
    // that the next ty_resize tries again instead of reporting success.
    res.width = -w;
    res.height = -h;
    c->imgwidth = c->imgheight = 0;
    if (!indexable(c, w, h)) return 0;
    size_t cells = static_cast<size_t>(w) * static_cast<size_t>(h);
    size_t pixels = cells * static_cast<size_t>(c->scalex) * static_cast<size_t>(c->scaley);
    c->imagebuffer = static_cast<unsigned char *>(std::calloc(pixels, 1));
    if (c->imagebuffer) c->textbuffer = static_cast<unsigned char *>(std::malloc(cells));
    if (c->textbuffer) c->attrbuffer = static_cast<unsigned char *>(std::calloc(cells, 1));
    // With colours the cells' colours come along, and a colour picture that
    // existed is made again (black) at the new size.
    ContextState *s = stateof(c);
    bool made = c->attrbuffer;
    if (made && colours(c)) {
      s->cellcolours = static_cast<unsigned char *>(std::calloc(cells, 6));
      if (s->cellcolours && image)
        s->colourimage = static_cast<unsigned char *>(std::calloc(pixels, 3));
      made = s->cellcolours && (!image || s->colourimage);
    }
    if (!made) {
      freebuffers(c);
      return 0;
    }
    std::memset(c->textbuffer, ' ', cells);
    res.width = w;
    res.height = h;
    c->imgwidth = w * c->scalex;
    c->imgheight = h * c->scaley;
  }
  res.widthmm = r.widthmm ? r.widthmm : kDefaultWidthMM;
  res.heightmm = r.heightmm ? r.heightmm : kDefaultHeightMM;
  res.minwidth = r.minwidth ? r.minwidth : res.width;
  res.minheight = r.minheight ? r.minheight : res.height;
  res.maxwidth = r.maxwidth ? r.maxwidth : res.width;
  res.maxheight = r.maxheight ? r.maxheight : res.height;
  return 1;
}

void ty_close(ty_context *c) {
  if (c->cursorhide < 0 && c->display->cursormode) c->display->cursormode(c, 1);
  if (c->keyboard) ty_uninitkbd(c);
  // Also close a mouse opened without a keyboard, so nothing is left open.
  if (c->mouse) ty_uninitmouse(c);
  c->display->uninit(c);
  ty::detail::freecaches(c);
  freebuffers(c);
  std::free(c->displaydata);
  std::free(stateof(c));
}

int ty_displayerror(const ty_context *c) { return stateof(c)->displayerror; }

int ty_version(void) { return TY_VERSION; }

void ty_setfont(ty_context *c, const ty_font *font) {
  c->params.font = font;
  stateof(c)->glyphmodel = nullptr;
  ty::detail::freecaches(c);
}

void ty_setglyphmodel(ty_context *c, const ty_glyphmodel *model) {
  stateof(c)->glyphmodel = model;
  if (model && model->font) c->params.font = model->font;
  ty::detail::freecaches(c);
}

const ty_glyphmodel *ty_getglyphmodel(const ty_context *c) { return stateof(c)->glyphmodel; }

void ty_setsupported(ty_context *c, int mask) {
  c->params.supported = resolvemask(c->drvparams.supported, mask);
  ty::detail::freecaches(c);
  if (!colours(c))
    dropcolours(c);
  else
    ty_cellcolours(c);  // made now where memory allows, else on first use
}

unsigned char *ty_cellcolours(ty_context *c) {
  ContextState *s = stateof(c);
  if (!s->cellcolours && colours(c) && c->attrbuffer)
    s->cellcolours = static_cast<unsigned char *>(std::calloc(cellcount(c), 6));
  return s->cellcolours;
}

unsigned char *ty_colourimage(ty_context *c, int make) {
  ContextState *s = stateof(c);
  if (!s->colourimage && make && colours(c) && c->imagebuffer)
    s->colourimage = static_cast<unsigned char *>(std::calloc(pixelcount(c), 3));
  return s->colourimage;
}

void ty_dropcolourimage(ty_context *c) {
  ContextState *s = stateof(c);
  std::free(s->colourimage);
  s->colourimage = nullptr;
}

void ty_resizehandler(ty_context *c, void (*handler)(ty_context *)) {
  c->resizehandler = handler;
}
