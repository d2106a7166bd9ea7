// Keyboard driver that reads keys byte by byte from standard input.
#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "tylib.h"

namespace {

// Returned at end of input (and when descriptor 0 cannot be read at all), on
// every call: the Enter key, as if the last line had been ended, so that
// every wait for a key, for Enter or for any nonzero key comes to an end.
constexpr int kEndOfInputKey = 13;

int translate(unsigned char byte) {
  switch (byte) {
    case 27:
      return TY_ESC;
    case 10:
      return 13;
    case 127:
      return TY_BACKSPACE;
    default:
      return (byte >= 1 && byte <= 126) ? byte : TY_UNKNOWN;
  }
}

int stdininit(ty_context *, int) { return 1; }
void stdinuninit(ty_context *) {}

// Reads descriptor 0 directly rather than through stdin's buffer, so that the
// readiness poll and the reads always agree on what is pending.
int stdingetkey(ty_context *, int wait) {
  pollfd p = {0, POLLIN, 0};
  if (!wait) {
    int ready = poll(&p, 1, 0);
    if (ready == 0 || (ready < 0 && errno == EINTR)) return TY_NONE;
  }
  for (;;) {
    unsigned char byte;
    ssize_t n = read(0, &byte, 1);
    if (n == 1) return translate(byte);
    if (n == 0) return kEndOfInputKey;
    if (errno == EINTR) return TY_NONE;  // a signal came first; the caller asks again
    if (errno != EAGAIN && errno != EWOULDBLOCK) return kEndOfInputKey;
    if (!wait) return TY_NONE;
    poll(&p, 1, -1);  // non-blocking descriptor: wait until it is readable
  }
}

}  // namespace

const ty_kbddriver kbd_stdin_d = {"stdin",   "Standard input keyboard driver 1.0",
                                  0,         stdininit,
                                  stdinuninit, stdingetkey};
