// Recording fake display and mouse drivers for the core tests.
#pragma once
#include <string>
#include <vector>

#include "tylib.h"

namespace fake {

// Everything the fake drivers were asked, one line per call.
extern std::vector<std::string> calls;

// What the fake display's init reports, and what getsize confirms
// (kAsAsked: leave the value as asked).
constexpr int kAsAsked = -1000000;
extern ty_displayparams reported;
extern int confirmwidth, confirmheight;

// A display with every slot, one without print/setattr, one without flush.
extern const ty_driver display;      // print + setattr + flush + cursormode
extern const ty_driver flushonly;    // flush only, no cursormode
extern const ty_driver failing;      // init fails

// Mouse drivers with and without TY_HIDECURSOR.
extern const ty_mousedriver hidingmouse;
extern const ty_mousedriver plainmouse;
extern int mousex, mousey, mousebuttons;

void reset();

}  // namespace fake
