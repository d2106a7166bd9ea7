/* tyfont.h - the companion library of tylib for fonts: a font file drawn as a
   terminal draws it (FreeType, antialiased), made into a glyph model for
   tylib's renderers (ty_setglyphmodel), and kept in a cache on disk. */
#ifndef TYFONT_H
#define TYFONT_H

#include <stddef.h>

#include "tylib.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Which face, at which size, in which cell. Zero in every field but one of
   the sizes is a good default. */
typedef struct tyfont_request {
  /* A TrueType, OpenType or bitmap font file that FreeType reads; null takes
     fontconfig's match for "monospace", which most terminals draw. */
  const char *file;
  /* The face's size in pixels (4 to 256); 0 takes the size whose advance and
     line height fit the cell best. */
  int pixelsize;
  /* The cell in pixels (2 to 256 each), as the terminal has it; 0 and 0 take
     the face's advance and line height at its size, or 8 x 16 when no size
     is given either. */
  int cellwidth, cellheight;
  /* Nonzero: the cache is neither read nor written. */
  int nocache;
} tyfont_request;

/* A face made into a glyph model. */
typedef struct tyfont tyfont;

/* Loads the model of the face the request names: from the cache (under
   $XDG_CACHE_HOME/tylib, else ~/.cache/tylib) when it holds one for the same
   file (path, modification time, size), face and sizes, else drawn through
   FreeType and then kept there. Code page 437's characters (as Unicode) are
   drawn antialiased in the cell with the baseline the ascent below its top,
   as terminals place them; the block elements that terminals draw themselves
   are modelled as rectangles and flat shades; characters the face lacks are
   left out. Null and a one-line message in `error` (`errorsize` bytes) when
   the face cannot be found or read, or memory ran out. */
TY_API tyfont *tyfont_load(const tyfont_request *request, char *error, size_t errorsize);
/* The model, with the grey-pair table kept before for contexts whose mask is
   `supported` when the cache has one (ty_mktable then copies it). It stays
   valid until tyfont_close, and changes (only its table) with the next call. */
TY_API const ty_glyphmodel *tyfont_model(tyfont *font, int supported);
/* Keeps the grey-pair table that ty_mktable built for `c` with this font's
   model, for the next load of the same request under the same mask. 1 when
   kept, 0 when there was none to keep or it could not be written. */
TY_API int tyfont_keeptable(tyfont *font, const ty_context *c);
/* The font file the model was made from (an absolute path). */
TY_API const char *tyfont_file(const tyfont *font);
/* 1 when the model came from the cache, 0 when it was drawn now. */
TY_API int tyfont_cached(const tyfont *font);
TY_API void tyfont_close(tyfont *font);

#ifdef __cplusplus
}
#endif

#endif /* TYFONT_H */
