// tyinfo run as a process: its report and its failures.
#include <gtest/gtest.h>

#include <string>

#include "process.h"
#include "tylib.h"

namespace {

proc::Outcome tyinfo(std::vector<std::string> args, proc::Command::Env env = {}) {
  return proc::run({TYINFO_PATH, std::move(args), std::move(env)});
}

// Compares the whole output, so any change in the report's wording, spacing or order fails here.
// With no font or size option the report must show vga16 and 80 by 25.
TEST(Tyinfo, ReportForTheStandardOutputDriver) {
  proc::Outcome o = tyinfo({"-driver", "stdout"});
  EXPECT_EQ(o.code(), 0) << o.err;
  EXPECT_EQ(o.out,
            "TYlib version:1.2\n"
            "Display:\n"
            " Current driver:Standard output driver\n"
            "  Short name   :stdout\n"
            " Font          :Standard vga 8x16 font\n"
            "  Short name   :vga16\n"
            "  height       :16\n"
            " Width         :80\n"
            " Height        :25\n"
            " Width in mm   :290\n"
            " Height in mm  :215\n"
            " Supported     :385\n"
            "\n"
            "Keyboard:\n"
            " Current driver:Standard input keyboard driver 1.0\n"
            "  Short name   :stdin\n"
            " Flags         :0\n"
            "\n"
            "Mouse:not available\n");
  // The report belongs on standard output alone, so a successful run must leave standard error
  // empty.
  EXPECT_EQ(o.err, "");
}

// The argument list is empty, so the font and size can come only from TYOPTS. The font, width and
// height lines differ from the plain report, while the millimetre sizes and the supported value
// stay at 290, 215 and 385.
TEST(Tyinfo, ReportFollowsTyopts) {
  proc::Outcome o = tyinfo({}, {{"TYOPTS", "-driver stdout -font vga8 -width 100 -height 40"}});
  EXPECT_EQ(o.code(), 0) << o.err;
  EXPECT_EQ(o.out,
            "TYlib version:1.2\n"
            "Display:\n"
            " Current driver:Standard output driver\n"
            "  Short name   :stdout\n"
            " Font          :Standard vga 8x8 font\n"
            "  Short name   :vga8\n"
            "  height       :8\n"
            " Width         :100\n"
            " Height        :40\n"
            " Width in mm   :290\n"
            " Height in mm  :215\n"
            " Supported     :385\n"
            "\n"
            "Keyboard:\n"
            " Current driver:Standard input keyboard driver 1.0\n"
            "  Short name   :stdin\n"
            " Flags         :0\n"
            "\n"
            "Mouse:not available\n");
}

// Each long name is one argument, spaces included, and must select the record whose short name the
// report then shows: stderr and X8x13. Only the start of the display section is searched for; the
// size and keyboard lines are not compared.
TEST(Tyinfo, LongDriverAndFontNamesOnTheCommandLine) {
  proc::Outcome o =
      tyinfo({"-driver", "Standard error driver", "-font", "X 8x13 font", "-kbddriver", "stdin"});
  EXPECT_EQ(o.code(), 0) << o.err;
  EXPECT_NE(o.out.find("Display:\n Current driver:Standard error driver\n"
                       "  Short name   :stderr\n Font          :X 8x13 font\n"
                       "  Short name   :X8x13\n  height       :13\n"),
            std::string::npos)
      << o.out;
  EXPECT_EQ(o.err, "");  // the display was never flushed
}

// Wrong arguments print ty_help on standard output, and a missing or unknown option value adds a
// line on standard error. The last case asks for a width of at least 100 and at most 50, which
// nothing can meet, so initialization itself has to fail.
TEST(Tyinfo, Failures) {
  struct Case {
    const char *name;
    std::vector<std::string> args;
    std::string out, err;
  } cases[] = {
      {"argument left over", {"-driver", "stdout", "extra"}, ty_help, ""},
      {"value missing", {"-driver", "stdout", "-width"}, ty_help, "width expected\n"},
      {"unknown font", {"-font", "vga14"}, ty_help, "font name expected\n"},
      {"no display opens", {"-driver", "stdout", "-minwidth", "100", "-maxwidth", "50"},
       "tylib initialization failed\n", ""},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.name);
    proc::Outcome o = tyinfo(k.args);
    EXPECT_EQ(o.code(), 1);
    EXPECT_EQ(o.out, k.out);
    EXPECT_EQ(o.err, k.err);
  }
}

}  // namespace
