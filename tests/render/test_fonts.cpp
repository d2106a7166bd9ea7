// Tests of the built-in fonts, the font table and ty_registerfont.
#include "tylib.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace {

// Checks the built-in fonts against one list of expected facts, and checks how the global table
// ty_fonts grows as ty_registerfont appends to it. The table tests run on a fixture that saves and
// restores ty_fonts, since they change state shared by the whole process. The glyph tests read the
// bitmaps directly, one byte per row, and the last test runs the Python generator as a child
// process. The 247 slots hold at most 246 fonts, because the list ends at a null entry.
constexpr int tableslots = 247;

using Ranges = std::vector<std::pair<int, int>>;  // inclusive code ranges

struct FontCase {
  const ty_font *font;
  const char *shortname;
  const char *name;
  int height;
  const unsigned char *exported;  // the bitmap's exported name, or null
  Ranges blank;                   // exactly these glyphs have no lit pixel
  bool pcset;                     // IBM PC set: 219 is the full block
};

const std::vector<FontCase> &builtins() {
  // Row order matters: the table test compares row i with ty_fonts[i].
  static const std::vector<FontCase> cases = {
      {&ty_font8, "vga8", "Standard vga 8x8 font", 8, font8data,
       {{0, 0}, {32, 32}, {255, 255}}, true},
      {&ty_font9, "vga9", "Standard vga 8x9 font", 9, font9data,
       {{0, 0}, {32, 32}, {255, 255}}, true},
      {&ty_font14, "mda14", "Standard mda/vga 8x14 font", 14, nullptr,
       {{0, 0}, {32, 32}, {255, 255}}, true},
      {&ty_font16, "vga16", "Standard vga 8x16 font", 16, nullptr,
       {{0, 0}, {32, 32}, {255, 255}}, true},
      {&ty_fontX13, "X8x13", "X 8x13 font", 13, fontX13data,
       {{0, 0}, {32, 32}, {127, 128}, {224, 255}}, false},
      {&ty_fontX13B, "X8x13bold", "X 8x13bold font", 13, fontX13Bdata,
       {{0, 0}, {32, 32}, {127, 128}, {224, 255}}, false},
      {&ty_fontX16, "X8x16", "Standard X 8x16 font", 16, fontX16data,
       {{32, 32}, {208, 255}}, false},
      {&ty_fontline, "line", "line Font 8x8", 8, fontlinedata,
       {{0, 0}, {20, 21}, {32, 32}, {37, 37}, {128, 163}, {165, 171}, {174, 186},
        {188, 190}, {192, 192}, {219, 223}, {243, 255}},
       false},
      {&ty_fontgl, "vgagl8", "Font 8x8 from vgagl", 8, fontgldata,
       {{0, 0}, {32, 32}, {132, 255}}, false},
      {&ty_fontcourier, "courier", "Adobe courier", 12, nullptr,
       {{0, 32}, {127, 160}}, false},
  };
  return cases;
}

bool inranges(const Ranges &r, int c) {
  // Both ends count, so {32, 32} is the single code 32.
  return std::any_of(r.begin(), r.end(),
                     [c](const auto &p) { return p.first <= c && c <= p.second; });
}

// Glyphs lie back to back, height bytes each: in a 16-row font 'A' (65) starts at byte 1040.
const unsigned char *glyph(const ty_font *f, int c) { return f->data + c * f->height; }

int litpixels(const ty_font *f, int c) {
  int n = 0;
  for (int r = 0; r < f->height; ++r) n += std::popcount(glyph(f, c)[r]);
  return n;
}

// Tests that register fonts put the table back as they found it.
class FontTable : public ::testing::Test {
 protected:
  // Copies all the slots, nulls included, so that restoring also clears the entries a test
  // appended.
  void SetUp() override { std::copy_n(ty_fonts, tableslots, saved.begin()); }
  void TearDown() override { std::copy(saved.begin(), saved.end(), ty_fonts); }

  static int listed() {
    // The bound comes first in the loop test, so a table without a null is not read past its end.
    int n = 0;
    while (n < tableslots && ty_fonts[n]) ++n;
    return n;
  }

  std::array<const ty_font *, tableslots> saved{};
};

TEST_F(FontTable, ListsTheTenBuiltinsInOrderWithTheirNames) {
  const auto &cases = builtins();
  // Ten is the number of rows in builtins(); another built-in font needs a row there and new
  // counts and indexes in these table tests.
  ASSERT_EQ(listed(), 10);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const FontCase &k = cases[i];
    SCOPED_TRACE(k.shortname);
    EXPECT_EQ(ty_fonts[i], k.font);
    EXPECT_STREQ(k.font->shortname, k.shortname);
    EXPECT_STREQ(k.font->name, k.name);
    EXPECT_EQ(k.font->height, k.height);
    if (k.exported) {
      // Compares addresses, not contents: the font must use the exported array itself.
      EXPECT_EQ(k.font->data, k.exported);
    }
  }
  for (int i = 10; i < tableslots; ++i) EXPECT_EQ(ty_fonts[i], nullptr) << i;
}

TEST_F(FontTable, RegisterAppendsAfterTheListAndKeepsItTerminated) {
  // Static because the table holds the record's address, which must stay valid until TearDown.
  static const ty_font extra = {font8data, 8, "extra font", "extra"};
  ASSERT_EQ(ty_registerfont(&extra), 1);
  EXPECT_EQ(ty_fonts[10], &extra);
  EXPECT_EQ(ty_fonts[11], nullptr);
  // No duplicate check: the same record is listed a second time.
  ASSERT_EQ(ty_registerfont(&extra), 1);
  EXPECT_EQ(ty_fonts[11], &extra);
  EXPECT_EQ(ty_fonts[12], nullptr);
  EXPECT_EQ(listed(), 12);
}

TEST_F(FontTable, RegisterFillsUpTo246FontsAndThenRefuses) {
  static const ty_font extra = {font8data, 8, "extra font", "extra"};
  while (listed() < 245) ASSERT_EQ(ty_registerfont(&extra), 1);
  // Ten built-ins and 235 registrations make 245; one more takes slot 245 and leaves slot 246 as
  // the null.
  ASSERT_EQ(listed(), 245);
  EXPECT_EQ(ty_registerfont(&extra), 1);
  EXPECT_EQ(listed(), 246);
  EXPECT_EQ(ty_fonts[245], &extra);
  EXPECT_EQ(ty_fonts[246], nullptr);

  std::array<const ty_font *, tableslots> full{};
  std::copy_n(ty_fonts, tableslots, full.begin());
  static const ty_font late = {font9data, 9, "late font", "late"};
  EXPECT_EQ(ty_registerfont(&late), 0);
  // A refused call must leave every slot as it was, the closing null included.
  EXPECT_TRUE(std::equal(full.begin(), full.end(), ty_fonts));
}

// Reads every byte of every bitmap, so a short array also shows under ASan.
TEST(FontGlyphs, BlankAndFullGlyphsAreWhereTheTableSays) {
  for (const FontCase &k : builtins()) {
    SCOPED_TRACE(k.shortname);
    const ty_font *f = k.font;
    for (int c = 0; c < 256; ++c) {
      const int lit = litpixels(f, c);
      // Works both ways: a blank glyph outside the ranges fails, and so does a lit one inside
      // them.
      EXPECT_EQ(lit == 0, inranges(k.blank, c)) << "glyph " << c;
      if (k.pcset && c == 219) {
        EXPECT_EQ(lit, 8 * f->height) << "219 is not the full block";
      } else {
        EXPECT_LT(lit, 8 * f->height) << "unexpected full glyph " << c;
      }
    }
  }
}

// Box drawing and shades sit at their code page 437 places in the PC fonts.
TEST(FontGlyphs, PcFontsFollowCodePage437) {
  for (const ty_font *f : {&ty_font8, &ty_font9, &ty_font14, &ty_font16}) {
    SCOPED_TRACE(f->shortname);
    const int h = f->height;
    int hline = 0, dline = 0;
    for (int r = 0; r < h; ++r) {
      EXPECT_EQ(glyph(f, 179)[r], 0x18) << "vertical line, row " << r;
      EXPECT_EQ(glyph(f, 186)[r], 0x36) << "double vertical line, row " << r;
      // The XOR is 0xff only if each pixel is lit in exactly one of the two halves.
      EXPECT_EQ(glyph(f, 220)[r] ^ glyph(f, 223)[r], 0xff) << "half blocks, row " << r;
      hline += glyph(f, 196)[r] == 0xff;
      dline += glyph(f, 205)[r] == 0xff;
    }
    EXPECT_EQ(hline, 1);
    // With one full row counted above, a total of 8 lit pixels means that all other rows are
    // empty.
    EXPECT_EQ(litpixels(f, 196), 8);
    EXPECT_EQ(dline, 2);
    EXPECT_EQ(litpixels(f, 205), 16);
    // The XOR would also pass with the halves swapped; these two rows fix 223 at the top and 220
    // at the bottom.
    EXPECT_EQ(glyph(f, 223)[0], 0xff);
    EXPECT_EQ(glyph(f, 220)[h - 1], 0xff);
    EXPECT_LT(litpixels(f, 176), litpixels(f, 177));
    EXPECT_LT(litpixels(f, 177), litpixels(f, 178));
  }
}

TEST(FontGlyphs, Vga16CapitalA) {
  // One byte per row, high bit leftmost: 0x10 is the tip and 0xfe the crossbar, seven pixels wide.
  const unsigned char expected[16] = {0x00, 0x00, 0x10, 0x38, 0x6c, 0xc6, 0xc6, 0xfe,
                                      0xc6, 0xc6, 0xc6, 0xc6, 0x00, 0x00, 0x00, 0x00};
  EXPECT_TRUE(std::equal(expected, expected + 16, glyph(&ty_font16, 'A')));
}

// The committed bitmaps are what the generator makes of the installed fonts.
TEST(FontGenerator, OutputIsUpToDate) {
  if (std::system("command -v python3 >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "python3 is not installed";
  const std::string cmd =
      std::string("python3 ") + TY_SOURCE_DIR + "/tools/mkfonts.py --check";
  const int status = std::system(cmd.c_str());
  // std::system returns a wait status, not the exit code, so WEXITSTATUS has a meaning only after
  // a normal exit.
  ASSERT_TRUE(WIFEXITED(status));
  // Exit code 77 counts as a skip and must be tested before the check for 0, which would report it
  // as a failure.
  if (WEXITSTATUS(status) == 77)
    GTEST_SKIP() << "font packages (console-data, xfonts-base, xfonts-75dpi) not installed";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "run tools/mkfonts.py to regenerate the fonts";
}

}  // namespace
