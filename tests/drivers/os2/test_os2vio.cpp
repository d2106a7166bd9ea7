// The console display driver against the recording console: mode values,
// prompts and size rules, font choice, colours, restore sequence, signals.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "os2fake.h"
#include "tylib.h"

namespace {

using ty::detail::fakeconsole;
using ty::detail::installfake;

// Runs the console display driver against a fake that records each call as text, so tests can
// compare whole sequences. console() installs the fake with a known mode; init saves that mode and
// the cursor, takes the size from the parameters or from answers on standard input, and sets a
// mode of its own. uninit puts the saved state back. Init also installs breakfunc for the signals
// in kSignals, which is why the fixture resets them before and after each test. breakfunc ends the
// process, so it is only run inside death tests.
constexpr int kSignals[] = {SIGHUP, SIGINT,  SIGQUIT, SIGILL,  SIGTRAP, SIGABRT, SIGFPE,
                            SIGBUS, SIGSEGV, SIGSYS,  SIGPIPE, SIGALRM, SIGTERM};

// The fill that blanks the screen, with cells of a space in attribute 07. Corner and line count
// are 65535 whatever the mode, so the same text is expected at 100x40 and at 80x25.
const char *const kBlankFill = "scrollup 0 0 65535 65535 lines=65535 cell=20,07";

// Signal handlers belong to the whole process, so a breakfunc left installed would still be there
// in the next test.
void defaultsignals() {
  for (int s : kSignals) signal(s, SIG_DFL);
}

// The console as the fake reports it before init.
fakeconsole &console() {
  fakeconsole &f = installfake();
  // Type, resolution, format and attribute count all differ from what init sets, so a restore that
  // missed one of them would show in the trace.
  f.mode.type = 0;
  f.mode.colorbits = 4;
  f.mode.columns = 80;
  f.mode.rows = 25;
  f.mode.hres = 640;
  f.mode.vres = 350;
  f.mode.formatid = 9;
  f.mode.attrcount = 3;
  // The pattern runs from 0xA0 to 0xB3, which lets a test tell whether these bytes were carried
  // over or cleared.
  for (int i = 0; i < 20; ++i) f.mode.reserved[i] = static_cast<unsigned char>(0xA0 + i);
  // Start line, end line, width and attribute. Init sets the attribute to -1, so the 0 here shows
  // whether uninit restored it.
  f.cursor = {13, 14, 1, 0};
  return f;
}

// Standard input reads `text`; returns what init printed on standard output.
struct InitRun {
  int result;
  int width, height;
  std::string output;
};

// Puts the input in a temporary file and reopens stdin on it, so the driver reads a real
// descriptor and meets a real end of file. Output is captured only around init, so it holds the
// prompts alone. The size comes from getsize afterwards, and is read even when init failed.
InitRun initwith(ty_displayparams &params, const std::string &input) {
  char path[] = "/tmp/tyvioXXXXXX";
  int fd = mkstemp(path);
  EXPECT_GE(fd, 0);
  EXPECT_EQ(write(fd, input.data(), input.size()), static_cast<ssize_t>(input.size()));
  close(fd);
  // Reopening also drops buffered input and the end-of-file state that an earlier test left on
  // stdin.
  EXPECT_NE(std::freopen(path, "r", stdin), nullptr);
  // The open stream keeps the file readable after its name is gone, so nothing is left in /tmp.
  unlink(path);
  ty_displayparams reported{};
  void *data = nullptr;
  testing::internal::CaptureStdout();
  InitRun run{};
  run.result = os2vio_d.init(&params, nullptr, &reported, &data);
  run.output = testing::internal::GetCapturedStdout();
  os2vio_d.getsize(nullptr, &run.width, &run.height);
  EXPECT_EQ(data, nullptr);
  return run;
}

class Vio : public ::testing::Test {
 protected:
  void SetUp() override { defaultsignals(); }
  void TearDown() override {
    defaultsignals();
    ty::detail::setos2platform(nullptr);
  }
};

TEST_F(Vio, RecordAndRecordsNames) {
  EXPECT_STREQ(os2vio_d.shortname, "os2");
  EXPECT_STREQ(os2vio_d.name, "OS/2 VIO driver 0.1");
  EXPECT_EQ(os2vio_d.setattr, nullptr);
  EXPECT_EQ(os2vio_d.print, nullptr);
  EXPECT_EQ(os2vio_d.cursormode, nullptr);
  EXPECT_NE(os2vio_d.flush, nullptr);
  EXPECT_NE(os2vio_d.gotoxy, nullptr);
}

TEST_F(Vio, InitWithGivenSizeSetsTheModeWithoutAsking) {
  fakeconsole &f = console();
  ty_displayparams p{};
  p.width = 100;
  p.height = 40;
  ty_displayparams reported{};
  void *data = nullptr;
  testing::internal::CaptureStdout();
  ASSERT_EQ(os2vio_d.init(&p, nullptr, &reported, &data), 1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

  EXPECT_EQ(reported.font, nullptr);
  EXPECT_EQ(reported.supported, 0x197);
  // These are the same values that the prompts offer as defaults when the caller recommends
  // nothing: Width?[80] and Height?[32].
  EXPECT_EQ(reported.recwidth, 80);
  EXPECT_EQ(reported.recheight, 32);
  // A bit set in any of the eight fields survives the OR, so one comparison shows that all of them
  // are zero.
  EXPECT_EQ(reported.minwidth | reported.minheight | reported.maxwidth | reported.maxheight |
                reported.widthmm | reported.heightmm | reported.width | reported.height,
            0);
  EXPECT_EQ(reported.dimmul, 0.0);
  EXPECT_EQ(reported.boldmul, 0.0);

  // Mode and cursor must be read before setmode changes them, otherwise uninit would have nothing
  // to go back to. The blank fill comes last, in the new mode.
  std::vector<std::string> want = {
      "getmode length=34",
      "getcursor",
      "setmode type=1 colorbits=4 100x40 hres=720 vres=400 formatid=0 attrcount=1",
      "setcursor start=13 end=14 width=1 attribute=-1",
      kBlankFill,
  };
  EXPECT_EQ(f.trace, want);
  // Fields the driver does not name keep the saved values.
  ASSERT_EQ(f.modes.size(), 1u);
  EXPECT_EQ(f.modes[0].length, 34);
  EXPECT_EQ(std::memcmp(f.modes[0].reserved, f.mode.reserved, sizeof f.mode.reserved), 0);

  int w = 0, h = 0;
  // A null context is enough here, so the chosen size is held by the driver and not looked up in a
  // context.
  os2vio_d.getsize(nullptr, &w, &h);
  EXPECT_EQ(w, 100);
  EXPECT_EQ(h, 40);
  os2vio_d.uninit(nullptr);
}

// One size decision. The first eight numbers go into the parameters, where 0 means not given;
// input is what the user types, prompts the exact text expected, and w, h and hres the mode that
// must result.
struct SizeCase {
  const char *what;
  int width, height, recwidth, recheight, minwidth, maxwidth, minheight, maxheight;
  std::string input;
  std::string prompts;
  int w, h, hres;
};

// GoogleTest finds this overload by the argument's type and prints the case name with it instead
// of dumping the raw bytes of the struct.
void PrintTo(const SizeCase &k, std::ostream *os) { *os << k.what; }

class VioSizes : public Vio, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(VioSizes, ChoosesTheSize) {
  const SizeCase &k = GetParam();
  fakeconsole &f = console();
  ty_displayparams p{};
  p.width = k.width;
  p.height = k.height;
  p.recwidth = k.recwidth;
  p.recheight = k.recheight;
  p.minwidth = k.minwidth;
  p.maxwidth = k.maxwidth;
  p.minheight = k.minheight;
  p.maxheight = k.maxheight;
  // Answers follow C number notation: 0x20 gives 32, 012 gives 10, and leading spaces or a plus
  // sign are accepted. An empty line, a word or the end of input gives the default.
  InitRun run = initwith(p, k.input);
  ASSERT_EQ(run.result, 1);
  EXPECT_EQ(run.output, k.prompts);
  // The minimum wins over the maximum. A width of 70 with maximum 60 and minimum 90 ends at 90,
  // and an answered height of 10 with minimum 30 and maximum 20 ends at 30. Limits apply to given
  // sizes and typed answers alike.
  EXPECT_EQ(run.width, k.w);
  EXPECT_EQ(run.height, k.h);
  ASSERT_EQ(f.modes.size(), 1u);
  EXPECT_EQ(f.modes[0].columns, k.w);
  EXPECT_EQ(f.modes[0].rows, k.h);
  // The horizontal resolution changes between 131 and 132 columns: 131 gives 720, 132 and 140 give
  // 1056. The vertical one is 400 in each case.
  EXPECT_EQ(f.modes[0].hres, k.hres);
  EXPECT_EQ(f.modes[0].vres, 400);
  os2vio_d.uninit(nullptr);
}

// The first answer runs to 302 characters before its line feed. The rest of that line must be
// discarded, or the leftover spaces would be taken as the height instead of 30.
const std::string kLong = "90" + std::string(300, ' ') + "\n30\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, VioSizes,
    ::testing::Values(
        SizeCase{"given", 100, 40, 0, 0, 0, 0, 0, 0, "", "", 100, 40, 720},
        SizeCase{"width131", 131, 25, 0, 0, 0, 0, 0, 0, "", "", 131, 25, 720},
        SizeCase{"width132", 132, 25, 0, 0, 0, 0, 0, 0, "", "", 132, 25, 1056},
        SizeCase{"emptyanswers", 0, 0, 0, 0, 0, 0, 0, 0, "\n\n", "Width?[80]Height?[32]", 80, 32,
                 720},
        SizeCase{"endofinput", 0, 0, 0, 0, 0, 0, 0, 0, "", "Width?[80]Height?[32]", 80, 32, 720},
        SizeCase{"recommended", 0, 0, 100, 40, 0, 0, 0, 0, "\n\n", "Width?[100]Height?[40]", 100,
                 40, 720},
        SizeCase{"hexanswer", 0, 25, 0, 0, 0, 0, 0, 0, "0x20\n", "Width?[80]", 32, 25, 720},
        SizeCase{"octalanswer", 0, 25, 0, 0, 0, 0, 0, 0, "012\n", "Width?[80]", 10, 25, 720},
        SizeCase{"decimalanswers", 0, 0, 0, 0, 0, 0, 0, 0, " 140\n+50\n", "Width?[80]Height?[32]",
                 140, 50, 1056},
        SizeCase{"wordanswer", 0, 0, 0, 0, 0, 0, 0, 0, "wide\n\n", "Width?[80]Height?[32]", 80, 32,
                 720},
        SizeCase{"longline", 0, 0, 0, 0, 0, 0, 0, 0, kLong, "Width?[80]Height?[32]", 90, 30, 720},
        SizeCase{"maxwidth", 0, 25, 0, 0, 0, 60, 0, 0, "80\n", "Width?[80]", 60, 25, 720},
        SizeCase{"minwins", 70, 25, 0, 0, 90, 60, 0, 0, "", "", 90, 25, 720},
        SizeCase{"heightlimits", 80, 0, 0, 0, 0, 0, 30, 20, "10\n", "Height?[32]", 80, 30, 720},
        SizeCase{"maxheight", 80, 60, 0, 0, 0, 0, 0, 50, "", "", 80, 50, 720}),
    [](const auto &info) { return std::string(info.param.what); });

// The answers are read without a buffer: the keys after them on the same
// input are still there for the keyboard.
TEST_F(Vio, KeysAfterTheAnswersStayOnTheInput) {
  console();
  ty_displayparams p{};
  InitRun run = initwith(p, "80\n24\nabc");
  ASSERT_EQ(run.result, 1);
  EXPECT_EQ(run.width, 80);
  EXPECT_EQ(run.height, 24);
  // The input has no line feed after "abc", so the final 13 is the end of the file, which the
  // keyboard driver reports as Enter.
  for (int expected : {int('a'), int('b'), int('c'), 13}) EXPECT_EQ(kbd_stdin_d.getkey(nullptr, 1), expected);
  os2vio_d.uninit(nullptr);
}

TEST_F(Vio, FontFollowsTheRowCount) {
  // Only 28, 43 and 50 rows select a font of their own. With 25 or 32 rows the font that the
  // caller passed in stays.
  struct {
    int height;
    const ty_font *font;
  } cases[] = {{28, &ty_font14}, {43, &ty_font9}, {50, &ty_font8}, {25, &ty_fontcourier},
               {32, &ty_fontcourier}};
  for (const auto &k : cases) {
    console();
    ty_displayparams p{};
    p.font = &ty_fontcourier;
    p.width = 80;
    p.height = k.height;
    ty_displayparams reported{};
    void *data = nullptr;
    ASSERT_EQ(os2vio_d.init(&p, nullptr, &reported, &data), 1);
    // The choice is written into the caller's parameters, while the reported font stays null.
    EXPECT_EQ(p.font, k.font) << k.height;
    EXPECT_EQ(reported.font, nullptr);
    os2vio_d.uninit(nullptr);
  }
}

TEST_F(Vio, ContextTakesTheFontTheConsoleUses) {
  console();
  ty_displayparams p = ty_defparams;
  p.width = 80;
  p.height = 50;
  ty_context *c = ty_init(&os2vio_d, &p, nullptr);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->params.font, &ty_font8);
  EXPECT_EQ(c->params.width, 80);
  EXPECT_EQ(c->params.height, 50);
  // The context keeps only the abilities that both the driver and the requested parameters have.
  EXPECT_EQ(c->params.supported, 0x197 & ty_defparams.supported);
  ty_close(c);
}

TEST_F(Vio, FlushWritesEveryRowInConsoleColours) {
  fakeconsole &f = console();
  ty_displayparams p{};
  p.width = 8;
  p.height = 3;
  ty_context *c = ty_init(&os2vio_d, &p, nullptr);
  ASSERT_NE(c, nullptr);
  for (int x = 0; x < 8; ++x) {
    // With a width of 8, row 1 starts at index 8. Its attributes run from 0 to 7, so each cell
    // tries another entry of the colour translation.
    c->textbuffer[8 + x] = static_cast<unsigned char>('a' + x);
    c->attrbuffer[8 + x] = static_cast<unsigned char>(x);
  }
  // Index 23 is the last cell of row 2: 2 * 8 + 7. It tries a zero character and an attribute far
  // beyond the others.
  c->textbuffer[23] = 0;
  c->attrbuffer[23] = 255;
  f.trace.clear();
  ty_flush(c);
  std::vector<std::string> want = {"writecells row=0 col=0 length=16",
                                   "writecells row=1 col=0 length=16",
                                   "writecells row=2 col=0 length=16"};
  EXPECT_EQ(f.trace, want);
  // Each cell is a character followed by its console colour, so 8 cells make the 16 bytes in the
  // trace. Attributes 1 to 5 have colours of their own; 0, 6 and 7 give 07.
  std::vector<unsigned char> row1 = {'a', 0x07, 'b', 0x08, 'c', 0x0F, 'd', 0x47,
                                     'e', 0x70, 'f', 0x1F, 'g', 0x07, 'h', 0x07};
  EXPECT_EQ(f.rows[1], row1);
  std::vector<unsigned char> row2(16);
  for (int x = 0; x < 8; ++x) row2[2 * x] = ' ', row2[2 * x + 1] = 0x07;
  // The zero character is written unchanged, not as a space, and attribute 255 gives 07 like the
  // plain cells around it.
  row2[14] = 0;
  EXPECT_EQ(f.rows[2], row2);

  // The cursor follows ty_gotoxy (row, column order).
  f.trace.clear();
  ty_gotoxy(c, 5, 2);
  EXPECT_EQ(f.trace, std::vector<std::string>{"setcursorpos row=2 col=5"});
  ty_close(c);
}

TEST_F(Vio, UninitRestoresTheSavedModeAndCursor) {
  fakeconsole &f = console();
  ty_displayparams p{};
  p.width = 80;
  p.height = 25;
  ty_context *c = ty_init(&os2vio_d, &p, nullptr);
  ASSERT_NE(c, nullptr);
  f.trace.clear();
  ty_close(c);
  // The screen is blanked while the driver's mode is still set. The cursor position and shape
  // follow the mode change, so they apply to the restored mode.
  std::vector<std::string> want = {
      kBlankFill,
      "setmode type=0 colorbits=4 80x25 hres=640 vres=350 formatid=9 attrcount=3",
      "setcursorpos row=0 col=0",
      "setcursor start=13 end=14 width=1 attribute=0",
  };
  EXPECT_EQ(f.trace, want);
  EXPECT_EQ(std::memcmp(f.modes.back().reserved, f.mode.reserved, sizeof f.mode.reserved), 0);
}

bool handlerinstalled(int s) {
  struct sigaction a;
  // With no new action given, sigaction only reports the current one, so the check does not
  // disturb the handler.
  sigaction(s, nullptr, &a);
  return a.sa_handler == breakfunc;
}

TEST_F(Vio, FailedModeLeavesTheConsoleAndSignalsAlone) {
  fakeconsole &f = console();
  f.setmoderesult = 1;
  ty_displayparams p{};
  p.width = 80;
  p.height = 25;
  EXPECT_EQ(ty_init(&os2vio_d, &p, nullptr), nullptr);
  // Searching backwards from position 0 can match only at the start, so this tests a prefix. Being
  // the last call in the trace, the failed setmode was not followed by a cursor change or a fill.
  EXPECT_EQ(f.trace.back().rfind("setmode type=1", 0), 0u);
  for (int s : kSignals) EXPECT_FALSE(handlerinstalled(s)) << s;
}

TEST_F(Vio, NoDisplayFailsBeforeAnyPrompt) {
  fakeconsole &f = console();
  f.getmoderesult = 1;
  ty_displayparams p{};
  InitRun run = initwith(p, "100\n40\n");
  EXPECT_EQ(run.result, 0);
  EXPECT_EQ(run.output, "");
  EXPECT_EQ(f.trace, std::vector<std::string>{"getmode length=34"});
  char line[16];
  EXPECT_STREQ(std::fgets(line, sizeof line, stdin), "100\n");  // nothing was read
}

TEST_F(Vio, SizesNoModeCanHaveFail) {
  // Width 0 leads to the prompt, and the answer is 0 again. A width of 70000 does not fit sixteen
  // bits, where it would wrap to 4464. Each must fail before setmode is called.
  for (int width : {0, -5, 70000}) {
    fakeconsole &f = console();
    ty_displayparams p{};
    p.width = width;
    p.height = 25;
    InitRun run = initwith(p, "0\n");
    EXPECT_EQ(run.result, 0) << width;
    EXPECT_TRUE(f.modes.empty()) << width;
  }
}

TEST_F(Vio, InitInstallsBreakfuncForTheSignals) {
  console();
  ty_displayparams p{};
  p.width = 80;
  p.height = 25;
  ty_context *c = ty_init(&os2vio_d, &p, nullptr);
  ASSERT_NE(c, nullptr);
  for (int s : kSignals) {
    struct sigaction a;
    sigaction(s, nullptr, &a);
    EXPECT_EQ(a.sa_handler, breakfunc) << s;
    // No flags (the C library may add its own restorer bit).
    EXPECT_EQ(a.sa_flags & (SA_RESTART | SA_SIGINFO | SA_NODEFER | SA_RESETHAND | SA_ONSTACK), 0) << s;
    // Neither signal is in the mask, so a second SIGINT or SIGTERM is not held back by the handler
    // of another signal.
    EXPECT_EQ(sigismember(&a.sa_mask, SIGINT) || sigismember(&a.sa_mask, SIGTERM), 0) << s;
  }
  ty_close(c);
  for (int s : kSignals) EXPECT_FALSE(handlerinstalled(s)) << s;  // the defaults are back
}

struct BreakCase {
  int signal;
  const char *message;  // regular expression
};

using VioDeath = Vio;

TEST_F(VioDeath, BreakfuncRestoresNamesTheSignalAndExits99) {
  // In this style the child runs the test binary afresh up to the death statement, so console and
  // driver are set up inside that statement.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // breakfunc is called directly here, which allows SIGKILL in the list although no handler can
  // catch it. Parentheses are escaped because the messages are used as patterns.
  const BreakCase cases[] = {
      {SIGINT, "Interrupt \\(Ctrl-C\\)\n"},
      {SIGQUIT, "Quit\n"},
      {SIGILL, "Illegal instruction\n"},
      {SIGFPE, "Floating point\n"},
      {SIGKILL, "Kill process\n"},
      {SIGBUS, "Bus error\n"},
      {SIGSEGV, "Segmentation fault\n"},
      {SIGTERM, "Termination, process killed\n"},
      {SIGHUP, ""},
      {SIGPIPE, ""},
      {SIGALRM, ""},
  };
  for (const BreakCase &k : cases) {
    // The restore calls as the echoing fake prints them; they must come before the message. The ^
    // and $ around the pattern make it cover the whole error output, so an empty message means
    // that nothing follows the restore.
    std::string restore = std::string(kBlankFill) +
                          "\nsetmode type=0 colorbits=4 80x25 hres=640 vres=350 formatid=9 "
                          "attrcount=3\nsetcursorpos row=0 col=0\n"
                          "setcursor start=13 end=14 width=1 attribute=0\n";
    EXPECT_EXIT(
        {
          console();
          ty_displayparams p{};
          p.width = 80;
          p.height = 25;
          if (!ty_init(&os2vio_d, &p, nullptr)) _exit(1);
          ty::detail::fake().echo = true;
          breakfunc(k.signal);
        },
        ::testing::ExitedWithCode(99), "^" + restore + k.message + "$")
        << k.signal;
  }
}

TEST_F(VioDeath, InterruptSignalRunsBreakfunc) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // This goes through the installed handler instead of a direct call. If the handler returned, the
  // child would reach _exit(0) and the expected code 99 would not match.
  EXPECT_EXIT(
      {
        console();
        ty_displayparams p{};
        p.width = 80;
        p.height = 25;
        if (!ty_init(&os2vio_d, &p, nullptr)) _exit(1);
        raise(SIGINT);
        _exit(0);
      },
      ::testing::ExitedWithCode(99), "Interrupt \\(Ctrl-C\\)\n");
}

}  // namespace
