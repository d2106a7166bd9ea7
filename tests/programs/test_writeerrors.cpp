// The programs when their output cannot be written: a full device or a pipe
// whose reader is gone (with SIGPIPE ignored). Each ends with status 1 and
// one line on standard error saying why, instead of running on or ending as
// if all went well.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "process.h"

namespace {

struct Case {
  const char *what;
  std::string script;  // run by sh with the program as $0
  const char *program;
  std::string message;  // the line expected on standard error
};

TEST(WriteErrors, ProgramsEndWithAMessageAndStatusOne) {
  const std::string full = "exec \"$0\" -driver stdout >/dev/full";
  // The status of the program itself, written after its own messages.
  const std::string deadpipe =
      "trap '' PIPE; { \"$0\" -driver stdout; echo \"status $?\" >&2; } | head -c 1 >/dev/null";
  const Case cases[] = {
      {"tyfire on a full device", full, TYFIRE_PATH,
       "tyfire: writing to the stdout display failed: No space left on device\n"},
      {"tyfire into a closed pipe", deadpipe, TYFIRE_PATH,
       "tyfire: writing to the stdout display failed: Broken pipe\nstatus 1\n"},
      {"tytest on a full device", full, TYTEST_PATH,
       "tytest: writing to the stdout display failed: No space left on device\n"},
      {"tytest into a closed pipe", deadpipe, TYTEST_PATH,
       "tytest: writing to the stdout display failed: Broken pipe\nstatus 1\n"},
      {"tyinfo on a full device", full, TYINFO_PATH,
       "tyinfo: writing the report to standard output failed: No space left on device\n"},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    proc::Outcome o = proc::run({"/bin/sh", {"-c", k.script, k.program}, {}}, "", 0, 60);
    EXPECT_TRUE(o.exited());
    if (k.script == full) {
      EXPECT_EQ(o.code(), 1);
    }
    EXPECT_EQ(o.err, k.message);
  }
}

}  // namespace
