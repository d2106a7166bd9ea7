// What the core offers the drivers beyond tylib.h's driver records: the
// place to note a failed write, and the multipliers it defaults to.
#pragma once
#include "tylib.h"

namespace ty::detail {

// The multipliers of dim and bold brightness when neither caller nor driver
// gives one.
constexpr double kDefaultDimmul = 5.3;
constexpr double kDefaultBoldmul = 2.7;

// Notes the errno value of a failed write of the display driver; only the
// first since the context was opened is kept (ty_displayerror). 0 is ignored.
void recorddisplayerror(ty_context *c, int error);

}  // namespace ty::detail
