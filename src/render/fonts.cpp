// The built-in font records, the font table ty_fonts and ty_registerfont.
#include "render/fonts/fontdata.h"

#include <cstddef>

const ty_font ty_font8 = {font8data, 8, "Standard vga 8x8 font", "vga8"};
const ty_font ty_font9 = {font9data, 9, "Standard vga 8x9 font", "vga9"};
const ty_font ty_font14 = {ty::detail::font14data, 14, "Standard mda/vga 8x14 font", "mda14"};
const ty_font ty_font16 = {ty::detail::font16data, 16, "Standard vga 8x16 font", "vga16"};
const ty_font ty_fontX13 = {fontX13data, 13, "X 8x13 font", "X8x13"};
const ty_font ty_fontX13B = {fontX13Bdata, 13, "X 8x13bold font", "X8x13bold"};
const ty_font ty_fontX16 = {fontX16data, 16, "Standard X 8x16 font", "X8x16"};
const ty_font ty_fontline = {fontlinedata, 8, "line Font 8x8", "line"};
const ty_font ty_fontgl = {fontgldata, 8, "Font 8x8 from vgagl", "vgagl8"};
const ty_font ty_fontcourier = {ty::detail::fontcourierdata, 12, "Adobe courier", "courier"};

namespace {
constexpr std::size_t fontslots = sizeof ty_fonts / sizeof ty_fonts[0];
}

// The remaining entries start out null; the first null ends the list.
const ty_font *ty_fonts[247] = {
    &ty_font8,    &ty_font9,    &ty_font14,   &ty_font16, &ty_fontX13,
    &ty_fontX13B, &ty_fontX16,  &ty_fontline, &ty_fontgl, &ty_fontcourier,
};

// Every listed font keeps a null entry after it, so the last slot stays null.
int ty_registerfont(const ty_font *font) {
  std::size_t i = 0;
  while (i < fontslots && ty_fonts[i] != nullptr) ++i;
  if (i + 1 >= fontslots) return 0;
  ty_fonts[i] = font;
  ty_fonts[i + 1] = nullptr;
  return 1;
}
