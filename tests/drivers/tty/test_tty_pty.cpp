// The terminal drivers on a pseudo-terminal read by a terminal emulator:
// tytest and tyfire sized to the terminal and following its resizes,
// suspend and resume, TERM and the locale, the greys, a long paste, and the
// program's own signal handlers.
#include <gtest/gtest.h>
#include <signal.h>
#include <vterm.h>

#include <cstdio>
#include <random>
#include <string>

#include "ptyrun.h"

namespace {

const std::string kUtf8 = "LANG=C.UTF-8";

void expectrestored(ptyrun &t) {
  EXPECT_TRUE(ptyrun::same(t.settings(), t.initial()));
  EXPECT_FALSE(t.vt.altscreen);
  EXPECT_TRUE(t.vt.cursorvisible);
  EXPECT_EQ(t.vt.mouse, VTERM_PROP_MOUSE_NONE);
}

// Cells of a row that show something.
int drawn(ptyrun &t, int row, int from = 0) {
  int n = 0;
  for (int x = from; x < t.vt.cols; ++x) n += !t.vt.glyph(row, x).empty() && t.vt.glyph(row, x) != " ";
  return n;
}

// The rightmost column of the bottom rows that shows something, or -1.
int rightmost(ptyrun &t, int fromrow) {
  int right = -1;
  for (int y = fromrow; y < t.vt.rows; ++y)
    for (int x = 0; x < t.vt.cols; ++x)
      if (!t.vt.glyph(y, x).empty() && t.vt.glyph(y, x) != " " && x > right) right = x;
  return right;
}

// tytest fills the terminal: its label on top, the stripes on the last row
// up to the last column.
bool tytestfills(ptyrun &t) {
  return t.waitfor([&] {
    return t.vt.altscreen && t.vt.text(0, 0, 24) == "Fast rendering routine 1" &&
           drawn(t, t.vt.rows - 1) > t.vt.cols / 2 && rightmost(t, t.vt.rows - 1) == t.vt.cols - 1;
  });
}

// tyfire's flames reach the last columns of the fed rows near the bottom.
bool tyfirefills(ptyrun &t) {
  return t.waitfor([&] {
    return t.vt.altscreen && rightmost(t, t.vt.rows - 3) >= t.vt.cols * 9 / 10 &&
           drawn(t, t.vt.rows - 2) > t.vt.cols / 2;
  });
}

struct SizeCase {
  int rows, cols;
};

TEST(TtyPty, ProgramsFillTheTerminalWithoutAPrompt) {
  const SizeCase sizes[] = {{24, 80}, {60, 200}};
  for (const SizeCase &k : sizes) {
    {
      ptyrun t(k.rows, k.cols);
      t.start({TYTEST}, "", {kUtf8});
      ASSERT_TRUE(tytestfills(t)) << k.cols << "x" << k.rows << "\n" << t.screentext();
      t.send("\x03");
      EXPECT_EQ(t.wait(), 99);
      EXPECT_EQ(t.output.find("Width?"), std::string::npos);
      EXPECT_EQ(t.output.find("\033[8;"), std::string::npos);  // never asks the terminal to resize
      expectrestored(t);
    }
    {
      ptyrun t(k.rows, k.cols);
      t.start({TYFIRE}, "", {kUtf8});
      ASSERT_TRUE(tyfirefills(t)) << k.cols << "x" << k.rows << "\n" << t.screentext();
      t.send("q");
      EXPECT_EQ(t.wait(), 0);
      EXPECT_EQ(t.output.find("Width?"), std::string::npos);
      expectrestored(t);
    }
  }
}

TEST(TtyPty, ACallersSizeIsClampedToTheTerminal) {
  ptyrun t(24, 80);
  t.start({TYTEST, "-width", "200", "-height", "60"}, "", {kUtf8});
  ASSERT_TRUE(tytestfills(t)) << t.screentext();
  EXPECT_EQ(t.output.find("\033[8;"), std::string::npos);
  t.send("\x03");
  EXPECT_EQ(t.wait(), 99);
}

TEST(TtyPty, ProgramsRedrawAtTheNewSize) {
  {
    ptyrun t(24, 80);
    t.start({TYTEST}, "", {kUtf8});
    ASSERT_TRUE(tytestfills(t)) << t.screentext();
    t.resize(30, 100);
    ASSERT_TRUE(tytestfills(t)) << t.screentext();
    t.resize(20, 60);
    ASSERT_TRUE(tytestfills(t)) << t.screentext();
    t.send("\x03");
    EXPECT_EQ(t.wait(), 99);
  }
  {
    ptyrun t(24, 80);
    t.start({TYFIRE}, "", {kUtf8});
    ASSERT_TRUE(tyfirefills(t)) << t.screentext();
    t.resize(30, 120);
    ASSERT_TRUE(tyfirefills(t)) << t.screentext();
    t.send("\033");  // Escape ends it too
    EXPECT_EQ(t.wait(), 0);
    expectrestored(t);
  }
}

// Both terminal drivers: the tty drivers by default, the console drivers by
// name (with a size, so that nothing is asked).
struct DriverCase {
  std::vector<std::string> args;
  std::string env;
  const char *label;
};
const DriverCase kDrivers[] = {
    {{}, kUtf8, "display tty keyboard tty mouse tty"},
    {{"-width", "80", "-height", "24"}, "TYOPTS=-driver os2 -kbddriver os2 -mousedriver os2",
     "display os2 keyboard os2 mouse os2"},
};

std::vector<std::string> command(const DriverCase &d, const char *mode) {
  std::vector<std::string> argv = {CONSOLEPROG};
  argv.insert(argv.end(), d.args.begin(), d.args.end());
  argv.push_back(mode);
  return argv;
}

TEST(TtyPty, SuspendGivesTheTerminalBackAndResumeRepaints) {
  for (const DriverCase &d : kDrivers) {
    ptyrun t(24, 80);
    t.jobcontrol = true;
    t.start(command(d, "screen"), "", {d.env});
    ASSERT_TRUE(t.waitshow(d.label)) << t.screentext();
    EXPECT_EQ(t.vt.mouse, VTERM_PROP_MOUSE_MOVE);
    t.send("\x1a");  // Ctrl-Z
    ASSERT_TRUE(t.waitstopped()) << d.label << "\n" << t.screentext();
    expectrestored(t);
    EXPECT_TRUE(t.shows("before the console")) << t.screentext();  // the main screen
    t.print("shell text $ ");
    t.fg();
    ASSERT_TRUE(t.waitfor([&] { return t.vt.altscreen && t.shows(d.label) && t.shows("Console test"); }))
        << d.label << "\n" << t.screentext();
    EXPECT_FALSE(t.shows("shell text")) << t.screentext();
    EXPECT_FALSE(t.shows("[stopped]")) << t.screentext();
    EXPECT_FALSE(ptyrun::same(t.settings(), t.initial()));  // raw mode again
    EXPECT_EQ(t.vt.mouse, VTERM_PROP_MOUSE_MOVE);
    t.send("ab");  // keys still arrive
    ASSERT_TRUE(t.waitshow("edit:[ab]")) << t.screentext();
    t.send("q");
    EXPECT_EQ(t.wait(), 0);
    expectrestored(t);
    EXPECT_TRUE(t.shows("termios restored"));
  }
}

struct TermCase {
  const char *term;
  const char *reason;
};

TEST(TtyPty, TerminalsWithoutCursorAddressingGetPagesAndOneReason) {
  const TermCase cases[] = {
      {"TERM=dumb", "TERM=dumb cannot address the cursor"},
      {"TERM=nosuchterminal", "no terminfo entry for TERM=nosuchterminal"},
  };
  for (const TermCase &k : cases) {
    ptyrun t(24, 80);
    t.start({CONSOLEPROG, "prompt"}, "", {kUtf8, k.term});
    ASSERT_TRUE(t.waitfor([&] { return t.output.find("size 80x25 on stdout") != std::string::npos; }))
        << k.term << "\n" << t.output;
    t.send(" \r");
    EXPECT_EQ(t.wait(), 0);
    std::string line = std::string("tylib: ") + k.reason + "; printing pages instead\r\n";
    std::size_t at = t.output.find(line);
    EXPECT_NE(at, std::string::npos) << k.term << "\n" << t.output;
    EXPECT_EQ(t.output.find("tylib:", at + 1), std::string::npos) << "said once";
    EXPECT_EQ(t.output.find("\033[?1049h"), std::string::npos);
    EXPECT_EQ(t.output.find("Width?"), std::string::npos);  // the console fails too
  }
}

TEST(TtyPty, TheLocaleDecidesBetweenUtf8AndAscii) {
  struct LocaleCase {
    std::vector<std::string> env;
    bool utf8;
  } cases[] = {{{"LANG=C"}, false},
               {{"LANG=C.UTF-8"}, true},
               {{"LANG=C.UTF-8", "LC_ALL=POSIX"}, false},
               {{"LANG=C", "LC_CTYPE=en_US.utf8"}, true}};
  for (const LocaleCase &k : cases) {
    ptyrun t(24, 80);
    t.start({CONSOLEPROG, "screen"}, "", k.env);
    ASSERT_TRUE(t.waitshow("display tty keyboard tty")) << t.screentext();
    bool high = false;
    for (unsigned char b : t.output) high = high || b >= 0x80;
    EXPECT_EQ(high, k.utf8) << k.env.back();
    // Code 0x82 in row 4, column 30: é, or ? without UTF-8.
    EXPECT_EQ(t.vt.glyph(4, 30), k.utf8 ? "\u00e9" : "?") << k.env.back();
    t.send("q");
    EXPECT_EQ(t.wait(), 0);
  }
}

TEST(TtyPty, ColourDepthChoosesTheGreyEscapes) {
  struct DepthCase {
    std::vector<std::string> env;
    const char *normal;  // the SGR of normal text
    int rgb;             // normal text's grey as shown
  } cases[] = {
      {{"TERM=xterm"}, "\033[0m\033[37;40m", -1},
      {{"TERM=xterm-256color"}, "\033[0m\033[38;5;248;48;5;16m", -1},
      {{"TERM=xterm-256color", "COLORTERM=truecolor"}, "\033[0m\033[38;2;164;164;164;48;2;0;0;0m",
       0xA4A4A4},
      {{"TERM=xterm-direct"}, "\033[0m\033[38;2;164;164;164;48;2;0;0;0m", 0xA4A4A4},
  };
  for (const DepthCase &k : cases) {
    ptyrun t(24, 80);
    std::vector<std::string> env = k.env;
    env.push_back(kUtf8);
    t.start({CONSOLEPROG, "screen"}, "", env);
    ASSERT_TRUE(t.waitshow("display tty keyboard tty")) << t.screentext();
    EXPECT_NE(t.output.find(k.normal), std::string::npos) << k.env.back();
    if (k.rgb >= 0) {
      EXPECT_EQ(t.vt.rgb(1, 0, true), k.rgb);  // "normal"
      EXPECT_EQ(t.vt.rgb(1, 0, false), 0);
    }
    t.send("q");
    EXPECT_EQ(t.wait(), 0);
  }
}

TEST(TtyPty, ALongPasteArrivesWhole) {
  std::mt19937 rng(7);
  std::string text;
  for (int i = 0; i < 10000; ++i) text += static_cast<char>('a' + rng() % 26);
  unsigned long sum = 0;
  for (unsigned char ch : text) sum = sum * 31 + ch;
  ptyrun t(24, 80);
  t.start({CONSOLEPROG, "paste"}, "", {kUtf8});
  ASSERT_TRUE(t.waitshow("paste here")) << t.screentext();
  // Sent in large pieces without waiting for the program, as a paste comes;
  // the output is drained between pieces so neither side blocks the other.
  for (std::size_t at = 0; at < text.size(); at += 2000) {
    t.send(text.substr(at, 2000));
    t.waitfor([] { return false; }, 5);
  }
  t.send("\r");
  EXPECT_EQ(t.wait(20000), 0);
  EXPECT_TRUE(t.shows("pasted 10000 sum " + std::to_string(sum))) << t.screentext();
}

// A drag faster than the program reads: one read brings the press, three
// moves and the release, and each becomes a TY_MOUSE with its own place and
// buttons in the context.
TEST(TtyPty, EveryReportOfAFastDragIsAnEvent) {
  for (const DriverCase &d : kDrivers) {
    ptyrun t(24, 80);
    t.start(command(d, "drag"), "", {d.env});
    ASSERT_TRUE(t.waitshow("drag here")) << d.label << "\n" << t.screentext();
    t.send("\033[<0;11;6M\033[<32;12;6M\033[<32;13;6M\033[<32;14;7M\033[<0;14;7m");
    t.waitfor([] { return false; }, 500);
    t.send("q");
    EXPECT_EQ(t.wait(), 0) << d.label;
    EXPECT_TRUE(t.shows("events 10,5,1 11,5,1 12,5,1 13,6,1 13,6,0")) << d.label << "\n" << t.screentext();
  }
}

TEST(TtyPty, TheProgramsOwnSignalHandlersSurvive) {
  for (const DriverCase &d : kDrivers) {
    ptyrun t(24, 80);
    t.start(command(d, "signals"), "", {d.env});
    EXPECT_EQ(t.wait(), 0);
    EXPECT_TRUE(t.shows("open: INT own ALRM own HUP ignored TERM breakfunc")) << t.screentext();
    EXPECT_TRUE(t.shows("closed: INT own ALRM own HUP ignored TERM default")) << t.screentext();
  }
}

}  // namespace
