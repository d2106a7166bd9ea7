// Tests of the rendering table and the fill table.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "render/internal.h"
#include "rendertest.h"
#include "tylib.h"

namespace {

constexpr int kNormalDimBold = TY_NORMAL_MASK | TY_DIM_MASK | TY_BOLD_MASK;

int code(int attr, int ch) { return attr * 256 + ch; }

int celldist(const ty_glyphparams &r, unsigned k) {
  int x1 = 17 * int(k >> 12), x2 = 17 * int((k >> 8) & 15), x3 = 17 * int((k >> 4) & 15),
      x4 = 17 * int(k & 15);
  int dt = r.total - (x1 + x2 + x3 + x4);
  auto sq = [](int v) { return v * v; };
  return dt * dt + 2 * (sq(r.upperright - x1) + sq(r.upperleft - x2) +
                        sq(r.lowerright - x3) + sq(r.lowerleft - x4));
}

int filldist(const ty_glyphparams &r, int g) {
  auto sq = [](int v) { return v * v; };
  return sq(r.upperright - g) + sq(r.upperleft - g) + sq(r.lowerright - g) +
         sq(r.lowerleft - g) + 2 * sq(r.total - 4 * g);
}

TEST(MkTable, Vga16WorkedEntries) {
  rendertest::Screen s(&ty_font16, kNormalDimBold, 8, 2);
  unsigned short *built = ty_mktable(s.c);
  ASSERT_NE(built, nullptr);
  ASSERT_EQ(built, s.c->table);
  EXPECT_EQ(s.c->table[0], code(TY_DIM, ' '));  // spaces tie, dim has the higher priority
  EXPECT_EQ(s.c->filltable[0], code(TY_DIM, ' '));
  EXPECT_EQ(s.c->filltable[255], code(TY_BOLD, 'Q'));
  EXPECT_EQ(s.c->table[0xFFFF], code(TY_BOLD, 'Q'));
  EXPECT_EQ(s.c->table[0xFF00], code(TY_BOLD, '?'));  // upper half bright, lower dark
  EXPECT_EQ(s.c->filltable[128], code(TY_BOLD, 'v'));
}

TEST(MkTable, PriorityOrder) {
  EXPECT_EQ(priority[TY_NORMAL], 4);
  EXPECT_EQ(priority[TY_DIM], 5);
  EXPECT_EQ(priority[TY_BOLD], 3);
  EXPECT_EQ(priority[TY_BOLDFONT], 2);
  EXPECT_EQ(priority[TY_REVERSE], 1);
}

struct BuildCase {
  const ty_font *font;
  int mask;
};

// Test names that stay the same from build to build: the font and the mask.
std::string casename(const ::testing::TestParamInfo<BuildCase> &info) {
  return std::string(info.param.font->shortname) + "_mask" + std::to_string(info.param.mask);
}

class TableInvariants : public ::testing::TestWithParam<BuildCase> {};

// Every entry holds a usable code; a grid point seeded by some code holds a code at
// most as far as the best seed, and the seed winner (priority, then lower code) when
// equally far; the fill table is the full comparison with the priority tie rule.
TEST_P(TableInvariants, Hold) {
  const BuildCase &bc = GetParam();
  rendertest::Screen s(bc.font, bc.mask, 4, 2);
  ASSERT_NE(ty_mktable(s.c), nullptr);
  const unsigned short *table = s.c->table;
  const ty_glyphparams *rec = s.c->glyphparams;
  int mask = s.c->params.supported;

  std::vector<ty_glyphparams> expect(1280);
  ty_calcparams(bc.font, expect.data(), mask, 5.3, 2.7);
  ASSERT_EQ(0, std::memcmp(expect.data(), rec, 1280 * sizeof(ty_glyphparams)));

  for (int k = 0; k < 65536; ++k)
    ASSERT_TRUE(ty::detail::usable(table[k], mask)) << "entry " << k << " = " << table[k];

  std::vector<int> bestdist(65536, -1), winner(65536, 0);
  for (int i = 0; i < 1280; ++i) {
    if (!ty::detail::usable(i, mask)) continue;
    const ty_glyphparams &r = rec[i];
    unsigned k = ty::detail::tableindex(r.upperright, r.upperleft, r.lowerright, r.lowerleft);
    int d = celldist(r, k);
    if (bestdist[k] < 0 || d < bestdist[k] ||
        (d == bestdist[k] && priority[i >> 8] > priority[winner[k] >> 8])) {
      bestdist[k] = d;
      winner[k] = i;
    }
  }
  for (unsigned k = 0; k < 65536; ++k) {
    if (bestdist[k] < 0) continue;
    int d = celldist(rec[table[k]], k);
    ASSERT_LE(d, bestdist[k]) << "point " << k;
    if (d == bestdist[k]) {
      ASSERT_EQ(table[k], winner[k]) << "point " << k;
    }
  }

  for (int g = 0; g < 256; ++g) {
    int best = -1;
    for (int i = 0; i < 1280; ++i) {
      if (!ty::detail::usable(i, mask)) continue;
      if (best < 0 || filldist(rec[i], g) < filldist(rec[best], g) ||
          (filldist(rec[i], g) == filldist(rec[best], g) &&
           priority[i >> 8] > priority[best >> 8]))
        best = i;
    }
    ASSERT_EQ(s.c->filltable[g], best) << "grey " << g;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Fonts, TableInvariants,
    ::testing::Values(BuildCase{&ty_font16, kNormalDimBold}, BuildCase{&ty_font16, 0x1F},
                      BuildCase{&ty_font16, 0x19F}, BuildCase{&ty_font9, 0x19F},
                      BuildCase{&ty_font8, TY_NORMAL_MASK},
                      BuildCase{&ty_fontcourier, TY_REVERSE_MASK | TY_EIGHT},
                      BuildCase{&ty_fontX13B, 0x1B | TY_EXTENDED},
                      BuildCase{&ty_fontline, TY_DIM_MASK | TY_BOLDFONT_MASK}),
    casename);

// Changing the mask or the font drops the table; the next rendering builds one from
// the new settings.
TEST(MkTable, RebuiltAfterMaskOrFontChange) {
  rendertest::Screen s(&ty_font16, kNormalDimBold, 4, 2);
  ty_fastrender(s.c, 0, 0, 4, 2);
  ASSERT_NE(s.c->table, nullptr);

  auto check = [&](const ty_font *font, int mask) {
    ASSERT_EQ(s.c->table, nullptr);
    ty_fastrender(s.c, 0, 0, 4, 2);
    ASSERT_NE(s.c->table, nullptr);
    std::vector<ty_glyphparams> expect(1280);
    ty_calcparams(font, expect.data(), mask, 5.3, 2.7);
    EXPECT_EQ(0, std::memcmp(expect.data(), s.c->glyphparams, 1280 * sizeof(ty_glyphparams)));
  };
  ty_setsupported(s.c, 0x1F);
  check(&ty_font16, 0x1F);
  ty_setfont(s.c, &ty_font8);
  check(&ty_font8, 0x1F);
}

}  // namespace

namespace {

using ty::detail::kReadyCount;
using ty::detail::kReadyTables;

// The parameters of a save context of `format` with the defaults, grey pairs
// asked for or not, as the programs open one.
ty_displayparams saveparams(const ty_format *format, bool greys, FILE *sink) {
  ty_displayparams params = ty_defparams;
  if (format->font) params.font = nullptr;
  params.width = 8;
  params.height = 2;
  if (greys) params.supported |= TY_GREYS;
  ty_savetarget target = {nullptr, format, sink};
  ty_context *c = ty_init(&save_d, &params, &target);
  EXPECT_NE(c, nullptr) << format->name;
  ty_displayparams p = c ? c->params : ty_displayparams{};
  ty_close(c);
  return p;
}

// Every table that comes with the library equals a fresh build of its
// configuration, record for record and word for word, and a context of that
// configuration renders with it.
TEST(MkTable, ReadyMadeTablesEqualAFreshBuild) {
  ASSERT_GT(kReadyCount, 0);
  for (int j = 0; j < kReadyCount; ++j) {
    const ty::detail::readytable &t = kReadyTables[j];
    SCOPED_TRACE(std::string(t.font->shortname) + " mask " + std::to_string(t.bits));
    ty_displayparams p = {};
    p.font = t.font;
    p.supported = t.bits;
    p.dimmul = t.dimmul;
    p.boldmul = t.boldmul;
    bool greys = t.bits & TY_GREYS;
    size_t nrecords = greys ? ty::detail::kCodeSpace : ty::detail::kClassicCodes;
    std::vector<ty_glyphparams> fresh(nrecords), ready(nrecords);
    auto cache = std::make_unique<ty::detail::tablecache>();
    std::vector<uint32_t> packed(ty::detail::kPackedWords);
    ASSERT_TRUE(ty::detail::buildtables(p, fresh.data(), *cache, packed.data()));
    ty::detail::readyrecords(t, ready.data());
    EXPECT_EQ(std::memcmp(fresh.data(), ready.data(), nrecords * sizeof(ty_glyphparams)), 0);
    EXPECT_EQ(std::vector<uint32_t>(t.packed, t.packed + packed.size()), packed);
    EXPECT_EQ(std::memcmp(t.codes, cache->table, sizeof cache->table), 0);
    EXPECT_EQ(std::memcmp(t.codes + ty::detail::kFillBase, cache->fill, sizeof cache->fill), 0);
    EXPECT_EQ(t.white, cache->white);

    rendertest::Screen s(t.font, t.bits, 4, 2);
    if (!greys) {
      s.c->params.dimmul = t.dimmul;
      s.c->params.boldmul = t.boldmul;
    }
    ASSERT_NE(ty_mktable(s.c), nullptr);
    EXPECT_EQ(ty::detail::cacheof(s.c).packed, t.packed);  // the ready-made one
    EXPECT_EQ(std::memcmp(s.c->table, cache->table, sizeof cache->table), 0);
    EXPECT_EQ(std::memcmp(s.c->filltable, cache->fill, sizeof cache->fill), 0);
    EXPECT_EQ(std::memcmp(s.c->glyphparams, fresh.data(), nrecords * sizeof(ty_glyphparams)), 0);
  }
}

// They cover what contexts open with by default: every save format with grey
// pairs asked for or not, and the terminal with grey pairs; other inputs find
// none, and a font is known by its bitmap, not its record.
TEST(MkTable, ReadyMadeTablesCoverTheDefaults) {
  FILE *sink = std::fopen("/dev/null", "w");
  ASSERT_NE(sink, nullptr);
  for (int i = 0; ty_formats[i]; i++)
    for (bool greys : {false, true})
      EXPECT_NE(ty::detail::readyfor(saveparams(ty_formats[i], greys, sink)), nullptr)
          << ty_formats[i]->name << (greys ? " with grey pairs" : "");
  std::fclose(sink);
  ty_displayparams terminal = ty_defparams;
  terminal.supported |= TY_GREYS;
  EXPECT_NE(ty::detail::readyfor(terminal), nullptr);

  ty_displayparams p = ty_defparams;
  p.dimmul = 5.3;
  p.boldmul = 2.7;
  const ty::detail::readytable *own = ty::detail::readyfor(p);
  ASSERT_NE(own, nullptr);
  std::vector<unsigned char> bitmap(ty_font16.data, ty_font16.data + 256 * 16);
  ty_font copy = {bitmap.data(), 16, "copy", "copy"};
  p.font = &copy;
  EXPECT_EQ(ty::detail::readyfor(p), own);
  bitmap[16 * 'A' + 3] ^= 0x10;
  EXPECT_EQ(ty::detail::readyfor(p), nullptr);
  terminal.font = &copy;
  EXPECT_EQ(ty::detail::readyfor(terminal), nullptr);
  p.font = &ty_font16;
  p.boldmul = 2.75;
  EXPECT_EQ(ty::detail::readyfor(p), nullptr);

  // A table found by its usable records serves a context whose other records
  // differ (a dim multiplier without dim in the mask): they stay its own.
  {
    rendertest::Screen s(&ty_font16, TY_NORMAL_MASK | TY_BOLD_MASK, 4, 2);
    s.c->params.dimmul = 9.0;
    s.c->params.boldmul = 2.7;
    ASSERT_NE(ty_mktable(s.c), nullptr);
    EXPECT_NE(ty::detail::cacheof(s.c).packed, nullptr);
    std::vector<ty_glyphparams> own(ty::detail::kClassicCodes);
    ty_calcparams(&ty_font16, own.data(), TY_NORMAL_MASK | TY_BOLD_MASK, 9.0, 2.7);
    EXPECT_EQ(std::memcmp(s.c->glyphparams, own.data(), own.size() * sizeof own[0]), 0);
    const ty::detail::readytable *found =
        ty::detail::readyfromrecords(own.data(), TY_NORMAL_MASK | TY_BOLD_MASK);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(ty::detail::cacheof(s.c).packed, found->packed);
  }

  // By records: the same usable records under the mask, whatever gave them.
  std::vector<ty_glyphparams> records(ty::detail::kClassicCodes);
  ty_calcparams(&ty_font16, records.data(), TY_NORMAL_MASK, 5.3, 2.7);
  EXPECT_NE(ty::detail::readyfromrecords(records.data(), TY_NORMAL_MASK), nullptr);
  records['A'].total += 1;
  EXPECT_EQ(ty::detail::readyfromrecords(records.data(), TY_NORMAL_MASK), nullptr);
}

}  // namespace
