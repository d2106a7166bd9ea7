// Coloured cells as the terminal display sends them: 24-bit colours, or
// indexes of the 256-colour palette.
#pragma once
#include <cstddef>

#include "terminal/screen.h"

namespace ty::detail {

// Wanted cells and their colour pairs from a context's characters,
// attributes and cell colours (6 bytes a cell): coloured cells in the form
// the screen keeps them, every other cell with pair 0.
void makecolourcells(cell *to, colourpair *pairs, const unsigned char *chars,
                     const unsigned char *attrs, const unsigned char *colours, std::size_t count,
                     bool indexed);

}  // namespace ty::detail
