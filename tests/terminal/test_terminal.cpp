// The terminal itself on a pseudo-terminal: when it goes away under the
// program, the input pump ends the program as a hang-up does instead of
// reading nothing over and over.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ptyrun.h"

namespace {

// Both drivers that read the terminal: the tty keyboard by default, the
// console keyboard by name (with a size, so that nothing is asked).
struct DriverCase {
  std::vector<std::string> args;
  std::string env;
  const char *name;
};
const DriverCase kDrivers[] = {
    {{}, "LANG=C.UTF-8", "tty"},
    {{"-width", "80", "-height", "24"}, "TYOPTS=-driver os2 -kbddriver os2", "os2"},
};

TEST(TerminalHangup, EndsTheProgramWithTheStatusOfSighup) {
  for (const DriverCase &d : kDrivers)
    for (const char *mode : {"wait", "poll"})  // a waiting key read, and a loop of polls
      for (bool ignored : {true, false}) {
        std::string what = std::string(d.name) + " " + mode + (ignored ? ", SIGHUP ignored" : "");
        ptyrun t(24, 80);
        t.ignorehangup = ignored;
        std::vector<std::string> argv = {CONSOLEPROG};
        argv.insert(argv.end(), d.args.begin(), d.args.end());
        argv.push_back(mode);
        t.start(argv, "", {d.env});
        ASSERT_TRUE(t.waitshow("waiting")) << what << "\n" << t.screentext();
        t.hangup();
        EXPECT_EQ(t.wait(3000), 99) << what;
        // A pump that took the end of input for "nothing yet" would have
        // spun for the whole three seconds.
        EXPECT_LT(t.cpums(), 1000) << what;
      }
}

}  // namespace
