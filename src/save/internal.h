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

// The colours in force in a run of coloured cells; a side that is not set
// has the reader's default.
struct RunColours {
  unsigned char fg[3], bg[3];
  bool hasfg, hasbg;
};

// Longest markup a colour change takes.
constexpr std::size_t kColourMarkupMax = 64;

// How a format writes cells with their own colours (TY_COLOUR, TY_QUADRANT).
struct ColourMarkup {
  // Writes at `out` (room for kColourMarkupMax bytes) the markup that takes a
  // run from `from` to `to`, whose sides are set wherever they differ; returns
  // its length. `palette`: the colours are 256-colour palette entries.
  std::size_t (*change)(char *out, const RunColours &from, const RunColours &to, bool palette);
  const char *end;  // closes a run
  bool partial;     // one side may change alone; else each change writes both
  bool geometric;   // the reader draws block elements as exact quarters
};

// The colour markup of a built-in format, or null: the format then shows a
// coloured cell as normal, dim or bold, whichever is closest to the luminance
// of its foreground.
const ColourMarkup *colourmarkup(const ty_format *format);

// Cell texts are codes: 0-255 the code page 437 characters (with the format's
// replacements), kQuadrantText + mask the quadrant block elements.
constexpr int kQuadrantText = 256;
constexpr int kCellTexts = kQuadrantText + 16;

// Chooses how a coloured cell continues the run: writes at `out` (room for
// kColourMarkupMax bytes) the markup that brings the run's colours to what
// the cell shows and returns its length; `text` gets the cell text's code.
// The cell is `attr` (TY_COLOUR or TY_QUADRANT) with byte `ch` in the colours
// `rgb` (foreground, background). Only the colours that show count: a blank
// cell's foreground, a full block's background. Where the reader draws blocks
// as quarters a block cell may be written as its complement with the colours
// swapped, when that is shorter. `textlen` gives each text code's length.
std::size_t colourcell(RunColours &run, const ColourMarkup &markup, bool palette,
                       const unsigned *textlen, unsigned char attr, unsigned char ch,
                       const unsigned char *rgb, int &text, char *out);

}  // namespace ty::detail
