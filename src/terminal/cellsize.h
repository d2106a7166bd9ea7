// The size of the terminal's character cell in pixels.
#pragma once

namespace ty::detail::terminal {

// The cell of the terminal of standard output in pixels: the kernel's window
// size in pixels over its cells where it has them, else the terminal's answer
// to CSI 16 t, waited for at most `waitms` (the wait ends early once the
// terminal answers the device attributes asked for after it). Asked only
// outside full-screen mode and when standard input is the same terminal;
// bytes that arrive meanwhile are dropped. False when not known.
bool cellpixels(int *width, int *height, int waitms);

// Finds in n bytes the answer ESC [ 6 ; height ; width t (true, the last one
// counts) and notes the device attributes' answer ESC [ ? ... c.
bool parsecellanswer(const char *bytes, int n, int *width, int *height, bool *attributes);

}  // namespace ty::detail::terminal
