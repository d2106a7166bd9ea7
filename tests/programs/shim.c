/* Preloaded into a program to replace one library call: a keyboard that
   cannot be attached, render parameters that cannot be allocated, or a
   scripted mouse. Which one is chosen when the module is compiled. */
#include <stdio.h>

#include "tylib.h"

#if defined(SHIM_NOKBD)
int ty_autoinitkbd(ty_context *c, int mode) {
  (void)c;
  (void)mode;
  return 0;
}
#elif defined(SHIM_NORENDER)
ty_renderparams *ty_getrenderparams(void) { return NULL; }
#elif defined(SHIM_MOUSE)
/* A mouse that stands still at column 3, row 4 with the first button down;
   its calls are reported on standard error. */
static int mouseinit(ty_context *c, int mode) {
  (void)c;
  fprintf(stderr, "mouse init %i\n", mode);
  return 1;
}
static void mouseuninit(ty_context *c) {
  (void)c;
  fprintf(stderr, "mouse uninit\n");
}
static void mouseget(ty_context *c, int *x, int *y, int *buttons) {
  (void)c;
  *x = 3;
  *y = 4;
  *buttons = TY_BUTTON1;
}
static void mousecursor(ty_context *c, int visible) {
  (void)c;
  fprintf(stderr, "mouse cursormode %i\n", visible);
}
static const ty_mousedriver still = {"still", "Still test mouse", 0,        mouseinit,
                                     mouseuninit, mouseget,       mousecursor};
int ty_autoinitmouse(ty_context *c, int mode) { return ty_initmouse(c, &still, mode); }
#endif
