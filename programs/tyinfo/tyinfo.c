/* tyinfo: reports the drivers, font and size the library chooses here. */
#include <errno.h>
#include <stdio.h>
#include <string.h>

#include "tylib.h"

/* Shared by the keyboard and mouse reports; the arguments must be two strings and an int, in that
   order. */
#define DRIVER_FORMAT "\n Current driver:%s\n  Short name   :%s\n Flags         :%i\n"

/* Formats the display, keyboard and mouse details into local buffers while the context is open, as
   they are read through c, then closes it and prints from the buffers. */
int main(int argc, char **argv) {
  char display[4096];
  /* This text stays in the report when c->keyboard is null after the init call. */
  char keyboard[2048] = "not available";
  char mouse[2048] = "not available";
  ty_context *c;
  const ty_font *font;

  /* Anything but the program name left in argc after parsing, such as a stray file name, prints
     the help and returns 1. */
  if (!ty_parseoptions(NULL, NULL, &argc, argv) || argc != 1) {
    printf("%s", ty_help);
    return 1;
  }
  c = ty_autoinit(&ty_defparams);
  if (!c) {
    printf("tylib initialization failed\n");
    return 1;
  }
  /* A missing keyboard or mouse is reported, not an error. */
  ty_autoinitkbd(c, 0);
  ty_autoinitmouse(c, 7);

  font = c->params.font;
  snprintf(display, sizeof display,
           "\n Current driver:%s\n  Short name   :%s\n Font          :%s\n"
           "  Short name   :%s\n  height       :%i\n Width         :%i\n"
           " Height        :%i\n Width in mm   :%i\n Height in mm  :%i\n"
           " Supported     :%i\n",
           c->display->name, c->display->shortname, font->name, font->shortname,
           font->height, c->params.width, c->params.height, c->params.widthmm,
           c->params.heightmm, c->drvparams.supported);
  if (c->keyboard)
    snprintf(keyboard, sizeof keyboard, DRIVER_FORMAT, c->keyboard->name,
             c->keyboard->shortname, c->keyboard->flags);
  if (c->mouse)
    snprintf(mouse, sizeof mouse, DRIVER_FORMAT, c->mouse->name, c->mouse->shortname,
             c->mouse->flags);

  /* Printed only after closing, so a full-screen display cannot swallow it. */
  ty_close(c);
  printf("TYlib version:%i.%i\nDisplay:%s\nKeyboard:%s\nMouse:%s\n", TY_VERSION_MAJOR,
         TY_VERSION_MINOR, display, keyboard, mouse);
  /* Buffered output may fail only when flushed, so a full disk can go unnoticed by printf; ferror
     also catches a write that failed earlier. */
  if (fflush(stdout) != 0 || ferror(stdout)) {
    fprintf(stderr, "tyinfo: writing the report to standard output failed: %s\n",
            strerror(errno ? errno : EIO));
    return 1;
  }
  return 0;
}
