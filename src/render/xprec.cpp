// Extended-precision arithmetic of the glyph parameters: x87 long double and an exact
// software model of the same 64-bit-significand, round-to-nearest-even operations.
#include <cfloat>
#include <climits>
#include <cstdint>
#include <cstring>

#include "render/internal.h"

namespace ty::detail {
namespace {

// Saturating truncation toward zero of a magnitude and sign.
int saturate(bool neg, uint64_t mag) {
  // The limit is tested before negating because 2^31 has no positive int: a magnitude of
  // 2147483648 returns INT_MIN directly, 2147483647 goes through -int(mag).
  if (neg) return mag >= uint64_t(1) << 31 ? INT_MIN : -int(mag);
  return mag > uint64_t(INT_MAX) ? INT_MAX : int(mag);
}

// ---- Software model -----------------------------------------------------------

struct u128 {
  uint64_t hi, lo;
};

// The builtin is undefined for 0, hence the explicit 64.
int clz64(uint64_t x) { return x ? __builtin_clzll(x) : 64; }

// A value m * 2^e with bit 63 of m set, or a special kind.
struct xf {
  enum Kind : uint8_t { Zero, Finite, Inf, NaN } kind;
  bool neg;
  uint64_t m;
  int e;
};

constexpr xf kNaN = {xf::NaN, false, 0, 0};
xf zero(bool neg) { return {xf::Zero, neg, 0, 0}; }
xf inf(bool neg) { return {xf::Inf, neg, 0, 0}; }

// Rounds x * 2^e (plus a positive amount below one unit of x when sticky) to a
// 64-bit significand, ties to even.
xf round128(bool neg, u128 x, int e, bool sticky) {
  if (!x.hi && !x.lo) return zero(neg);
  int s = x.hi ? clz64(x.hi) : 64 + clz64(x.lo);
  // Shifts of 64 or more are undefined, so a value lying wholly in x.lo is moved up separately,
  // and s == 0 skips both branches.
  if (s >= 64) {
    x.hi = x.lo << (s - 64);
    x.lo = 0;
  } else if (s > 0) {
    x.hi = (x.hi << s) | (x.lo >> (64 - s));
    x.lo <<= s;
  }
  // The exponent follows the shift, then gains 64 as only the high word is kept: x = 3, e = 0
  // gives s = 126, m = 3 << 62 and e = -62.
  e -= s;
  uint64_t m = x.hi;
  bool half = x.lo >> 63;
  bool rest = (x.lo << 1) != 0 || sticky;
  e += 64;
  // An exact half rounds up only when m is odd; anything nonzero below the half bit always rounds
  // up.
  if (half && (rest || (m & 1))) {
    // An all-ones m wraps to 0, meaning 2^64, which is stored as 2^63 with the exponent one
    // higher.
    if (++m == 0) {
      m = uint64_t(1) << 63;
      ++e;
    }
  }
  return {xf::Finite, neg, m, e};
}

xf fromint(int64_t v) {
  if (v == 0) return zero(false);
  bool neg = v < 0;
  // Unsigned negation also gives the right magnitude for INT64_MIN, where -v would overflow.
  uint64_t mag = neg ? 0 - uint64_t(v) : uint64_t(v);
  int s = clz64(mag);
  return {xf::Finite, neg, mag << s, -s};
}

xf fromdouble(double d) {
  uint64_t bits;
  std::memcpy(&bits, &d, sizeof bits);
  bool neg = bits >> 63;
  int be = int((bits >> 52) & 0x7FF);
  uint64_t frac = bits & ((uint64_t(1) << 52) - 1);
  if (be == 0x7FF) return frac ? kNaN : inf(neg);
  if (be == 0 && frac == 0) return zero(neg);
  uint64_t mant = be ? frac | (uint64_t(1) << 52) : frac;
  // 1075 is the bias 1023 plus 52 fraction bits; subnormals have no implicit bit and a fixed
  // exponent. For 1.0, be = 1023 gives e = -52, and the shift by 11 makes it -63.
  int e = be ? be - 1075 : -1074;
  int s = clz64(mant);
  return {xf::Finite, neg, mant << s, e - s};
}

xf mul(const xf &a, const xf &b) {
  bool neg = a.neg != b.neg;
  if (a.kind == xf::NaN || b.kind == xf::NaN) return kNaN;
  if (a.kind == xf::Inf || b.kind == xf::Inf) {
    if (a.kind == xf::Zero || b.kind == xf::Zero) return kNaN;
    return inf(neg);
  }
  if (a.kind == xf::Zero || b.kind == xf::Zero) return zero(neg);
  uint64_t a0 = a.m & 0xFFFFFFFF, a1 = a.m >> 32, b0 = b.m & 0xFFFFFFFF, b1 = b.m >> 32;
  uint64_t p00 = a0 * b0, p01 = a0 * b1, p10 = a1 * b0, p11 = a1 * b1;
  // Three terms below 2^32 cannot overflow; the carry above bit 31 goes into p.hi.
  uint64_t mid = (p00 >> 32) + (p01 & 0xFFFFFFFF) + (p10 & 0xFFFFFFFF);
  u128 p;
  p.lo = (mid << 32) | (p00 & 0xFFFFFFFF);
  p.hi = p11 + (p01 >> 32) + (p10 >> 32) + (mid >> 32);
  return round128(neg, p, a.e + b.e, false);
}

xf div(const xf &a, const xf &b) {
  bool neg = a.neg != b.neg;
  if (a.kind == xf::NaN || b.kind == xf::NaN) return kNaN;
  if (a.kind == xf::Inf) return b.kind == xf::Inf ? kNaN : inf(neg);
  if (b.kind == xf::Inf) return zero(neg);
  if (b.kind == xf::Zero) return a.kind == xf::Zero ? kNaN : inf(neg);
  if (a.kind == xf::Zero) return zero(neg);
  // 66 quotient bits of a.m * 2^65 / b.m by restoring division.
  uint64_t r = a.m;
  u128 q = {0, 0};
  // Both significands have bit 63 set, so a.m / b.m is below 2 and the integer part is a single
  // bit.
  if (r >= b.m) {
    r -= b.m;
    q.lo = 1;
  }
  for (int i = 0; i < 65; ++i) {
    // Doubling r can lose its top bit. Since r < b.m beforehand, 2r - b.m still fits, and the
    // wrapped subtraction yields it.
    bool carry = r >> 63;
    r <<= 1;
    bool bit = carry || r >= b.m;
    if (bit) r -= b.m;
    q.hi = (q.hi << 1) | (q.lo >> 63);
    q.lo = (q.lo << 1) | uint64_t(bit);
  }
  // The quotient is at least 2^64, so the half bit is always among its bits and the remainder only
  // needs to be sticky.
  return round128(neg, q, a.e - b.e - 65, r != 0);
}

xf add(xf a, xf b) {
  if (a.kind == xf::NaN || b.kind == xf::NaN) return kNaN;
  if (a.kind == xf::Inf || b.kind == xf::Inf) {
    if (a.kind == xf::Inf && b.kind == xf::Inf && a.neg != b.neg) return kNaN;
    return a.kind == xf::Inf ? a : b;
  }
  if (a.kind == xf::Zero) return b.kind == xf::Zero ? zero(a.neg && b.neg) : b;
  if (b.kind == xf::Zero) return a;
  // With normalised significands, comparing e and then m orders the magnitudes. The subtraction
  // below then cannot go negative, and the result takes a's sign.
  if (b.e > a.e || (b.e == a.e && b.m > a.m)) {
    xf t = a;
    a = b;
    b = t;
  }
  // a has the larger magnitude; align b to a.m * 2^64.
  int d = a.e - b.e;
  u128 x = {a.m, 0}, y;
  bool sticky = false;
  if (d == 0) {
    y = {b.m, 0};
  } else if (d < 64) {
    y = {b.m >> d, b.m << (64 - d)};
  } else if (d == 64) {
    y = {0, b.m};
  } else if (d < 128) {
    y = {0, b.m >> (d - 64)};
    // These are the d - 64 low bits of b.m that the shift dropped; up to d = 64 nothing is lost.
    sticky = (b.m << (128 - d)) != 0;
  } else {
    y = {0, 0};
    sticky = true;
  }
  int e = a.e - 64;
  u128 s;
  if (a.neg == b.neg) {
    s.lo = x.lo + y.lo;
    uint64_t c = s.lo < x.lo;
    s.hi = x.hi + y.hi + c;
    bool carry = s.hi < x.hi || (c && s.hi == x.hi);
    if (carry) {
      // The bit about to be shifted out must survive in sticky, or an inexact sum could pass for a
      // tie.
      sticky = sticky || (s.lo & 1);
      s.lo = (s.lo >> 1) | (s.hi << 63);
      s.hi = (s.hi >> 1) | (uint64_t(1) << 63);
      ++e;
    }
  } else {
    s.lo = x.lo - y.lo;
    s.hi = x.hi - y.hi - (x.lo < y.lo);
    if (sticky) {
      // x - y - delta = (x - y - 1) + (1 - delta), 0 < 1 - delta < 1.
      s.hi -= s.lo == 0;
      // The borrow from s.hi is taken first, while s.lo still shows whether it was 0.
      s.lo -= 1;
    }
    if (!s.hi && !s.lo && !sticky) return zero(false);
  }
  return round128(a.neg, s, e, sticky);
}

int trunc(const xf &v) {
  switch (v.kind) {
    case xf::Zero:
    case xf::NaN:
      return 0;
    case xf::Inf:
      return v.neg ? INT_MIN : INT_MAX;
    case xf::Finite:
      break;
  }
  // With bit 63 set, e >= 0 means at least 2^63, far outside int; e <= -64 means below 1. What
  // remains shifts by 1 to 63, which is defined.
  if (v.e >= 0) return v.neg ? INT_MIN : INT_MAX;
  if (v.e <= -64) return 0;
  return saturate(v.neg, v.m >> -v.e);
}

int softdiv(int n, double d) { return trunc(div(fromint(n), fromdouble(d))); }
int softmul(double m, int v) { return trunc(mul(fromdouble(m), fromint(v))); }
int softscale(int64_t num, int64_t den, int64_t x) {
  // Each step rounds separately, in the same order as x87scale; merging or reordering them could
  // change the last bit and so the result. For 5, 2, 1: 2.5 + 0.5 truncates to 3.
  xf t = div(fromint(num), fromint(den));
  t = mul(t, fromint(x));
  t = add(t, fromdouble(0.5));
  return trunc(t);
}

// ---- x87 ----------------------------------------------------------------------

#ifdef TY_HAVE_X87
static_assert(LDBL_MANT_DIG == 64, "x87 long double expected");

int x87trunc(long double t) {
  // NaN fails both range tests below, and converting it or an out-of-range value to int is
  // undefined. The results match those of trunc.
  if (t != t) return 0;
  if (t >= 2147483648.0L) return INT_MAX;
  if (t <= -2147483648.0L) return INT_MIN;
  return int(t);
}

// Converting n first makes the division itself run in long double.
int x87div(int n, double d) { return x87trunc(static_cast<long double>(n) / d); }
int x87mul(double m, int v) {
  return x87trunc(static_cast<long double>(m) * static_cast<long double>(v));
}
int x87scale(int64_t num, int64_t den, int64_t x) {
  long double t = static_cast<long double>(num) / static_cast<long double>(den);
  t = t * static_cast<long double>(x);
  t = t + 0.5L;
  return x87trunc(t);
}
#endif

}  // namespace

// Defined in every build, so it can be used next to the x87 version.
const xarith xarith_soft = {softdiv, softmul, softscale};
#ifdef TY_HAVE_X87
const xarith xarith_x87 = {x87div, x87mul, x87scale};
#endif

const xarith &xarith_native() {
#ifdef TY_HAVE_X87
  return xarith_x87;
#else
  return xarith_soft;
#endif
}

}  // namespace ty::detail
