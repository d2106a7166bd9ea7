// The console keyboard driver: keys from the keyboard service; while it
// waits it also takes mouse events and keeps `but` up to date.
#include "drivers/os2/mouse.h"
#include "tylib.h"

namespace {

using namespace ty::detail;

int translate(const keyinfo &key) {
  if (key.status & kKeyExtended) {
    switch (key.scan) {
      case 0x48: return TY_UP;
      case 0x50: return TY_DOWN;
      case 0x4B: return TY_LEFT;
      case 0x4D: return TY_RIGHT;
      default: return TY_UNKNOWN;
    }
  }
  switch (key.chr) {
    case 8: return TY_BACKSPACE;
    case 27: return TY_ESC;
    default: return key.chr;
  }
}

// Fails where there is no keyboard to read (no terminal), so that automatic
// initialisation takes the next driver.
int kbdinit(ty_context *, int) { return os2platform().haskeyboard() != 0; }

void kbduninit(ty_context *) {}

int kbdgetkey(ty_context *, int wait) {
  const auto &p = os2platform();
  for (;;) {
    keyinfo key{};
    p.readkey(&key);
    if (key.status) return translate(key);
    if (!wait) return TY_NONE;
    if (mouseisopen()) {
      mouevent event{};
      p.moureadevent(&event, hMou);
      if (!emptyevent(event)) {
        applymouseevent(event);
        return TY_NONE;
      }
    }
    p.yield();
  }
}

}  // namespace

const ty_kbddriver kbd_os2_d = {"os2", "OS/2 Keyboard driver 0.1", 0, kbdinit, kbduninit, kbdgetkey};
