/* A C99 program using only the public header: open a context on the memory
   driver, write text, flush and close. */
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
  ty_close(c);
  puts("ok");
  return 0;
}
