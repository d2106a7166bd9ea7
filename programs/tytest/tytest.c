/* tytest: shows a test picture with each renderer and setting, then the line
   editor, key and mouse input, one screen per key press. */
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "tylib.h"

/* Exit statuses. */
enum { OK = 0, USAGE = 1, WRITE_FAILED = 1, NO_DISPLAY = 2, NO_KEYBOARD = 3, NO_MEMORY = 4 };

/* Horizontal ramp in the upper left, a black band with one grey diagonal,
   then stripes whose brightness grows with the row. */
static void drawpicture(ty_context *c) {
  int x, y;
  for (y = 0; y < c->imgheight; y++)
    for (x = 0; x < c->imgwidth; x++) {
      int s = x + y;
      unsigned char v;
      if (s <= 79)
        v = (unsigned char)x;
      else if (s <= 99)
        v = s == 89 ? 150 : 0;
      else
        v = (unsigned char)(8 * y % 256);
      c->imagebuffer[(size_t)y * (size_t)c->imgwidth + (size_t)x] = v;
    }
}

/* What is on the screen, so that a resize can draw it again: the renderer
   (null parameters: the fast one) and the label. */
static struct {
  ty_renderparams *params;
  const char *label;
} shown;

static void draw(ty_context *c) {
  if (shown.params)
    ty_render(c, shown.params, 0, 0, c->params.width, c->params.height);
  else
    ty_fastrender(c, 0, 0, c->params.width, c->params.height);
  ty_puts(c, 0, 0, TY_SPECIAL, shown.label);
  ty_flush(c);
}

/* The terminal changed size: buffers of the new size, the screen again. */
static void resized(ty_context *c) {
  if (!ty_resize(c)) return;
  drawpicture(c);
  draw(c);
}

/* One rendering screen: render, label, show, wait for a key. */
static void screen(ty_context *c, ty_renderparams *params, const char *label) {
  shown.params = params;
  shown.label = label;
  draw(c);
  ty_getkey(c, 1);
}

/* Shows every event with the mouse state until the space key. Enter ends it
   too: at the end of standard input the keyboard reports Enter on every call
   and no space can come any more. */
static void mouseloop(ty_context *c, char *buffer, size_t size, const char *format,
                      int *counter) {
  for (;;) {
    int x, y, buttons;
    int ev = ty_getevent(c, 1);
    if (ev == ' ' || ev == 13) return;
    ++*counter;
    ty_getmouse(c, &x, &y, &buttons);
    snprintf(buffer, size, format, x, y, buttons, *counter);
    ty_puts(c, 0, 0, TY_SPECIAL, buffer);
    ty_flush(c);
  }
}

static void mousetest(ty_context *c, char *buffer, size_t size) {
  char hidden[256];
  int counter = 0;
  snprintf(buffer, size, "Mouse test-space to exit");
  ty_puts(c, 0, 0, TY_SPECIAL, buffer);
  ty_flush(c);
  mouseloop(c, buffer, size, "Mouse test-space to exit. x:%i y:%i b:%i event #%i  ",
            &counter);
  ty_hidemouse(c);
  mouseloop(c, hidden, sizeof hidden,
            "Hidden mouse test-space to exit. x:%i y:%i b:%i event #%i  ", &counter);
  ty_uninitmouse(c);
}

int main(int argc, char **argv) {
  char buffer[256] = "line editor.";
  ty_context *c;
  ty_renderparams *params;
  int d, s, error;

  if (!ty_parseoptions(NULL, NULL, &argc, argv) || argc != 1) {
    printf("%s\n", ty_help);
    return USAGE;
  }
  c = ty_autoinit(&ty_defparams);
  if (!c) {
    printf("Can not intialize tylib\n");
    return NO_DISPLAY;
  }
  if (!ty_autoinitkbd(c, 0)) {
    ty_close(c);
    printf("Can not intialize keyboard\n");
    return NO_KEYBOARD;
  }

  drawpicture(c);
  ty_hidecursor(c);
  ty_resizehandler(c, resized);
  ty_fastrender(c, 0, 0, c->params.width, c->params.height);
  ty_printf(c, 0, 0, TY_SPECIAL, "Fast rendering routine %i", 1);
  ty_flush(c);
  shown.label = "Fast rendering routine 1";
  ty_getkey(c, 1);

  ty_edit(c, 0, 1, 20, buffer, 256);

  ty_puts(c, 0, 0, TY_SPECIAL, "Key lookup test        ");
  ty_flush(c);
  while (!ty_getkey(c, 0)) {
  }

  if (ty_autoinitmouse(c, 7)) mousetest(c, buffer, sizeof buffer);

  params = ty_getrenderparams();
  if (!params) {
    ty_close(c);
    printf("out of memory\n");
    return NO_MEMORY;
  }
  for (d = 0; d < 3; d++) {
    params->dither = d;
    screen(c, params, ty_dithernames[d]);
  }
  for (s = 0; s < 256; s += 32) {
    params->bright = s;
    screen(c, params, "Normal rendering - bright changes");
  }
  params->bright = 0;
  for (s = 0; s < 256; s += 32) {
    params->contrast = s / 2;
    screen(c, params, "Normal rendering - contrast changes");
  }
  params->contrast = 0;
  for (s = 0; s < 256; s += 32) {
    params->gamma = (float)(s * 0.03125 + 1);
    screen(c, params, "Normal rendering - gamma changes");
  }
  params->gamma = 1.0f;
  for (s = 0; s < 256; s += 32) {
    params->randomval = s;
    screen(c, params, "Normal rendering - randomval changes");
  }

  error = ty_displayerror(c);
  if (error) fprintf(stderr, "tytest: writing to the %s display failed: %s\n",
                     c->display->shortname, strerror(error));
  ty_close(c);
  free(params);
  if (!error && (fflush(stdout) != 0 || ferror(stdout))) {
    error = errno ? errno : EIO;
    fprintf(stderr, "tytest: writing to standard output failed: %s\n", strerror(error));
  }
  if (error) return WRITE_FAILED;
  return OK;
}
