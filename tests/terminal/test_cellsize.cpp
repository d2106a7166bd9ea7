// The terminal's cell in pixels: from the kernel's window size, from the
// terminal's answer to CSI 16 t, and nothing (soon) from a terminal that does
// not answer; the answer's parser on its own.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "ptyrun.h"
#include "terminal/cellsize.h"

namespace {

TEST(CellSize, AnswerParsing) {
  struct Case {
    const char *bytes;
    bool found, attributes;
    int width, height;
  } cases[] = {
      {"\033[6;16;8t", true, false, 8, 16},
      {"\033[6;20;10t\033[?62;22c", true, true, 10, 20},
      {"x\033[?1;2c", false, true, 0, 0},            // attributes only
      {"\033[4;600;800t\033[?6c", false, true, 0, 0},  // the window's size, not the cell's
      {"\033[6;16t", false, false, 0, 0},            // a number missing
      {"\033[6;0;8t", false, false, 0, 0},           // no height
      {"\033[6;16;8", false, false, 0, 0},           // cut short
      {"\033[6;99999;8t", false, false, 0, 0},       // beyond any cell
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.bytes + 1);
    int w = 0, h = 0;
    bool attributes = false;
    EXPECT_EQ(ty::detail::terminal::parsecellanswer(c.bytes, int(std::string(c.bytes).size()), &w,
                                                    &h, &attributes),
              c.found);
    EXPECT_EQ(attributes, c.attributes);
    if (c.found) {
      EXPECT_EQ(w, c.width);
      EXPECT_EQ(h, c.height);
    }
  }
}

struct Outcome {
  std::string line;
  long ms;
  bool asked;  // the program sent CSI 16 t
};

// consoleprog's answer on a terminal set up by `setup`.
template <class F> Outcome run(F setup) {
  ptyrun t(24, 80);
  setup(t);
  auto start = std::chrono::steady_clock::now();
  t.start({CONSOLEPROG, "cell"}, "", {"TERM=xterm", "LANG=C.UTF-8"});
  EXPECT_EQ(t.wait(5000), 0);
  long ms = long(std::chrono::duration_cast<std::chrono::milliseconds>(
                     std::chrono::steady_clock::now() - start)
                     .count());
  std::string text = t.screentext();
  size_t at = text.find("cell ");
  std::string line = at == std::string::npos ? text : text.substr(at, text.find('\n', at) - at);
  while (!line.empty() && line.back() == ' ') line.pop_back();
  return {line, ms, t.output.find("\033[16t") != std::string::npos};
}

TEST(CellSize, FromTheKernelWithoutAsking) {
  Outcome o = run([](ptyrun &t) {
    t.pixels(80 * 9, 24 * 18);
    t.answersattributes = true;
    t.cellwidth = 7;  // would be wrong: the kernel's size comes first
    t.cellheight = 14;
  });
  EXPECT_EQ(o.line, "cell 9x18 restored");
  EXPECT_FALSE(o.asked);
}

TEST(CellSize, FromTheTerminalsAnswer) {
  Outcome o = run([](ptyrun &t) {
    t.answersattributes = true;
    t.cellwidth = 10;
    t.cellheight = 20;
  });
  EXPECT_EQ(o.line, "cell 10x20 restored");
  EXPECT_TRUE(o.asked);
}

TEST(CellSize, ATerminalThatDoesNotKnowEndsTheWaitEarly) {
  // It answers the attributes only: known at once that no size comes.
  Outcome o = run([](ptyrun &t) { t.answersattributes = true; });
  EXPECT_EQ(o.line, "cell unknown restored");
  EXPECT_TRUE(o.asked);
}

TEST(CellSize, ATerminalThatAnswersNothingIsWaitedForBriefly) {
  Outcome o = run([](ptyrun &) {});
  EXPECT_EQ(o.line, "cell unknown restored");
  EXPECT_TRUE(o.asked);
  EXPECT_GE(o.ms, 100);  // the whole wait, and not much more
  EXPECT_LT(o.ms, 3000);
}

}  // namespace
