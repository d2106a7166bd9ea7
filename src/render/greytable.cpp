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

// Candidate list: indexes into the columns, increasing.
struct list {
  int n = 0;
  int at[kMaxPairs];
};

// The codes as columns, for loops the compiler can widen, and the lists of the
// three levels of boxes.
struct work {
  int n = 0;
  int q[4][kMaxPairs];
  int cost[kMaxPairs];
  int code[kMaxPairs];
  int64_t lower[kMaxPairs];
  list all, outer, inner;
};

// Keeps the codes that can win: a later code with the quarter values and cost of an
// earlier one always loses the tie. `order` is scratch for n indexes.
void distinct(const greycode *codes, int n, int *order, work &w) {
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
  w.n = kept;
  for (int j = 0; j < kept; ++j) {
    const greycode &g = codes[order[j]];
    for (int k = 0; k < 4; ++k) w.q[k][j] = g.q[k];
    w.cost[j] = g.cost;
    w.code[j] = g.code;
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
void prune(work &w, const list &from, const box &b, list &to) {
  int64_t best = INT64_MAX;
  for (int j = 0; j < from.n; ++j) {
    int i = from.at[j];
    int64_t lo = w.cost[i], hi = lo;
    for (int k = 0; k < 4; ++k) {
      int v = w.q[k][i];
      int a = kStep * b.lo[k], z = kStep * (b.lo[k] + b.span - 1);
      int64_t below = v < a ? a - v : v > z ? v - z : 0;
      int64_t far = std::max(v - a, z - v);
      lo += below * below;
      hi += far * far;
    }
    w.lower[j] = lo;
    best = std::min(best, hi);
  }
  to.n = 0;
  for (int j = 0; j < from.n; ++j)
    if (w.lower[j] <= best) to.at[to.n++] = from.at[j];
}

// Nearest candidate of one grid point, ties to the lower code (candidates increase).
int nearest(const work &w, const list &cand, const int x[4]) {
  int64_t best = INT64_MAX;
  int who = cand.at[0];
  for (int j = 0; j < cand.n; ++j) {
    int i = cand.at[j];
    int64_t d = w.cost[i];
    for (int k = 0; k < 4; ++k) {
      int64_t e = w.q[k][i] - x[k];
      d += e * e;
    }
    if (d < best) {
      best = d;
      who = i;
    }
  }
  return w.code[who];
}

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
  distinct(codes, n, order, *w);
  std::free(order);
  w->all.n = w->n;
  for (int i = 0; i < w->n; ++i) w->all.at[i] = i;

  // Boxes of 4^4 grid points, then 2^4 within them, then single points.
  for (int big = 0; big < 256; ++big) {
    box b4 = {{4 * (big >> 6), 4 * ((big >> 4) & 3), 4 * ((big >> 2) & 3), 4 * (big & 3)}, 4};
    prune(*w, w->all, b4, w->outer);
    for (int mid = 0; mid < 16; ++mid) {
      box b2 = {{b4.lo[0] + 2 * (mid >> 3), b4.lo[1] + 2 * ((mid >> 2) & 1),
                 b4.lo[2] + 2 * ((mid >> 1) & 1), b4.lo[3] + 2 * (mid & 1)},
                2};
      prune(*w, w->outer, b2, w->inner);
      for (int p = 0; p < 16; ++p) {
        int d[4] = {b2.lo[0] + (p >> 3), b2.lo[1] + ((p >> 2) & 1), b2.lo[2] + ((p >> 1) & 1),
                    b2.lo[3] + (p & 1)};
        int x[4] = {kStep * d[0], kStep * d[1], kStep * d[2], kStep * d[3]};
        table[(d[0] << 12) | (d[1] << 8) | (d[2] << 4) | d[3]] =
            uint16_t(nearest(*w, w->inner, x));
      }
    }
  }

  for (int g = 0; g < 256; ++g) {
    int x[4] = {kGreyUnit * g, kGreyUnit * g, kGreyUnit * g, kGreyUnit * g};
    filltable[g] = uint16_t(nearest(*w, w->all, x));
  }
  std::free(w);
  return true;
}

}  // namespace ty::detail
