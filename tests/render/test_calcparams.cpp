// Tests of the glyph parameters and of both extended-precision paths.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "render/internal.h"
#include "tylib.h"

namespace {

using ty::detail::xarith;

constexpr int kNormalDimBold = TY_NORMAL_MASK | TY_DIM_MASK | TY_BOLD_MASK;
constexpr int kAll = 0x1F | TY_EXTENDED | TY_EIGHT;

struct Quarters {
  int ur, ul, lr, ll, total;
  bool operator==(const Quarters &) const = default;
};

std::ostream &operator<<(std::ostream &o, const Quarters &q) {
  return o << q.ur << "," << q.ul << "," << q.lr << "," << q.ll << " total " << q.total;
}

Quarters of(const ty_glyphparams &r) {
  return {r.upperright, r.upperleft, r.lowerright, r.lowerleft, r.total};
}

std::vector<ty_glyphparams> calc(const ty_font &f, int mask, double dim = 5.3,
                                 double bold = 2.7) {
  std::vector<ty_glyphparams> r(1280);
  ty_calcparams(&f, r.data(), mask, dim, bold);
  return r;
}

std::vector<ty_glyphparams> calcwith(const ty_font &f, int mask, double dim, double bold,
                                     const xarith &xa) {
  std::vector<ty_glyphparams> r(1280);
  ty::detail::calcparams(&f, r.data(), mask, dim, bold, xa);
  return r;
}

const ty_font *const kFonts[] = {&ty_font8,    &ty_font9,   &ty_font14,    &ty_font16,
                                 &ty_fontX13,  &ty_fontX13B, &ty_fontX16,  &ty_fontline,
                                 &ty_fontgl,   &ty_fontcourier};

TEST(CalcParams, Vga16WorkedRecords) {
  auto r = calc(ty_font16, kNormalDimBold);
  struct Case {
    int code;
    Quarters want;
  } cases[] = {
      {'A', {73, 95, 58, 58, 284}},                    // raw 80, 104, 64, 64
      {219, {233, 233, 233, 233, 933}},                // full block, not usable
      {' ', {0, 0, 0, 0, 0}},                          // gives minsum 0
      {TY_DIM * 256 + ' ', {0, 0, 0, 0, 0}},           // (0 + 1) / 5.3 truncates to 0
      {TY_BOLD * 256 + 'M', {255, 255, 157, 157, 1020}},  // 388, 388, 172, 172: maxsum
  };
  for (const Case &c : cases) EXPECT_EQ(of(r[c.code]), c.want) << "code " << c.code;
  // Totals are not limited: the bold full block (raw 691 per quarter) lies far above.
  EXPECT_EQ(r[TY_BOLD * 256 + 219].total, 2517);
  EXPECT_EQ(r[TY_BOLD * 256 + 219].upperright, 255);
}

TEST(CalcParams, ReverseAndBoldFontRawValues) {
  // Glyph 1 has rows 0x10 (upper half) and 0xF0 (lower half); everything else blank.
  // Height 2, mask normal + bold font + reverse: the range comes from these codes.
  static unsigned char bits[256 * 2] = {};
  bits[2 * 1] = 0x10;
  bits[2 * 1 + 1] = 0xF0;
  bits[2 * 'x'] = 0xFF;
  bits[2 * 'x' + 1] = 0xFF;
  ty_font f = {bits, 2, "test", "test"};
  // Reverse 'x' (0 per quarter) gives minsum 0; bold-font 'x' (32 + 8 per quarter)
  // maxsum 160, so R4 = 40.
  auto r = calc(f, TY_NORMAL_MASK | TY_BOLDFONT_MASK | TY_REVERSE_MASK | TY_EXTENDED);
  // Bold font of glyph 1: upper left 8 + 8 * 2 = 24, lower left 32 + 8 * 1 = 40.
  EXPECT_EQ(of(r[TY_BOLDFONT * 256 + 1]), (Quarters{0, 153, 0, 255, 408}));
  // Reverse of a blank quarter is 16 * h = 32 raw.
  EXPECT_EQ(of(r[TY_REVERSE * 256 + ' ']), (Quarters{204, 204, 204, 204, 816}));
  EXPECT_EQ(of(r[TY_REVERSE * 256 + 'x']), (Quarters{0, 0, 0, 0, 0}));
}

// The vga9 case where round-to-nearest at a 64-bit significand gives 127 and a
// double computation 128: full block in bold (345, 345, 432, 432) gives maxsum,
// so R4 = 388, and character 1 in bold has lower quarters of 194.
TEST(CalcParams, Vga9ExtendedPrecision) {
  double t = 255.0 / 388;
  t = t * 194;
  t = t + 0.5;
  ASSERT_EQ(int(t), 128);  // the value double arithmetic gives

  auto check = [](const std::vector<ty_glyphparams> &r) {
    const ty_glyphparams &one = r[TY_BOLD * 256 + 1];
    EXPECT_EQ(one.lowerright, 127);
    EXPECT_EQ(one.lowerleft, 127);
    EXPECT_EQ(r[TY_BOLD * 256 + 219].total, 1020);
  };
  check(calc(ty_font9, kAll));
  check(calcwith(ty_font9, kAll, 5.3, 2.7, ty::detail::xarith_soft));
  EXPECT_EQ(ty::detail::xarith_soft.scale(255, 388, 194), 127);
}

TEST(CalcParams, EveryRecordFilledAndUsableInRange) {
  for (const ty_font *f : kFonts) {
    for (int mask : {1, kNormalDimBold, 0x1F, kAll, 0x13, 0x9F}) {
      auto r = calc(*f, mask);
      int lo = INT_MAX, hi = INT_MIN;
      for (int i = 0; i < 1280; ++i) {
        for (int q : {r[i].upperright, r[i].upperleft, r[i].lowerright, r[i].lowerleft}) {
          EXPECT_GE(q, 0);
          EXPECT_LE(q, 255);
        }
        if (!ty::detail::usable(i, mask)) continue;
        lo = std::min(lo, r[i].total);
        hi = std::max(hi, r[i].total);
      }
      EXPECT_EQ(lo, 0) << f->shortname << " mask " << mask;
      EXPECT_EQ(hi, 1020) << f->shortname << " mask " << mask;
    }
  }
}

TEST(CalcParams, UsableCodes) {
  struct Case {
    int code, mask;
    bool want;
  } cases[] = {
      {'A', TY_NORMAL_MASK, true},      {0, 0x1FF, false},
      {31, TY_NORMAL_MASK, false},      {31, TY_NORMAL_MASK | TY_EXTENDED, true},
      {127, TY_NORMAL_MASK, false},     {160, TY_NORMAL_MASK | TY_EIGHT, false},
      {161, TY_NORMAL_MASK | TY_EIGHT, true}, {255, TY_NORMAL_MASK | TY_EIGHT, true},
      {256 + 'A', TY_NORMAL_MASK, false}, {4 * 256 + 'A', TY_REVERSE_MASK, true},
      {4 * 256, 0x1FF, false},          {3 * 256 + 200, TY_BOLDFONT_MASK | TY_EXTENDED, true},
  };
  for (const Case &c : cases)
    EXPECT_EQ(ty::detail::usable(c.code, c.mask), c.want) << c.code << " " << c.mask;
}

TEST(CalcParams, ZeroRangeGivesZeroRecords) {
  static unsigned char blank[256 * 8] = {};
  ty_font f = {blank, 8, "blank", "blank"};
  auto r = calc(f, kNormalDimBold);  // every usable sum is 0 (dim: 1 / 5.3 -> 0)
  for (int i = 0; i < 1280; ++i) EXPECT_EQ(of(r[i]), (Quarters{0, 0, 0, 0, 0})) << i;
}

#ifdef TY_HAVE_X87
TEST(ExtendedPrecision, NativePathIsX87) {
  EXPECT_EQ(&ty::detail::xarith_native(), &ty::detail::xarith_x87);
}

// Both paths on all 1280 records of every built-in font, many masks and multipliers.
TEST(ExtendedPrecision, PathsAgreeOnEveryFont) {
  const int masks[] = {1,     2,     3,     7,     0x10,  0x18,  0x19,  0x1F,
                       0x84,  0x87,  0x9F,  0x102, 0x107, 0x11F, 0x19F, 0x1E | 0x180};
  const double mults[][2] = {{5.3, 2.7}, {1.0, 1.0}, {2.0, 3.0},     {0.7, 1.3},
                             {3.3, 2.1}, {1.0 / 3, 10.0 / 3}, {7.9, 0.9}, {1.7, 1.9}};
  for (const ty_font *f : kFonts)
    for (int mask : masks)
      for (const auto &m : mults) {
        auto a = calcwith(*f, mask, m[0], m[1], ty::detail::xarith_x87);
        auto b = calcwith(*f, mask, m[0], m[1], ty::detail::xarith_soft);
        for (int i = 0; i < 1280; ++i)
          ASSERT_EQ(of(a[i]), of(b[i])) << f->shortname << " mask " << mask << " dim "
                                        << m[0] << " bold " << m[1] << " code " << i;
      }
}

// The single operations on random and crafted operands, special values included.
TEST(ExtendedPrecision, OperationsAgree) {
  const xarith &x = ty::detail::xarith_x87, &s = ty::detail::xarith_soft;
  const double inf = std::numeric_limits<double>::infinity();
  const double specials[] = {0.0,  -0.0,  inf,  -inf, std::nan(""), 5e-324, 1e-310,
                             1e300, -1e300, 0.1, 5.3, 2.7, -3.25, 1.0};
  for (double d : specials)
    for (int n : {0, 1, -1, 7, 257, -300, INT_MAX, INT_MIN}) {
      EXPECT_EQ(x.div(n, d), s.div(n, d)) << n << " / " << d;
      EXPECT_EQ(x.mul(d, n), s.mul(d, n)) << d << " * " << n;
    }
  std::mt19937_64 rng(12345);
  for (int k = 0; k < 200000; ++k) {
    int n = int(rng() % 2001) - 1000;
    double d = std::ldexp(double(rng() % (uint64_t(1) << 53)), -int(rng() % 60));
    if (rng() & 1) d = -d;
    ASSERT_EQ(x.div(n, d), s.div(n, d)) << n << " / " << d;
    ASSERT_EQ(x.mul(d, n), s.mul(d, n)) << d << " * " << n;
    int64_t num = int64_t(rng() % 2048) - 200, den = int64_t(rng() % 5000) + 1;
    int64_t v = int64_t(rng() % 3000) - 1500;
    if (rng() & 1) den = -den;
    ASSERT_EQ(x.scale(num, den, v), s.scale(num, den, v)) << num << "/" << den << "*" << v;
  }
  // Halfway cases: v = den / 2 with num = 255 makes num / den * v land near n + 0.5.
  for (int64_t den = 1; den < 20000; ++den)
    for (int64_t v : {den / 2, den / 2 + 1, den, -den / 2})
      ASSERT_EQ(x.scale(255, den, v), s.scale(255, den, v)) << den << " " << v;
}
#endif

TEST(ExtendedPrecision, SoftPathExactCases) {
  const xarith &s = ty::detail::xarith_soft;
  struct Case {
    int64_t num, den, x;
    int want;
  } cases[] = {
      {255, 280, 80, 73},   {1020, 1120, 312, 284}, {255, 388, 194, 127},
      {255, 4, 2, 128},     {1020, 4, 0, 0},        {255, 4, -10, -637},
      {1, 2, 1, 1},         {3, 1, INT_MAX, INT_MAX}, {-3, 1, INT_MAX, INT_MIN},
  };
  for (const Case &c : cases) EXPECT_EQ(s.scale(c.num, c.den, c.x), c.want) << c.num << "/" << c.den << "*" << c.x;
  EXPECT_EQ(s.div(257, 5.3), 48);
  EXPECT_EQ(s.mul(2.7, 256), 691);
  EXPECT_EQ(s.div(1, 0.0), INT_MAX);
  EXPECT_EQ(s.div(0, 0.0), 0);
}

}  // namespace
