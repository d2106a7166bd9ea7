// Keyboard and mouse services on a POSIX terminal: keys and mouse reports
// arrive on the same descriptor and are decoded into two queues.
#include <poll.h>
#include <time.h>
#include <unistd.h>

#include "drivers/os2/posix.h"
#include "terminal/terminal.h"

namespace ty::detail::posix {
namespace {

constexpr std::uint16_t kMouseHandle = 1;
// Longest sleep of a yield; input ends it at once.
constexpr int kYieldMs = 15;
// A key read finding nothing this soon after the last empty one is part of a
// polling loop: it waits up to kBackoffMs for input instead of spinning.
constexpr long kBusyPollUs = 1000;
constexpr int kBackoffMs = 1;
long lastemptyread = -1;

// Which report a position read gives, so that the position and the buttons
// the console mouse driver reads together belong to one report, also when
// one read brought several.
struct mousereads {
  termmouse taken{};        // the report the last event read took
  bool unshown = false;     // ... and no position read has given its place yet
  bool peeked = false;      // the last position read was of the queue's head
  bool holdnext = false;    // the next event read gives nothing (see mougetpos)
};
mousereads mice;

long nowus() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<long>(t.tv_sec) * 1000000 + t.tv_nsec / 1000;
}

bool mouseopen(std::uint16_t handle) {
  return handle == kMouseHandle && terminal::mousemode() != 0;
}

// The decoder's key as the keyboard service reports it.
bool popkey(keyinfo *key) {
  termkey k;
  if (!terminal::decoder().popkey(&k)) return false;
  *key = {};
  key->chr = k.chr;
  key->scan = k.scan;
  key->status = static_cast<std::uint8_t>(kKeyRead | (k.extended ? kKeyExtended : 0));
  return true;
}

}  // namespace

int haskeyboard() { return terminal::active() && terminal::inputfd() >= 0; }

void readkey(keyinfo *key) {
  *key = {};
  terminal::pump();
  if (popkey(key)) {
    lastemptyread = -1;
    return;
  }
  long now = nowus();
  int fd = terminal::inputfd();
  if (fd >= 0 && lastemptyread >= 0 && now - lastemptyread < kBusyPollUs) {
    pollfd p = {fd, POLLIN, 0};
    poll(&p, 1, kBackoffMs);
    terminal::pump();
    if (popkey(key)) {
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
    terminal::decoder().resetmouse();
    mice = mousereads{};
    terminal::setmousemode(1000);
  }
  *handle = kMouseHandle;
  return 0;
}

void mouclose(std::uint16_t handle) {
  if (!mouseopen(handle)) return;
  terminal::setmousemode(0);
  terminal::decoder().resetmouse();
  mice = mousereads{};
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

// The place of the report whose buttons the next event read brings: the one
// an event read took before (the keyboard's wait takes one) if its place was
// not given yet (that event read then gives nothing, as its buttons are in
// force already), else the oldest queued, else the newest report's.
void mougetpos(moupos *pos, std::uint16_t handle) {
  *pos = {};
  mice.peeked = mice.holdnext = false;
  if (!mouseopen(handle)) return;
  terminal::pump();
  inputdecoder &in = terminal::decoder();
  termmouse m;
  if (mice.unshown) {
    m = mice.taken;
    mice.unshown = false;
    mice.holdnext = true;
  } else if (in.peekevent(&m)) {
    mice.peeked = true;
  } else {
    m.row = static_cast<std::uint16_t>(in.row());
    m.col = static_cast<std::uint16_t>(in.col());
  }
  pos->row = m.row;
  pos->col = m.col;
}

// Takes only what earlier reads decoded: input arriving between the position
// read and this one then waits for the next read, so that a position and
// the buttons read together always belong to the same report.
void moureadevent(mouevent *event, std::uint16_t handle) {
  *event = {};
  bool hold = mice.holdnext, peeked = mice.peeked;
  mice.holdnext = mice.peeked = false;
  if (!mouseopen(handle) || hold) return;
  termmouse m;
  if (!terminal::decoder().popevent(&m)) return;
  mice.taken = m;
  mice.unshown = !peeked;
  event->flags = m.flags;
  event->row = m.row;
  event->col = m.col;
}

// Sends what is pending, then sleeps until input arrives or a moment passed.
void yield() {
  terminal::present();
  int fd = terminal::inputfd();
  pollfd p = {fd, POLLIN, 0};
  poll(&p, fd >= 0 ? 1 : 0, kYieldMs);
}

}  // namespace ty::detail::posix
