// What the core keeps for the renderers beyond the public context record:
// the colour renderer's cache, dropped with the other rendering caches.
#pragma once
#include "tylib.h"

namespace ty::detail {

// The colour renderer's cache of a context: one block from malloc, or null.
// Setting one frees the one before; freecaches and ty_close free it.
void *colourcache(const ty_context *c);
void setcolourcache(ty_context *c, void *cache);

}  // namespace ty::detail
