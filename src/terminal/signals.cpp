// Installing and removing the terminal drivers' signal handlers, and the
// handlers themselves.
#include "terminal/signals.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "terminal/terminal.h"
#include "tylib.h"

namespace ty::detail::signals {
namespace {

// The signals breakfunc is installed for (SIGKILL cannot be caught).
constexpr int kFatal[] = {SIGHUP, SIGINT,  SIGQUIT, SIGILL,  SIGTRAP, SIGABRT, SIGFPE,
                          SIGBUS, SIGSEGV, SIGSYS,  SIGPIPE, SIGALRM, SIGTERM};

// Which handlers are ours, what was there before, and what restores the
// display.
struct state {
  bool ours[NSIG] = {};
  struct sigaction previous[NSIG] = {};
  void (*restore)() = nullptr;
};
state sig;

void onstop(int) {
  int saved = errno;
  terminal::suspend();
  // Stop as the default action would, then take the handler back.
  struct sigaction dfl;
  std::memset(&dfl, 0, sizeof dfl);
  dfl.sa_handler = SIG_DFL;
  struct sigaction mine;
  sigaction(SIGTSTP, &dfl, &mine);
  sigset_t unblock;
  sigemptyset(&unblock);
  sigaddset(&unblock, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &unblock, nullptr);
  kill(getpid(), SIGTSTP);
  // Continued: SIGCONT's handler (when ours) has resumed already.
  sigaction(SIGTSTP, &mine, nullptr);
  if (terminal::suspended()) terminal::resume();
  errno = saved;
}

void oncontinue(int) {
  int saved = errno;
  terminal::resume();
  errno = saved;
}

void onresize(int) { terminal::noteresized(); }

// Installs handler for s when s still has its default disposition.
void take(int s, void (*handler)(int)) {
  struct sigaction old;
  if (sigaction(s, nullptr, &old) != 0) return;
  if ((old.sa_flags & SA_SIGINFO) || old.sa_handler != SIG_DFL) return;
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = s == SIGWINCH || s == SIGCONT || s == SIGTSTP ? SA_RESTART : 0;
  if (sigaction(s, &action, nullptr) != 0) return;
  sig.ours[s] = true;
  sig.previous[s] = old;
}

}  // namespace

void install(void (*restore)(), bool resizes) {
  sig.restore = restore;
  for (int s : kFatal) take(s, breakfunc);
  take(SIGTSTP, onstop);
  take(SIGCONT, oncontinue);
  if (resizes) take(SIGWINCH, onresize);
}

void uninstall() {
  for (int s = 1; s < NSIG; ++s) {
    if (!sig.ours[s]) continue;
    sigaction(s, &sig.previous[s], nullptr);
    sig.ours[s] = false;
  }
  sig.restore = nullptr;
}

void hangup() {
  struct sigaction now;
  if (!sig.ours[SIGHUP] && sigaction(SIGHUP, nullptr, &now) == 0 &&
      ((now.sa_flags & SA_SIGINFO) || (now.sa_handler != SIG_DFL && now.sa_handler != SIG_IGN)))
    raise(SIGHUP);  // the program's own handling of a hang-up
  breakfunc(SIGHUP);
  _exit(99);  // not reached: breakfunc does not return
}

}  // namespace ty::detail::signals

namespace {

// Messages of breakfunc by signal.
const char *message(int signal) {
  switch (signal) {
    case SIGINT: return "Interrupt (Ctrl-C)\n";
    case SIGQUIT: return "Quit\n";
    case SIGILL: return "Illegal instruction\n";
    case SIGFPE: return "Floating point\n";
    case SIGKILL: return "Kill process\n";
    case SIGBUS: return "Bus error\n";
    case SIGSEGV: return "Segmentation fault\n";
    case SIGTERM: return "Termination, process killed\n";
    default: return nullptr;
  }
}

}  // namespace

// Runs as a signal handler: only the display's restore (async-signal-safe
// by its contract), write(2) and _exit(2).
void breakfunc(int signal) {
  if (ty::detail::signals::sig.restore)
    ty::detail::signals::sig.restore();
  else
    ty::detail::terminal::leave();
  if (const char *text = message(signal)) {
    std::size_t n = 0;
    while (text[n]) ++n;
    ssize_t ignored = ::write(2, text, n);
    (void)ignored;
  }
  _exit(99);
}
