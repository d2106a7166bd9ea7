// The FreeType rasteriser: fontconfig's match for a pattern, and a face's
// glyphs drawn antialiased into cells as terminals place them (the pen at the
// cell's left edge, the baseline the ascent below its top). Built as the module
// libtyfont-freetype.so, so that a program whose fonts come from the cache never
// loads FreeType or fontconfig.
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "font/rasteriser.h"

namespace ty::font {

namespace {

void say(char *error, std::size_t size, const char *format, const char *what, int code = 0) {
  if (size) std::snprintf(error, size, format, what, code);
}

bool fcmatch(const char *pattern, char *file, std::size_t filesize, int *index, char *error,
             std::size_t errorsize) {
  FcConfig *config = FcInitLoadConfigAndFonts();
  if (!config) {
    say(error, errorsize, "fontconfig cannot load its configuration%s", "");
    return false;
  }
  bool found = false;
  FcPattern *p = FcNameParse(reinterpret_cast<const FcChar8 *>(pattern));
  if (p && FcConfigSubstitute(config, p, FcMatchPattern)) {
    FcDefaultSubstitute(p);
    FcResult result;
    FcPattern *m = FcFontMatch(config, p, &result);
    FcChar8 *name = nullptr;
    if (m && FcPatternGetString(m, FC_FILE, 0, &name) == FcResultMatch && name &&
        std::strlen(reinterpret_cast<const char *>(name)) < filesize) {
      std::snprintf(file, filesize, "%s", reinterpret_cast<const char *>(name));
      if (FcPatternGetInteger(m, FC_INDEX, 0, index) != FcResultMatch) *index = 0;
      found = true;
    }
    if (m) FcPatternDestroy(m);
  }
  if (p) FcPatternDestroy(p);
  FcConfigDestroy(config);
  if (!found) say(error, errorsize, "fontconfig matches no font for \"%s\"", pattern);
  return found;
}

// Whole pixels of a 26.6 length, rounded up (as FreeType rounds the ascent).
int ceilpixels(FT_Pos v) { return int((v + 63) >> 6); }

// The advance of a typical glyph and the line height at the size in force.
bool metrics(FT_Face face, int *advance, int *lineheight) {
  FT_UInt g = FT_Get_Char_Index(face, 'M');
  if (!g) g = FT_Get_Char_Index(face, '0');
  if (g && FT_Load_Glyph(face, g, FT_LOAD_DEFAULT) == 0)
    *advance = int((face->glyph->advance.x + 32) >> 6);
  else
    *advance = int((face->size->metrics.max_advance + 32) >> 6);
  *lineheight = ceilpixels(face->size->metrics.ascender) - int(face->size->metrics.descender >> 6);
  return *advance > 0 && *lineheight > 0;
}

// Sets the face to `size` pixels (a bitmap face to the strike of that height).
bool setsize(FT_Face face, int size) {
  if (FT_IS_SCALABLE(face)) return FT_Set_Pixel_Sizes(face, 0, FT_UInt(size)) == 0;
  for (int i = 0; i < face->num_fixed_sizes; ++i)
    if (face->available_sizes[i].height == size) return FT_Select_Size(face, i) == 0;
  return false;
}

// The size that fits a cell best: advance nearest the width, then line height
// nearest the height, then the smaller.
int fitsize(FT_Face face, int width, int height) {
  int best = 0;
  long bestscore = 0;
  int top = 4 * (width > height ? width : height);
  for (int s = 4; s <= top && s <= 512; ++s) {
    int advance, lineheight;
    if (!setsize(face, s) || !metrics(face, &advance, &lineheight)) continue;
    long score = 100000L * std::labs(long(advance - width)) + std::labs(long(lineheight - height));
    if (!best || score < bestscore) {
      best = s;
      bestscore = score;
    }
    if (advance > width + 1) break;  // only wider from here on
  }
  return best;
}

// Copies a rendered glyph into its cell, clipped.
void place(const FT_GlyphSlot slot, int ascent, int w, int h, unsigned char *cell) {
  const FT_Bitmap &b = slot->bitmap;
  int x0 = slot->bitmap_left, y0 = ascent - slot->bitmap_top;
  for (unsigned r = 0; r < b.rows; ++r) {
    int y = y0 + int(r);
    if (y < 0 || y >= h) continue;
    const unsigned char *row = b.buffer + long(r) * b.pitch;
    for (unsigned c = 0; c < b.width; ++c) {
      int x = x0 + int(c);
      if (x < 0 || x >= w) continue;
      unsigned v = 0;
      if (b.pixel_mode == FT_PIXEL_MODE_GRAY)
        v = b.num_grays > 1 ? row[c] * 255u / unsigned(b.num_grays - 1) : 0;
      else if (b.pixel_mode == FT_PIXEL_MODE_MONO)
        v = (row[c >> 3] >> (7 - (c & 7))) & 1 ? 255 : 0;
      else if (b.pixel_mode == FT_PIXEL_MODE_BGRA)
        v = row[4 * c + 3];
      cell[y * w + x] = static_cast<unsigned char>(v > 255 ? 255 : v);
    }
  }
}

bool draw(const rasterjob &job, raster &out, char *error, std::size_t errorsize) {
  out = raster{};
  FT_Library library;
  if (FT_Init_FreeType(&library) != 0) {
    say(error, errorsize, "FreeType cannot start%s", "");
    return false;
  }
  FT_Face face;
  int code = FT_New_Face(library, job.file, job.index, &face);
  if (code != 0) {
    say(error, errorsize, "%s: FreeType cannot read it as a font (error %d)", job.file, code);
    FT_Done_FreeType(library);
    return false;
  }
  bool ok = true;
  int size = job.pixelsize;
  if (!size && job.cellwidth > 0 && job.cellheight > 0) size = fitsize(face, job.cellwidth, job.cellheight);
  if (!size && !FT_IS_SCALABLE(face) && face->num_fixed_sizes > 0) size = face->available_sizes[0].height;
  if (!size) size = 13;
  int advance = 0, lineheight = 0;
  if (!setsize(face, size) || !metrics(face, &advance, &lineheight)) {
    say(error, errorsize, "%s: the face has no size of %d pixels", job.file, size);
    ok = false;
  }
  int w = job.cellwidth > 0 ? job.cellwidth : advance;
  int h = job.cellheight > 0 ? job.cellheight : lineheight;
  if (ok && (w < 2 || h < 2 || w > 1024 || h > 1024)) {
    say(error, errorsize, "%s: a cell of that size cannot be modelled", job.file);
    ok = false;
  }
  if (ok) {
    out.alpha = static_cast<unsigned char *>(std::calloc(size_t(job.count) * size_t(w) * size_t(h), 1));
    out.present = static_cast<unsigned char *>(std::calloc(size_t(job.count), 1));
    if (!out.alpha || !out.present) {
      say(error, errorsize, "out of memory%s", "");
      ok = false;
    }
  }
  if (ok) {
    out.pixelsize = size;
    out.cellwidth = w;
    out.cellheight = h;
    std::snprintf(out.family, sizeof out.family, "%s", face->family_name ? face->family_name : "");
    int ascent = ceilpixels(face->size->metrics.ascender);
    for (int i = 0; i < job.count; ++i) {
      FT_UInt g = FT_Get_Char_Index(face, job.codepoints[i]);
      if (!g || FT_Load_Glyph(face, g, FT_LOAD_DEFAULT | FT_LOAD_COLOR) != 0 ||
          FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) != 0)
        continue;
      out.present[i] = 1;
      place(face->glyph, ascent, w, h, out.alpha + size_t(i) * size_t(w) * size_t(h));
    }
  } else {
    std::free(out.alpha);
    std::free(out.present);
    out.alpha = out.present = nullptr;
  }
  FT_Done_Face(face);
  FT_Done_FreeType(library);
  return ok;
}

constexpr rasteriser kFreetype = {kRasteriserVersion, fcmatch, draw};

}  // namespace

const rasteriser &freetyperasteriser() { return kFreetype; }

}  // namespace ty::font

// The module's entry point.
extern "C" __attribute__((visibility("default"))) const ty::font::rasteriser *
tyfont_rasteriser_entry() {
  return &ty::font::freetyperasteriser();
}
