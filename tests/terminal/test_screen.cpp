// The shadow screen: its updates as a terminal emulator shows them, the bytes
// it sends, and the encoder's output pinned frame by frame.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "drivers/tty/greys.h"
#include "terminal/screen.h"
#include "text/cp437.h"
#include "vtscreen.h"

namespace {

using namespace ty::detail;

std::string glyphof(int code) {
  const utf8glyph &g = cp437glyphs[code];
  return std::string(g.bytes, g.length);
}

// A shadow screen with its own storage and a memory sink.
struct Screen {
  int cols, rows;
  std::vector<cell> shown, wanted;
  std::vector<char> buffer;
  termscreen s;
  outsink out;

  Screen(int c, int r, std::size_t bufsize = 1 << 16)
      : cols(c), rows(r), shown(c * r), wanted(c * r), buffer(bufsize) {
    s.attach(shown.data(), wanted.data(), cols, rows, cols);
    out.data = buffer.data();
    out.capacity = buffer.size();
  }
  void put(int row, int col, unsigned char chr, unsigned char colour) {
    unsigned char pair[2] = {chr, colour};
    s.write(pair, 1, row, col);
  }
  // The bytes of one update.
  std::string update() {
    out.length = 0;
    s.update(out);
    return std::string(out.data, out.length);
  }
};

// What a terminal emulator shows must be the wanted cells, whatever the
// moves and colour changes the update chose.
void expectshown(const vtscreen &vt, const Screen &sc) {
  for (int r = 0; r < sc.rows; ++r)
    for (int c = 0; c < sc.cols; ++c) {
      cell v = sc.wanted[r * sc.cols + c];
      unsigned char chr = v & 0xFF, colour = v >> 8;
      std::string g = vt.glyph(r, c);
      ASSERT_EQ(g.empty() ? " " : g, glyphof(chr)) << r << "," << c;
      int shown = vt.consolecolour(r, c);
      if (cp437blank(chr)) {
        ASSERT_EQ(shown >> 4, colour >> 4) << r << "," << c;
      } else {
        ASSERT_EQ(shown, colour) << r << "," << c << " code " << int(chr);
      }
    }
}

TEST(Screen, RandomFramesShowExactlyTheWantedCells) {
  constexpr int kCols = 37, kRows = 11;
  std::mt19937 rng(12345);
  for (int round = 0; round < 4; ++round) {
    Screen sc(kCols, kRows);
    vtscreen vt(kRows, kCols);
    // The terminal starts as the layer leaves it on entering: erased in 0x07.
    vt.feed("\033[37;40m\033[2J");
    sc.s.assumecolour(0x07);
    sc.s.cursorwanted = round % 2;
    for (int frame = 0; frame < 60; ++frame) {
      int changes = std::uniform_int_distribution<int>(0, frame % 7 == 0 ? 400 : 12)(rng);
      for (int i = 0; i < changes; ++i) {
        int r = std::uniform_int_distribution<int>(0, kRows - 1)(rng);
        int c = std::uniform_int_distribution<int>(0, kCols - 1)(rng);
        unsigned char chr = static_cast<unsigned char>(rng());
        unsigned char colour = static_cast<unsigned char>(round == 3 ? rng() : rng() % 3 * 7 + 1);
        sc.put(r, c, chr, colour);
      }
      if (frame % 13 == 5) sc.s.scrollup(0, 0, 0xFFFF, 0xFFFF, 0xFFFF, kBlankCell);
      if (frame % 11 == 3) sc.s.scrollup(2, 3, 8, 20, 2, makecell('#', 0x1F));
      sc.s.cursorrow = frame % kRows;
      sc.s.cursorcol = frame * 7 % kCols;
      vt.feed(sc.update());
      expectshown(vt, sc);
      if (sc.s.cursorwanted) {
        EXPECT_TRUE(vt.cursorvisible);
        EXPECT_EQ(vt.cursorrow(), sc.s.cursorrow);
        EXPECT_EQ(vt.cursorcol(), sc.s.cursorcol);
      } else {
        EXPECT_FALSE(vt.cursorvisible);
      }
    }
  }
}

TEST(Screen, ControlCodesNeverReachTheTerminal) {
  Screen sc(64, 4);
  for (int code = 0; code < 256; ++code) sc.put(code / 64, code % 64, code, 0x07);
  std::string bytes = sc.update();
  // Outside escape sequences only \r and \n may be control bytes.
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    unsigned char b = bytes[i];
    if (b == 0x1B) {
      ASSERT_EQ(bytes[i + 1], '[');
      i += 2;
      while (i < bytes.size() && !(bytes[i] >= 0x40 && bytes[i] <= 0x7E)) ++i;
      continue;
    }
    EXPECT_TRUE((b >= 0x20 && b != 0x7F) || b == '\r' || b == '\n') << "byte " << int(b) << " at " << i;
  }
  vtscreen vt(4, 64);
  vt.feed("\033[37;40m\033[2J");
  vt.feed(bytes);
  expectshown(vt, sc);
}

TEST(Screen, SendsOnlyWhatChanged) {
  Screen sc(80, 25);
  sc.s.assumecolour(0x07);
  sc.s.cursorwanted = false;
  EXPECT_EQ(sc.update(), "\033[?25l");
  EXPECT_EQ(sc.update(), "");  // nothing changed, nothing sent
  sc.put(4, 10, 'A', 0x07);
  EXPECT_EQ(sc.update(), "\033[5;11HA");
  sc.put(4, 11, 'B', 0x07);  // the cursor is already there
  EXPECT_EQ(sc.update(), "B");
  sc.put(4, 14, 'C', 0x07);  // two unchanged blanks are cheaper than a jump
  EXPECT_EQ(sc.update(), "  C");
  sc.put(4, 40, 'D', 0x07);  // a jump forward in the row
  EXPECT_EQ(sc.update(), "\033[25CD");
  sc.put(5, 0, 'E', 0x07);  // a new line
  EXPECT_EQ(sc.update(), "\r\nE");
  sc.put(5, 1, 'F', 0x0F);  // only the foreground changes
  EXPECT_EQ(sc.update(), "\033[97mF");
  sc.put(5, 2, 'G', 0x1F);  // only the background changes
  EXPECT_EQ(sc.update(), "\033[44mG");
  sc.put(5, 3, ' ', 0x17);  // a blank needs only its background
  EXPECT_EQ(sc.update(), " ");
  sc.put(5, 4, 'H', 0x70);
  EXPECT_EQ(sc.update(), "\033[30;47mH");
  sc.put(0, 0, 'I', 0x70);
  EXPECT_EQ(sc.update(), "\033[1HI");
  sc.s.scrollup(0, 0, 0xFFFF, 0xFFFF, 0xFFFF, kBlankCell);
  EXPECT_EQ(sc.update(), "\033[40m\033[2J");
  sc.s.cursorwanted = true;
  sc.s.cursorrow = 2;
  sc.s.cursorcol = 3;
  EXPECT_EQ(sc.update(), "\033[3;4H\033[?25h");
}

TEST(Screen, ColourTableAsSgr) {
  struct {
    unsigned char colour;
    int fg, bg;
  } cases[] = {{0x07, 37, 40}, {0x08, 90, 40}, {0x0F, 97, 40}, {0x47, 37, 41},
               {0x70, 30, 47}, {0x1F, 97, 44}, {0x21, 34, 42}, {0xE3, 36, 103}};
  for (const auto &k : cases) {
    EXPECT_EQ(sgrforeground(k.colour), k.fg) << int(k.colour);
    EXPECT_EQ(sgrbackground(k.colour), k.bg) << int(k.colour);
  }
}

TEST(Screen, SmallBufferStillDeliversEveryByte) {
  Screen big(40, 10), small(40, 10, 16);
  for (int i = 0; i < 400; i += 3) {
    big.put(i / 40, i % 40, 'a' + i % 26, 0x07 + i % 2);
    small.put(i / 40, i % 40, 'a' + i % 26, 0x07 + i % 2);
  }
  std::string whole = big.update();
  small.out.length = 0;
  small.s.update(small.out);
  small.out.flush();
  EXPECT_EQ(small.out.total, whole.size());
  EXPECT_GT(small.out.writes, 1u);
}

// Frames of many kinds through the shadow screen: every byte the updates
// send, hashed (FNV-1a). The hashes were taken from the encoder before it
// was made faster, so any change of the output shows. The bytes go through
// a file, so that with a small buffer (`bufsize`) what is flushed midway
// counts too.
std::uint64_t encodedhash(int cols, int rows, const sgrpalette &palette, unsigned seed, std::size_t bufsize) {
  Screen sc(cols, rows, bufsize ? bufsize : static_cast<std::size_t>(cols) * rows * 16 + 4096);
  std::FILE *file = std::tmpfile();
  if (!file) return 0;
  sc.out.fd = fileno(file);
  sc.s.palette = &palette;
  sc.s.assumecolour(0);
  std::mt19937 rng(seed);
  const unsigned char chars[] = {' ', '.', ':', '#', 'a', 0, 255, 0xB1, 0xDB, 'Z'};
  for (int frame = 0; frame < 12; ++frame) {
    int kind = frame % 4;
    for (int i = 0; i < cols * rows; ++i) {
      bool change = kind == 0 || (kind == 1 && rng() % 8 == 0) || (kind == 2 && (i / 7) % 5 == 0) ||
                    (kind == 3 && i % cols > cols / 2);
      if (!change) continue;
      unsigned char chr = chars[rng() % sizeof chars];
      unsigned char colour = static_cast<unsigned char>(rng() % 6 == 0 ? rng() % 32 : rng() % 3);
      if (kind == 2) chr = ' ';
      sc.wanted[i] = makecell(chr, colour);
    }
    sc.s.cursorwanted = frame % 3 == 0;
    sc.s.cursorrow = frame % rows;
    sc.s.cursorcol = (frame * 7) % cols;
    sc.s.update(sc.out);
    sc.out.flush();
  }
  std::uint64_t h = 1469598103934665603ull;
  std::rewind(file);
  for (int b; (b = std::fgetc(file)) != EOF;) h = (h ^ static_cast<unsigned char>(b)) * 1099511628211ull;
  std::fclose(file);
  return h;
}

}  // namespace

TEST(Screen, FramesEncodeToTheSameBytesAsBefore) {
  struct Case {
    int cols, rows;
    bool greys;
    std::uint64_t hash;
    std::size_t bufsize;  // 0: room for every frame; else flushed midway
  } cases[] = {
      {80, 25, false, 1433706531650497168ull, 0},
      {320, 100, false, 10493059961579900093ull, 0},
      {961, 54, false, 4080168073630209343ull, 0},
      {80, 25, true, 6702851942083561398ull, 0},
      {320, 100, true, 17815041556955189487ull, 0},
      {80, 25, false, 1433706531650497168ull, 23},
      {80, 25, true, 6702851942083561398ull, 97},
      {320, 100, true, 17815041556955189487ull, 4096},
  };
  sgrpalette greys;
  buildgreys(greys, colourdepth::ramp256, 5.3, 2.7);
  for (const Case &k : cases) {
    std::uint64_t h = encodedhash(k.cols, k.rows, k.greys ? greys : consolepalette, 99, k.bufsize);
    EXPECT_EQ(h, k.hash) << k.cols << "x" << k.rows << (k.greys ? " greys" : "") << " buffer " << k.bufsize;
  }
}
