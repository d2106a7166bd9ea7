// The signal handlers of the terminal drivers: breakfunc for the signals
// that end the process, suspend and resume on SIGTSTP and SIGCONT, resize
// notices on SIGWINCH. Installed only where the disposition is the default,
// and the previous dispositions put back on uninstall.
#pragma once

namespace ty::detail::signals {

// `restore` gives the display back before breakfunc ends the process;
// `resizes`: also take SIGWINCH.
void install(void (*restore)(), bool resizes);
void uninstall();

}  // namespace ty::detail::signals
