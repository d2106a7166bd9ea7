// The terminal display records the write that failed for ty_displayerror:
// a pseudo-terminal whose reading side goes away mid-run.
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "tylib.h"

namespace {

// In a child whose standard output is the pseudo-terminal: 0 when frames
// went out cleanly and the frame after the terminal's other side closed
// left EIO; else a code saying which step went wrong.
int flushtoclosedterminal() {
  int master, slave;
  winsize size = {};
  size.ws_row = 24;
  size.ws_col = 80;
  if (openpty(&master, &slave, nullptr, nullptr, &size) != 0) return 10;
  if (dup2(slave, 1) < 0 || dup2(slave, 0) < 0) return 11;
  setenv("TERM", "xterm-256color", 1);
  setenv("LANG", "C.UTF-8", 1);
  ty_displayparams p = ty_defparams;
  ty_context *c = ty_init(&tty_d, &p, nullptr);
  if (!c) return 12;
  ty_puts(c, 0, 0, TY_NORMAL, "before");
  ty_flush(c);
  int before = ty_displayerror(c);
  close(master);
  ty_puts(c, 0, 1, TY_BOLD, "after the terminal went away");
  ty_flush(c);
  int after = ty_displayerror(c);
  ty_close(c);
  if (before != 0) return 13;
  return after == EIO ? 0 : 14;
}

TEST(TtyDisplay, AFailedWriteIsRecorded) {
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) _exit(flushtoclosedterminal());
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "10-12: no terminal, 13: error before the failure, 14: failure not recorded";
}

}  // namespace
