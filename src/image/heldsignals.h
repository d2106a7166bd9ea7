// Holds back the signals that programs answer by setting a flag, for the
// length of a call into the decoders.
#pragma once
#include <pthread.h>
#include <signal.h>

namespace ty::image {

// Threads that the decoders and their libraries start (a plugin's worker
// pool lives on after the call) take the signal mask of the thread that
// starts them. While this guard lives, job control (SIGTSTP, SIGCONT) and
// resizes (SIGWINCH) are held back, so those threads never take them and
// they reach the caller's thread, whose wait for input they end. A signal
// that arrives meanwhile is delivered when the guard ends.
class heldsignals {
 public:
  heldsignals() {
    sigset_t held;
    sigemptyset(&held);
    sigaddset(&held, SIGTSTP);
    sigaddset(&held, SIGCONT);
    sigaddset(&held, SIGWINCH);
    pthread_sigmask(SIG_BLOCK, &held, &old_);
  }
  ~heldsignals() { pthread_sigmask(SIG_SETMASK, &old_, nullptr); }
  heldsignals(const heldsignals &) = delete;
  heldsignals &operator=(const heldsignals &) = delete;

 private:
  sigset_t old_;
};

}  // namespace ty::image
