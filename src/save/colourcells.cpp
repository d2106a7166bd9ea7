// How a coloured cell is written: the markup its colours need, and its glyph.
#include <cstring>

#include "save/internal.h"

namespace ty::detail {

namespace {

// The quarters a code page 437 character covers when it is a block element or
// blank (a space, byte 0), else -1.
constexpr int blockmask(unsigned char ch) {
  switch (ch) {
    case 0:
    case ' ': return 0;
    case 0xDF: return 3;   // upper half
    case 0xDC: return 12;  // lower half
    case 0xDD: return 5;   // left half
    case 0xDE: return 10;  // right half
    case 0xDB: return 15;  // full block
    default: return -1;
  }
}

// One way of writing the cell: its text, its colours, which of them show.
struct Candidate {
  int text;
  const unsigned char *fg, *bg;
  bool needfg, needbg;
};

bool same(const unsigned char *a, const unsigned char *b) { return std::memcmp(a, b, 3) == 0; }

// How many of the colours that show the run must change for the candidate.
int changes(const RunColours &run, const Candidate &c) {
  return (c.needfg && !(run.hasfg && same(run.fg, c.fg))) +
         (c.needbg && !(run.hasbg && same(run.bg, c.bg)));
}

bool shows(const RunColours &run, const Candidate &c) { return changes(run, c) == 0; }

// The run's colours after the candidate: a partial markup changes only the
// sides that show; a whole one sets both.
RunColours after(const RunColours &run, const Candidate &c, bool partial) {
  RunColours next = run;
  if (c.needfg || !partial) {
    std::memcpy(next.fg, c.fg, 3);
    next.hasfg = true;
  }
  if (c.needbg || !partial) {
    std::memcpy(next.bg, c.bg, 3);
    next.hasbg = true;
  }
  return next;
}

}  // namespace

std::size_t colourcell(RunColours &run, const ColourMarkup &markup, bool palette,
                       const unsigned *textlen, unsigned char attr, unsigned char ch,
                       const unsigned char *rgb, int &text, char *out) {
  const unsigned char *fg = rgb, *bg = rgb + 3;
  const bool quadrant = attr == TY_QUADRANT;
  int mask = quadrant ? ch & 15 : blockmask(ch);
  const bool blank = mask == 0 || (!quadrant && ch == 255);

  // One way of writing the cell: its colours, where they do not show yet.
  auto write = [&](const Candidate &c) -> std::size_t {
    text = c.text;
    if (shows(run, c)) return 0;
    const RunColours next = after(run, c, markup.partial);
    const std::size_t n = markup.change(out, run, next, palette);
    run = next;
    return n;
  };
  const Candidate chosen = {quadrant ? kQuadrantText + mask : ch, fg, bg, !blank, true};
  if (!markup.geometric || mask < 0) return write(chosen);

  // Quarters drawn exactly: a block in one colour is a blank, the background
  // of a full block does not show, and the complement with the colours
  // swapped shows the same quarters.
  if (same(fg, bg)) mask = 0;
  const Candidate way[2] = {
      {mask == 0 ? kQuadrantText : chosen.text, fg, bg, mask != 0, mask != 15},
      {kQuadrantText + (15 - mask), bg, fg, mask != 15, mask != 0}};
  // Both ways setting both colours write the same bytes in another order: the
  // chosen glyph stays (most cells of a photograph).
  if (mask != 0 && mask != 15 && changes(run, way[0]) == 2 && changes(run, way[1]) == 2)
    return write(way[0]);
  std::size_t best = 0, bestcost = 0;
  char other[kColourMarkupMax];
  RunColours next[2];
  for (int i = 0; i < 2; i++) {
    std::size_t n = 0;
    next[i] = run;
    if (!shows(run, way[i])) {
      next[i] = after(run, way[i], markup.partial);
      n = markup.change(i ? other : out, run, next[i], palette);
    }
    const std::size_t cost = n + textlen[way[i].text];
    if (i == 0 || cost < bestcost) best = i, bestcost = cost;
  }
  text = way[best].text;
  run = next[best];
  const std::size_t n = bestcost - textlen[text];
  if (best == 1) std::memcpy(out, other, n);
  return n;
}

}  // namespace ty::detail
