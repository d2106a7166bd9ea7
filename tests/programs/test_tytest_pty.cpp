// tytest full screen on the console drivers, on a pseudo-terminal read by a
// terminal emulator: the screens, the line editor, the mouse test, and the
// terminal given back.
#include <gtest/gtest.h>
#include <vterm.h>

#include <cstdio>
#include <string>

#include "ptyrun.h"

namespace {

void expectrestored(ptyrun &t) {
  EXPECT_TRUE(ptyrun::same(t.settings(), t.initial()));
  EXPECT_FALSE(t.vt.altscreen);
  EXPECT_TRUE(t.vt.cursorvisible);
  EXPECT_EQ(t.vt.mouse, VTERM_PROP_MOUSE_NONE);
}

bool labelled(ptyrun &t, const std::string &label) {
  return t.waitfor([&] { return t.vt.text(0, 0, static_cast<int>(label.size())) == label; });
}

TEST(ProgramsPty, TytestOnTheConsoleDriversGivesTheTerminalBack) {
  ptyrun t(24, 80);
  t.start({TYTEST, "-width", "80", "-height", "24", "-driver", "os2", "-kbddriver", "os2",
           "-mousedriver", "os2"});

  // The fast rendering with its label in white on blue over the picture.
  ASSERT_TRUE(labelled(t, "Fast rendering routine 1")) << t.screentext();
  EXPECT_TRUE(t.vt.altscreen);
  EXPECT_FALSE(t.vt.cursorvisible);
  for (int x = 0; x < 24; ++x) EXPECT_EQ(t.vt.consolecolour(0, x), 0x1F) << x;
  int drawn = 0;
  for (int y = 1; y < 24; ++y)
    for (int x = 0; x < 80; ++x) drawn += t.vt.glyph(y, x) != " " && !t.vt.glyph(y, x).empty();
  EXPECT_GT(drawn, 400) << t.screentext();

  // Waiting a second for the key costs next to no processor time.
  long before = t.cpums();
  t.waitfor([] { return false; }, 1000);
  long used = t.cpums() - before;
  std::printf("tytest waiting 1 s for a key used %ld ms of processor time\n", used);
  EXPECT_GE(before, 0);
  EXPECT_LT(used, 100);

  // The line editor: the initial text in reverse, then edited with the keys.
  t.send(" ");
  ASSERT_TRUE(t.waitfor([&] {
    return t.vt.text(1, 0, 20) == "line editor.        " && t.vt.consolecolour(1, 0) == 0x70;
  })) << t.screentext();
  t.send("\033[D");  // left: the text stays, the field turns to the program colour
  ASSERT_TRUE(t.waitfor([&] { return t.vt.consolecolour(1, 0) == 0x1F; }));
  t.send("\x7f");  // Backspace deletes the r before the cursor
  ASSERT_TRUE(t.waitfor([&] { return t.vt.text(1, 0, 12) == "line edito. "; })) << t.screentext();
  t.send("X\033[C!");
  ASSERT_TRUE(t.waitfor([&] { return t.vt.text(1, 0, 14) == "line editoX.! "; }))
      << t.screentext();
  t.send("\r");

  ASSERT_TRUE(labelled(t, "Key lookup test"));
  t.send("k");

  // The mouse test reports a click sent as SGR mouse reports.
  ASSERT_TRUE(labelled(t, "Mouse test-space to exit")) << t.screentext();
  t.send("\033[<0;11;6M");
  ASSERT_TRUE(labelled(t, "Mouse test-space to exit. x:10 y:5 b:1 event #1")) << t.screentext();
  t.send("\033[<0;11;6m");
  ASSERT_TRUE(labelled(t, "Mouse test-space to exit. x:10 y:5 b:0 event #2")) << t.screentext();
  t.send(" ");
  // The second half shows nothing until its first event, and a move read
  // together with the space would come first (mouse changes take
  // precedence): give the program a moment to take the space alone.
  t.waitfor([] { return false; }, 300);
  t.send("\033[<35;21;4M");  // a plain move during the hidden-pointer half
  ASSERT_TRUE(labelled(t, "Hidden mouse test-space to exit. x:20 y:3 b:0 event #3"))
      << t.screentext();
  t.send(" ");

  // 35 rendered screens, one key each.
  const char *labels[] = {"no dithering", "error-distribution", "floyd-steelberg dithering"};
  for (const char *label : labels) {
    ASSERT_TRUE(labelled(t, label)) << t.screentext();
    t.send("k");
  }
  const char *series[] = {"bright", "contrast", "gamma", "randomval"};
  for (const char *s : series) {
    ASSERT_TRUE(labelled(t, std::string("Normal rendering - ") + s + " changes")) << t.screentext();
    t.send("kkkkkkkk");
  }
  EXPECT_EQ(t.wait(), 0);
  expectrestored(t);
}

}  // namespace
