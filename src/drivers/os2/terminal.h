// The POSIX terminal behind the console services: raw mode, the alternate
// screen, the shadow screen and the mouse reporting modes. One per process.
#pragma once
#include "drivers/os2/screen.h"

namespace ty::detail::terminal {

// Standard output is a terminal; its size in cells (and pixels, 0 if unknown).
bool size(int *cols, int *rows, int *xpixels, int *ypixels);

// Full-screen mode of cols x rows on the terminal of standard output: raw
// mode, alternate screen, blank screen. Fails (false) when standard output
// is no terminal or the mode does not fit it and it cannot be resized.
bool enter(int cols, int rows);
// Gives the terminal back as it was before enter(). Async-signal-safe.
void leave();
bool active();
// Columns and rows of the full-screen mode in force.
int columns();
int rows();

termscreen &screen();
// Sends what the shadow screen has pending. Async-signal-safe.
void present();
// Sends control bytes at once (after what is pending). Async-signal-safe.
void send(const char *text);

// Descriptor keys are read from while in full-screen mode, or -1.
int inputfd();

// Mouse reporting: 0 off, else the tracking mode 1000, 1002 or 1003 (with
// SGR coordinates). leave() turns it off.
void setmousemode(int mode);
int mousemode();

}  // namespace ty::detail::terminal
