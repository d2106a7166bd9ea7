// Internals of the save driver shared with its tests.
#pragma once
#include <cstddef>

#include "tylib.h"

namespace ty::detail {

// Longest file name the save driver builds, without the terminating NUL.
constexpr std::size_t kSaveNameMax = 4090;

// Builds the file name of page (column, row) from a template into `name`, which
// holds kSaveNameMax + 1 bytes; the name is cut to kSaveNameMax characters.
// Page codes expand only in formats with TY_PAGED.
void savename(char *name, const char *templ, const ty_format *format, int column, int row);

}  // namespace ty::detail
