/* font.c - the face tyview models: the user's (-fontfile, -fontsize), else
   the terminal's cell with fontconfig's "monospace", else none (the built-in
   font). */
#include <stdio.h>

#include "tyview.h"

int tyview_loadfont(tyview_settings *s, int terminal) {
  tyfont_request request = {0};
  char error[1024];
  int named = s->fontfile || s->fontsize, known = 0, w = 0, h = 0;
  if (s->builtinfont) return 1;
  if (terminal) known = ty_cellpixels(&w, &h);
  /* A terminal that does not tell its cell keeps the built-in font, unless a
     face was named; an export models its face in an 8x16 cell. */
  if (terminal && !known && !named) return 1;
  request.file = s->fontfile;
  request.pixelsize = s->fontsize;
  if (known && w >= 2 && h >= 2 && w <= 256 && h <= 256) {
    request.cellwidth = w;
    request.cellheight = h;
  }
  s->font = tyfont_load(&request, error, sizeof error);
  if (!s->font) {
    if (!named) return 1;
    fprintf(stderr, "tyview: %s\n", error);
    return 0;
  }
  if (s->view.cellaspect == 0) {
    const ty_glyphmodel *m = tyfont_model(s->font, 0);
    s->view.cellaspect = (double)m->cellwidth / m->cellheight;
  }
  return 1;
}

int tyview_fontmask(const tyview_settings *s) {
  const ty_glyphmodel *m;
  int i, controls = 0, high = 0;
  if (!s->font) return 0;
  m = tyfont_model(s->font, 0);
  for (i = 0; i < m->count; i++) {
    int code = m->looks[i].code;
    if (code < 32) controls++;
    if (code >= 127) high++;
  }
  /* Characters the face lacks are left out of the grey pairs and colour
     cells; a blank control picture would win the space's ties in the classic
     attributes, so those come only when the face has them all. */
  if (controls == 31 && high >= 120) return TY_EXTENDED | TY_EIGHT;
  return high >= 90 ? TY_EIGHT : 0;
}

void tyview_usefont(const tyview_settings *s, ty_context *c) {
  if (s->font) ty_setglyphmodel(c, tyfont_model(s->font, c->params.supported));
}

void tyview_keepfont(const tyview_settings *s, const ty_context *c) {
  if (s->font && c->table && ty_getglyphmodel(c)) tyfont_keeptable(s->font, c);
}

int tyview_formatusesfont(const ty_format *format) {
  return format == &ty_ansi_format || format == &ty_html_format;
}
