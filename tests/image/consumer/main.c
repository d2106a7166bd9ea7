/* Outside program: loads a small grey map from memory and draws it into a
   memory context. */
#include <stdio.h>
#include <string.h>

#include <tyimage.h>

int main(void) {
  static const unsigned char pgm[] = "P5 2 1 255\n\x00\xff";
  ty_displayparams p = ty_defparams;
  tyimage_view view;
  tyimage_frame frame;
  char error[256];
  tyimage *im = tyimage_openmemory(pgm, sizeof pgm - 1, "two", NULL, error, sizeof error);
  ty_context *c = ty_init(&mem_d, &p, NULL);
  if (!im || !c || tyimage_read(im, &frame) != 1) return 1;
  memset(&view, 0, sizeof view);
  view.fill = 1;
  if (!tyimage_draw(c, &frame, &view, 0, 0, 80, 25)) return 1;
  if (c->imagebuffer[0] != 0 || c->imagebuffer[c->imgwidth - 1] != 255) return 1;
  ty_close(c);
  tyimage_close(im);
  puts("consumer ok");
  return 0;
}
