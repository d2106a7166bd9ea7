// The terminal input decoder: key sequences, UTF-8, the lone Escape, split
// and overlong sequences, and SGR and X10 mouse reports.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "terminal/decoder.h"

namespace {

using namespace ty::detail;

struct Decoded {
  std::vector<termkey> keys;
  std::vector<termmouse> events;
};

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
  d.expire(1000);
  return decode(d);
}

struct KeyCase {
  const char *bytes;
  int chr, scan;
  bool extended;
};

TEST(Decoder, KeysFromTerminalSequences) {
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
  feed("x\033[", 0);
  Decoded first = decode(d);
  ASSERT_EQ(first.keys.size(), 1u);  // the sequence waits for its end
  EXPECT_EQ(first.keys[0].chr, 'x');
  feed("B", 5);
  Decoded second = decode(d);
  ASSERT_EQ(second.keys.size(), 1u);
  EXPECT_EQ(second.keys[0].scan, scan::kDown);

  feed("\033", 100);
  d.expire(100 + inputdecoder::kSequenceTimeoutMs - 1);
  EXPECT_TRUE(decode(d).keys.empty());
  d.expire(100 + inputdecoder::kSequenceTimeoutMs);
  Decoded esc = decode(d);
  ASSERT_EQ(esc.keys.size(), 1u);
  EXPECT_EQ(esc.keys[0].chr, 27);
}

// Key codes as the library reports them.
std::vector<int> codes(const Decoded &d) {
  std::vector<int> out;
  for (const termkey &k : d.keys) out.push_back(keycode(k.chr, k.scan, k.extended));
  return out;
}

struct EscapeCase {
  std::string bytes;
  std::vector<int> codes;
};

// ESC with more after it is never the Escape key: a key typed with Alt and a
// string the terminal sends are one unknown key each, taking exactly their
// own bytes, so what follows them decodes as it is.
TEST(Decoder, AltKeysAndTerminalStringsAreOneUnknownKey) {
  const int U = TY_UNKNOWN;
  const EscapeCase cases[] = {
      {"\033xq", {U, 'q'}},                                  // Alt+x
      {"\033\rq", {U, 'q'}},                                 // Alt+Enter
      {"\033\x7fq", {U, 'q'}},                               // Alt+Backspace
      {"\0331q", {U, 'q'}},                                  // Alt+1
      {"\033\u00e9q", {U, 'q'}},                             // Alt+é, two bytes
      {"\033\u00e9", {U}},
      {"\033\033", {U}},                                     // Alt+Escape
      {"\033\033q", {U, 'q'}},
      {"\033\033[Aq", {U, 'q'}},                             // Alt+Up as rxvt sends it
      {"\033\033OAq", {U, 'q'}},
      {"\033[", {U}},                                        // Alt+[, nothing after it
      {"\033[\rq", {U, 13, 'q'}},                            // Alt+[, then Enter
      {"\033O", {U}},                                        // Alt+O
      {"\033O\r", {U, 13}},
      {"\033[1;5", {U}},                                     // a sequence cut short
      {"\033]0;title\007q", {U, 'q'}},                       // OSC ended by BEL
      {"\033]11;rgb:0000/0000/0000\033\\q", {U, 'q'}},       // OSC ended by ST
      {"\033P1$r0m\033\\q", {U, 'q'}},                       // DCS
      {"\033_Gi=1;OK\033\\q", {U, 'q'}},                     // APC
      {"\033P\007q\033\\q", {U, 'q'}},                        // BEL ends only OSC
      {"\033]0;cut\033[A", {U, TY_UP}},                      // ESC cuts a string short
      {"\033]52;c;" + std::string(300, 'Q') + "\007q", {U, 'q'}},   // longer than the buffer
      {"\033P" + std::string(300, 'Q') + "\033\\q", {U, 'q'}},
      {"\033]0;never ended", {U}},
      {"\033[A\033", {TY_UP, TY_ESC}},                       // a lone Escape at the end
  };
  for (const EscapeCase &k : cases) EXPECT_EQ(codes(decode(k.bytes)), k.codes) << k.bytes;
}

// Whether ESC and a key are Alt+key or Escape and the key depends on the
// pause between them; a string's parts keep together across reads, and a
// string cut off by a pause does not swallow what is typed later.
TEST(Decoder, PausesDecideBetweenAltAndEscape) {
  const long T = inputdecoder::kSequenceTimeoutMs;
  struct Part {
    const char *bytes;
    long at;
  };
  struct TimedCase {
    std::vector<Part> parts;
    std::vector<int> codes;
  } cases[] = {
      {{{"\033", 0}, {"x", T - 1}}, {TY_UNKNOWN}},
      {{{"\033", 0}, {"x", T}}, {TY_ESC, 'x'}},
      {{{"\033]0;ti", 0}, {"tle\007q", T - 1}}, {TY_UNKNOWN, 'q'}},
      {{{"\033]0;ti", 0}, {"tle", T}}, {TY_UNKNOWN, 't', 'l', 'e'}},
      {{{"\033]0;", 0}, {"0123456789012345678901234567890123456789012345678901234567890", 1}, {"q", 1 + T}},
       {TY_UNKNOWN, 'q'}},
  };
  for (const TimedCase &k : cases) {
    inputdecoder d;
    std::string all;
    for (const Part &p : k.parts) {
      d.feed(reinterpret_cast<const unsigned char *>(p.bytes), std::strlen(p.bytes), p.at);
      all += p.bytes;
    }
    d.expire(k.parts.back().at + T);
    EXPECT_EQ(codes(decode(d)), k.codes) << all;
  }
}

TEST(Decoder, OverlongSequenceDoesNotBlockInput) {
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
  inputdecoder d;
  for (const MouseCase &k : cases) {
    d.feed(reinterpret_cast<const unsigned char *>(k.bytes), std::strlen(k.bytes), 0);
    Decoded out = decode(d);
    ASSERT_TRUE(out.keys.empty()) << k.bytes;
    ASSERT_EQ(out.events.size(), 1u) << k.bytes;
    EXPECT_EQ(out.events[0].flags, k.flags) << k.bytes;
    EXPECT_EQ(out.events[0].row, k.row) << k.bytes;
    EXPECT_EQ(out.events[0].col, k.col) << k.bytes;
    EXPECT_EQ(d.row(), k.row) << k.bytes;
    EXPECT_EQ(d.col(), k.col) << k.bytes;
  }
  // The wheel has no console event.
  d.feed(reinterpret_cast<const unsigned char *>("\033[<64;5;5M"), 10, 0);
  EXPECT_TRUE(decode(d).events.empty());
}

}  // namespace
