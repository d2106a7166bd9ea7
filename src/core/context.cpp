// Opening, resizing, closing a context, and changing its font and mask.
#include <cstdio>
#include <cstdlib>
#include <cstring>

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

void freebuffers(ty_context *c) {
  std::free(c->imagebuffer);
  std::free(c->textbuffer);
  std::free(c->attrbuffer);
  c->imagebuffer = c->textbuffer = c->attrbuffer = nullptr;
}

}  // namespace

namespace ty::detail {

void freecaches(ty_context *c) {
  std::free(c->table);
  std::free(c->filltable);
  std::free(c->glyphparams);
  c->table = nullptr;
  c->filltable = nullptr;
  c->glyphparams = nullptr;
}

}  // namespace ty::detail

ty_context *ty_init(const ty_driver *driver, ty_displayparams *params, void *driverdata) {
  auto *c = static_cast<ty_context *>(std::calloc(1, sizeof(ty_context)));
  if (!c) return nullptr;
  if (!driver->init(params, driverdata, &c->drvparams, &c->displaydata)) {
    std::free(c);
    return nullptr;
  }
  const ty_displayparams &p = *params;
  const ty_displayparams &r = c->drvparams;
  ty_displayparams &res = c->params;

  c->display = driver;
  c->keyboard = nullptr;
  c->mouse = nullptr;
  res.supported = r.supported & p.supported;
  if (!res.supported) res.supported = r.supported;
  res.font = r.font ? r.font : p.font;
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
    std::free(c);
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
    freebuffers(c);
    res.width = w;
    res.height = h;
    c->imgwidth = w * c->scalex;
    c->imgheight = h * c->scaley;
    size_t cells = static_cast<size_t>(w) * static_cast<size_t>(h);
    size_t pixels = static_cast<size_t>(c->imgwidth) * static_cast<size_t>(c->imgheight);
    c->imagebuffer = static_cast<unsigned char *>(std::calloc(pixels, 1));
    if (c->imagebuffer) c->textbuffer = static_cast<unsigned char *>(std::malloc(cells));
    if (c->textbuffer) c->attrbuffer = static_cast<unsigned char *>(std::calloc(cells, 1));
    if (!c->attrbuffer) {
      freebuffers(c);
      return 0;
    }
    std::memset(c->textbuffer, ' ', cells);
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
  std::free(c);
}

void ty_setfont(ty_context *c, const ty_font *font) {
  c->params.font = font;
  ty::detail::freecaches(c);
}

void ty_setsupported(ty_context *c, int mask) {
  int reported = c->drvparams.supported;
  c->params.supported = (reported & mask) ? (reported & mask) : reported;
  ty::detail::freecaches(c);
}

void ty_resizehandler(ty_context *c, void (*handler)(ty_context *)) {
  c->resizehandler = handler;
}
