// Showing a context: the generic run-by-run print path and the flush slot.
#include <cstddef>

#include "tylib.h"

namespace {

constexpr int kMaxRun = 79;

bool pointerhides(const ty_context *c) {
  return c->mousevisible && c->mouse && (c->mouse->flags & TY_HIDECURSOR);
}

// Writes every row as runs of one attribute, at most 79 characters each.
void printrows(ty_context *c) {
  const ty_driver *d = c->display;
  bool hid = false;
  bool first = true;
  char run[kMaxRun + 1];
  int width = c->params.width;
  for (int y = 0; y < c->params.height; y++) {
    d->gotoxy(c, 0, y);
    const unsigned char *text = c->textbuffer + static_cast<size_t>(y) * static_cast<size_t>(width);
    const unsigned char *attr = c->attrbuffer + static_cast<size_t>(y) * static_cast<size_t>(width);
    for (int x = 0; x < width;) {
      int a = attr[x];
      int n = 0;
      while (x < width && attr[x] == a && n < kMaxRun) run[n++] = static_cast<char>(text[x++]);
      run[n] = 0;
      // Nothing changes the pointer before the first run, so this is its state
      // at the start of the pass.
      if (first) {
        first = false;
        if (pointerhides(c)) {
          ty_hidemouse(c);
          hid = true;
        }
      }
      d->setattr(c, a);  // present with print (tylib.h)
      d->print(c, run);
    }
    d->gotoxy(c, c->cursorx, c->cursory);
  }
  if (hid) ty_showmouse(c);
}

}  // namespace

void ty_flush(ty_context *c) {
  if (c->display->print) printrows(c);
  if (c->display->flush) {
    bool hid = false;
    if (pointerhides(c)) {
      ty_hidemouse(c);
      hid = true;
    }
    c->display->flush(c);
    if (hid && !c->mousevisible) ty_showmouse(c);
  }
}

void ty_hidemouse(ty_context *c) {
  if (c->mousevisible != 1) return;
  c->mousevisible = 0;
  if (c->mouse && c->mouse->cursormode) c->mouse->cursormode(c, 0);
}

void ty_showmouse(ty_context *c) {
  if (c->mousevisible != 0) return;
  c->mousevisible = 1;
  if (c->mouse && c->mouse->cursormode) c->mouse->cursormode(c, 1);
}
