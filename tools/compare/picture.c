/* Renders a fixed picture with one build's library and writes the result
   (a save format to standard output, or the memory driver's buffers), so that
   compare.py can set two builds side by side. Usage:
   picture TARGET RENDER PATTERN [tylib options]
   TARGET  0..10 a save format (ty_formats), mem the memory driver, tty the
           terminal display (on the terminal of standard output)
   RENDER  r ty_render, p ty_renderpalette, f ty_fastrender, t no rendering;
           a second letter l adds a label, a every attribute 0..5, b every byte
   PATTERN 0 ramp, 1 noise, 2 checks, 3 diagonals
   RECT="x1 y1 x2 y2" renders a rectangle only. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "tylib.h"

static int pixel(int pattern, int x, int y, int imgwidth, unsigned *seed) {
  *seed = *seed * 1103515245u + 12345u;
  switch (pattern) {
    case 0: return x * 255 / (imgwidth > 1 ? imgwidth - 1 : 1);
    case 1: return (int)(*seed >> 16) & 255;
    case 2: return ((x / 3 + y / 2) & 1) ? 255 : (x * y) & 255;
    default: return (x * 7 + y * 13) & 255;
  }
}

int main(int argc, char **argv) {
  ty_displayparams dp = ty_defparams;
  ty_renderparams *rp = ty_getrenderparams();
  ty_savetarget target = {NULL, NULL, stdout};
  ty_context *c;
  const char *render;
  int pattern, ac, x1, y1, x2, y2, palette[256], i, x, y;
  size_t cells;
  unsigned seed = 12345;
  char **av;

  if (argc < 4 || !rp) return 2;
  render = argv[2];
  pattern = atoi(argv[3]);
  ac = argc - 3;
  av = argv + 3;
  if (!ty_parseoptions(&dp, rp, &ac, av)) return 3;
  if (strcmp(argv[1], "mem") == 0) {
    if (!dp.font) dp.font = &ty_font16; /* the memory driver has no font of its own */
    c = ty_init(&mem_d, &dp, NULL);
  } else if (strcmp(argv[1], "tty") == 0) {
    c = ty_init(&tty_d, &dp, NULL);
  } else {
    target.format = ty_formats[atoi(argv[1]) % 11];
    c = ty_init(&save_d, &dp, &target);
  }
  if (!c) {
    printf("init failed\n");
    return 4;
  }
  for (y = 0; y < c->imgheight; y++)
    for (x = 0; x < c->imgwidth; x++)
      c->imagebuffer[(size_t)y * (size_t)c->imgwidth + (size_t)x] =
          (unsigned char)pixel(pattern, x, y, c->imgwidth, &seed);
  x1 = y1 = 0;
  x2 = c->params.width;
  y2 = c->params.height;
  if (getenv("RECT")) sscanf(getenv("RECT"), "%d %d %d %d", &x1, &y1, &x2, &y2);
  for (i = 0; i < 256; i++) palette[i] = i * i / 255;
  if (render[0] == 'r') ty_render(c, rp, x1, y1, x2, y2);
  if (render[0] == 'p') ty_renderpalette(c, palette, rp, x1, y1, x2, y2);
  if (render[0] == 'f') ty_fastrender(c, x1, y1, x2, y2);
  cells = (size_t)c->params.width * (size_t)c->params.height;
  for (i = 0; render[0] && render[1] && (size_t)i < cells; i++) {
    if (render[1] == 'a') c->textbuffer[i] = (unsigned char)(33 + i % 94);
    if (render[1] == 'b') c->textbuffer[i] = (unsigned char)(i % 256);
    if (render[1] != 'l') c->attrbuffer[i] = (unsigned char)(i % 6);
  }
  if (render[1] == 'l') ty_puts(c, 0, 0, TY_SPECIAL, "Label <&> \"x\"");
  if (strcmp(argv[1], "mem") == 0) {
    printf("%d %d %d\n", c->params.width, c->params.height, c->params.supported);
    fwrite(c->textbuffer, 1, cells, stdout);
    fwrite(c->attrbuffer, 1, cells, stdout);
  } else {
    ty_flush(c);
  }
  ty_close(c);
  free(rp);
  return 0;
}
