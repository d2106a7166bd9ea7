// State the console keyboard and mouse drivers share: the button rule and
// whether a mouse is open.
#pragma once
#include "drivers/os2/platform.h"

namespace ty::detail {

// Updates `but` from a non-empty mouse event.
void applymouseevent(const mouevent &event);
// An event record that stands for an empty queue.
constexpr bool emptyevent(const mouevent &e) { return e.flags == 0 && e.row == 0 && e.col == 0; }
// hMou holds the handle of an open mouse (not 0, not 0xFFFF).
bool mouseisopen();

}  // namespace ty::detail
