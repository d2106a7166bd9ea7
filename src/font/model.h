// A face's glyph model from its raster: per code page 437 character the
// coverage of the four quarters in linear light and the texture, and the same
// looks made 1-bit for the classic attributes.
#pragma once
#include <cstdint>

#include "font/rasteriser.h"
#include "tylib.h"

namespace ty::font {

// The largest cell side modelled, in pixels.
constexpr int kMaxCell = 256;

// Everything a loaded model holds; `model` points into the rest.
struct modeldata {
  ty_glyphmodel model;
  ty_glyphlook looks[256];
  ty_font font;
  unsigned char bitmap[256 * kMaxCell];  // 8 pixels by the cell's height per glyph
  char family[128];
  char name[160];  // the font record's name: family and size
  int pixelsize, cellwidth, cellheight;
  // The grey-pair table made for `tablemask` before, once read or kept.
  uint16_t table[65536];
  uint16_t filltable[256];
  int tablemask;
  bool havetable;
};

// True for the block elements that terminals draw themselves, as rectangles
// and flat shades, whatever the face: ░ ▒ ▓ █ ▄ ▌ ▐ ▀.
bool drawnbyterminal(int code);

// The Unicode code point of a code page 437 character.
uint32_t codepoint(int code);

// Linear-light coverage of a pixel that the face covers by alpha / 255, as a
// terminal shows it: blending foreground and background in their sRGB values
// by alpha, then seen in linear light (see model.cpp).
double linearcoverage(int alpha);

// Fills the looks and the 1-bit font of `m` from the raster of codes 1 to 255
// (raster index code - 1); the blocks that terminals draw are modelled as they
// draw them. False when memory ran out.
bool buildmodel(const raster &r, modeldata &m);

// Points m.model and m.font at m's arrays (after building or reading them).
void linkmodel(modeldata &m);

}  // namespace ty::font
