// The scalar twin of the colour renderer's wide steps, and the choice between them.
#include "render/colourops.h"

#include "render/internal.h"

namespace ty::detail {

namespace {

inline float projected(const boundrows &rows, int j, const float h[3]) {
  float p = rows.u[0][j] * h[0] + rows.u[1][j] * h[1] + rows.u[2][j] * h[2];
  return p * p;
}

projection project(const boundrows &rows, int columns, const float h[3]) {
  // Column 0 seeds the search, and second can start at 0 because no square is below it. Squares 4,
  // 9, 9 end as best 1, top 9, second 9: a tie keeps the lower column but still shows in second.
  projection r = {0, projected(rows, 0, h), 0};
  for (int j = 1; j < columns; ++j) {
    float p2 = projected(rows, j, h);
    if (p2 > r.top) {
      r.second = r.top;
      r.top = p2;
      r.best = j;
    } else if (p2 > r.second) {
      r.second = p2;
    }
  }
  return r;
}

void candidates(const boundrows &rows, int columns, const float h[3], float limit, float *p2,
                uint32_t *bits) {
  // Bits are only ORed in below, so stale words must be cleared first; 120 columns take 4 words.
  for (int w = 0; w < (columns + 31) / 32; ++w) bits[w] = 0;
  for (int j = 0; j < columns; ++j) {
    p2[j] = projected(rows, j, h);
    // Column 37 sets bit 5 of word 1.
    if (p2[j] >= limit) bits[j / 32] |= uint32_t(1) << (j % 32);
  }
}

void fit4(const glyphfit &g, const double x[4][4], fitresult out[4]) {
  for (int l = 0; l < 4; ++l) {
    double lane[4] = {x[0][l], x[1][l], x[2][l], x[3][l]};
    // Leaves needd at true, since choose compares lane 0's d with its bounds.
    out[l] = fitglyph(g, lane);
  }
}

}  // namespace

const colourops scalarops = {project, candidates, fit4};

const colourops &colouropsfor(bool wide) {
#ifdef TY_HAVE_WIDECOLOUR
  if (wide && ty::detail::wide()) return wideops;
#endif
  (void)wide;
  return scalarops;
}

}  // namespace ty::detail
