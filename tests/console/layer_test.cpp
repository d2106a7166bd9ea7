// The pieces of the terminal layer: the code page table, the shadow screen's
// updates as a terminal emulator shows them, and the input decoder.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "text/cp437.h"
#include "terminal/decoder.h"
#include "terminal/screen.h"
#include "drivers/tty/greys.h"
#include "vtscreen.h"

namespace {

using namespace ty::detail;

std::string glyphof(int code) {
  const utf8glyph &g = cp437glyphs[code];
  // The length is needed because a three-byte glyph fills `bytes` and leaves no terminator.
  return std::string(g.bytes, g.length);
}

TEST(Cp437, EveryCodeHasAPrintableGlyph) {
  std::set<std::string> seen;
  for (int code = 0; code < 256; ++code) {
    std::string g = glyphof(code);
    ASSERT_GE(g.size(), 1u);
    for (unsigned char b : g) EXPECT_TRUE(b >= 0x20 && b != 0x7F) << code;
    // Code 0 shares the space with code 32, so uniqueness is checked from code 1 on.
    if (code != 0) {
      EXPECT_TRUE(seen.insert(g).second) << "duplicate glyph for " << code;
    }
  }
  EXPECT_EQ(glyphof(0), " ");
  EXPECT_EQ(glyphof(1), "\u263A");
  EXPECT_EQ(glyphof(10), "\u25D9");
  EXPECT_EQ(glyphof(27), "\u2190");
  EXPECT_EQ(glyphof(127), "\u2302");
  EXPECT_EQ(glyphof(0x82), "\u00E9");
  EXPECT_EQ(glyphof(0xB0), "\u2591");
  EXPECT_EQ(glyphof(0xDB), "\u2588");
  EXPECT_EQ(glyphof(0xE1), "\u00DF");
  EXPECT_EQ(glyphof(0xFF), "\u00A0");
}

TEST(Cp437, ReverseLookup) {
  EXPECT_EQ(cp437fromunicode('A'), 'A');
  EXPECT_EQ(cp437fromunicode(' '), 32);
  EXPECT_EQ(cp437fromunicode(0x00E9), 0x82);
  EXPECT_EQ(cp437fromunicode(0x2588), 0xDB);
  EXPECT_EQ(cp437fromunicode(0x263A), 1);
  // A code point outside the table must give -1, not a lookalike or '?'.
  EXPECT_EQ(cp437fromunicode(0x20AC), -1);  // the euro sign is not in the code page
  EXPECT_EQ(cp437fromunicode(0), -1);
}

// A shadow screen with its own storage and a memory sink.
struct Screen {
  int cols, rows;
  // The storage the shadow screen works on. Tests may write `wanted` directly, as encodedhash()
  // does, and the next update picks it up.
  std::vector<cell> shown, wanted;
  std::vector<char> buffer;
  termscreen s;
  outsink out;

  Screen(int c, int r, std::size_t bufsize = 1 << 16)
      : cols(c), rows(r), shown(c * r), wanted(c * r), buffer(bufsize) {
    // The shadow screen keeps working on these vectors, so they must not be resized afterwards,
    // and a copied Screen would still refer to the cells of the original.
    s.attach(shown.data(), wanted.data(), cols, rows, cols);
    out.data = buffer.data();
    out.capacity = buffer.size();
  }
  void put(int row, int col, unsigned char chr, unsigned char colour) {
    // The character comes first and the colour second, the byte order of a cell whose low byte is
    // the character.
    unsigned char pair[2] = {chr, colour};
    s.write(pair, 1, row, col);
  }
  // The bytes of one update.
  std::string update() {
    // Starts the sink afresh so that the string holds this update alone. The buffer must be large
    // enough for the whole update, since bytes flushed midway would not be in the string.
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
      // 0x1F41 is 'A' in colour 0x1F: foreground 15 on background 1.
      unsigned char chr = v & 0xFF, colour = v >> 8;
      std::string g = vt.glyph(r, c);
      // A position the emulator has no glyph for counts as a space.
      ASSERT_EQ(g.empty() ? " " : g, glyphof(chr)) << r << "," << c;
      int shown = vt.consolecolour(r, c);
      // A blank shows no foreground, so the update may leave a different one in force; a space
      // wanted in 0x17 may be shown in 0x1F.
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
    // Must agree with the colours fed to the emulator above, or the first update could leave out a
    // colour change it needs.
    sc.s.assumecolour(0x07);
    // Odd rounds show the cursor and even rounds hide it.
    sc.s.cursorwanted = round % 2;
    for (int frame = 0; frame < 60; ++frame) {
      // Mostly up to 12 changes, but up to 400 on a screen of 407 cells in frames 0, 7, 14 and so
      // on, so that both sparse and dense updates occur.
      int changes = std::uniform_int_distribution<int>(0, frame % 7 == 0 ? 400 : 12)(rng);
      for (int i = 0; i < changes; ++i) {
        int r = std::uniform_int_distribution<int>(0, kRows - 1)(rng);
        int c = std::uniform_int_distribution<int>(0, kCols - 1)(rng);
        unsigned char chr = static_cast<unsigned char>(rng());
        // Rounds 0 to 2 draw from the three colours 1, 8 and 15, which makes runs of one colour
        // likely; round 3 takes any byte.
        unsigned char colour = static_cast<unsigned char>(round == 3 ? rng() : rng() % 3 * 7 + 1);
        sc.put(r, c, chr, colour);
      }
      // Blanks the whole screen at frames 5, 18, 31, 44 and 57. The regional scroll below comes at
      // 3, 14, 25, 36, 47 and 58, so the two do not meet in one frame.
      if (frame % 13 == 5) sc.s.scrollup(0, 0, 0xFFFF, 0xFFFF, 0xFFFF, kBlankCell);
      if (frame % 11 == 3) sc.s.scrollup(2, 3, 8, 20, 2, makecell('#', 0x1F));
      sc.s.cursorrow = frame % kRows;
      sc.s.cursorcol = frame * 7 % kCols;
      // The same emulator takes all frames of a round. An update holds differences to the frame
      // before, so skipping one would leave the emulator out of step.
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
  // 4 rows of 64 columns hold the 256 codes once each: code 200 goes to row 3, column 8.
  for (int code = 0; code < 256; ++code) sc.put(code / 64, code % 64, code, 0x07);
  std::string bytes = sc.update();
  // Outside escape sequences only \r and \n may be control bytes.
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    unsigned char b = bytes[i];
    if (b == 0x1B) {
      ASSERT_EQ(bytes[i + 1], '[');
      // Steps over ESC and '[' and then runs to the final byte, 0x40 to 0x7E; the loop's own
      // increment passes that byte.
      i += 2;
      while (i < bytes.size() && !(bytes[i] >= 0x40 && bytes[i] <= 0x7E)) ++i;
      continue;
    }
    EXPECT_TRUE((b >= 0x20 && b != 0x7F) || b == '\r' || b == '\n') << "byte " << int(b) << " at " << i;
  }
  vtscreen vt(4, 64);
  vt.feed("\033[37;40m\033[2J");
  vt.feed(bytes);
  // Filtering control bytes is not enough: the same bytes must also draw the right glyphs.
  expectshown(vt, sc);
}

TEST(Screen, SendsOnlyWhatChanged) {
  // The steps below form one session. What each update sends depends on the cursor and the colours
  // the previous one left, so steps cannot be reordered or removed on their own.
  Screen sc(80, 25);
  sc.s.assumecolour(0x07);
  sc.s.cursorwanted = false;
  // Wanted and shown cells start equal, which leaves just the hiding of the cursor to send.
  EXPECT_EQ(sc.update(), "\033[?25l");
  EXPECT_EQ(sc.update(), "");  // nothing changed, nothing sent
  sc.put(4, 10, 'A', 0x07);
  // Escape sequences count from 1, so row 4, column 10 is sent as 5;11.
  EXPECT_EQ(sc.update(), "\033[5;11HA");
  sc.put(4, 11, 'B', 0x07);  // the cursor is already there
  EXPECT_EQ(sc.update(), "B");
  sc.put(4, 14, 'C', 0x07);  // two unchanged blanks are cheaper than a jump
  EXPECT_EQ(sc.update(), "  C");
  sc.put(4, 40, 'D', 0x07);  // a jump forward in the row
  // After 'C' in column 14 the cursor stands in column 15, and 40 - 15 = 25.
  EXPECT_EQ(sc.update(), "\033[25CD");
  sc.put(5, 0, 'E', 0x07);  // a new line
  EXPECT_EQ(sc.update(), "\r\nE");
  sc.put(5, 1, 'F', 0x0F);  // only the foreground changes
  EXPECT_EQ(sc.update(), "\033[97mF");
  sc.put(5, 2, 'G', 0x1F);  // only the background changes
  EXPECT_EQ(sc.update(), "\033[44mG");
  sc.put(5, 3, ' ', 0x17);  // a blank needs only its background
  // The foreground changes from 15 to 7, but a space does not show it, so no colour sequence is
  // sent.
  EXPECT_EQ(sc.update(), " ");
  sc.put(5, 4, 'H', 0x70);
  EXPECT_EQ(sc.update(), "\033[30;47mH");
  sc.put(0, 0, 'I', 0x70);
  // The column is left out because it defaults to 1.
  EXPECT_EQ(sc.update(), "\033[1HI");
  sc.s.scrollup(0, 0, 0xFFFF, 0xFFFF, 0xFFFF, kBlankCell);
  // The background goes back to black first, as a terminal may erase with the background in force,
  // here still the 47 of 'I'.
  EXPECT_EQ(sc.update(), "\033[40m\033[2J");
  sc.s.cursorwanted = true;
  sc.s.cursorrow = 2;
  sc.s.cursorcol = 3;
  // The cursor is moved while hidden and shown afterwards.
  EXPECT_EQ(sc.update(), "\033[3;4H\033[?25h");
}

TEST(Screen, ColourTableAsSgr) {
  struct {
    unsigned char colour;
    // The low four bits are the foreground, the high four the background. Console colours have
    // blue as bit 0 and red as bit 2, SGR the reverse, so background 1 is 44 and 4 is 41. Bit 3
    // adds 60: background 0xE is yellow, 43 + 60 = 103.
    int fg, bg;
  } cases[] = {{0x07, 37, 40}, {0x08, 90, 40}, {0x0F, 97, 40}, {0x47, 37, 41},
               {0x70, 30, 47}, {0x1F, 97, 44}, {0x21, 34, 42}, {0xE3, 36, 103}};
  for (const auto &k : cases) {
    EXPECT_EQ(sgrforeground(k.colour), k.fg) << int(k.colour);
    EXPECT_EQ(sgrbackground(k.colour), k.bg) << int(k.colour);
  }
}

TEST(Screen, SmallBufferStillDeliversEveryByte) {
  // 16 bytes cannot hold the update, so the sink has to flush several times on the way.
  Screen big(40, 10), small(40, 10, 16);
  for (int i = 0; i < 400; i += 3) {
    big.put(i / 40, i % 40, 'a' + i % 26, 0x07 + i % 2);
    small.put(i / 40, i % 40, 'a' + i % 26, 0x07 + i % 2);
  }
  std::string whole = big.update();
  small.out.length = 0;
  // Calls the shadow screen directly, since Screen::update() would return just what is left in the
  // buffer after the last flush.
  small.s.update(small.out);
  small.out.flush();
  // Compares the count of bytes, not their content; the hashes in
  // FramesEncodeToTheSameBytesAsBefore cover the content with small buffers.
  EXPECT_EQ(small.out.total, whole.size());
  EXPECT_GT(small.out.writes, 1u);
}

// ---- Input decoder ------------------------------------------------------------

struct Decoded {
  std::vector<termkey> keys;
  std::vector<termmouse> events;
};

// Empties both queues of the decoder. The order between a key and a mouse event is lost, as they
// are collected separately.
Decoded decode(inputdecoder &d) {
  Decoded out;
  termkey k;
  while (d.popkey(&k)) out.keys.push_back(k);
  termmouse e;
  while (d.popevent(&e)) out.events.push_back(e);
  return out;
}

Decoded decode(const std::string &bytes) {
  inputdecoder d;
  d.feed(reinterpret_cast<const unsigned char *>(bytes.data()), bytes.size(), 0);
  // Time moves from 0 to 1000 ms, so that an unfinished sequence such as a lone ESC is given up
  // and comes out as a key.
  d.expire(1000);
  return decode(d);
}

struct KeyCase {
  const char *bytes;
  int chr, scan;
  bool extended;
};

TEST(Decoder, KeysFromTerminalSequences) {
  // Keys without a character have chr 0 and `extended` set. An unknown sequence (99~) and a
  // character outside the code page (the euro sign) still give one such key with scan code 0. The
  // modifier in 1;5C is ignored, and the stray byte 0xFF passes as it is.
  const KeyCase cases[] = {
      {"\033[A", 0, scan::kUp, true},        {"\033[B", 0, scan::kDown, true},
      {"\033[C", 0, scan::kRight, true},     {"\033[D", 0, scan::kLeft, true},
      {"\033OA", 0, scan::kUp, true},        {"\033OD", 0, scan::kLeft, true},
      {"\033[1;5C", 0, scan::kRight, true},  {"\033[H", 0, scan::kHome, true},
      {"\033[4~", 0, scan::kEnd, true},      {"\033[5~", 0, scan::kPageUp, true},
      {"\033[6~", 0, scan::kPageDown, true}, {"\033[2~", 0, scan::kInsert, true},
      {"\033[3~", 0, scan::kDelete, true},   {"\033OP", 0, scan::kF1, true},
      {"\033[15~", 0, 0x3F, true},           {"\033[21~", 0, scan::kF10, true},
      {"\033[24~", 0, scan::kF12, true},     {"\033[99~", 0, 0, true},
      {"\x7f", 8, scan::kBackspace, false},  {"\x08", 8, scan::kBackspace, false},
      {"\r", 13, scan::kEnter, false},       {"\t", 9, scan::kTab, false},
      {"\033", 27, scan::kEsc, false},       {"a", 'a', 0, false},
      {"\x01", 1, 0, false},                 {"\u00e9", 0x82, 0, false},
      {"\u2588", 0xDB, 0, false},            {"\u20ac", 0, 0, true},
      {"\xff", 0xFF, 0, false},
  };
  for (const KeyCase &k : cases) {
    Decoded d = decode(k.bytes);
    // One sequence must give one key, so leftover bytes that turn into extra keys fail here.
    ASSERT_EQ(d.keys.size(), 1u) << k.bytes;
    EXPECT_EQ(d.keys[0].chr, k.chr) << k.bytes;
    EXPECT_EQ(d.keys[0].scan, k.scan) << k.bytes;
    EXPECT_EQ(d.keys[0].extended, k.extended) << k.bytes;
  }
}

TEST(Decoder, SequencesSplitAcrossReadsAndTheLoneEscape) {
  inputdecoder d;
  auto feed = [&](const char *s, long now) {
    d.feed(reinterpret_cast<const unsigned char *>(s), std::strlen(s), now);
  };
  // The 'x' must come out at once although an unfinished sequence follows it.
  feed("x\033[", 0);
  Decoded first = decode(d);
  ASSERT_EQ(first.keys.size(), 1u);  // the sequence waits for its end
  EXPECT_EQ(first.keys[0].chr, 'x');
  feed("B", 5);
  Decoded second = decode(d);
  ASSERT_EQ(second.keys.size(), 1u);
  EXPECT_EQ(second.keys[0].scan, scan::kDown);

  feed("\033", 100);
  // Checks both sides of the limit: one millisecond short of the timeout the ESC is still held
  // back, and at the timeout it becomes a key.
  d.expire(100 + inputdecoder::kSequenceTimeoutMs - 1);
  EXPECT_TRUE(decode(d).keys.empty());
  d.expire(100 + inputdecoder::kSequenceTimeoutMs);
  Decoded esc = decode(d);
  ASSERT_EQ(esc.keys.size(), 1u);
  EXPECT_EQ(esc.keys[0].chr, 27);

  // Escape then a letter (Alt+key) gives both keys.
  Decoded alt = decode("\033x");
  ASSERT_EQ(alt.keys.size(), 2u);
  EXPECT_EQ(alt.keys[0].chr, 27);
  EXPECT_EQ(alt.keys[1].chr, 'x');
}

TEST(Decoder, OverlongSequenceDoesNotBlockInput) {
  // The 200 digits are far more than a real sequence has. They and the '~' must vanish without a
  // key, and the 'q' behind them must still arrive.
  std::string s = "\033[" + std::string(200, '1') + "~q";
  Decoded d = decode(s);
  ASSERT_EQ(d.keys.size(), 1u);
  EXPECT_EQ(d.keys[0].chr, 'q');
}

struct MouseCase {
  const char *bytes;
  std::uint16_t flags, row, col;
};

TEST(Decoder, SgrMouseReportsBecomeConsoleEvents) {
  // One stream: each report is decoded with the buttons held before it.
  const MouseCase cases[] = {
      {"\033[<0;11;6M", kButton1, 5, 10},                 // left pressed
      {"\033[<32;12;6M", kMoveButton1, 5, 11},            // dragged
      {"\033[<1;12;6M", kButton1 | kButton3, 5, 11},      // middle too
      {"\033[<0;12;6m", kButton3, 5, 11},                 // left released
      {"\033[<1;12;6m", 0, 5, 11},                        // all released
      {"\033[<2;3;4M", kButton2, 3, 2},                   // right pressed
      {"\033[<34;4;4M", kMoveButton2, 3, 3},              // dragged
      {"\033[<2;4;4m", 0, 3, 3},                          // released
      {"\033[<35;80;25M", kMoveNoButton, 24, 79},         // plain move
      {"\033[<0;1;1M", kButton1, 0, 0},                   // at the corner
      {"\033[<0;1;1m", kMoveNoButton, 0, 0},              // released there: not empty
      {"\033[M#!!", kMoveNoButton, 0, 0},                 // X10 release at the corner
      {"\033[M @%", kButton1, 4, 31},                     // X10 left press
  };
  // One decoder serves all rows, so the held buttons carry over and the rows depend on their
  // order.
  inputdecoder d;
  for (const MouseCase &k : cases) {
    d.feed(reinterpret_cast<const unsigned char *>(k.bytes), std::strlen(k.bytes), 0);
    Decoded out = decode(d);
    ASSERT_TRUE(out.keys.empty()) << k.bytes;
    ASSERT_EQ(out.events.size(), 1u) << k.bytes;
    EXPECT_EQ(out.events[0].flags, k.flags) << k.bytes;
    EXPECT_EQ(out.events[0].row, k.row) << k.bytes;
    EXPECT_EQ(out.events[0].col, k.col) << k.bytes;
    // The decoder's own position must follow the reports too, not just the queued event.
    EXPECT_EQ(d.row(), k.row) << k.bytes;
    EXPECT_EQ(d.col(), k.col) << k.bytes;
  }
  // The wheel has no console event.
  d.feed(reinterpret_cast<const unsigned char *>("\033[<64;5;5M"), 10, 0);
  EXPECT_TRUE(decode(d).events.empty());
}

}  // namespace

namespace {

// Frames of many kinds through the shadow screen: every byte the updates
// send, hashed (FNV-1a). The hashes were taken from the encoder before it
// was made faster, so any change of the output shows. The bytes go through
// a file, so that with a small buffer (`bufsize`) what is flushed midway
// counts too.
std::uint64_t encodedhash(int cols, int rows, const sgrpalette &palette, unsigned seed, std::size_t bufsize) {
  // Without a given size, 16 bytes a cell plus 4096: 36096 bytes for 80x25.
  Screen sc(cols, rows, bufsize ? bufsize : static_cast<std::size_t>(cols) * rows * 16 + 4096);
  std::FILE *file = std::tmpfile();
  // No expected hash is 0, so a missing temporary file fails the test instead of passing
  // unnoticed.
  if (!file) return 0;
  sc.out.fd = fileno(file);
  sc.s.palette = &palette;
  sc.s.assumecolour(0);
  // The standard fixes what mt19937 yields for a seed but not what the distributions make of it,
  // so the draws below use plain remainders to stay the same on any library.
  std::mt19937 rng(seed);
  // Holds the three blank codes 32, 0 and 255 besides visible glyphs, so the handling of blanks is
  // exercised.
  const unsigned char chars[] = {' ', '.', ':', '#', 'a', 0, 255, 0xB1, 0xDB, 'Z'};
  for (int frame = 0; frame < 12; ++frame) {
    int kind = frame % 4;
    for (int i = 0; i < cols * rows; ++i) {
      // Kind 0 changes all cells, kind 1 about one in eight, kind 2 seven cells out of every 35,
      // kind 3 the right part of each row (columns 41 to 79 of 80). Random numbers are drawn in
      // this condition for kind 1 only; one draw more or less would change the hashes.
      bool change = kind == 0 || (kind == 1 && rng() % 8 == 0) || (kind == 2 && (i / 7) % 5 == 0) ||
                    (kind == 3 && i % cols > cols / 2);
      if (!change) continue;
      unsigned char chr = chars[rng() % sizeof chars];
      unsigned char colour = static_cast<unsigned char>(rng() % 6 == 0 ? rng() % 32 : rng() % 3);
      // Replaced after the draw, so the sequence of random numbers does not depend on it.
      if (kind == 2) chr = ' ';
      sc.wanted[i] = makecell(chr, colour);
    }
    sc.s.cursorwanted = frame % 3 == 0;
    sc.s.cursorrow = frame % rows;
    sc.s.cursorcol = (frame * 7) % cols;
    sc.s.update(sc.out);
    // Hands over what is left in the buffer, so that the file has the frames whole and in order.
    sc.out.flush();
  }
  std::uint64_t h = 1469598103934665603ull;
  std::rewind(file);
  // `b` is an int so that the byte 0xFF is not taken for EOF.
  for (int b; (b = std::fgetc(file)) != EOF;) h = (h ^ static_cast<unsigned char>(b)) * 1099511628211ull;
  std::fclose(file);
  return h;
}

}  // namespace

TEST(Screen, FramesEncodeToTheSameBytesAsBefore) {
  // The last three cases repeat the hashes of the same sizes with a small buffer: where the
  // flushes fall must not change the bytes.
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
    // The hashes hold for seed 99 and for the frames as encodedhash() draws them; a change to
    // either needs new hashes.
    std::uint64_t h = encodedhash(k.cols, k.rows, k.greys ? greys : consolepalette, 99, k.bufsize);
    EXPECT_EQ(h, k.hash) << k.cols << "x" << k.rows << (k.greys ? " greys" : "") << " buffer " << k.bufsize;
  }
}
