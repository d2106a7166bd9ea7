// Internal helpers shared by the core files and the drivers.
#pragma once
#include "tylib.h"

namespace ty::detail {

// The multipliers of dim and bold brightness when neither caller nor driver
// gives one.
constexpr double kDefaultDimmul = 5.3;
constexpr double kDefaultBoldmul = 2.7;

// Releases the rendering caches of a context (the three public ones and the
// colour renderer's) and nulls them.
void freecaches(ty_context *c);

// The colour renderer's cache of a context: one block from malloc, or null.
// Setting one frees the one before; freecaches and ty_close free it.
void *colourcache(const ty_context *c);
void setcolourcache(ty_context *c, void *cache);

// Notes the errno value of a failed write of the display driver; only the
// first since the context was opened is kept. 0 is ignored.
void recorddisplayerror(ty_context *c, int error);

}  // namespace ty::detail
