// The signal handlers of the terminal drivers: breakfunc for the signals
// that end the process, suspend and resume on SIGTSTP and SIGCONT, resize
// notices on SIGWINCH; and the end of the process when the terminal hangs up. Installed only where the disposition is the default,
// and the previous dispositions put back on uninstall.
#pragma once

namespace ty::detail::signals {

// `restore` gives the display back before breakfunc ends the process;
// `resizes`: also take SIGWINCH.
void install(void (*restore)(), bool resizes);
void uninstall();

// The terminal went away under the program (its input ended or failed):
// ends the process as a hang-up does, also when SIGHUP is ignored. A handler
// of the program's own runs first; then breakfunc gives the display back
// and exits with status 99. Does not return.
[[noreturn]] void hangup();

}  // namespace ty::detail::signals
