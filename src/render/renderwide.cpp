// AVX2 loops of the renderer: eight cells of a row at a time without dithering, and
// eight rows at a time with error carrying; the same choices as the scalar loops.
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstring>
#include <utility>

#include "render/cell.h"
#include "render/internal.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>

#include <atomic>

#include "platform/cpu.h"

namespace ty::detail {

namespace {

// 0 not asked yet, 1 no, 2 yes: constant once known.
std::atomic<int> avx2state{0};

}  // namespace

bool wide() {
  int s = avx2state.load(std::memory_order_relaxed);
  if (!s) {
    s = ty::platform::hasavx2() ? 2 : 1;
    avx2state.store(s, std::memory_order_relaxed);
  }
  return s == 2;
}

namespace {

#define TY_AVX2 __attribute__((target("avx2")))

// Where each lane's code lies: the fill table (after the table) for flat lanes, the
// table for the others.
TY_AVX2 inline __m256i place(__m256i flat, __m256i idx, __m256i grey) {
  return _mm256_blendv_epi8(idx, _mm256_add_epi32(grey, _mm256_set1_epi32(int(kFillBase))),
                            flat);
}

// The code of each lane, in one gather. A 32-bit read of a 16-bit entry takes the
// entry after it too, which the cache always has, and is masked off.
TY_AVX2 inline __m256i lookup(const renderjob &j, __m256i flat, __m256i idx, __m256i grey) {
  __m256i word = _mm256_i32gather_epi32(reinterpret_cast<const int *>(j.codes),
                                        place(flat, idx, grey), 2);
  return _mm256_and_si256(word, _mm256_set1_epi32(0xFFFF));
}

// Table index of lanes of values 0-255.
TY_AVX2 inline __m256i index(__m256i ul, __m256i ur, __m256i ll, __m256i lr) {
  const __m256i digit = _mm256_set1_epi32(0xF0);
  return _mm256_or_si256(
      _mm256_or_si256(_mm256_slli_epi32(_mm256_and_si256(ur, digit), 8),
                      _mm256_slli_epi32(_mm256_and_si256(ul, digit), 4)),
      _mm256_or_si256(_mm256_and_si256(lr, digit), _mm256_srli_epi32(ll, 4)));
}

// Largest distance of the four values from avg.
TY_AVX2 inline __m256i spread(__m256i ul, __m256i ur, __m256i ll, __m256i lr, __m256i avg) {
  return _mm256_max_epi32(_mm256_max_epi32(_mm256_abs_epi32(_mm256_sub_epi32(ul, avg)),
                                           _mm256_abs_epi32(_mm256_sub_epi32(ur, avg))),
                          _mm256_max_epi32(_mm256_abs_epi32(_mm256_sub_epi32(ll, avg)),
                                           _mm256_abs_epi32(_mm256_sub_epi32(lr, avg))));
}

TY_AVX2 inline __m256i clamp255(__m256i v) {
  return _mm256_max_epi32(_mm256_min_epi32(v, _mm256_set1_epi32(255)), _mm256_setzero_si256());
}

// The four values of each lane limited to 0-255, as the bytes lower left, lower
// right, upper left, upper right of its word: saturating packs (to 16 bits signed,
// then to 8 bits unsigned) limit any int exactly as clamp255 does.
TY_AVX2 inline __m256i clampedbytes(__m256i ul, __m256i ur, __m256i ll, __m256i lr) {
  const __m256i group = _mm256_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15,
                                         0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
  __m256i bytes = _mm256_packus_epi16(_mm256_packs_epi32(ll, lr), _mm256_packs_epi32(ul, ur));
  return _mm256_shuffle_epi8(bytes, group);
}

// Table index of lanes made by clampedbytes: the high digits of lower left and
// lower right, then of upper left and upper right, weighted into one number.
TY_AVX2 inline __m256i byteindex(__m256i bytes) {
  __m256i digits = _mm256_and_si256(_mm256_srli_epi16(bytes, 4), _mm256_set1_epi8(0x0F));
  __m256i pairs = _mm256_maddubs_epi16(digits, _mm256_set1_epi16(16 << 8 | 1));
  return _mm256_madd_epi16(pairs, _mm256_set1_epi32(256 << 16 | 1));
}

// Total of the four values of lanes made by clampedbytes.
TY_AVX2 inline __m256i bytesum(__m256i bytes) {
  return _mm256_madd_epi16(_mm256_maddubs_epi16(bytes, _mm256_set1_epi8(1)), _mm256_set1_epi16(1));
}

TY_AVX2 inline __m256i levels(const renderjob &j, __m256i v) {
  return j.identity ? v : _mm256_i32gather_epi32(j.level, v, 4);
}

// Eight codes to eight characters and eight attributes.
TY_AVX2 inline void storecodes(__m256i code, unsigned char *text, unsigned char *attr) {
  // Bytes 0 (character) and 1 (attribute) of each code, per 128-bit half.
  const __m256i split = _mm256_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, -1, -1, -1, -1, -1, -1, -1,
                                         -1, 0, 4, 8, 12, 1, 5, 9, 13, -1, -1, -1, -1, -1, -1,
                                         -1, -1);
  const __m256i halves = _mm256_setr_epi32(0, 4, 1, 5, 2, 3, 6, 7);
  __m256i bytes = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(code, split), halves);
  __m128i both = _mm256_castsi256_si128(bytes);  // 8 characters, then 8 attributes
  _mm_storel_epi64(reinterpret_cast<__m128i *>(text), both);
  _mm_storel_epi64(reinterpret_cast<__m128i *>(attr), _mm_unpackhi_epi64(both, both));
}

inline int clampint(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

// Word of one cell: its pixels, levels applied, upper left in the low byte, then
// upper right, lower left, lower right.
inline uint32_t cellword(const renderjob &j, const unsigned char *up, const unsigned char *lo,
                         int x) {
  if (j.identity) {
    uint16_t u, l;
    std::memcpy(&u, up + 2 * x, 2);
    std::memcpy(&l, lo + 2 * x, 2);
    return uint32_t(u) | uint32_t(l) << 16;  // little-endian: the left pixel is the low byte
  }
  return uint32_t(j.level[up[2 * x]]) | uint32_t(j.level[up[2 * x + 1]]) << 8 |
         uint32_t(j.level[lo[2 * x]]) << 16 | uint32_t(j.level[lo[2 * x + 1]]) << 24;
}

// Words of the cells x..x+7 of one row, a zero where a cell lies outside x1..x2-1.
// Without levels and with eight cells or more, the eight inside that lie nearest
// are loaded at once and moved into place.
TY_AVX2 inline __m256i eightwords(const renderjob &j, const unsigned char *up,
                                  const unsigned char *lo, int x, int x1, int x2) {
  if (x + 8 <= x1 || x >= x2) return _mm256_setzero_si256();
  if (j.identity && x2 - x1 >= 8) {
    int from = clampint(x, x1, x2 - 8);
    __m128i u = _mm_loadu_si128(reinterpret_cast<const __m128i *>(up + 2 * from));
    __m128i l = _mm_loadu_si128(reinterpret_cast<const __m128i *>(lo + 2 * from));
    __m256i w = _mm256_set_m128i(_mm_unpackhi_epi16(u, l), _mm_unpacklo_epi16(u, l));
    if (from == x) return w;
    __m256i at = _mm256_add_epi32(_mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7),
                                  _mm256_set1_epi32(x - from));
    __m256i inside = _mm256_andnot_si256(_mm256_cmpgt_epi32(_mm256_setzero_si256(), at),
                                         _mm256_cmpgt_epi32(_mm256_set1_epi32(8), at));
    return _mm256_and_si256(_mm256_permutevar8x32_epi32(w, at), inside);
  }
  alignas(32) uint32_t w[8];
  for (int i = 0; i < 8; ++i) w[i] = x + i >= x1 && x + i < x2 ? cellword(j, up, lo, x + i) : 0;
  return _mm256_load_si256(reinterpret_cast<const __m256i *>(w));
}

// Transposes eight vectors of eight words: out[k] holds word k of each in[i].
TY_AVX2 inline void transpose8(const __m256i in[8], __m256i out[8]) {
  __m256i t[8], q[8];
  for (int k = 0; k < 8; k += 2) {
    t[k] = _mm256_unpacklo_epi32(in[k], in[k + 1]);
    t[k + 1] = _mm256_unpackhi_epi32(in[k], in[k + 1]);
  }
  for (int k = 0; k < 8; k += 4) {
    q[k] = _mm256_unpacklo_epi64(t[k], t[k + 2]);
    q[k + 1] = _mm256_unpackhi_epi64(t[k], t[k + 2]);
    q[k + 2] = _mm256_unpacklo_epi64(t[k + 1], t[k + 3]);
    q[k + 3] = _mm256_unpackhi_epi64(t[k + 1], t[k + 3]);
  }
  for (int i = 0; i < 4; ++i) {
    out[i] = _mm256_permute2x128_si256(q[i], q[i + 4], 0x20);
    out[i + 4] = _mm256_permute2x128_si256(q[i], q[i + 4], 0x31);
  }
}

// Lays out the words of the eight rows y..y+7 so that step t of the wide loop reads
// its eight lanes' words as one vector: lane k's cell x at step x - x1 + k * lag, a
// zero where the lane has no cell. Eight steps of all lanes at a time: each lane's
// eight cells together (loaded at once where all are inside and no levels apply),
// then transposed.
TY_AVX2 void packlanes(const renderjob &j, uint32_t *lanes, int y, int x1, int x2, int steps,
                       int lag) {
  const unsigned char *up[8], *lo[8];
  for (int k = 0; k < 8; ++k) {
    up[k] = j.image + size_t(2 * (y + k)) * size_t(j.imgwidth);
    lo[k] = up[k] + j.imgwidth;
  }
  for (int t0 = 0; t0 < steps; t0 += 8) {
    __m256i r[8], o[8];
    for (int k = 0; k < 8; ++k) r[k] = eightwords(j, up[k], lo[k], x1 + t0 - k * lag, x1, x2);
    transpose8(r, o);
    uint32_t *out = lanes + 8 * size_t(t0);
    for (int i = 0; i < 8; ++i) _mm256_store_si256(reinterpret_cast<__m256i *>(out + 8 * i), o[i]);
  }
}

// Eight rows at once, lane k holding row y + k and running kLag cells behind lane
// k - 1. With Floyd-Steinberg a lag of 2 lets each error-row entry pass from lane to
// lane in registers: lane k finishes the entry `below`[x - 2] of its row while at
// cell x, which is the entry `above` that lane k + 1 needs at that very step, and the
// entry that a skipped (all-zero) cell keeps from two rows earlier is the one lane
// k - 2 finished two steps before. Only the rows before the block (lanes 0 and 1
// read them) and the last two rows (lanes 6 and 7 write them) use memory. Each lane
// runs two steps past its last cell: the end-of-row additions to x2 - 2 and x2 - 1.
template <int Mode>
struct blockloop {
  static constexpr int kLag = Mode == 2 ? 2 : 0;
  const renderjob &j;
  uint32_t *lanes;
  int x1, x2, n;
  int *rowb, *rowa;  // lane 0's rows below and above
  __m256i lag, vx1, vn;
  __m256i e, acc1, acc2, f1, f2;

  TY_AVX2 blockloop(const renderjob &job, uint32_t *scratch, int from, int to)
      : j(job), lanes(scratch), x1(from), x2(to), n(to - from), rowb(job.below), rowa(job.above) {
    lag = _mm256_mullo_epi32(_mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7), _mm256_set1_epi32(kLag));
    vx1 = _mm256_set1_epi32(x1);
    vn = _mm256_set1_epi32(n);
    e = acc1 = acc2 = f1 = f2 = _mm256_setzero_si256();
  }

  // Step t. Away from the Edge (every lane past its first cell, none at its end)
  // every lane has a real cell and the checks for the other cases fall away.
  template <bool Edge>
  TY_AVX2 __attribute__((always_inline)) inline void step(int t) {
    const __m256i lowbyte = _mm256_set1_epi32(0xFF);
    __m256i i = _mm256_sub_epi32(_mm256_set1_epi32(t), lag);
    __m256i real = _mm256_set1_epi32(-1);
    if constexpr (Edge)
      real = _mm256_and_si256(_mm256_cmpgt_epi32(i, _mm256_set1_epi32(-1)),
                              _mm256_cmpgt_epi32(vn, i));
    uint32_t *slot = lanes + 8 * size_t(t);
    __m256i px = _mm256_load_si256(reinterpret_cast<const __m256i *>(slot));
    __m256i ul = _mm256_and_si256(px, lowbyte);
    __m256i ur = _mm256_and_si256(_mm256_srli_epi32(px, 8), lowbyte);
    __m256i ll = _mm256_and_si256(_mm256_srli_epi32(px, 16), lowbyte);
    __m256i lr = _mm256_srli_epi32(px, 24);
    if constexpr (Mode == 1) {
      __m256i f = _mm256_srai_epi32(_mm256_add_epi32(e, _mm256_set1_epi32(2)), 2);
      ul = _mm256_add_epi32(ul, f);
      ur = _mm256_add_epi32(ur, f);
      ll = _mm256_add_epi32(ll, f);
      lr = _mm256_add_epi32(lr, f);
    } else {
      const __m256i prevlane = _mm256_setr_epi32(0, 0, 1, 2, 3, 4, 5, 6);
      const __m256i prev2lane = _mm256_setr_epi32(0, 0, 0, 1, 2, 3, 4, 5);
      __m256i lit = _mm256_andnot_si256(_mm256_cmpeq_epi32(px, _mm256_setzero_si256()), real);
      __m256i gives = lit;
      if constexpr (Edge) gives = _mm256_or_si256(lit, _mm256_cmpeq_epi32(i, vn));
      __m256i e5 = _mm256_add_epi32(_mm256_slli_epi32(e, 2), e);
      __m256i e3 = _mm256_add_epi32(_mm256_add_epi32(e, e), e);
      __m256i e7 = _mm256_sub_epi32(_mm256_slli_epi32(e, 3), e);
      __m256i fnow = _mm256_add_epi32(acc2, _mm256_and_si256(gives, _mm256_srai_epi32(e, 4)));
      acc2 = _mm256_add_epi32(acc1, _mm256_and_si256(gives, _mm256_srai_epi32(e5, 4)));
      int x0 = x1 + t, x1c = x1 + t - kLag;
      if constexpr (Edge) {
        x0 = clampint(x0, x1, x2 - 1);
        x1c = clampint(x1c, x1, x2 - 1);
      }
      __m256i above = _mm256_permutevar8x32_epi32(fnow, prevlane);
      above = _mm256_blend_epi32(above, _mm256_set1_epi32(rowa[x0]), 1);
      __m256i base = _mm256_permutevar8x32_epi32(f2, prev2lane);
      base = _mm256_blend_epi32(base, _mm256_setr_epi32(rowb[x0], rowa[x1c], 0, 0, 0, 0, 0, 0), 3);
      if constexpr (Edge)
        base = _mm256_andnot_si256(_mm256_cmpeq_epi32(_mm256_add_epi32(vx1, i), vx1), base);
      acc1 = _mm256_blendv_epi8(base, _mm256_srai_epi32(e3, 4), lit);
      f2 = f1;
      f1 = fnow;
      __m256i f = _mm256_and_si256(lit, _mm256_add_epi32(_mm256_srai_epi32(e7, 4), above));
      ul = _mm256_add_epi32(ul, _mm256_srai_epi32(_mm256_add_epi32(f, _mm256_set1_epi32(1)), 2));
      ur = _mm256_add_epi32(ur, _mm256_srai_epi32(f, 2));
      ll = _mm256_add_epi32(ll, _mm256_srai_epi32(_mm256_add_epi32(f, _mm256_set1_epi32(3)), 2));
      lr = _mm256_add_epi32(lr, _mm256_srai_epi32(_mm256_add_epi32(f, _mm256_set1_epi32(2)), 2));
      // Lanes 6 and 7 leave their finished entries for the rows after the block.
      int i6 = t - 6 * kLag, i7 = t - 7 * kLag;
      if (!Edge || (i6 >= 2 && i6 <= n + 1)) rowb[x1 + i6 - 2] = _mm256_extract_epi32(fnow, 6);
      if (!Edge || (i7 >= 2 && i7 <= n + 1)) rowa[x1 + i7 - 2] = _mm256_extract_epi32(fnow, 7);
    }

    __m256i sum = _mm256_add_epi32(_mm256_add_epi32(ul, ur), _mm256_add_epi32(ll, lr));
    __m256i avg = _mm256_srai_epi32(sum, 2);
    __m256i flat = _mm256_cmpgt_epi32(_mm256_set1_epi32(13), spread(ul, ur, ll, lr, avg));
    __m256i clamped = clampedbytes(ul, ur, ll, lr);
    // One read per lane gives its code and shown total: eight plain loads return
    // sooner than a gather, whose latency lies on the error's path to the next step.
    __m256i at = place(flat, byteindex(clamped), clamp255(avg));
    const uint32_t *pk = j.packed;
    __m128i alo = _mm256_castsi256_si128(at), ahi = _mm256_extracti128_si256(at, 1);
    __m256i word = _mm256_setr_epi32(
        int(pk[uint32_t(_mm_cvtsi128_si32(alo))]), int(pk[uint32_t(_mm_extract_epi32(alo, 1))]),
        int(pk[uint32_t(_mm_extract_epi32(alo, 2))]), int(pk[uint32_t(_mm_extract_epi32(alo, 3))]),
        int(pk[uint32_t(_mm_cvtsi128_si32(ahi))]), int(pk[uint32_t(_mm_extract_epi32(ahi, 1))]),
        int(pk[uint32_t(_mm_extract_epi32(ahi, 2))]), int(pk[uint32_t(_mm_extract_epi32(ahi, 3))]));
    __m256i chosen = _mm256_blendv_epi8(
        bytesum(clamped), _mm256_min_epi32(sum, _mm256_set1_epi32(1023)), flat);
    __m256i err = _mm256_sub_epi32(chosen, _mm256_srli_epi32(word, 16));
    e = Edge ? _mm256_blendv_epi8(e, err, real) : err;
    // The codes take the place of the pixels they were chosen for; the shown total
    // above them is ignored when they are written out.
    _mm256_store_si256(reinterpret_cast<__m256i *>(slot), word);
  }
};

// Step t of a lane block, the checks of the edges only where they are needed.
template <int Mode>
TY_AVX2 __attribute__((always_inline)) inline void runstep(blockloop<Mode> &loop, int t,
                                                            int inner) {
  if (t >= inner && t < loop.n)
    loop.template step<false>(t);
  else
    loop.template step<true>(t);
}

// Up to three blocks of eight rows in flight together, so that the table reads of
// one hide the latency of the others'. A block's first row takes the block before's
// last rows from memory, so it runs eight lanes' lags behind that block. The `tail`
// rows after the last block (fewer than eight) run along one by one in the same way:
// each one lag behind the row before, the first where the last block's row would
// come, on the error rows in memory.
template <int Mode, int Count>
TY_AVX2 void runblocks(const renderjob &j, uint32_t *const *scratch, int y, int x1, int x2,
                       int steps, int inner, int tail) {
  constexpr int kLag = blockloop<Mode>::kLag, kBehind = 8 * kLag;
  blockloop<Mode> first(j, scratch[0], x1, x2);
  blockloop<Mode> second(j, scratch[Count > 1 ? 1 : 0], x1, x2);
  blockloop<Mode> third(j, scratch[Count > 2 ? 2 : 0], x1, x2);
  scalar::row rows[8];
  for (int k = 0; k < tail; ++k) {
    rows[k] = scalar::startrow(j, y + 8 * Count + k);
    if (k & 1) std::swap(rows[k].below, rows[k].above);
  }
  const int n = x2 - x1, start = Count * kBehind;
  const int blocksteps = steps + (Count - 1) * kBehind;
  const int total = tail ? std::max(blocksteps, start + (tail - 1) * kLag + n) : blocksteps;
  for (int t = 0; t < total; ++t) {
    if (t < steps) runstep(first, t, inner);
    if constexpr (Count > 1) {
      int u = t - kBehind;
      if (u >= 0 && u < steps) runstep(second, u, inner);
    }
    if constexpr (Count > 2) {
      int u = t - 2 * kBehind;
      if (u >= 0 && u < steps) runstep(third, u, inner);
    }
    for (int k = 0; k < tail; ++k) {
      int i = t - start - k * kLag;
      if (i < 0 || i >= n) continue;
      scalar::row &r = rows[k];
      // A row's entry x1 below starts clean (the row two before is past it).
      if (Mode == 2 && i == 0) r.below[x1] = 0;
      scalar::cell<Mode, false>(j, r, x1 + i);
      if (Mode == 2 && i == n - 1) {  // the end of the row: its last cells' errors below
        if (n > 1) r.below[x2 - 2] += r.e >> 4;
        r.below[x2 - 1] += (5 * r.e) >> 4;
      }
    }
  }
}

template <int Mode>
TY_AVX2 void block(const renderjob &j, int y, int x1, int x2, int count, int tail) {
  constexpr int kLag = blockloop<Mode>::kLag;
  const int n = x2 - x1;
  const int steps = Mode == 2 ? n + 2 + 7 * kLag : n;
  const int inner = Mode == 2 ? 7 * kLag + 2 : 0;  // lane 7 at its third step: past x1
  uint32_t *scratch[kMaxBlocks];
  for (int b = 0; b < count; ++b) {
    scratch[b] = j.lanes + size_t(b) * widelanes(n);
    packlanes(j, scratch[b], y + 8 * b, x1, x2, steps, kLag);
  }
  if (count == 3)
    runblocks<Mode, 3>(j, scratch, y, x1, x2, steps, inner, tail);
  else if (count == 2)
    runblocks<Mode, 2>(j, scratch, y, x1, x2, steps, inner, tail);
  else
    runblocks<Mode, 1>(j, scratch, y, x1, x2, steps, inner, tail);

  // The codes of eight steps, transposed: each lane's codes of eight cells in a row,
  // written where all eight are inside, one by one at the edges.
  for (int b = 0; b < count; ++b)
    for (int t0 = 0; t0 < steps; t0 += 8) {
      __m256i r[8], c[8];
      const uint32_t *in = scratch[b] + 8 * size_t(t0);
      for (int i = 0; i < 8; ++i) r[i] = _mm256_load_si256(reinterpret_cast<const __m256i *>(in + 8 * i));
      transpose8(r, c);
      for (int k = 0; k < 8; ++k) {
        unsigned char *text = j.text + size_t(y + 8 * b + k) * size_t(j.width);
        unsigned char *attr = j.attr + size_t(y + 8 * b + k) * size_t(j.width);
        int x = x1 + t0 - k * kLag;
        if (x >= x1 && x + 8 <= x2) {
          storecodes(c[k], text + x, attr + x);
          continue;
        }
        int from = x > x1 ? x : x1, to = x + 8 < x2 ? x + 8 : x2;
        if (from >= to) continue;
        alignas(16) unsigned char bytes[16];  // 8 characters, then 8 attributes
        storecodes(c[k], bytes, bytes + 8);
        std::memcpy(text + from, bytes + (from - x), size_t(to - from));
        std::memcpy(attr + from, bytes + 8 + (from - x), size_t(to - from));
      }
    }
}

}  // namespace

TY_AVX2 int plainrow(const renderjob &j, int y, int x, int x2) {
  const unsigned char *up = j.image + size_t(2 * y) * size_t(j.imgwidth);
  const unsigned char *lo = up + j.imgwidth;
  unsigned char *text = j.text + size_t(y) * size_t(j.width);
  unsigned char *attr = j.attr + size_t(y) * size_t(j.width);
  const __m256i lowbyte = _mm256_set1_epi32(0xFF), thirteen = _mm256_set1_epi32(13);
  for (; x + 8 <= x2; x += 8) {
    __m256i wu = _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(up + 2 * x)));
    __m256i wl = _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(lo + 2 * x)));
    __m256i ul = levels(j, _mm256_and_si256(wu, lowbyte));
    __m256i ur = levels(j, _mm256_srli_epi32(wu, 8));
    __m256i ll = levels(j, _mm256_and_si256(wl, lowbyte));
    __m256i lr = levels(j, _mm256_srli_epi32(wl, 8));
    __m256i sum = _mm256_add_epi32(_mm256_add_epi32(ul, ur), _mm256_add_epi32(ll, lr));
    __m256i avg = _mm256_srli_epi32(sum, 2);
    __m256i flat = _mm256_cmpgt_epi32(thirteen, spread(ul, ur, ll, lr, avg));
    __m256i code = lookup(j, flat, index(ul, ur, ll, lr), avg);
    storecodes(code, text + x, attr + x);
  }
  return x;
}

void ditherblock(const renderjob &j, int mode, int y, int x1, int x2, int count, int tail) {
  if (mode == 2)
    block<2>(j, y, x1, x2, count, tail);
  else
    block<1>(j, y, x1, x2, count, tail);
}

}  // namespace ty::detail

#else

namespace ty::detail {
bool wide() { return false; }
int plainrow(const renderjob &, int, int x, int) { return x; }
void ditherblock(const renderjob &, int, int, int, int, int, int) {}
}  // namespace ty::detail

#endif
