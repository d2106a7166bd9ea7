// The console drivers on a real pseudo-terminal, read by a terminal
// emulator: the screen, keys, mouse, prompts, and the terminal given back on
// close, on exit and on signals.
#include <gtest/gtest.h>
#include <signal.h>
#include <vterm.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "text/cp437.h"
#include "ptyrun.h"

namespace {

const std::string kProg = CONSOLEPROG;
// These tests are about the console drivers: the options name them.
const std::string kConsole = "TYOPTS=-driver os2 -kbddriver os2 -mousedriver os2";

std::string glyph(int code) {
  const auto &g = ty::detail::cp437glyphs[code];
  return std::string(g.bytes, g.length);
}

// The terminal is as it was: settings, main screen (with what was printed
// before the console), cursor, no mouse reports.
void expectrestored(ptyrun &t, bool scrolled = false) {
  EXPECT_TRUE(ptyrun::same(t.settings(), t.initial()));
  EXPECT_FALSE(t.vt.altscreen);
  EXPECT_TRUE(t.vt.cursorvisible);
  EXPECT_EQ(t.vt.mouse, VTERM_PROP_MOUSE_NONE);
  if (!scrolled) {
    EXPECT_TRUE(t.shows("before the console")) << t.screentext();
  }
}

TEST(ConsolePty, ScreenKeysMouseAndRestore) {
  ptyrun t(24, 80);
  t.start({kProg, "-width", "60", "-height", "20", "screen"}, "", {kConsole});
  ASSERT_TRUE(t.waitshow("Console test")) << t.screentext();
  EXPECT_TRUE(t.vt.altscreen);
  EXPECT_FALSE(t.vt.cursorvisible);
  EXPECT_FALSE(ptyrun::same(t.settings(), t.initial()));  // raw mode
  ASSERT_TRUE(t.waitshow("display os2 keyboard os2 mouse os2")) << t.screentext();
  EXPECT_EQ(t.vt.mouse, VTERM_PROP_MOUSE_MOVE);  // every event: any-event tracking

  // The label in white on blue, the attributes in their colours.
  for (int x = 0; x < 12; ++x) EXPECT_EQ(t.vt.consolecolour(0, x), 0x1F) << x;
  EXPECT_EQ(t.vt.text(1, 0, 34), "normal dim bold boldfont reverse  ");
  const struct {
    int col, colour;
  } attrs[] = {{0, 0x07}, {7, 0x08}, {11, 0x0F}, {16, 0x47}, {25, 0x70}};
  for (const auto &a : attrs) EXPECT_EQ(t.vt.consolecolour(1, a.col), a.colour) << a.col;
  // Every code as its code page 437 glyph.
  for (int code = 0; code < 256; ++code) {
    std::string g = t.vt.glyph(2 + code / 50, code % 50);
    EXPECT_EQ(g.empty() ? " " : g, glyph(code)) << code;
  }

  // Typed keys, Backspace and the arrows reach the program as key codes.
  t.send("abc");
  ASSERT_TRUE(t.waitshow("edit:[abc]"));
  t.send("\x7f");
  ASSERT_TRUE(t.waitshow("edit:[ab]"));
  EXPECT_TRUE(t.shows("key 304"));
  t.send("\033[D");
  ASSERT_TRUE(t.waitshow("key 302"));
  t.send("X");
  ASSERT_TRUE(t.waitshow("edit:[aXb]"));
  t.send("\033[C\033[CY");
  ASSERT_TRUE(t.waitshow("edit:[aXbY]"));
  t.send("\033[A");
  ASSERT_TRUE(t.waitshow("key 300"));
  t.send("\033[B");
  ASSERT_TRUE(t.waitshow("key 301"));
  t.send("\033");  // Escape alone, once the sequence time-out has passed
  ASSERT_TRUE(t.waitshow("key 305"));
  t.send("\r");
  ASSERT_TRUE(t.waitshow("key 13 "));

  // A click as SGR mouse reports: pressed, then released.
  t.send("\033[<0;11;6M");
  ASSERT_TRUE(t.waitshow("mouse x:10 y:5 b:1 ctx:10,5,1")) << t.screentext();
  t.send("\033[<0;11;6m");
  ASSERT_TRUE(t.waitshow("mouse x:10 y:5 b:0 ctx:10,5,0")) << t.screentext();
  t.send("\033[<2;30;9M");  // right button: the console's button 2, TY_BUTTON3
  ASSERT_TRUE(t.waitshow("mouse x:29 y:8 b:4")) << t.screentext();
  t.send("\033[<2;30;9m");
  ASSERT_TRUE(t.waitshow("mouse x:29 y:8 b:0")) << t.screentext();

  t.send("q");
  EXPECT_EQ(t.wait(), 0);
  expectrestored(t);
  EXPECT_TRUE(t.shows("termios restored")) << t.screentext();
}

TEST(ConsolePty, InterruptRestoresAndExits99) {
  ptyrun t(24, 80);
  t.start({kProg, "-width", "80", "-height", "24", "fire"}, "", {kConsole});
  ASSERT_TRUE(t.waitshow("fire"));
  ASSERT_TRUE(t.waitfor([&] { return t.output.size() > 20000; }));  // frames are flowing
  t.send("\x03");  // Ctrl-C through the terminal's signal keys
  EXPECT_EQ(t.wait(), 99);
  expectrestored(t);
  EXPECT_TRUE(t.shows("Interrupt (Ctrl-C)")) << t.screentext();
}

TEST(ConsolePty, SignalsRestoreAndNameThemselves) {
  const struct {
    int signal;
    const char *message;
  } cases[] = {{SIGTERM, "Termination, process killed"}, {SIGHUP, nullptr}, {SIGQUIT, "Quit"}};
  for (const auto &k : cases) {
    ptyrun t(24, 80);
    t.start({kProg, "-width", "80", "-height", "24", "fire"}, "", {kConsole});
    ASSERT_TRUE(t.waitshow("fire"));
    t.kill(k.signal);
    EXPECT_EQ(t.wait(), 99) << k.signal;
    expectrestored(t);
    if (k.message) {
      EXPECT_TRUE(t.shows(k.message)) << t.screentext();
    }
  }
}

TEST(ConsolePty, ExitWithoutCloseRestores) {
  ptyrun t(24, 80);
  t.start({kProg, "-width", "80", "-height", "24", "exit"}, "", {kConsole, "ASAN_OPTIONS=detect_leaks=0"});
  EXPECT_EQ(t.wait(), 0);
  EXPECT_NE(t.output.find("leaving without close"), std::string::npos);
  expectrestored(t);
}

TEST(ConsolePty, PromptsChooseTheSize) {
  ptyrun t(24, 80);
  t.start({kProg, "prompt"}, "", {kConsole});
  ASSERT_TRUE(t.waitshow("Width?[80]")) << t.screentext();
  t.send("0x30\r");
  ASSERT_TRUE(t.waitshow("Height?[32]")) << t.screentext();
  t.send("20\r");
  ASSERT_TRUE(t.waitshow("size 48x20 on os2")) << t.screentext();
  EXPECT_TRUE(t.vt.altscreen);
  t.send(" ");
  EXPECT_EQ(t.wait(), 0);
  expectrestored(t);
  EXPECT_TRUE(t.shows("size was 48x20"));
}

// 80 x 32 does not fit 80 x 24 and this terminal cannot grow: the console
// fails and automatic initialisation takes the standard output driver.
TEST(ConsolePty, ModeLargerThanTheTerminalFallsBackToStandardOutput) {
  ptyrun t(24, 80);
  // Each name goes to the front: os2 is tried first, then stdout.
  t.start({kProg, "prompt"}, "",
          {"TYOPTS=-driver stdout -driver os2 -kbddriver stdin -kbddriver os2 -mousedriver os2"});
  ASSERT_TRUE(t.waitshow("Width?[80]"));
  t.send("\r");
  ASSERT_TRUE(t.waitshow("Height?[32]"));
  t.send("\r");
  ASSERT_TRUE(t.waitfor([&] { return t.output.find("size 80x25 on stdout") != std::string::npos; }))
      << t.output;  // its own size; the page has scrolled the label away
  t.send(" \r");  // the standard input keyboard reads the line
  EXPECT_EQ(t.wait(), 0);
  EXPECT_TRUE(t.shows("size was 80x25")) << t.screentext();
  EXPECT_EQ(t.output.find("\033[?1049h"), std::string::npos);  // never full screen
  expectrestored(t, true);
}

// Without a terminal on standard output nothing is asked and the stream
// drivers are chosen; the console keyboard and mouse have nothing to read.
TEST(ConsolePty, NoTerminalOnStandardOutput) {
  char path[] = "/tmp/tyconsoleXXXXXX";
  close(mkstemp(path));
  ptyrun t(24, 80);
  t.start({kProg, "probe"}, path, {kConsole});
  EXPECT_EQ(t.wait(), 0);
  std::ifstream in(path);
  std::stringstream out;
  out << in.rdbuf();
  unlink(path);
  EXPECT_EQ(out.str(), "before the console\n");  // no prompt
  EXPECT_TRUE(t.shows("display stdout keyboard stdin mouse none hMou 65535")) << t.screentext();
  EXPECT_TRUE(ptyrun::same(t.settings(), t.initial()));
}

// A terminal that can be resized grows to the mode and shrinks back after.
TEST(ConsolePty, TerminalResizedToTheModeAndBack) {
  ptyrun t(24, 80);
  t.resizable = true;
  t.start({kProg, "prompt"}, "", {kConsole});
  ASSERT_TRUE(t.waitshow("Width?[80]"));
  t.send("\r");
  ASSERT_TRUE(t.waitshow("Height?[32]"));
  t.send("\r");
  ASSERT_TRUE(t.waitshow("size 80x32 on os2")) << t.screentext();
  EXPECT_EQ(t.vt.rows, 32);
  t.send(" ");
  EXPECT_EQ(t.wait(), 0);
  EXPECT_EQ(t.resizes, 2);
  EXPECT_EQ(t.vt.rows, 24);
  EXPECT_EQ(t.vt.cols, 80);
  expectrestored(t);
}

// A waiting key read sleeps; a loop of reads without waiting is slowed down
// to a poll every millisecond instead of spinning.
TEST(ConsolePty, WaitingForAKeyDoesNotSpin) {
  const struct {
    const char *mode;
    long maxcpu;
  } cases[] = {{"wait", 100}, {"poll", 300}};
  for (const auto &k : cases) {
    ptyrun t(24, 80);
    t.start({kProg, "-width", "80", "-height", "24", k.mode}, "", {kConsole});
    ASSERT_TRUE(t.waitshow("waiting"));
    usleep(1000 * 1000);
    t.send("k");
    EXPECT_EQ(t.wait(), 0);
    long wall = 0, cpu = -1;
    std::string s = t.screentext();
    std::size_t at = s.find("waited ");
    ASSERT_NE(at, std::string::npos) << s;
    ASSERT_EQ(std::sscanf(s.c_str() + at, "waited %ld ms, cpu %ld ms", &wall, &cpu), 2);
    std::printf("%s: %ld ms for a key took %ld ms of processor time\n", k.mode, wall, cpu);
    EXPECT_GE(wall, 900) << k.mode;
    EXPECT_LT(cpu, k.maxcpu) << k.mode;
  }
}

}  // namespace
