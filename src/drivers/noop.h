// Display driver slots that must exist but have nothing to do.
#pragma once
#include "tylib.h"

namespace ty::detail {

inline void noopcontext(ty_context *) {}
inline void noopgetsize(ty_context *, int *, int *) {}
inline void noopgotoxy(ty_context *, int, int) {}

}  // namespace ty::detail
