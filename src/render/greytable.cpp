// The rendering table of a grey mask: for every grid point the exactly nearest pair
// code under the grey distance, found by pruning boxes of grid points.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <tuple>

#include "render/internal.h"

namespace ty::detail {

namespace {

// A grid digit d stands for 17 d in brightness steps, 272 d in grey units.
constexpr int kStep = 17 * kGreyUnit;

constexpr int kMaxPairs = 16 * 256;

// The loops over the codes are written once and inlined into a plain and an
// AVX2 copy of the walk over the boxes, which wide() chooses between.
#if defined(__GNUC__) || defined(__clang__)
#define TY_BOXINLINE __attribute__((always_inline)) inline
#else
#define TY_BOXINLINE inline
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define TY_GREYWIDE 1
#endif

// Codes as columns in increasing code order, for loops the compiler widens. Every
// distance fits in 31 bits: quarter differences are at most 16 * 255 and costs
// below 2^28.
struct columns {
  int n;
  int q[4][kMaxPairs];
  int cost[kMaxPairs];
  int code[kMaxPairs];

  void copy(int to, const columns &from, int j) {
    for (int k = 0; k < 4; ++k) q[k][to] = from.q[k][j];
    cost[to] = from.cost[j];
    code[to] = from.code[j];
  }
};

// The codes that may win anywhere, and the candidates of the boxes of the three
// levels, with the distances of the box being looked at.
struct work {
  columns all, outer, inner;
  int lower[kMaxPairs];
  int upper[kMaxPairs];
  int dist[kMaxPairs];
  // Parts of the distances from the upper digits (with the cost) and from the lower
  // digits, one for each of the four ways the two digits of a half can fall in a
  // box: least and greatest distances of the boxes of 2^4 points in a box of 4^4, and
  // distances of the points of a box of 2^4.
  int low[2][4][kMaxPairs];
  int high[2][4][kMaxPairs];
  int point[2][4][kMaxPairs];
};

// Keeps the codes that can win: a later code with the quarter values and cost of an
// earlier one always loses the tie. `order` is scratch for n indexes.
void distinct(const greycode *codes, int n, int *order, columns &c) {
  for (int i = 0; i < n; ++i) order[i] = i;
  auto key = [&](int i) {
    const greycode &g = codes[i];
    return std::make_tuple(g.q[0], g.q[1], g.q[2], g.q[3], g.cost, g.code);
  };
  std::sort(order, order + n, [&](int a, int b) { return key(a) < key(b); });
  int kept = 0;
  for (int j = 0; j < n; ++j) {
    const greycode &g = codes[order[j]], *before = j ? &codes[order[j - 1]] : nullptr;
    if (before && std::equal(g.q, g.q + 4, before->q) && g.cost == before->cost) continue;
    order[kept++] = order[j];
  }
  std::sort(order, order + kept, [&](int a, int b) { return codes[a].code < codes[b].code; });
  c.n = kept;
  for (int j = 0; j < kept; ++j) {
    const greycode &g = codes[order[j]];
    for (int k = 0; k < 4; ++k) c.q[k][j] = g.q[k];
    c.cost[j] = g.cost;
    c.code[j] = g.code;
  }
}

// A box of grid points: digits lo[k] to lo[k] + span - 1 in each of the four digits
// (upper right, upper left, lower right, lower left).
struct box {
  int lo[4];
  int span;
};

// The candidates of a box among `from`: every code whose least distance to the box
// is at most the least of the codes' greatest distances. The nearest code of any
// point of the box, and every code tying with it, passes: its distance there is at
// most that least greatest distance.
TY_BOXINLINE void prune(work &w, const columns &from, const box &b, columns &to) {
  int n = from.n;
  for (int j = 0; j < n; ++j) w.lower[j] = w.upper[j] = from.cost[j];
  for (int k = 0; k < 4; ++k) {
    int a = kStep * b.lo[k], z = kStep * (b.lo[k] + b.span - 1);
    const int *q = from.q[k];
    for (int j = 0; j < n; ++j) {
      int below = std::max(std::max(a - q[j], q[j] - z), 0);
      int far = std::max(q[j] - a, z - q[j]);
      w.lower[j] += below * below;
      w.upper[j] += far * far;
    }
  }
  int best = INT32_MAX;
  for (int j = 0; j < n; ++j) best = std::min(best, w.upper[j]);
  to.n = 0;
  for (int j = 0; j < n; ++j)
    if (w.lower[j] <= best) to.copy(to.n++, from, j);
}

// The first of the least of n distances.
TY_BOXINLINE int firstleast(const int *dist, int n) {
  int best = INT32_MAX;
  for (int j = 0; j < n; ++j) best = std::min(best, dist[j]);
  int j = 0;
  while (dist[j] != best) ++j;
  return j;
}

// Nearest candidate of one grid point, ties to the lower code (the first).
int nearest(work &w, const columns &cand, const int x[4]) {
  int n = cand.n;
  for (int j = 0; j < n; ++j) w.dist[j] = cand.cost[j];
  for (int k = 0; k < 4; ++k) {
    const int *q = cand.q[k];
    for (int j = 0; j < n; ++j) w.dist[j] += (q[j] - x[k]) * (q[j] - x[k]);
  }
  return cand.code[firstleast(w.dist, n)];
}

// The least and greatest distance of each code of `from` to the boxes of 2^4 points
// in a box of 4^4, as parts: a half's two digits each start at the box's digit or
// two above it.
TY_BOXINLINE void boxparts(work &w, const columns &from, const box &b) {
  int n = from.n;
  for (int half = 0; half < 2; ++half)
    for (int pick = 0; pick < 4; ++pick) {
      int k = 2 * half;
      int a0 = kStep * (b.lo[k] + 2 * (pick >> 1)), z0 = a0 + kStep;
      int a1 = kStep * (b.lo[k + 1] + 2 * (pick & 1)), z1 = a1 + kStep;
      const int *q0 = from.q[k], *q1 = from.q[k + 1];
      int *low = w.low[half][pick], *high = w.high[half][pick];
      for (int j = 0; j < n; ++j) {
        int c = half ? 0 : from.cost[j];
        int below0 = std::max(std::max(a0 - q0[j], q0[j] - z0), 0);
        int below1 = std::max(std::max(a1 - q1[j], q1[j] - z1), 0);
        int far0 = std::max(q0[j] - a0, z0 - q0[j]), far1 = std::max(q1[j] - a1, z1 - q1[j]);
        low[j] = c + below0 * below0 + below1 * below1;
        high[j] = c + far0 * far0 + far1 * far1;
      }
    }
}

// The candidates among `from` of the box of 2^4 points whose halves fall as `up` and
// `down` (the rule of prune, from the parts).
TY_BOXINLINE void selectbox(work &w, const columns &from, int up, int down, columns &to) {
  int n = from.n;
  const int *lu = w.low[0][up], *ld = w.low[1][down];
  const int *hu = w.high[0][up], *hd = w.high[1][down];
  int best = INT32_MAX;
  for (int j = 0; j < n; ++j) best = std::min(best, hu[j] + hd[j]);
  to.n = 0;
  for (int j = 0; j < n; ++j)
    if (lu[j] + ld[j] <= best) to.copy(to.n++, from, j);
}

// The nearest candidates of the 16 points of a box of 2^4 into the table. A point's
// distance is the sum of its two parts.
TY_BOXINLINE void nearest16(work &w, const columns &cand, const box &b, uint16_t *table) {
  int n = cand.n;
  for (int half = 0; half < 2; ++half)
    for (int pick = 0; pick < 4; ++pick) {
      int k = 2 * half;
      int xa = kStep * (b.lo[k] + (pick >> 1)), xb = kStep * (b.lo[k + 1] + (pick & 1));
      const int *qa = cand.q[k], *qb = cand.q[k + 1];
      int *out = w.point[half][pick];
      for (int j = 0; j < n; ++j)
        out[j] = (half ? 0 : cand.cost[j]) + (qa[j] - xa) * (qa[j] - xa) + (qb[j] - xb) * (qb[j] - xb);
    }
  for (int p = 0; p < 16; ++p) {
    const int *up = w.point[0][p >> 2], *lo = w.point[1][p & 3];
    for (int j = 0; j < n; ++j) w.dist[j] = up[j] + lo[j];
    int d[4] = {b.lo[0] + (p >> 3), b.lo[1] + ((p >> 2) & 1), b.lo[2] + ((p >> 1) & 1),
                b.lo[3] + (p & 1)};
    table[(d[0] << 12) | (d[1] << 8) | (d[2] << 4) | d[3]] =
        uint16_t(cand.code[firstleast(w.dist, n)]);
  }
}

// Boxes of 4^4 grid points, then 2^4 within them, then single points.
TY_BOXINLINE void boxes(work &w, uint16_t *table) {
  for (int big = 0; big < 256; ++big) {
    box b4 = {{4 * (big >> 6), 4 * ((big >> 4) & 3), 4 * ((big >> 2) & 3), 4 * (big & 3)}, 4};
    prune(w, w.all, b4, w.outer);
    boxparts(w, w.outer, b4);
    for (int mid = 0; mid < 16; ++mid) {
      box b2 = {{b4.lo[0] + 2 * (mid >> 3), b4.lo[1] + 2 * ((mid >> 2) & 1),
                 b4.lo[2] + 2 * ((mid >> 1) & 1), b4.lo[3] + 2 * (mid & 1)},
                2};
      selectbox(w, w.outer, mid >> 2, mid & 3, w.inner);
      nearest16(w, w.inner, b2, table);
    }
  }
}

void boxesplain(work &w, uint16_t *table) { boxes(w, table); }
#ifdef TY_GREYWIDE
__attribute__((target("avx2"))) void boxeswide(work &w, uint16_t *table) { boxes(w, table); }
#endif

}  // namespace

bool greytables(const greycode *codes, int n, uint16_t *table, uint16_t *filltable) {
  if (n <= 0) {
    std::fill(table, table + 65536, uint16_t(0));
    std::fill(filltable, filltable + 256, uint16_t(0));
    return true;
  }
  auto *w = static_cast<work *>(std::malloc(sizeof(work)));
  auto *order = static_cast<int *>(std::malloc(size_t(n) * sizeof(int)));
  if (!w || !order) {
    std::free(w);
    std::free(order);
    return false;
  }
  distinct(codes, n, order, w->all);
  std::free(order);
#ifdef TY_GREYWIDE
  if (wide())
    boxeswide(*w, table);
  else
#endif
    boxesplain(*w, table);

  for (int g = 0; g < 256; ++g) {
    int x[4] = {kGreyUnit * g, kGreyUnit * g, kGreyUnit * g, kGreyUnit * g};
    filltable[g] = uint16_t(nearest(*w, w->all, x));
  }
  std::free(w);
  return true;
}

}  // namespace ty::detail
