// The C interface of libtyfont: a request resolved to a font file, its model
// read from the cache or drawn and kept there, and the tables kept beside it.
// No exception leaves it: every call catches and fails as when memory ran out.
#include "tyfont.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "font/cache.h"
#include "font/model.h"
#include "font/rasteriser.h"

// Turns a request into a handle holding a font's glyph model and, once one is read or kept, its
// grey-pair table. Loading checks the sizes, resolves and identifies the file, then reads the
// model from the cache or draws it. tyfont_model later brings in the table for a mask, and
// tyfont_keeptable copies one from a context. The model points into the handle's own arrays, so
// linkmodel must follow a change to them, and the model lasts only until tyfont_close.
struct tyfont {
  ty::font::modeldata data;
  ty::font::modelkey key;
  std::string folder;  // of the cache, or "" when none is used
  bool cached = false;
};

namespace ty::font {

namespace {

void say(char *error, std::size_t size, const std::string &what) {
  if (size) std::snprintf(error, size, "%s", what.c_str());
}

// A cell is given whole or not at all: 8 by 0 fails because only one side is zero, and a side of 1
// fails the range 2 to kMaxCell.
bool validsizes(const tyfont_request &r) {
  auto side = [](int v) { return v == 0 || (v >= 2 && v <= kMaxCell); };
  bool cell = (r.cellwidth == 0) == (r.cellheight == 0) && side(r.cellwidth) &&
              side(r.cellheight);
  return cell && (r.pixelsize == 0 || (r.pixelsize >= 4 && r.pixelsize <= 256));
}

// The font file of the request, absolute: the one named, or fontconfig's
// "monospace" (from the cache while fontconfig's files are unchanged).
bool resolve(tyfont &f, const tyfont_request &r, char *error, std::size_t errorsize) {
  if (r.file) {
    char *real = realpath(r.file, nullptr);
    if (!real) {
      say(error, errorsize, std::string(r.file) + ": no such font file");
      return false;
    }
    f.key.file = real;
    std::free(real);
    f.key.index = 0;
    return true;
  }
  std::string file;
  int index = 0;
  // A remembered match avoids loading the rasteriser module just to learn the path.
  if (!f.folder.empty() && readmatch(f.folder, file, index)) {
    f.key.file = file;
    f.key.index = index;
    return true;
  }
  const rasteriser *ras = loadrasteriser(error, errorsize);
  char found[PATH_MAX];
  if (!ras || !ras->match("monospace", found, sizeof found, &index, error, errorsize))
    return false;
  f.key.file = found;
  f.key.index = index;
  if (!f.folder.empty()) writematch(f.folder, f.key.file, index);
  return true;
}

// Draws codes 1 to 255 of the face and builds the model from them.
bool draw(tyfont &f, char *error, std::size_t errorsize) {
  const rasteriser *ras = loadrasteriser(error, errorsize);
  if (!ras) return false;
  uint32_t points[255];
  // Code 1 lands at index 0 and code 255 at 254, the order in which buildmodel reads the raster.
  for (int code = 1; code < 256; ++code) points[code - 1] = codepoint(code);
  rasterjob job{f.key.file.c_str(), f.key.index, f.key.pixelsize, f.key.cellwidth,
                f.key.cellheight, points, 255};
  raster out{};
  if (!ras->draw(job, out, error, errorsize)) return false;
  bool ok = buildmodel(out, f.data);
  std::free(out.alpha);
  std::free(out.present);
  // buildmodel gives no cause. Its size check can still fail after validsizes, since a cell left
  // at 0 takes its sides from the face.
  if (!ok) say(error, errorsize, f.key.file + ": the face cannot be modelled in that cell");
  return ok;
}

tyfont *load(const tyfont_request &r, char *error, std::size_t errorsize) {
  if (!validsizes(r)) {
    say(error, errorsize, "a font size or cell out of range");
    return nullptr;
  }
  auto *f = new (std::nothrow) tyfont;
  if (!f) {
    say(error, errorsize, "out of memory");
    return nullptr;
  }
  // Plain new leaves the model data uninitialised, and linkmodel reads both of these fields.
  f->data.havetable = false;
  f->data.model.count = 0;
  f->folder = r.nocache ? "" : cachefolder();
  f->key.pixelsize = r.pixelsize;
  f->key.cellwidth = r.cellwidth;
  f->key.cellheight = r.cellheight;
  // validsizes ensures the height is 0 too. The key is then the same as for an explicit 8 by 16
  // cell, and pixel size 0 lets the rasteriser pick the best fit.
  if (!r.pixelsize && !r.cellwidth) {
    f->key.cellwidth = 8;
    f->key.cellheight = 16;
  }
  bool ok = resolve(*f, r, error, errorsize);
  // The id is part of the key, so it must be set before the cache is read or written.
  if (ok && !identify(f->key.file.c_str(), f->key.id)) {
    say(error, errorsize, f->key.file + ": no such font file");
    ok = false;
  }
  if (ok) {
    f->cached = !f->folder.empty() && readmodel(f->folder, f->key, f->data);
    if (!f->cached) {
      ok = draw(*f, error, errorsize);
      // The result is ignored: a model that cannot be stored is still returned.
      if (ok && !f->folder.empty()) writemodel(f->folder, f->key, f->data);
    }
  }
  if (!ok) {
    delete f;
    return nullptr;
  }
  linkmodel(f->data);
  return f;
}

}  // namespace

}  // namespace ty::font

tyfont *tyfont_load(const tyfont_request *request, char *error, size_t errorsize) {
  if (errorsize) error[0] = 0;
  try {
    tyfont_request none{};
    return ty::font::load(request ? *request : none, error, errorsize);
  } catch (...) {
    if (errorsize) std::snprintf(error, errorsize, "out of memory");
    return nullptr;
  }
}

const ty_glyphmodel *tyfont_model(tyfont *font, int supported) {
  if (!font) return nullptr;
  try {
    ty::font::modeldata &d = font->data;
    // There is room for one table, so asking for another mask replaces it, also for holders of the
    // pointer returned earlier.
    if (!(d.havetable && d.tablemask == supported)) {
      d.havetable = !font->folder.empty() &&
                    ty::font::readtable(font->folder, font->key, supported, d);
      ty::font::linkmodel(d);
    }
  } catch (...) {
    // Relinking without the table keeps the model from pointing at one that was only partly read.
    font->data.havetable = false;
    ty::font::linkmodel(font->data);
  }
  return &font->data.model;
}

int tyfont_keeptable(tyfont *font, const ty_context *c) {
  // The context must use this very model, as its table is stored under this font's key.
  if (!font || !c || !c->table || !c->filltable || ty_getglyphmodel(c) != &font->data.model ||
      !(c->params.supported & TY_GREYS))
    return 0;
  try {
    ty::font::modeldata &d = font->data;
    if (d.havetable && d.tablemask == c->params.supported) return 1;
    std::memcpy(d.table, c->table, sizeof d.table);
    std::memcpy(d.filltable, c->filltable, sizeof d.filltable);
    d.tablemask = c->params.supported;
    d.havetable = true;
    ty::font::linkmodel(d);
    // Without a cache folder the table still serves this handle, but the result is 0.
    return !font->folder.empty() && ty::font::writetable(font->folder, font->key, d);
  } catch (...) {
    return 0;
  }
}

const char *tyfont_file(const tyfont *font) { return font ? font->key.file.c_str() : ""; }

int tyfont_cached(const tyfont *font) { return font && font->cached; }

void tyfont_close(tyfont *font) { delete font; }
