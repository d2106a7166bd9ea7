// The colour renderer: free levels per cell, grey or colour, at 24 bits or in the
// 256-colour palette.
#pragma once
#include <cstdint>

#include "render/colourops.h"
#include "render/colourmodel.h"
#include "tylib.h"

namespace ty::detail {

// What the renderer keeps per context (one block, in the core's colour cache):
// the glyphs of the mask in increasing code order, less those that tie with one
// before them on every cell (duplicates and complements, such as the lower half
// block of the upper one), their fits, and the rows of the bound.
struct glyphset {
  int n;
  int columns;  // n rounded up to eight
  int code[kMaxColourGlyphs];
  glyphfit fit[kMaxColourGlyphs];
  boundrows rows;
  // What a level beyond [0, 1] costs at least: the squared excess of the
  // unconstrained f (or b) times these (see choose).
  double fcost[kMaxColourGlyphs], bcost[kMaxColourGlyphs];
};

// The set of n glyphs (at most kMaxColourGlyphs, in increasing code order).
void buildset(const glyphmodel *glyphs, int n, glyphset &set);

// The set of a font under a mask's TY_EIGHT and TY_QUADRANTS, built from its glyphs;
// false when memory ran out.
bool buildglyphset(const ty_font *font, const ty_glyphmodel *model, int supported,
                   glyphset &set);

// A set that comes with the library (written by tools/tablegen with buildglyphset
// for the fonts that contexts open with by default): the bytes of the set.
constexpr int kSetBits = TY_EIGHT | TY_QUADRANTS;
struct readyset {
  const ty_font *font;  // the built-in font it was made for (matched with samefont)
  int bits;             // supported & kSetBits
  const uint64_t *words;  // sizeof(glyphset) bytes
};
extern const readyset kReadySets[];
extern const int kReadySetCount;

// The set of the context's font and mask: ready-made, or built on first use; null
// when memory ran out.
const glyphset *glyphsetfor(ty_context *c);

// The glyph chosen for a cell and its fits. Lane 0 of the quarters x[k][l] is
// what the glyph is chosen on (the grey, or the luminance), lanes 1 to 3 the red,
// green and blue it is then fitted to (with `lanes` 4). The glyph has the least
// reference distance on lane 0 over the set's glyphs, ties to the lower code.
struct choice {
  int glyph;  // index into the set
  fitresult fit[4];
};
choice choose(const glyphset &set, const colourops &ops, const double x[4][4], int lanes);

// Renders the rectangle (already clipped) of a context with TY_COLOURS in force,
// the bound computed the wide way where `wide` allows.
void colourrender(ty_context *c, const int *palette, ty_renderparams *params, int x1, int y1,
                  int x2, int y2, bool wide);

}  // namespace ty::detail
