/* tyfire: an animated fire, rendered through a palette of its own until the
   process is stopped. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "fire.h"
#include "tylib.h"

int main(int argc, char **argv) {
  static fire_state fire;
  ty_context *c;
  ty_renderparams *params;

  if (!ty_parseoptions(NULL, NULL, &argc, argv) || argc != 1) {
    printf("%s", ty_help);
    return 1;
  }
  c = ty_autoinit(&ty_defparams);
  if (!c) {
    printf("Failed to initialize tylib\n");
    return 1;
  }
  params = ty_getrenderparams();
  if (!params) {
    ty_close(c);
    printf("out of memory\n");
    return 1;
  }
  fire_init(&fire, c->imgheight, rand);
  ty_hidecursor(c);
  for (;;) {
    fire_step(&fire, c->imagebuffer, c->imgwidth, c->imgheight);
    ty_renderpalette(c, fire.grey, params, 0, 0, c->params.width, c->params.height);
    ty_flush(c);
    /* A display that cannot be written (a closed pipe, a full disk) ends it. */
    if (ty_displayerror(c)) {
      fprintf(stderr, "tyfire: writing to the %s display failed: %s\n", c->display->shortname,
              strerror(ty_displayerror(c)));
      ty_close(c);
      free(params);
      return 1;
    }
  }
}
