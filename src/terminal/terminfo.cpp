// Reading the terminfo entry of TERM through the tinfo library, which is loaded
// on the first probe (a program that writes only files never loads it).
#include "terminal/terminfo.h"

#include <strings.h>
#include <term.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "lazy/library.h"

namespace ty::detail {
namespace {

// What is used of the tinfo library.
struct tinfo {
  decltype(&::setupterm) setupterm;
  decltype(&::tigetstr) tigetstr;
  decltype(&::tigetnum) tigetnum;
  decltype(&::tigetflag) tigetflag;
  decltype(&::del_curterm) del_curterm;
  TERMINAL **current;  // cur_term
};

// The record of the last probe and the variables it was made for, and the
// tinfo library's functions once loaded.
struct probestate {
  // Handed out by reference from terminalcaps(), so a later probe overwrites it in place.
  termcaps caps;
  // Tells the first call apart from a repeated one: an unset TERM equals the empty string `term`
  // starts with, so the comparison alone would skip the first probe.
  bool done = false;
  char term[128] = {};
  char colorterm[32] = {};
  lazy::library library{TY_SONAME_TINFO};
  tinfo ti{};
  // Set once all six symbols are found, so a half-filled `ti` is not handed out.
  bool loaded = false;
};
probestate probe;

// The tinfo functions, loaded on first use; null with the cause in `why`.
const tinfo *loadtinfo(char *why, std::size_t whysize) {
  if (probe.loaded) return &probe.ti;
  if (!lazy::open(probe.library, why, whysize)) return nullptr;
  // Stores the symbol's address in the slot, cast to the slot's own type. decltype(slot) is a
  // reference because of `auto &`, hence the remove_reference.
  auto find = [](auto &slot, const char *name) {
    slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(
        lazy::symbol(probe.library, name));
    return slot != nullptr;
  };
  tinfo &t = probe.ti;
  // cur_term is a variable, so its symbol gives the variable's address; that is why `current` has
  // one more level of pointer than the variable.
  if (!find(t.setupterm, "setupterm") || !find(t.tigetstr, "tigetstr") ||
      !find(t.tigetnum, "tigetnum") || !find(t.tigetflag, "tigetflag") ||
      !find(t.del_curterm, "del_curterm") || !find(t.current, "cur_term")) {
    std::snprintf(why, whysize, "%s lacks the terminfo functions", TY_SONAME_TINFO);
    return nullptr;
  }
  probe.loaded = true;
  return &t;
}

void copy(char *to, std::size_t size, const char *from) {
  // tigetstr() answers a null pointer for an absent capability and -1 for a name that is no string
  // capability; both become the empty string.
  if (!from || from == reinterpret_cast<char *>(-1)) from = "";
  std::size_t n = std::strlen(from);
  // Half an escape sequence must not be sent. A 64-byte field takes up to 63 bytes plus the
  // terminator.
  if (n >= size) n = 0;  // an overlong string is treated as absent
  std::memcpy(to, from, n);
  to[n] = 0;
}

const char *string(const tinfo &t, const char *name) {
  char *s = t.tigetstr(const_cast<char *>(name));
  return s == reinterpret_cast<char *>(-1) ? nullptr : s;
}

// Terminfo key capabilities and the keys they stand for.
struct keycap {
  const char *name;
  termkey key;
};
// F1 to F10 have consecutive scan codes (kf5 is kF1 + 4) while F11 and F12 have constants of their
// own. The 23 entries fit the 32 slots of termcaps::keys; read() does not check that bound, so
// keep it when adding rows.
constexpr keycap kKeycaps[] = {
    {"kcuu1", {0, scan::kUp, true}},     {"kcud1", {0, scan::kDown, true}},
    {"kcub1", {0, scan::kLeft, true}},   {"kcuf1", {0, scan::kRight, true}},
    {"khome", {0, scan::kHome, true}},   {"kend", {0, scan::kEnd, true}},
    {"kpp", {0, scan::kPageUp, true}},   {"knp", {0, scan::kPageDown, true}},
    {"kich1", {0, scan::kInsert, true}}, {"kdch1", {0, scan::kDelete, true}},
    {"kbs", {8, scan::kBackspace, false}},
    {"kf1", {0, scan::kF1, true}},       {"kf2", {0, scan::kF1 + 1, true}},
    {"kf3", {0, scan::kF1 + 2, true}},   {"kf4", {0, scan::kF1 + 3, true}},
    {"kf5", {0, scan::kF1 + 4, true}},   {"kf6", {0, scan::kF1 + 5, true}},
    {"kf7", {0, scan::kF1 + 6, true}},   {"kf8", {0, scan::kF1 + 7, true}},
    {"kf9", {0, scan::kF1 + 8, true}},   {"kf10", {0, scan::kF10, true}},
    {"kf11", {0, scan::kF11, true}},     {"kf12", {0, scan::kF12, true}},
};

void read(termcaps &c, const char *term, const char *colorterm) {
  // Nothing of the previous terminal may survive. The early returns below leave `usable` false and
  // put the cause in `reason`.
  c = termcaps{};
  if (!term || !*term) {
    std::snprintf(c.reason, sizeof c.reason, "TERM is not set");
    return;
  }
  if (std::strcmp(term, "dumb") == 0) {
    std::snprintf(c.reason, sizeof c.reason, "TERM=dumb cannot address the cursor");
    return;
  }
  // 32 bytes shorter than `reason`, which leaves room for the 22-character prefix put before it
  // below.
  char why[sizeof c.reason - 32];
  const tinfo *loaded = loadtinfo(why, sizeof why);
  if (!loaded) {
    std::snprintf(c.reason, sizeof c.reason, "the terminfo library: %s", why);
    return;
  }
  const tinfo &t = *loaded;
  int error = 0;
  // The previous entry (if any) goes; the new one stays until the next probe.
  if (*t.current) t.del_curterm(*t.current);
  // With a null error pointer setupterm() would print a message and end the program; with `error`
  // it returns and the caller can fall back.
  if (t.setupterm(term, 1, &error) != 0) {
    std::snprintf(c.reason, sizeof c.reason, "no terminfo entry for TERM=%.100s", term);
    return;
  }
  const char *cup = string(t, "cup");
  // Cursor addressing has to start with ESC [, as a terminal with another scheme would not
  // understand ANSI sequences.
  if (!cup || std::strncmp(cup, "\033[", 2) != 0) {
    std::snprintf(c.reason, sizeof c.reason, "TERM=%.100s has no ANSI cursor addressing", term);
    return;
  }
  c.usable = true;
  copy(c.smcup, sizeof c.smcup, string(t, "smcup"));
  copy(c.rmcup, sizeof c.rmcup, string(t, "rmcup"));
  copy(c.civis, sizeof c.civis, string(t, "civis"));
  copy(c.cnorm, sizeof c.cnorm, string(t, "cnorm"));
  // tigetnum() gives a negative number when the entry has no such capability, which counts as no
  // colours.
  int colours = t.tigetnum(const_cast<char *>("colors"));
  c.colours = colours > 0 ? colours : 0;
  // tigetflag() is -1 for a name that is no flag and 0 for an absent one, so the test is for above
  // 0; COLORTERM can still grant 24-bit colour.
  c.rgb = t.tigetflag(const_cast<char *>("RGB")) > 0 ||
          (colorterm && (strcasecmp(colorterm, "truecolor") == 0 || strcasecmp(colorterm, "24bit") == 0));
  c.mouse = string(t, "kmous") != nullptr;
  for (const keycap &k : kKeycaps) {
    const char *s = string(t, k.name);
    // copy() would turn an overlong sequence into an empty one, so it is skipped before a slot is
    // taken.
    if (!s || !*s || std::strlen(s) >= sizeof c.keys[0].bytes) continue;
    termcaps::key &slot = c.keys[c.keycount++];
    copy(slot.bytes, sizeof slot.bytes, s);
    slot.code = k.key;
  }
}

}  // namespace

const termcaps &terminalcaps() {
  const char *term = std::getenv("TERM");
  const char *colorterm = std::getenv("COLORTERM");
  if (!term) term = "";
  if (!colorterm) colorterm = "";
  // Both variables are compared by content with the stored copies, because the program may change
  // its environment between calls.
  if (!probe.done || std::strcmp(term, probe.term) != 0 || std::strcmp(colorterm, probe.colorterm) != 0) {
    read(probe.caps, term, colorterm);
    copy(probe.term, sizeof probe.term, term);
    copy(probe.colorterm, sizeof probe.colorterm, colorterm);
    probe.done = true;
  }
  return probe.caps;
}

bool utf8locale() {
  const char *names[] = {"LC_ALL", "LC_CTYPE", "LANG"};
  for (const char *name : names) {
    const char *v = std::getenv(name);
    // An empty variable counts as unset. The first one with a value decides alone: LC_ALL=C with
    // LANG=en_US.UTF-8 gives false.
    if (!v || !*v) continue;
    const char *dot = std::strchr(v, '.');
    if (!dot) return false;
    const char *codeset = dot + 1;
    // Cuts off a modifier: in de_DE.UTF-8@euro the codeset is the 5 bytes "UTF-8".
    std::size_t n = std::strcspn(codeset, "@");
    return (n == 5 && strncasecmp(codeset, "utf-8", 5) == 0) || (n == 4 && strncasecmp(codeset, "utf8", 4) == 0);
  }
  return false;
}

}  // namespace ty::detail
