// The rasteriser of libtyfont: a face found and drawn as terminals draw it.
// FreeType and fontconfig do it in the module libtyfont-freetype.so, loaded
// only when the cache cannot answer; its entry point gives this record.
#pragma once
#include <cstddef>
#include <cstdint>

namespace ty::font {

constexpr int kRasteriserVersion = 1;
constexpr const char *kRasteriserEntry = "tyfont_rasteriser_entry";

// What to draw: the face `index` of a file at a pixel size and in a cell.
struct rasterjob {
  const char *file;
  int index;
  int pixelsize;              // 0: the size whose advance and line height fit the cell best
  int cellwidth, cellheight;  // 0 0: the face's advance and line height at its size
  const uint32_t *codepoints; // the characters, `count` of them
  int count;
};

// What was drawn: per character a cell of 8-bit coverage (row after row, as
// FreeType's antialiased bitmap placed with the pen at the cell's left edge
// and the baseline the ascent below its top) and whether the face has it.
struct raster {
  int pixelsize, cellwidth, cellheight;
  char family[128];
  unsigned char *alpha;    // count x cellwidth x cellheight bytes (malloc)
  unsigned char *present;  // count flags (malloc)
};

struct rasteriser {
  int version;  // kRasteriserVersion
  // The file (and face index) that fontconfig matches for a pattern such as
  // "monospace"; false and a message when none.
  bool (*match)(const char *pattern, char *file, std::size_t filesize, int *index,
                char *error, std::size_t errorsize);
  // Draws the characters; false and a message when the face cannot be read
  // or memory ran out. The raster's blocks are the caller's to free.
  bool (*draw)(const rasterjob &job, raster &out, char *error, std::size_t errorsize);
};

// The rasteriser: the module's, loaded on first use (null and a message when
// it cannot be), or in a build that links FreeType in, that one.
const rasteriser *loadrasteriser(char *error, std::size_t errorsize);

// The FreeType rasteriser itself (in the module, or linked into the tests).
const rasteriser &freetyperasteriser();

}  // namespace ty::font
