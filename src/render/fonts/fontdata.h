// Glyph bitmaps of the built-in fonts, defined in the generated files beside this one.
#ifndef TY_RENDER_FONTS_FONTDATA_H
#define TY_RENDER_FONTS_FONTDATA_H

#include "tylib.h"

// The exported bitmaps, with their sizes: 256 glyphs of `height` bytes each.
extern "C" {
extern const unsigned char font8data[256 * 8], font9data[256 * 9];
extern const unsigned char fontX13data[256 * 13], fontX13Bdata[256 * 13];
extern const unsigned char fontX16data[256 * 16];
extern const unsigned char fontlinedata[256 * 8], fontgldata[256 * 8];
}

namespace ty::detail {

// Bitmaps that only their font records name.
extern const unsigned char font14data[256 * 14];
extern const unsigned char font16data[256 * 16];
extern const unsigned char fontcourierdata[256 * 12];

}  // namespace ty::detail

#endif
