// tyfire full screen on a pseudo-terminal read by a terminal emulator: Ctrl-C,
// q after a long paste, and the terminal given back.
#include <gtest/gtest.h>
#include <vterm.h>

#include <chrono>
#include <cstdio>
#include <random>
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

// A paste of 3.8 KB is read in the frame it arrives in, so the q after it
// ends the fire at once (at a key a frame it would take a minute), on the
// terminal and on the console drivers.
TEST(ProgramsPty, TyfireEndsPromptlyOnQAfterALongPaste) {
  std::mt19937 rng(17);
  std::string paste;
  for (int i = 0; i < 3800; ++i) paste += i % 64 == 63 ? '\r' : "abcdefghijklmnoprstuvwxyz 0123456789"[rng() % 36];
  const std::vector<std::vector<std::string>> runs = {
      {TYFIRE},
      {TYFIRE, "-width", "80", "-height", "24", "-driver", "os2", "-kbddriver", "os2"}};
  for (const auto &argv : runs) {
    ptyrun t(24, 80);
    t.start(argv, "", {"LANG=C.UTF-8"});
    ASSERT_TRUE(t.waitfor([&] { return t.vt.altscreen && t.output.size() > 20000; })) << argv.size();
    auto sent = std::chrono::steady_clock::now();
    t.send(paste + "q");
    EXPECT_EQ(t.wait(5000), 0) << argv.size();
    auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - sent);
    std::printf("tyfire%s: q after a 3.8 KB paste ended it in %lld ms\n", argv.size() > 1 ? " (console)" : "",
                static_cast<long long>(took.count()));
    EXPECT_LT(took.count(), 2000) << argv.size();
    expectrestored(t);
  }
}

}  // namespace
