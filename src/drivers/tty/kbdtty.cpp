// The terminal keyboard and mouse drivers: keys, resize notices and SGR
// mouse reports from the terminal of the tty display.
#include <cstdlib>

#include "terminal/terminal.h"
#include "tylib.h"

namespace {

using namespace ty::detail;

// Works with the terminal display only, whose terminal it reads.
int kbdinit(ty_context *c, int) {
  return c->display == &tty_d && terminal::active() && terminal::inputfd() >= 0;
}

void kbduninit(ty_context *) {}

// Waits (when asked to) without using the processor: the terminal's input,
// a resize or a resume ends the wait.
int kbdgetkey(ty_context *c, int wait) {
  inputdecoder &in = terminal::decoder();
  for (;;) {
    terminal::pump();
    if (terminal::takeresized()) return TY_RESIZE;
    termkey k;
    if (in.popkey(&k)) return keycode(k.chr, k.scan, k.extended);
    // The reports stay queued: the core's mouse check takes them one by
    // one, so that each TY_MOUSE shows the state of its own report.
    termmouse m;
    if (c->mouse == &mouse_tty_d && in.peekevent(&m)) return TY_MOUSE;
    if (!wait) return TY_NONE;
    terminal::waitinput(-1);
  }
}

// The mouse state of the report taken last (the mouse's private block).
struct mousestate {
  int x, y, buttons;
};

// The mouse comes with the terminal keyboard, where terminfo says the
// terminal reports it.
int mouinit(ty_context *c, int) {
  if (c->keyboard != &kbd_tty_d || !terminalcaps().mouse) return 0;
  auto *state = static_cast<mousestate *>(std::malloc(sizeof(mousestate)));
  if (!state) return 0;
  inputdecoder &in = terminal::decoder();
  in.resetmouse();
  *state = mousestate{in.col(), in.row(), 0};
  c->mousedata = state;
  terminal::setmousemode(1003);  // every move and button
  return 1;
}

void mouuninit(ty_context *) {
  terminal::setmousemode(0);
  terminal::decoder().resetmouse();
}

// Takes the oldest report, if any, and gives the state after it: a read
// that brought several reports (a fast drag) yields each in turn.
void mougetmouse(ty_context *c, int *x, int *y, int *buttons) {
  terminal::pump();
  auto *state = static_cast<mousestate *>(c->mousedata);
  termmouse m;
  if (terminal::decoder().popevent(&m)) {
    unsigned held = heldbuttons(m.flags);  // bit 0 left, 1 right, 2 middle
    *state = mousestate{m.col, m.row,
                        (held & 1 ? TY_BUTTON1 : 0) | (held & 4 ? TY_BUTTON2 : 0) | (held & 2 ? TY_BUTTON3 : 0)};
  }
  *x = state->x;
  *y = state->y;
  *buttons = state->buttons;
}

}  // namespace

const ty_kbddriver kbd_tty_d = {
    .shortname = "tty",
    .name = "Terminal keyboard driver",
    .flags = 0,
    .init = kbdinit,
    .uninit = kbduninit,
    .getkey = kbdgetkey,
};

const ty_mousedriver mouse_tty_d = {
    .shortname = "tty",
    .name = "Terminal mouse driver",
    .flags = 0,
    .init = mouinit,
    .uninit = mouuninit,
    .getmouse = mougetmouse,
    .cursormode = nullptr,
};
