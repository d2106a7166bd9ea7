// The wide twin of the colour renderer's steps with AVX2: eight glyphs of the
// bound at a time, four channels of a fit at a time, each lane computed with the
// same operations in the same order as the scalar twin.
#include "render/colourops.h"

#ifdef TY_HAVE_WIDECOLOUR
#include <immintrin.h>

#include <algorithm>
#include <cmath>

namespace ty::detail {

namespace {

#define TY_AVX2 __attribute__((target("avx2")))

TY_AVX2 inline __m256 projected(const boundrows &rows, int j, __m256 h0, __m256 h1, __m256 h2) {
  __m256 p = _mm256_mul_ps(_mm256_loadu_ps(rows.u[0] + j), h0);
  p = _mm256_add_ps(p, _mm256_mul_ps(_mm256_loadu_ps(rows.u[1] + j), h1));
  p = _mm256_add_ps(p, _mm256_mul_ps(_mm256_loadu_ps(rows.u[2] + j), h2));
  return _mm256_mul_ps(p, p);
}

TY_AVX2 inline float hmax(__m256 v) {
  __m128 m = _mm_max_ps(_mm256_castps256_ps128(v), _mm256_extractf128_ps(v, 1));
  m = _mm_max_ps(m, _mm_movehl_ps(m, m));
  return _mm_cvtss_f32(_mm_max_ss(m, _mm_shuffle_ps(m, m, 1)));
}

// Each lane keeps its largest value, the first column that has it, and the largest
// of its others; the lanes are then combined.
TY_AVX2 projection project(const boundrows &rows, int columns, const float h[3]) {
  __m256 h0 = _mm256_set1_ps(h[0]), h1 = _mm256_set1_ps(h[1]), h2 = _mm256_set1_ps(h[2]);
  __m256 top = _mm256_set1_ps(-1), second = _mm256_set1_ps(-1);
  __m256i at = _mm256_setzero_si256(), column = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  const __m256i eight = _mm256_set1_epi32(8);
  for (int j = 0; j < columns; j += 8) {
    __m256 p2 = projected(rows, j, h0, h1, h2);
    __m256 above = _mm256_cmp_ps(p2, top, _CMP_GT_OQ);
    second = _mm256_max_ps(second, _mm256_min_ps(top, p2));
    top = _mm256_max_ps(top, p2);
    at = _mm256_blendv_epi8(at, column, _mm256_castps_si256(above));
    column = _mm256_add_epi32(column, eight);
  }
  projection r;
  r.top = hmax(top);
  __m256 most = _mm256_cmp_ps(top, _mm256_set1_ps(r.top), _CMP_EQ_OQ);
  unsigned lanes = unsigned(_mm256_movemask_ps(most));
  alignas(32) int where[8];
  _mm256_store_si256(reinterpret_cast<__m256i *>(where), at);
  r.best = columns;
  for (unsigned m = lanes; m; m &= m - 1) {
    int j = where[__builtin_ctz(m)];
    if (j < r.best) r.best = j;
  }
  // Two lanes with the largest value: it is also the largest of the others.
  float others = hmax(_mm256_blendv_ps(top, _mm256_set1_ps(-1), most));
  r.second = __builtin_popcount(lanes) > 1 ? r.top : std::max(hmax(second), others);
  return r;
}

TY_AVX2 void candidates(const boundrows &rows, int columns, const float h[3], float limit,
                        float *p2, uint32_t *bits) {
  __m256 h0 = _mm256_set1_ps(h[0]), h1 = _mm256_set1_ps(h[1]), h2 = _mm256_set1_ps(h[2]);
  __m256 least = _mm256_set1_ps(limit);
  for (int w = 0; w < (columns + 31) / 32; ++w) bits[w] = 0;
  for (int j = 0; j < columns; j += 8) {
    __m256 v = projected(rows, j, h0, h1, h2);
    _mm256_storeu_ps(p2 + j, v);
    unsigned hit = unsigned(_mm256_movemask_ps(_mm256_cmp_ps(v, least, _CMP_GE_OQ)));
    bits[j / 32] |= uint32_t(hit) << (j % 32);
  }
}

// Four doubles with the operations of the fit's arithmetic, as plain vector
// arithmetic: inlined into the AVX2 function below it runs four lanes at once.
struct vd {
  typedef double lanes __attribute__((vector_size(32)));
  lanes v;
  TY_FITINLINE vd() : v(lanes{0, 0, 0, 0}) {}
  TY_FITINLINE explicit vd(const lanes &x) : v(x) {}
  TY_FITINLINE explicit vd(double x) : v(lanes{x, x, x, x}) {}
};
TY_FITINLINE vd operator+(const vd &a, const vd &b) { return vd(a.v + b.v); }
TY_FITINLINE vd operator-(const vd &a, const vd &b) { return vd(a.v - b.v); }
TY_FITINLINE vd operator*(const vd &a, const vd &b) { return vd(a.v * b.v); }
// Lane by lane what clamp01 of a double gives, -0 and all.
TY_FITINLINE vd clamp01(const vd &a) {
  vd::lanes r = a.v > 1 ? vd::lanes{1, 1, 1, 1} : a.v;
  return vd(a.v < 0 ? vd::lanes{0, 0, 0, 0} : r);
}

// The fit of all four lanes at once: unconstrained, and where a lane leaves
// [0, 1] the box's edges, the first least; a glyph without a fit of its own goes
// through the reference.
TY_AVX2 void fit4(const glyphfit &g, const double x[4][4], fitresult out[4]) {
  if (g.den == 0) {
    scalarops.fit4(g, x, out);
    return;
  }
  // Element by element: the quarters were just stored one by one, and a wide load
  // of narrow stores waits for them to reach the cache.
  vd q[4] = {vd(_mm256_setr_pd(x[0][0], x[0][1], x[0][2], x[0][3])),
             vd(_mm256_setr_pd(x[1][0], x[1][1], x[1][2], x[1][3])),
             vd(_mm256_setr_pd(x[2][0], x[2][1], x[2][2], x[2][3])),
             vd(_mm256_setr_pd(x[3][0], x[3][1], x[3][2], x[3][3]))};
  vd f, b;
  centredfit<vd>(g, q, f, b);
  vd d = fitdistance<vd>(g, q, f, b);
  __m256d zero = _mm256_setzero_pd(), one = _mm256_set1_pd(1);
  __m256d inside = _mm256_and_pd(
      _mm256_and_pd(_mm256_cmp_pd(f.v, zero, _CMP_GE_OQ), _mm256_cmp_pd(f.v, one, _CMP_LE_OQ)),
      _mm256_and_pd(_mm256_cmp_pd(b.v, zero, _CMP_GE_OQ), _mm256_cmp_pd(b.v, one, _CMP_LE_OQ)));
  if (_mm256_movemask_pd(inside) != 15) {
    // Each lane takes the least of the edges whose limits it breaks.
    __m256d broken[4] = {_mm256_cmp_pd(f.v, zero, _CMP_LT_OQ), _mm256_cmp_pd(f.v, one, _CMP_GT_OQ),
                         _mm256_cmp_pd(b.v, zero, _CMP_LT_OQ), _mm256_cmp_pd(b.v, one, _CMP_GT_OQ)};
    vd ef, eb, ed(INFINITY);
    for (int edge = 0; edge < 4; ++edge) {
      if (!_mm256_movemask_pd(broken[edge])) continue;
      vd nf, nb, nd;
      edgefit<vd>(g, q, edge, nf, nb, nd);
      __m256d less = _mm256_and_pd(broken[edge], _mm256_cmp_pd(nd.v, ed.v, _CMP_LT_OQ));
      ef.v = _mm256_blendv_pd(ef.v, nf.v, less);
      eb.v = _mm256_blendv_pd(eb.v, nb.v, less);
      ed.v = _mm256_blendv_pd(ed.v, nd.v, less);
    }
    f.v = _mm256_blendv_pd(ef.v, f.v, inside);
    b.v = _mm256_blendv_pd(eb.v, b.v, inside);
    d.v = _mm256_blendv_pd(ed.v, d.v, inside);
  }
  alignas(32) double fs[4], bs[4], ds[4];
  _mm256_store_pd(fs, f.v);
  _mm256_store_pd(bs, b.v);
  _mm256_store_pd(ds, d.v);
  for (int l = 0; l < 4; ++l) out[l] = {fs[l], bs[l], ds[l]};
}

}  // namespace

const colourops wideops = {project, candidates, fit4};

}  // namespace ty::detail

#endif
