// Test program: waits for keys from standard input in every way a program may.
#include <cstdio>

#include "tylib.h"

int main() {
  ty_displayparams p = {};
  ty_context *c = ty_init(&stdout_d, &p, nullptr);
  if (!c || !ty_initkbd(c, &kbd_stdin_d, 0)) return 2;
  for (int i = 0; i < 3; ++i) std::printf("%d ", ty_getkey(c, 1));  // three keys
  int typed = 0;
  while (ty_getkey(c, 1) != 13) ++typed;  // a line ended by Enter
  std::printf("| %d |", typed);
  int key;
  while ((key = ty_getkey(c, 0)) == TY_NONE) {  // a poll loop for any key
  }
  std::printf(" %d %d", key, ty_getevent(c, 1));
  std::printf(" done\n");
  ty_close(c);
  return 0;
}
