// Recording fake drivers: every slot appends a line to fake::calls.
#include "fakes.h"

#include <cstdio>

namespace fake {

// Display and mouse drivers that touch no device: slots such as print and flush append a line to
// one shared log, while getsize and mget answer from shared variables. A test calls reset, sets
// the variables, opens a context on one of the driver tables and compares the log with the trace
// it expects. All state is global, so whatever one test leaves behind is seen by the next until
// reset runs.
std::vector<std::string> calls;
ty_displayparams reported;
int confirmwidth, confirmheight;
int mousex, mousey, mousebuttons;

namespace {

void log(const char *fmt, int a = 0, int b = 0) {
  char buf[128];
  std::snprintf(buf, sizeof buf, fmt, a, b);
  calls.emplace_back(buf);
}

int init(ty_displayparams *, void *, ty_displayparams *r, void **) {
  *r = reported;
  log("init");
  return 1;
}
int initfail(ty_displayparams *, void *, ty_displayparams *, void **) { return 0; }
void uninit(ty_context *) { log("uninit"); }
void getsize(ty_context *, int *w, int *h) {
  // Zero and negative sizes must stay possible as confirmed values, so "as asked" is a far-off
  // number instead of 0.
  if (confirmwidth != kAsAsked) *w = confirmwidth;
  if (confirmheight != kAsAsked) *h = confirmheight;
}
void setattr(ty_context *, int a) { log("setattr %d", a); }
// Bypasses log, which formats only ints and cuts a line at 127 characters.
void print(ty_context *, const char *text) { calls.push_back(std::string("print ") + text); }
void gotoxy(ty_context *, int x, int y) { log("gotoxy %d %d", x, y); }
void flush(ty_context *) { log("flush"); }
void cursormode(ty_context *, int v) { log("cursormode %d", v); }

int minit(ty_context *, int) { return 1; }
void muninit(ty_context *) { log("mouse uninit"); }
void mget(ty_context *, int *x, int *y, int *b) {
  *x = mousex;
  *y = mousey;
  *b = mousebuttons;
}
void mcursor(ty_context *, int v) { log("mouse cursormode %d", v); }

}  // namespace

const ty_driver display = {"fake", "Fake display", init, uninit, getsize,
                           setattr, print, gotoxy, flush, cursormode};
const ty_driver flushonly = {"fakeflush", "Fake flush-only display", init, uninit,
                             getsize, nullptr, nullptr, gotoxy, flush, nullptr};
const ty_driver failing = {"fail", "Failing display", initfail, uninit, getsize,
                           nullptr, nullptr, gotoxy, nullptr, nullptr};
const ty_mousedriver hidingmouse = {"hm", "Hiding mouse", TY_HIDECURSOR, minit,
                                    muninit, mget, mcursor};
// 7 leaves out bit 8, TY_HIDECURSOR.
const ty_mousedriver plainmouse = {"pm", "Plain mouse", 7, minit, muninit, mget, mcursor};

void reset() {
  calls.clear();
  reported = ty_displayparams{};
  // Plain globals start at 0, which getsize would confirm as a real size.
  confirmwidth = confirmheight = kAsAsked;
  mousex = mousey = mousebuttons = 0;
}

}  // namespace fake
