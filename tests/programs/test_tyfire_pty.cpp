// tyfire full screen on a pseudo-terminal read by a terminal emulator: Ctrl-C
// and the terminal given back.
#include <gtest/gtest.h>
#include <vterm.h>

#include <string>

#include "ptyrun.h"

namespace {

void expectrestored(ptyrun &t) {
  EXPECT_TRUE(ptyrun::same(t.settings(), t.initial()));
  EXPECT_FALSE(t.vt.altscreen);
  EXPECT_TRUE(t.vt.cursorvisible);
  EXPECT_EQ(t.vt.mouse, VTERM_PROP_MOUSE_NONE);
}

TEST(ProgramsPty, TyfireInterruptedRestoresAndExits99) {
  ptyrun t(24, 80);
  t.start({TYFIRE, "-width", "80", "-height", "24"});
  ASSERT_TRUE(t.waitfor([&] { return t.vt.altscreen && t.output.size() > 50000; }));
  t.send("\x03");
  EXPECT_EQ(t.wait(), 99);
  expectrestored(t);
  EXPECT_TRUE(t.shows("Interrupt (Ctrl-C)")) << t.screentext();
}

}  // namespace
