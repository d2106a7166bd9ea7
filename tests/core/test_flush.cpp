// ty_flush: the run-by-run print path, the flush slot and pointer hiding.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fakes.h"
#include "tylib.h"

namespace {

// Fills the text and attribute buffers of small contexts, calls ty_flush and compares the driver
// calls, in order, with an expected trace. This helper resets the fakes before opening and clears
// the log afterwards, so a trace starts with the test's own calls; prints then picks out just the
// printed text. Tests with a mouse clear the log once more after ty_initmouse. The context belongs
// to the test, which closes it.
ty_context *open(int w, int h, const ty_driver *d = &fake::display) {
  fake::reset();
  ty_displayparams p{};
  p.width = w;
  p.height = h;
  ty_context *c = ty_init(d, &p, nullptr);
  fake::calls.clear();
  return c;
}

std::vector<std::string> prints() {
  std::vector<std::string> out;
  for (auto &s : fake::calls)
    if (s.rfind("print ", 0) == 0) out.push_back(s.substr(6));
  return out;
}

TEST(Flush, LongRunsAreCutAt79Characters) {
  ty_context *c = open(200, 1);
  ASSERT_NE(c, nullptr);
  // The running alphabet makes a lost, repeated or swapped character visible once the pieces are
  // joined again: 79 + 79 + 42 = 200.
  for (int i = 0; i < 200; i++) c->textbuffer[i] = static_cast<unsigned char>('a' + i % 26);
  ty_flush(c);
  auto p = prints();
  ASSERT_EQ(p.size(), 3u);
  EXPECT_EQ(p[0].size(), 79u);
  EXPECT_EQ(p[1].size(), 79u);
  EXPECT_EQ(p[2].size(), 42u);
  EXPECT_EQ(p[0] + p[1] + p[2], std::string(reinterpret_cast<char *>(c->textbuffer), 200));
  ty_close(c);
}

TEST(Flush, WholeTraceOfASmallPicture) {
  ty_context *c = open(3, 2);
  ASSERT_NE(c, nullptr);
  // Six characters in a row of three wrap, giving "abc" above "def".
  ty_puts(c, 0, 0, TY_NORMAL, "abcdef");
  c->attrbuffer[1] = TY_BOLD;
  c->attrbuffer[2] = TY_BOLD;
  c->cursorx = 1;
  c->cursory = 1;
  ty_flush(c);
  // Row 0 splits after "a", where the attribute changes from 0 to 2. The cursor goes back to 1 1
  // after each row, and row 1 sets its attribute afresh.
  std::vector<std::string> expected = {
      "gotoxy 0 0", "setattr 0", "print a",    "setattr 2", "print bc",
      "gotoxy 1 1", "gotoxy 0 1", "setattr 0", "print def", "gotoxy 1 1",
      "flush"};
  EXPECT_EQ(fake::calls, expected);
  ty_close(c);
}

TEST(Flush, AlternatingAttributesGiveOneRunPerCell) {
  ty_context *c = open(10, 1);
  ASSERT_NE(c, nullptr);
  // Neighbouring cells always differ, so no two can share a run.
  for (int i = 0; i < 10; i++) c->attrbuffer[i] = static_cast<unsigned char>(i % 2);
  ty_flush(c);
  EXPECT_EQ(prints().size(), 10u);
  ty_close(c);
}

TEST(Flush, FlushOnlyDriverIsNeverAskedToPrint) {
  ty_context *c = open(10, 2, &fake::flushonly);
  ASSERT_NE(c, nullptr);
  ty_flush(c);
  // Not even gotoxy is called, although this driver has that slot.
  std::vector<std::string> expected = {"flush"};
  EXPECT_EQ(fake::calls, expected);
  ty_hidecursor(c);  // no cursormode slot: only the counter changes
  EXPECT_EQ(fake::calls, expected);
  EXPECT_EQ(c->cursorhide, -1);
  ty_close(c);
}

TEST(Flush, PointerHiddenOnceAroundEachPathWithTheFlag) {
  ty_context *c = open(4, 2);
  ASSERT_NE(c, nullptr);
  ASSERT_EQ(ty_initmouse(c, &fake::hidingmouse, 0), 1);
  EXPECT_EQ(c->mousevisible, 1);
  fake::calls.clear();
  ty_flush(c);
  // The pointer is hidden and shown twice, once around the printed rows and once around the flush
  // slot. The printed text is four blanks, a whole row.
  std::vector<std::string> expected = {
      "gotoxy 0 0",          "mouse cursormode 0", "setattr 0", "print     ",
      "gotoxy 0 0",          "gotoxy 0 1",         "setattr 0", "print     ",
      "gotoxy 0 0",          "mouse cursormode 1", "mouse cursormode 0", "flush",
      "mouse cursormode 1"};
  EXPECT_EQ(fake::calls, expected);
  EXPECT_EQ(c->mousevisible, 1);

  // A pointer that counts as hidden stays hidden and untouched.
  ty_hidemouse(c);
  // Removes the line that ty_hidemouse itself logged.
  fake::calls.clear();
  ty_flush(c);
  for (auto &s : fake::calls) EXPECT_EQ(s.find("mouse"), std::string::npos) << s;
  EXPECT_EQ(c->mousevisible, 0);
  ty_close(c);
}

TEST(Flush, PointerWithoutTheFlagIsNeverTouched) {
  ty_context *c = open(4, 2);
  ASSERT_NE(c, nullptr);
  ASSERT_EQ(ty_initmouse(c, &fake::plainmouse, 0), 1);
  fake::calls.clear();
  ty_flush(c);
  for (auto &s : fake::calls) EXPECT_EQ(s.find("mouse"), std::string::npos) << s;
  ty_close(c);
}

TEST(Flush, HideAndShowMouseDoNotCount) {
  ty_context *c = open(4, 2);
  ASSERT_NE(c, nullptr);
  ty_showmouse(c);  // no mouse: only the flag
  EXPECT_EQ(c->mousevisible, 1);
  EXPECT_TRUE(fake::calls.empty());
  ASSERT_EQ(ty_initmouse(c, &fake::plainmouse, 0), 1);
  fake::calls.clear();
  // The second hide logs nothing and a single show undoes both, because mousevisible is a flag and
  // not a counter like cursorhide.
  ty_hidemouse(c);
  ty_hidemouse(c);
  ty_showmouse(c);
  std::vector<std::string> expected = {"mouse cursormode 0", "mouse cursormode 1"};
  EXPECT_EQ(fake::calls, expected);
  EXPECT_EQ(c->mousevisible, 1);
  ty_close(c);
}

}  // namespace
