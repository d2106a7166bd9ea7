/* tydemo: renders a test picture through the memory driver and prints the
   text buffer. */
#include <math.h>
#include <stdio.h>
#include <stdlib.h>

#include "tylib.h"

static void draw(ty_context *c) {
  int w = c->imgwidth, h = c->imgheight;
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      double dx = (x - w * 0.5) / (w * 0.5), dy = (y - h * 0.5) / (h * 0.5);
      double r = sqrt(dx * dx + dy * dy);
      double v = r < 0.8 ? 255.0 * (1.0 - r / 0.8) : 255.0 * x / w * 0.5;
      c->imagebuffer[(size_t)y * (size_t)w + (size_t)x] = (unsigned char)v;
    }
}

int main(void) {
  ty_displayparams p = ty_defparams;
  ty_context *c;
  ty_renderparams *rp;
  p.width = 72;
  p.height = 24;
  c = ty_init(&mem_d, &p, NULL);
  rp = ty_getrenderparams();
  if (!c || !rp) {
    fputs("tydemo: cannot open the memory driver\n", stderr);
    return 1;
  }
  draw(c);
  /* The memory driver shows normal text only as plain characters. */
  ty_setsupported(c, TY_NORMAL_MASK);
  ty_render(c, rp, 0, 0, c->params.width, c->params.height);
  ty_flush(c);
  for (int y = 0; y < c->params.height; y++)
    printf("%.*s\n", c->params.width,
           (const char *)c->textbuffer + (size_t)y * (size_t)c->params.width);
  ty_close(c);
  free(rp);
  return 0;
}
