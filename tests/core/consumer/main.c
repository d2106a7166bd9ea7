/* Outside program: opens a context on the memory driver and renders text. */
#include <stdio.h>
#include <string.h>

#include <tylib.h>

int main(void) {
  ty_displayparams p = ty_defparams;
  ty_context *c = ty_init(&mem_d, &p, NULL);
  if (!c) return 1;
  ty_puts(c, 0, 0, TY_NORMAL, "consumer");
  ty_flush(c);
  if (memcmp(c->textbuffer, "consumer", 8) != 0 || c->params.width != 80) return 1;
  ty_close(c);
  puts("consumer ok");
  return 0;
}
