// The rendering table and fill table: best character-attribute code per coarse cell.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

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

// While building, each grid point holds its code and that code's cell distance in
// one word: distance << 11 | code. Quarters lie in 0-255 and usable totals in 0-1020,
// so a distance is below 1020^2 + 8 * 255^2 < 2^21 - 1; an empty point holds the
// distance 2^21 - 1 and code 0, which every offer beats.
constexpr int kCodeBits = 11;
constexpr uint32_t kCodeMask = (1u << kCodeBits) - 1;
constexpr uint32_t kEmpty = ~uint32_t(0) << kCodeBits;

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
  uint32_t *cell;      // distance << 11 | code per grid point
  worklist work;

  void seed() {
    for (int j = 0; j < nusable; ++j) {
      int i = usable[j];
      const code &r = codes[i];
      unsigned k = ty::detail::tableindex(r.q[0], r.q[1], r.q[2], r.q[3]);
      uint32_t d = uint32_t(celldist(r, k));
      uint32_t old = cell[k], dk = old >> kCodeBits;
      int c = int(old & kCodeMask);
      if (c && !(d < dk || (d == dk && priority[i >> 8] > priority[c >> 8]))) continue;
      cell[k] = d << kCodeBits | uint32_t(i);
      work.append(int(k));
    }
  }

  // Fill distance sum((q - g)^2) + 2 (t - 4g)^2 equals a - g * b + 36 g^2 with
  // a = sum(q^2) + 2 t^2 and b = 2 sum(q) + 16 t, so a - g * b orders the codes alike.
  void fill(uint16_t *filltable) {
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

  // Offers code ch at distance d to grid point n: taken when n holds another code,
  // is not the pass's last index, and is empty or farther.
  // Bitwise rather than short-circuit, and no branch: the outcome is data-dependent
  // and branches on it are mispredicted too often.
  void offer(uint32_t ch, unsigned n, int d, unsigned last) {
    uint32_t old = cell[n];
    uint32_t mine = uint32_t(d) << kCodeBits | ch;
    bool take = ((old & kCodeMask) != ch) & (n != last) & (uint32_t(d) < (old >> kCodeBits));
    cell[n] = take ? mine : old;
    if (take) work.append(int(n));
  }

  // The eight neighbours in order: digit upper right -1, +1, upper left -1, +1,
  // lower right -1, +1, lower left -1, +1. Moving digit j by s = +-1 moves its centre
  // X_j and the centre sum by 17 s, so with A = t - S and B_j = q_j - X_j the distance
  // becomes d + 3 * 17^2 - 2 * 17 s (A + 2 B_j).
  void propagate() {
    uint16_t *next = work.next;
    while (work.head >= 0) {
      int m = work.head;
      unsigned last = unsigned(work.tail);
      work.head = work.tail = -1;
      for (;;) {
        // Offers never touch next[m] (m is linked in the pass or is its last index),
        // so the successor is known now and its grid point can be fetched early.
        int s = next[m];
        __builtin_prefetch(cell + s);
        uint32_t ch = cell[m] & kCodeMask;
        const code &r = codes[ch];
        unsigned um = unsigned(m);
        int d = celldist(r, um);
        int a = r.t - 17 * int((um >> 12) + ((um >> 8) & 15) + ((um >> 4) & 15) + (um & 15));
        for (int j = 0; j < 4; ++j) {
          int shift = 12 - 4 * j;
          unsigned digit = (um >> shift) & 15;
          int slope = 34 * (a + 2 * (r.q[j] - 17 * int(digit)));
          // A missing neighbour is replaced by m itself, which holds ch and so
          // refuses the offer.
          offer(ch, digit > 0 ? um - (1u << shift) : um, d + 867 + slope, last);
          offer(ch, digit < 15 ? um + (1u << shift) : um, d + 867 - slope, last);
        }
        next[m] = uint16_t(m);
        if (s == m) break;
        m = s;
      }
    }
  }
};

// The fill table after the table, and both again with each code's shown total into
// `packed`. False when memory ran out.
bool packcache(ty::detail::tablecache &t, const uint16_t *filltable,
               const ty_glyphparams *records, size_t nrecords, uint32_t *packed) {
  // Each code's word once, rather than a division per grid point.
  auto *word = static_cast<uint32_t *>(std::malloc(nrecords * sizeof(uint32_t)));
  if (!word) return false;
  unsigned white = unsigned(records[filltable[255]].total);
  t.white = int(white);
  std::memcpy(t.fill, filltable, sizeof t.fill);
  for (size_t code = 0; code < nrecords; ++code) {
    unsigned shown = white ? unsigned(records[code].total) * 1020u / white : 0;
    word[code] = uint32_t(code | (shown < 0xFFFF ? shown : 0xFFFF) << 16);
  }
  for (unsigned k = 0; k < ty::detail::kPackedWords; ++k)
    packed[k] = word[k < ty::detail::kFillBase ? t.table[k] : t.fill[k - ty::detail::kFillBase]];
  t.packed = packed;
  std::free(word);
  return true;
}

}  // namespace

namespace ty::detail {

// The classic build: seeding, the fill table by full comparison, propagation.
bool classictables(const ty_glyphparams *records, int supported, uint16_t *table,
                   uint16_t *filltable) {
  auto *next = static_cast<uint16_t *>(std::malloc(kPoints * sizeof(uint16_t)));
  auto *cell = static_cast<uint32_t *>(std::malloc(kPoints * sizeof(uint32_t)));
  auto *b = static_cast<builder *>(std::malloc(sizeof(builder)));
  if (!next || !cell || !b) {
    std::free(next);
    std::free(cell);
    std::free(b);
    return false;
  }
  for (int k = 0; k < kPoints; ++k) {
    next[k] = uint16_t(k);
    cell[k] = kEmpty;
  }
  b->nusable = 0;
  for (int i = 0; i < kCodes; ++i) {
    const ty_glyphparams &r = records[i];
    b->codes[i] = {{r.upperright, r.upperleft, r.lowerright, r.lowerleft}, r.total};
    if (usable(i, supported)) b->usable[b->nusable++] = i;
  }
  b->cell = cell;
  b->work = worklist{next};
  b->seed();
  b->fill(filltable);
  b->propagate();
  for (int k = 0; k < kPoints; ++k) table[k] = uint16_t(cell[k] & kCodeMask);
  std::free(b);
  std::free(next);
  std::free(cell);
  return true;
}

int classicinputs(const ty_glyphparams *records, int supported, int16_t *out) {
  int n = 0;
  for (int i = 0; i < kCodes; ++i) {
    if (!usable(i, supported)) continue;
    const ty_glyphparams &r = records[i];
    int16_t *o = out + 6 * n++;
    o[0] = int16_t(i);
    o[1] = int16_t(r.upperright);
    o[2] = int16_t(r.upperleft);
    o[3] = int16_t(r.lowerright);
    o[4] = int16_t(r.lowerleft);
    o[5] = int16_t(r.total);
  }
  return n;
}

bool samefont(const ty_font *a, const ty_font *b) {
  return a == b || (a && b && a->height == b->height &&
                    (a->data == b->data ||
                     std::memcmp(a->data, b->data, 256 * size_t(a->height)) == 0));
}

const readytable *readyfor(const ty_displayparams &p) {
  int bits = tablebits(p.supported);
  bool greys = p.supported & TY_GREYS;
  for (int j = 0; j < kReadyCount; ++j) {
    const readytable &t = kReadyTables[j];
    if (t.bits == bits && (greys || (t.dimmul == p.dimmul && t.boldmul == p.boldmul)) &&
        samefont(t.font, p.font))
      return &t;
  }
  return nullptr;
}

const readytable *readyfromrecords(const ty_glyphparams *records, int supported) {
  static_assert(kClassicCodes == kCodes);
  int16_t inputs[6 * kCodes], theirs[6 * kCodes];
  ty_glyphparams made[kCodes];
  int n = classicinputs(records, supported, inputs);
  for (int j = 0; j < kReadyCount; ++j) {
    const readytable &t = kReadyTables[j];
    if (t.bits != tablebits(supported) || (t.bits & TY_GREYS)) continue;
    readyrecords(t, made);
    if (classicinputs(made, supported, theirs) == n &&
        std::memcmp(inputs, theirs, sizeof(int16_t) * 6 * size_t(n)) == 0)
      return &t;
  }
  return nullptr;
}

void readyrecords(const readytable &t, ty_glyphparams *records) {
  for (int i = 0; i < t.count; ++i) {
    const int16_t *v = t.records + 5 * i;
    records[t.first + i] = {v[0], v[1], v[2], v[3], v[4]};
  }
}

}  // namespace ty::detail

namespace {

// True when the n codes are all grey pair codes of characters usable under the mask.
bool pairsonly(const unsigned short *codes, int n, int supported) {
  for (int i = 0; i < n; ++i) {
    int a = codes[i] >> 8;
    if (a < TY_GREY(0, 0) || a > TY_GREY(3, 3) || !ty::detail::usablechar(codes[i] & 255, supported))
      return false;
  }
  return true;
}

// The grey build: the pair codes' records (the classic codes take no part and keep
// zero records), and the exact nearest code per grid point.
bool greybuild(const ty_displayparams &p, const ty_glyphmodel *model, double lambda,
               ty_glyphparams *records, uint16_t *table, uint16_t *filltable) {
  std::memset(records, 0, ty::detail::kCodeSpace * sizeof(ty_glyphparams));
  ty::detail::greyrecords(p.font, model, records);
  // A model may bring the table it was given for this mask before (taken only when
  // it holds nothing but usable pair codes).
  if (model && model->table && model->filltable && model->tablemask == p.supported &&
      pairsonly(model->table, 65536, p.supported) && pairsonly(model->filltable, 256, p.supported)) {
    std::memcpy(table, model->table, 65536 * sizeof(uint16_t));
    std::memcpy(filltable, model->filltable, 256 * sizeof(uint16_t));
    return true;
  }
  auto *codes = static_cast<ty::detail::greycode *>(
      std::malloc(16 * 256 * sizeof(ty::detail::greycode)));
  if (!codes) return false;
  int n = ty::detail::greycodes(p.font, model, p.supported, lambda, codes);
  bool built = n >= 0 && ty::detail::greytables(codes, n, table, filltable);
  std::free(codes);
  return built;
}

// A ready-made table's codes into the context's table and fill table; its packed
// words are used where they are.
void unpack(const ty::detail::readytable &t, ty::detail::tablecache &cache, uint16_t *filltable) {
  std::memcpy(cache.table, t.codes, sizeof cache.table);
  std::memcpy(cache.fill, t.codes + ty::detail::kFillBase, sizeof cache.fill);
  std::memcpy(filltable, cache.fill, sizeof cache.fill);
  cache.packed = t.packed;
  cache.white = t.white;
}

}  // namespace

namespace ty::detail {

bool buildtables(const ty_displayparams &p, ty_glyphparams *records, tablecache &cache,
                 uint32_t *packed) {
  uint16_t filltable[256];
  bool greys = p.supported & TY_GREYS;
  if (greys) {
    if (!greybuild(p, nullptr, kGreyLambda, records, cache.table, filltable)) return false;
  } else {
    ty_calcparams(p.font, records, p.supported, p.dimmul, p.boldmul);
    if (!classictables(records, p.supported, cache.table, filltable)) return false;
  }
  return packcache(cache, filltable, records, size_t(greys ? kCodeSpace : kCodes), packed);
}

}  // namespace ty::detail

// The configurations contexts open with by default come ready-made; others are
// built here, their packed words in the same block as the table.
unsigned short *ty_mktable(ty_context *c) {
  using namespace ty::detail;
  const ty_displayparams &p = c->params;
  bool greys = p.supported & TY_GREYS;
  size_t nrecords = greys ? size_t(kCodeSpace) : size_t(kCodes);
  // Zeroed by the system: the records a ready-made table leaves at zero (the
  // classic codes beside grey pairs) are never touched.
  auto *records = static_cast<ty_glyphparams *>(std::calloc(nrecords, sizeof(ty_glyphparams)));
  auto *filltable = static_cast<unsigned short *>(std::malloc(256 * sizeof(unsigned short)));
  // Made for these parameters, its records are theirs; found by the usable
  // codes' records, the context keeps the records computed for it. A glyph
  // model's grey pairs come from its looks, never from a ready-made table.
  const ty_glyphmodel *model = ty_getglyphmodel(c);
  const readytable *ready = greys && model ? nullptr : readyfor(p);
  bool own = !ready;
  if (!ready && !greys && records) {
    ty_calcparams(p.font, records, p.supported, p.dimmul, p.boldmul);
    ready = readyfromrecords(records, p.supported);
  }
  size_t block = sizeof(tablecache) + (ready ? 0 : kPackedWords * sizeof(uint32_t));
  auto *cache = static_cast<tablecache *>(std::malloc(block));
  bool built = records && cache && filltable;
  if (built && ready) {
    if (!own) readyrecords(*ready, records);
    unpack(*ready, *cache, filltable);
  } else if (built) {
    auto *packed = reinterpret_cast<uint32_t *>(cache + 1);
    uint16_t fill[256];
    if (greys)
      built = greybuild(p, model, kGreyLambda, records, cache->table, fill);
    else
      built = classictables(records, p.supported, cache->table, fill);
    built = built && packcache(*cache, fill, records, nrecords, packed);
    if (built) std::memcpy(filltable, fill, sizeof fill);
  }
  if (!built) {
    std::free(records);
    std::free(cache);
    std::free(filltable);
    return nullptr;
  }
  c->table = cache->table;
  c->filltable = filltable;
  c->glyphparams = records;
  return c->table;
}
