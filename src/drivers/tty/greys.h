// The greys the terminal display draws each attribute in, matched to the
// render model, at the colour depth the terminal has.
#pragma once
#include "terminal/screen.h"

namespace ty::detail {

enum class colourdepth { sixteen, ramp256, direct };

// Colour depth of the terminal: 24-bit where it says so, else the 256
// colours when it has them, else the 16-colour greys.
colourdepth depthof(int colours, bool rgb);

// Fills the palette for attribute values as colour indexes: bold is white,
// normal 1/boldmul of it, dim 1/dimmul of normal (in linear light), bold
// font normal in a bold font, reverse and program text (TY_SPECIAL) black
// on a normal-grey background, grey pairs (16 to 31) their two greys; every
// other value draws as normal. Each on an explicit background.
void buildgreys(sgrpalette &p, colourdepth depth, double dimmul, double boldmul);

}  // namespace ty::detail
