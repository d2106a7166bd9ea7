// Internal helpers shared by the core files.
#pragma once
#include "core/driverseam.h"
#include "core/renderseam.h"
#include "tylib.h"

namespace ty::detail {

// Releases the rendering caches of a context (the three public ones and the
// colour renderer's) and nulls them.
void freecaches(ty_context *c);

}  // namespace ty::detail
