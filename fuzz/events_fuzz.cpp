// Fuzzes the event calls with a fake keyboard and mouse that return random codes.
// Input: one set-up byte, then operation bytes; the drivers take their
// results from the same stream. When it runs dry the keyboard gives Enter
// and the mouse stays still, so every wait ends.
#include <cstdint>
#include <cstdlib>

#include "tylib.h"

namespace {

// Operations and drivers share one read position, so the order of calls decides what a byte means.
// Past the end byte() gives 0 and pos stays put.
struct Stream {
  const uint8_t *data;
  size_t size, pos;
  bool more() const { return pos < size; }
  int byte() { return more() ? data[pos++] : 0; }
};

Stream in;
int lastx, lasty, lastb;  // what the mouse reported last

void check(bool ok) {
  if (!ok) std::abort();
}

// Sixteen entries; the repeated ones come up twice as often, and the last four lie outside the
// range 0 to 65535.
constexpr int kCodes[] = {TY_NONE,  TY_NONE,  TY_RESIZE, TY_MOUSE, TY_MOUSE, TY_UP,
                          TY_ESC,   TY_UNKNOWN, 13,      'a',      255,      65535,
                          65536,    70000,    -1,        0x7fffffff};

// A driver whose init fails allocates nothing.
int kbdinit(ty_context *c, int) {
  // Byte values 7, 15, 23 and so on make the init fail; a dry stream gives 0 and succeeds.
  if (in.byte() % 8 == 7) return 0;
  c->kbddata = std::malloc(4);
  return 1;
}
void kbduninit(ty_context *) {}
// Below 192 a byte picks from kCodes: 20 gives index 4, TY_MOUSE. From 192 up it is the low byte
// of a code: 200 then 1 gives 456.
int kbdgetkey(ty_context *, int) {
  if (!in.more()) return 13;
  int b = in.byte();
  if (b < 192) return kCodes[b % (sizeof kCodes / sizeof kCodes[0])];
  return b + 256 * in.byte();
}
int mouseinit(ty_context *c, int) {
  if (in.byte() % 8 == 7) return 0;
  c->mousedata = std::malloc(4);
  return 1;
}
void mouseuninit(ty_context *) {}
// An odd byte brings a new state, an even one repeats the last. Small ranges make unchanged
// positions common.
void mousegetmouse(ty_context *, int *x, int *y, int *b) {
  if (in.more() && in.byte() % 2) {
    lastx = in.byte() % 4;
    lasty = in.byte() % 4;
    lastb = in.byte() % 8;
  }
  *x = lastx;
  *y = lasty;
  *b = lastb;
}
void mousecursor(ty_context *, int) {}

const ty_kbddriver keyboard = {"fk", "fuzz keyboard", 0, kbdinit, kbduninit, kbdgetkey};
const ty_mousedriver mouse = {"fm", "fuzz mouse", TY_HIDECURSOR, mouseinit, mouseuninit,
                              mousegetmouse, mousecursor};

int resizes;
void onresize(ty_context *c) {
  ++resizes;
  check(ty_resize(c) == 1);
}

// A mouse event needs a mouse, and the context must hold exactly what the driver last reported. A
// waiting call may not return TY_NONE.
void checkevent(ty_context *c, int code, int wait) {
  if (code == TY_MOUSE) {
    check(c->mouse != nullptr);
    check(c->mousex == lastx && c->mousey == lasty && c->mousebuttons == lastb);
  }
  if (!c->keyboard) check(code == TY_MOUSE || code == TY_UNKNOWN);
  if (wait) check(code != TY_NONE);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  in = {data, size, 0};
  // The globals outlive a run; resetting them makes each input replay alike.
  lastx = lasty = lastb = 0;
  resizes = 0;
  ty_displayparams p = {};
  p.width = 8;
  p.height = 4;
  ty_context *c = ty_init(&mem_d, &p, nullptr);
  check(c != nullptr);
  int setup = in.byte();
  // Either init may fail, so the operations below test c->keyboard and c->mouse rather than these
  // bits.
  if (setup & 1) ty_initkbd(c, &keyboard, 0);
  if (setup & 2) ty_initmouse(c, &mouse, 0);
  if (setup & 4) ty_resizehandler(c, onresize);

  for (int ops = 0; in.more() && ops < 256; ++ops) {
    int op = in.byte() % 10;
    // Matters for operations 0 to 3, where the odd one of each pair waits.
    int wait = op & 1;
    switch (op) {
      case 0:
      case 1:
        checkevent(c, ty_getevent(c, wait), wait);
        break;
      case 2:
      case 3: {
        int key = ty_getkey(c, wait);
        // Resize and mouse codes and values above 65535 must be filtered out, though the keyboard
        // returns them.
        check(key != TY_RESIZE && key != TY_MOUSE && key <= 65535);
        if (wait && c->keyboard) check(key != TY_NONE);
        break;
      }
      case 4: {
        int x, y, b;
        // A direct read must leave the context's recorded mouse state alone.
        int sx = c->mousex, sy = c->mousey, sb = c->mousebuttons;
        ty_getmouse(c, &x, &y, &b);
        if (!c->mouse) check(x == 0 && y == 0 && b == 0);
        check(c->mousex == sx && c->mousey == sy && c->mousebuttons == sb);
        break;
      }
      case 5: {
        bool had = c->mouse;
        ty_uninitmouse(c);
        check(!c->mouse && !c->mousedata);
        if (had) check(!c->mousevisible);
        break;
      }
      case 6: {
        bool had = c->keyboard;
        ty_uninitkbd(c);
        check(!c->keyboard && !c->kbddata);
        // Closing the keyboard must close the mouse too.
        if (had) check(!c->mouse && !c->mousedata);  // without a keyboard nothing happens
        break;
      }
      case 7:
        if (!c->keyboard) ty_initkbd(c, &keyboard, 0);
        break;
      case 8:
        if (!c->mouse) ty_initmouse(c, &mouse, 0);
        break;
      case 9:
        ty_flush(c);
        break;
    }
  }
  // Closes with whatever drivers are still attached.
  ty_close(c);
  return 0;
}
