// The console mouse driver, the shared button mask `but` and the mouse
// handle `hMou`.
#include "drivers/os2/mouse.h"
#include "tylib.h"

int but = 0;
unsigned short hMou = 0;

namespace ty::detail {

constexpr unsigned short kNoHandle = 0, kFailedHandle = 0xFFFF;

// The console's button 1 is TY_BUTTON1, its button 3 TY_BUTTON2 and its
// button 2 TY_BUTTON3; buttons 1 and 3 together also count as TY_BUTTON3.
void applymouseevent(const mouevent &event) {
  unsigned f = event.flags;
  bool button1 = f & (kMoveButton1 | kButton1);
  bool button2 = f & (kMoveButton2 | kButton2);
  bool button3 = f & (kMoveButton3 | kButton3);
  if (button3) but |= TY_BUTTON2; else but &= ~TY_BUTTON2;
  if (button2 || (button3 && button1)) but |= TY_BUTTON3; else but &= ~TY_BUTTON3;
  if (button1) but |= TY_BUTTON1; else but &= ~TY_BUTTON1;
  if (f & kMoveNoButton) but = 0;
}

bool mouseisopen() { return hMou != kNoHandle && hMou != kFailedHandle; }

}  // namespace ty::detail

namespace {

using namespace ty::detail;

constexpr std::uint16_t kEveryEvent = 0x7F;

int mouinit(ty_context *, int) {
  const auto &p = os2platform();
  if (p.mouopen(nullptr, &hMou) != 0 && p.mouopen("POINTER$", &hMou) != 0) {
    hMou = kFailedHandle;
    return 0;
  }
  p.moudrawptr(hMou);
  p.mousetstatus(kPointerDrawn, hMou);
  p.mousetmask(kEveryEvent, hMou);
  return 1;
}

// The handle is given up with the mouse, so no later read uses it.
void mouuninit(ty_context *) {
  const auto &p = os2platform();
  p.mousetstatus(kPointerDrawn, hMou);
  p.mouclose(hMou);
  hMou = kNoHandle;
}

void mougetmouse(ty_context *, int *x, int *y, int *buttons) {
  const auto &p = os2platform();
  moupos pos{};
  p.mougetpos(&pos, hMou);
  *x = pos.col;
  *y = pos.row;
  mouevent event{};
  p.moureadevent(&event, hMou);
  if (!emptyevent(event)) applymouseevent(event);
  *buttons = but;
}

void moucursormode(ty_context *, int visible) {
  const auto &p = os2platform();
  if (visible) {
    p.mousetstatus(kPointerDrawn, hMou);
  } else {
    p.mousetstatus(kPointerNotDrawn, hMou);
    p.moudrawptr(hMou);
  }
}

}  // namespace

const ty_mousedriver mouse_os2_d = {"os2",    "OS/2 Mouse driver 0.1", 15,          mouinit,
                                    mouuninit, mougetmouse,            moucursormode};
