// The rendering table and fill table: best character-attribute code per coarse cell.
#include <cstdint>
#include <cstdlib>

#include "render/internal.h"
#include "tylib.h"

const int priority[5] = {4, 5, 3, 2, 1};

namespace {

constexpr int kCodes = 1280;
constexpr int kPoints = 65536;

// The fields of a record that the distances need, packed.
struct code {
  int q[4];  // upper right, upper left, lower right, lower left
  int t;
};

// Cell distance of a code to the centre of grid point k.
inline int celldist(const code &r, unsigned k) {
  int x1 = 17 * int(k >> 12), x2 = 17 * int((k >> 8) & 15);
  int x3 = 17 * int((k >> 4) & 15), x4 = 17 * int(k & 15);
  int dt = r.t - (x1 + x2 + x3 + x4);
  int d1 = r.q[0] - x1, d2 = r.q[1] - x2, d3 = r.q[2] - x3, d4 = r.q[3] - x4;
  return dt * dt + 2 * (d1 * d1 + d2 * d2 + d3 * d3 + d4 * d4);
}

// First-in first-out list of table indexes threaded through `next`;
// next[k] == k for an index in no list and for the last index of a list.
struct worklist {
  uint16_t *next;
  int head = -1, tail = -1;

  void append(int k) {
    if (next[k] != k || k == tail) return;
    if (head < 0) {
      head = tail = k;
    } else {
      next[tail] = uint16_t(k);
      tail = k;
    }
  }
};

struct builder {
  code codes[kCodes];
  int usable[kCodes];  // usable codes in increasing order
  int nusable = 0;
  uint16_t *table;
  uint16_t *filltable;
  int *dist;  // cell distance of table[k] to k, valid where table[k] != 0
  worklist work;

  void seed() {
    for (int j = 0; j < nusable; ++j) {
      int i = usable[j];
      const code &r = codes[i];
      unsigned k = ty::detail::tableindex(r.q[0], r.q[1], r.q[2], r.q[3]);
      int d = celldist(r, k);
      int c = table[k];
      if (c && !(d < dist[k] || (d == dist[k] && priority[i >> 8] > priority[c >> 8])))
        continue;
      table[k] = uint16_t(i);
      dist[k] = d;
      work.append(int(k));
    }
  }

  // Fill distance sum((q - g)^2) + 2 (t - 4g)^2 equals a - g * b + 36 g^2 with
  // a = sum(q^2) + 2 t^2 and b = 2 sum(q) + 16 t, so a - g * b orders the codes alike.
  void fill() {
    int a[kCodes], b[kCodes];
    for (int j = 0; j < nusable; ++j) {
      const code &r = codes[usable[j]];
      a[j] = r.q[0] * r.q[0] + r.q[1] * r.q[1] + r.q[2] * r.q[2] + r.q[3] * r.q[3] +
             2 * r.t * r.t;
      b[j] = 2 * (r.q[0] + r.q[1] + r.q[2] + r.q[3]) + 16 * r.t;
    }
    for (int g = 0; g < 256; ++g) {
      int best = -1;
      int64_t bestd = 0;
      for (int j = 0; j < nusable; ++j) {
        int64_t d = int64_t(a[j]) - int64_t(g) * b[j];
        if (best < 0 || d < bestd ||
            (d == bestd && priority[usable[j] >> 8] > priority[best >> 8])) {
          best = usable[j];
          bestd = d;
        }
      }
      filltable[g] = uint16_t(best < 0 ? 0 : best);
    }
  }

  // Offers the code of m to neighbour n.
  void offer(int ch, unsigned n, int last) {
    int nc = table[n];
    if (nc == ch || int(n) == last) return;
    int d = celldist(codes[ch], n);
    if (nc && !(d < dist[n])) return;
    table[n] = uint16_t(ch);
    dist[n] = d;
    work.append(int(n));
  }

  void propagate() {
    uint16_t *next = work.next;
    while (work.head >= 0) {
      int m = work.head;
      int last = work.tail;
      work.head = work.tail = -1;
      for (;;) {
        int ch = table[m];
        unsigned um = unsigned(m);
        for (int shift = 12; shift >= 0; shift -= 4) {
          unsigned digit = (um >> shift) & 15;
          if (digit > 0) offer(ch, um - (1u << shift), last);
          if (digit < 15) offer(ch, um + (1u << shift), last);
        }
        int s = next[m];
        next[m] = uint16_t(m);
        if (s == m) break;
        m = s;
      }
    }
  }
};

}  // namespace

unsigned short *ty_mktable(ty_context *c) {
  auto *next = static_cast<uint16_t *>(std::malloc(kPoints * sizeof(uint16_t)));
  auto *dist = static_cast<int *>(std::malloc(kPoints * sizeof(int)));
  auto *records = static_cast<ty_glyphparams *>(std::malloc(kCodes * sizeof(ty_glyphparams)));
  auto *table =
      static_cast<unsigned short *>(std::calloc(kPoints, sizeof(unsigned short)));
  auto *filltable = static_cast<unsigned short *>(std::calloc(256, sizeof(unsigned short)));
  auto *b = static_cast<builder *>(std::malloc(sizeof(builder)));
  if (!next || !dist || !records || !table || !filltable || !b) {
    std::free(next);
    std::free(dist);
    std::free(records);
    std::free(table);
    std::free(filltable);
    std::free(b);
    return nullptr;
  }
  for (int k = 0; k < kPoints; ++k) next[k] = uint16_t(k);

  const ty_displayparams &p = c->params;
  ty_calcparams(p.font, records, p.supported, p.dimmul, p.boldmul);

  b->nusable = 0;
  for (int i = 0; i < kCodes; ++i) {
    const ty_glyphparams &r = records[i];
    b->codes[i] = {{r.upperright, r.upperleft, r.lowerright, r.lowerleft}, r.total};
    if (ty::detail::usable(i, p.supported)) b->usable[b->nusable++] = i;
  }
  b->table = table;
  b->filltable = filltable;
  b->dist = dist;
  b->work = worklist{next};
  b->seed();
  b->fill();
  b->propagate();

  std::free(b);
  std::free(next);
  std::free(dist);
  c->table = table;
  c->filltable = filltable;
  c->glyphparams = records;
  return table;
}
