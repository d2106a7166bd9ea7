/* draw.c - one frame into a context, and one frame into a save format. */
#include <errno.h>
#include <stdio.h>
#include <string.h>

#include "tyview.h"

int tyview_mask(const tyview_settings *s, int supported) {
  supported &= ~(TY_GREYS | TY_COLOURS | TY_QUADRANTS);
  /* Colour cells where the display has them, else grey pairs where it has
     those: both are asked for, and tyview_settle keeps one. */
  if (s->look == TYVIEW_BEST || s->look == TYVIEW_FREEGREY)
    return supported | TY_COLOURS | TY_QUADRANTS | TY_GREYS;
  return s->look == TYVIEW_PAIRS ? supported | TY_GREYS : supported;
}

int tyview_incolour(const tyview_settings *s, int supported) {
  return s->look == TYVIEW_BEST && (supported & TY_COLOURS);
}

int tyview_formatincolour(const tyview_settings *s, const ty_format *format) {
  return tyview_incolour(s, format->supported);
}

void tyview_settle(const tyview_settings *s, ty_context *c) {
  int mask = c->params.supported;
  /* Colour cells leave the grey pairs unused; a display may give grey pairs
     unasked when they are all it has beside the attributes asked for. */
  if ((mask & TY_COLOURS) || s->look == TYVIEW_CLASSIC) mask &= ~TY_GREYS;
  if (mask != c->params.supported) ty_setsupported(c, mask);
  if (tyview_incolour(s, c->params.supported)) ty_colourimage(c, 1);
}

int tyview_draw(ty_context *c, const tyimage_frame *frame, const tyimage_view *view,
                ty_renderparams *render, int x1, int y1, int x2, int y2) {
  tyimage_view v = *view;
  /* Free levels take sRGB values (the colour picture always holds them). */
  if (c->params.supported & TY_COLOURS) v.encoded = 1;
  if (!tyimage_draw(c, frame, &v, x1, y1, x2, y2)) return 0;
  ty_render(c, render, x1, y1, x2, y2);
  return 1;
}

const ty_format *tyview_formatof(const char *filename) {
  const char *dot = strrchr(filename, '.');
  const char *slash = strrchr(filename, '/');
  int i;
  /* A dot before the last slash belongs to a folder: in "a.b/c" the dot is at 1 and the slash at
     3, so there is no extension. */
  if (!dot || (slash && dot < slash)) return NULL;
  for (i = 0; ty_formats[i]; i++)
    if (strcmp(ty_formats[i]->extension, dot) == 0) return ty_formats[i];
  return NULL;
}

ty_context *tyview_savecontext(const tyview_settings *s, const ty_format *format, int width,
                              int height, const char *templ, FILE *out) {
  ty_displayparams params = ty_defparams;
  ty_savetarget target;
  ty_context *c;
  /* The format's own font unless the user chose one (the default font is
     the caller's only when the format names none). */
  if (format->font && params.font == &ty_font16) params.font = NULL;
  params.width = width;
  params.height = height;
  /* The driver keeps colour cells and grey pairs for the formats that hold
     them (ansi, html, nhtml) and drops them for the others. */
  params.supported = tyview_mask(s, params.supported);
  target.filename = out ? NULL : templ;
  target.format = format;
  target.file = out;
  c = ty_init(&save_d, &params, &target);
  if (!c) return NULL;
  tyview_settle(s, c);
  if (tyview_formatusesfont(format)) tyview_usefont(s, c);
  return c;
}

int tyview_savedraw(ty_context *c, const tyimage_frame *frame, const tyview_settings *s,
                    int width, int height, FILE *out, char *error, size_t errorsize) {
  ty_renderparams render = s->render;
  int ok = tyview_draw(c, frame, &s->view, &render, 0, 0, width, height);
  int failed = 0;
  if (ok) tyview_keepfont(s, c);
  if (ok) ty_flush(c);
  if (ok && !out) failed = ty_displayerror(c);  /* files the driver opened */
  ty_close(c);
  if (!ok) {
    snprintf(error, errorsize, "out of memory");
    return 0;
  }
  if (failed) {
    snprintf(error, errorsize, "%s", strerror(failed));
    return 0;
  }
  if (out && (fflush(out) != 0 || ferror(out))) {
    snprintf(error, errorsize, "%s", strerror(errno ? errno : EIO));
    return 0;
  }
  return 1;
}

int tyview_save(const tyimage_frame *frame, const tyview_settings *s,
                const ty_format *format, int width, int height, const char *templ,
                FILE *out, char *error, size_t errorsize) {
  ty_context *c = tyview_savecontext(s, format, width, height, templ, out);
  if (!c) {
    snprintf(error, errorsize, "cannot open a %dx%d picture", width, height);
    return 0;
  }
  return tyview_savedraw(c, frame, s, width, height, out, error, errorsize);
}
