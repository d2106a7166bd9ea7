/* A C99 program using only the public header: open a context on the memory
   driver, write text, flush, render colour cells and close. */
#include <stdio.h>
#include <string.h>

#include "tylib.h"

int main(void) {
  ty_displayparams p = ty_defparams;
  ty_context *c;
  p.width = 20;
  p.height = 3;
  c = ty_init(&mem_d, &p, NULL);
  if (!c) {
    puts("ty_init failed");
    return 1;
  }
  if (c->params.width != 20 || c->params.height != 3 || c->imgwidth != 40) {
    puts("wrong size");
    return 1;
  }
  ty_puts(c, 18, 0, TY_BOLD, "hello");
  ty_printf(c, 0, 2, TY_SPECIAL, "%d-%s", 7, "up");
  ty_flush(c);
  if (memcmp(c->textbuffer + 18, "he", 2) != 0 ||
      memcmp(c->textbuffer + 20, "llo", 3) != 0 || c->attrbuffer[22] != TY_BOLD ||
      memcmp(c->textbuffer + 40, "7-up", 4) != 0 || c->attrbuffer[40] != TY_SPECIAL) {
    puts("wrong text");
    return 1;
  }
  /* Colour cells: asked for, kept by the memory driver. */
  if (ty_cellcolours(c) || ty_colourimage(c, 1)) {
    puts("colours without asking");
    return 1;
  }
  ty_setsupported(c, TY_NORMAL_MASK | TY_COLOURS | TY_QUADRANTS | TY_PALETTE256);
  if (!ty_cellcolours(c) || !ty_colourimage(c, 1)) {
    puts("no colour buffers");
    return 1;
  }
  memset(ty_colourimage(c, 0), 255, (size_t)c->imgwidth * (size_t)c->imgheight * 3);
  ty_fastrender(c, 0, 0, 20, 3);
  ty_flush(c);
  if (c->attrbuffer[0] != TY_COLOUR || c->textbuffer[0] != ' ' ||
      memcmp(ty_cellcolours(c) + 6 * 59, "\377\377\377\377\377\377", 6) != 0) {
    puts("wrong colour cells");
    return 1;
  }
  ty_dropcolourimage(c);
  if (ty_colourimage(c, 0) || TY_QUADRANT != 33) {
    puts("colour picture kept");
    return 1;
  }
  ty_close(c);
  puts("ok");
  return 0;
}
