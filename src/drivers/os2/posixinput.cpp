// Keyboard and mouse services on a POSIX terminal: keys and mouse reports
// arrive on the same descriptor and are decoded into two queues.
#include <poll.h>
#include <time.h>
#include <unistd.h>

#include "drivers/os2/decoder.h"
#include "drivers/os2/posix.h"
#include "drivers/os2/terminal.h"

namespace ty::detail::posix {
namespace {

inputdecoder decoder;
constexpr std::uint16_t kMouseHandle = 1;
// Longest sleep of a yield; input ends it at once.
constexpr int kYieldMs = 15;
// A key read finding nothing this soon after the last empty one is part of a
// polling loop: it waits up to kBackoffMs for input instead of spinning.
constexpr long kBusyPollUs = 1000;
constexpr int kBackoffMs = 1;
long lastemptyread = -1;

long nowus() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<long>(t.tv_sec) * 1000000 + t.tv_nsec / 1000;
}

long nowms() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<long>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// Takes in what the terminal has sent, without waiting.
void pump() {
  int fd = terminal::inputfd();
  if (fd < 0) return;
  for (;;) {
    pollfd p = {fd, POLLIN, 0};
    if (poll(&p, 1, 0) <= 0 || !(p.revents & POLLIN)) break;
    unsigned char bytes[256];
    ssize_t n = read(fd, bytes, sizeof bytes);
    if (n <= 0) break;
    decoder.feed(bytes, static_cast<std::size_t>(n), nowms());
  }
  decoder.expire(nowms());
}

bool mouseopen(std::uint16_t handle) {
  return handle == kMouseHandle && terminal::mousemode() != 0;
}

}  // namespace

int haskeyboard() { return terminal::active() && terminal::inputfd() >= 0; }

void readkey(keyinfo *key) {
  *key = {};
  pump();
  if (decoder.popkey(key)) {
    lastemptyread = -1;
    return;
  }
  long now = nowus();
  int fd = terminal::inputfd();
  if (fd >= 0 && lastemptyread >= 0 && now - lastemptyread < kBusyPollUs) {
    pollfd p = {fd, POLLIN, 0};
    poll(&p, 1, kBackoffMs);
    pump();
    if (decoder.popkey(key)) {
      lastemptyread = -1;
      return;
    }
    now = nowus();
  }
  lastemptyread = now;
}

// The pointer-draw driver is the terminal's own; either name opens the mouse.
int mouopen(const char *, std::uint16_t *handle) {
  if (!haskeyboard()) return 1;
  if (terminal::mousemode() == 0) {
    decoder.resetmouse();
    terminal::setmousemode(1000);
  }
  *handle = kMouseHandle;
  return 0;
}

void mouclose(std::uint16_t handle) {
  if (!mouseopen(handle)) return;
  terminal::setmousemode(0);
  decoder.resetmouse();
}

// Plain moves need any-event tracking, moves with a button down need button
// tracking; presses and releases alone need the basic mode.
void mousetmask(std::uint16_t mask, std::uint16_t handle) {
  if (!mouseopen(handle)) return;
  int mode = mask & kMoveNoButton                               ? 1003
             : mask & (kMoveButton1 | kMoveButton2 | kMoveButton3) ? 1002
                                                                   : 1000;
  terminal::setmousemode(mode);
}

// The terminal draws its pointer itself: nothing to switch.
void mousetstatus(std::uint16_t, std::uint16_t) {}
void moudrawptr(std::uint16_t) {}

void mougetpos(moupos *pos, std::uint16_t handle) {
  *pos = {};
  if (!mouseopen(handle)) return;
  pump();
  *pos = decoder.position();
}

void moureadevent(mouevent *event, std::uint16_t handle) {
  *event = {};
  if (!mouseopen(handle)) return;
  pump();
  decoder.popevent(event);
}

// Sends what is pending, then sleeps until input arrives or a moment passed.
void yield() {
  terminal::present();
  int fd = terminal::inputfd();
  pollfd p = {fd, POLLIN, 0};
  poll(&p, fd >= 0 ? 1 : 0, kYieldMs);
}

}  // namespace ty::detail::posix
