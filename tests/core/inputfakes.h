// Recording fake keyboard and mouse drivers for the input tests.
#pragma once
#include <array>
#include <cstddef>
#include <cstdlib>
#include <string>
#include <vector>

#include "tylib.h"

namespace fakes {

using Mouse = std::array<int, 3>;  // x, y, buttons

// What the fake drivers return, and what they were asked.
struct Script {
  std::vector<int> keys;     // getkey results in order; then `lastkey` for ever
  int lastkey = TY_UNKNOWN;
  std::vector<Mouse> mice;   // getmouse results in order; the last one repeats
  bool kbdinit = true, mouseinit = true;
  std::size_t nextkey = 0, nextmouse = 0;
  std::string trace;         // one word per driver call, e.g. "k1 m k0"
  void log(const std::string &word) { trace += trace.empty() ? word : " " + word; }
};

// The script the fake drivers use; set by each test.
inline Script *script = nullptr;

inline int kbdinit(ty_context *c, int mode) {
  script->log("kinit" + std::to_string(mode));
  if (!script->kbdinit) return 0;
  c->kbddata = std::malloc(8);  // released by the core
  return 1;
}
inline void kbduninit(ty_context *c) {
  script->log(c->mouse ? "kuninit+mouse" : "kuninit");
}
inline int kbdgetkey(ty_context *, int wait) {
  script->log("k" + std::to_string(wait));
  Script &s = *script;
  return s.nextkey < s.keys.size() ? s.keys[s.nextkey++] : s.lastkey;
}
inline int mouseinit(ty_context *c, int mode) {
  script->log("minit" + std::to_string(mode));
  if (!script->mouseinit) return 0;
  c->mousedata = std::malloc(8);
  return 1;
}
inline void mouseuninit(ty_context *) { script->log("muninit"); }
inline void mousegetmouse(ty_context *, int *x, int *y, int *b) {
  script->log("m");
  Script &s = *script;
  Mouse m = s.mice.empty() ? Mouse{0, 0, 0}
                           : s.mice[s.nextmouse < s.mice.size() ? s.nextmouse++ : s.mice.size() - 1];
  *x = m[0];
  *y = m[1];
  *b = m[2];
}

inline const ty_kbddriver keyboard = {"fakekbd", "Fake keyboard", 0, kbdinit, kbduninit,
                                      kbdgetkey};
inline const ty_mousedriver mouse = {"fakemouse", "Fake mouse", 0, mouseinit, mouseuninit,
                                     mousegetmouse, nullptr};

}  // namespace fakes
