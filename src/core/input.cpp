// Keyboard and mouse attachment, and the merged event stream.
#include <cstdlib>

#include "tylib.h"

// Attaches a keyboard and a mouse driver to a context and merges their input into one event
// stream. A driver is stored only after its init succeeds, so a null pointer means no device.
// Mouse events come from comparing the polled state with the one kept in the context, and
// ty_getkey filters the stream down to keys.
int ty_initkbd(ty_context *c, const ty_kbddriver *driver, int mode) {
  if (!driver->init(c, mode)) return 0;
  c->keyboard = driver;
  return 1;
}

int ty_initmouse(ty_context *c, const ty_mousedriver *driver, int mode) {
  if (!driver->init(c, mode)) return 0;
  c->mouse = driver;
  c->mousevisible = 1;
  return 1;
}

void ty_uninitmouse(ty_context *c) {
  if (!c->mouse) return;
  c->mouse->uninit(c);
  std::free(c->mousedata);
  c->mousedata = nullptr;
  c->mouse = nullptr;
  c->mousevisible = 0;
}

void ty_uninitkbd(ty_context *c) {
  if (!c->keyboard) return;
  ty_uninitmouse(c);
  c->keyboard->uninit(c);
  std::free(c->kbddata);
  c->kbddata = nullptr;
  c->keyboard = nullptr;
}

void ty_getmouse(ty_context *c, int *x, int *y, int *buttons) {
  *x = *y = *buttons = 0;
  if (c->mouse) c->mouse->getmouse(c, x, y, buttons);
}

namespace {

// Polls the mouse; true (and the context updated) when its state changed.
bool mousechanged(ty_context *c) {
  if (!c->mouse) return false;
  int x = 0, y = 0, b = 0;
  c->mouse->getmouse(c, &x, &y, &b);
  if (x == c->mousex && y == c->mousey && b == c->mousebuttons) return false;
  c->mousex = x;
  c->mousey = y;
  c->mousebuttons = b;
  return true;
}

}  // namespace

int ty_getevent(ty_context *c, int wait) {
  for (;;) {
    if (mousechanged(c)) return TY_MOUSE;
    if (!c->keyboard) return TY_UNKNOWN;
    int code;
    if (wait) {
      // A waiting read may still return TY_NONE, as the console driver does after taking a mouse
      // event, so the mouse is polled before waiting again.
      while ((code = c->keyboard->getkey(c, 1)) == TY_NONE)
        if (mousechanged(c)) return TY_MOUSE;
    } else {
      code = c->keyboard->getkey(c, 0);
    }
    if (code == TY_RESIZE && c->resizehandler) c->resizehandler(c);
    if (code != TY_MOUSE) return code;
    if (!c->mouse) return TY_UNKNOWN;
    if (mousechanged(c)) return TY_MOUSE;
  }
}

int ty_getkey(ty_context *c, int wait) {
  for (;;) {
    int code = ty_getevent(c, wait);
    // Mouse changes passed over here are already stored in the context, so a later ty_getevent
    // does not report them again.
    if (code != TY_RESIZE && code != TY_MOUSE && code <= 65535) return code;
  }
}
