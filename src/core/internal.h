// Internal helpers shared by the core files.
#pragma once
#include "core/driverseam.h"
#include "tylib.h"

namespace ty::detail {

// Releases the three rendering caches of a context and nulls the fields.
void freecaches(ty_context *c);

}  // namespace ty::detail
