// Temporary stand-ins for symbols of branches that have not landed yet.
#include "tylib.h"

static const unsigned char blank[256 * 16] = {};
const ty_font ty_font8 = {blank, 8, "Standard vga 8x8 font", "vga8"};
const ty_font ty_font16 = {blank, 16, "Standard vga 8x16 font", "vga16"};
const ty_font *ty_fonts[247] = {&ty_font8, &ty_font16};
ty_renderparams ty_defrenderparams = {0, 0, 1.0f, 2, 0, 0};
