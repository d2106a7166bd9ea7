// Internals of the save driver shared with its tests.
#pragma once
#include <cstddef>

#include "tylib.h"

namespace ty::detail {

// Longest file name the save driver builds, without the terminating NUL.
constexpr std::size_t kSaveNameMax = 4090;

// Largest page, in cells, that a paged format may ask for.
constexpr long long kMaxPageCells = 16777216;

// Builds the file name of page (column, row) from a template into `name`, which
// holds kSaveNameMax + 1 bytes. Page codes expand only in formats with
// TY_PAGED. False (and an empty name) when the name would be longer than
// kSaveNameMax: a cut name could make two pages share one file.
bool savename(char *name, const char *templ, const ty_format *format, int column, int row);

// Markup of the grey pairs TY_GREY(f, b), indexed by 4 * f + b, for the
// formats that show them in colour.
struct PairMarkup {
  const char *begin[16];
  const char *end[16];
};

// The pair markup of a built-in format, or null: the format then shows a pair
// as normal, dim or bold, whichever is closest to its foreground.
const PairMarkup *pairmarkup(const ty_format *format);

}  // namespace ty::detail
