// What the terminal named by TERM can do, from its terminfo entry, and the
// character encoding the locale asks for.
#pragma once
#include "terminal/keys.h"

namespace ty::detail {

struct termcaps {
  bool usable = false;     // full-screen use possible (ANSI cursor addressing)
  char reason[160] = {};   // why not, when not usable
  // Control strings, copied so that signal handlers can send them.
  char smcup[64] = {}, rmcup[64] = {};  // alternate screen in and out, or empty
  char civis[32] = {}, cnorm[32] = {};  // cursor hidden and shown
  int colours = 0;         // number of colours, 0 when none
  bool rgb = false;        // 24-bit colour (terminfo's RGB flag or COLORTERM)
  bool mouse = false;      // reports the mouse (a kmous entry)
  // Keys the terminal sends in forms of its own.
  struct key {
    char bytes[16];
    termkey code;
  };
  key keys[32] = {};
  int keycount = 0;
};

// The capabilities of the terminal TERM names; read again whenever TERM or
// COLORTERM has changed since the last call.
const termcaps &terminalcaps();

// The locale (LC_ALL, then LC_CTYPE, then LANG) asks for UTF-8.
bool utf8locale();

}  // namespace ty::detail
