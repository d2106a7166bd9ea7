// The POSIX terminal of standard output in full-screen use: raw mode, the
// alternate screen, the shadow screen, mouse reporting, the input decoder,
// and suspend and resume. One per process.
#pragma once
#include "terminal/decoder.h"
#include "terminal/screen.h"
#include "terminal/terminfo.h"

namespace ty::detail::terminal {

// Standard output is a terminal; its size in cells (and pixels, 0 if unknown).
bool size(int *cols, int *rows, int *xpixels, int *ypixels);

// Full-screen mode of cols x rows on the terminal of standard output: raw
// mode, alternate screen, blank screen. Fails (false) when standard output
// is no terminal, TERM's terminfo entry does not allow full-screen use, or
// the mode does not fit the terminal and `mayresize` is false or the
// terminal cannot be resized. On a terminal already in full-screen mode it
// takes the new size and blanks the screen.
bool enter(int cols, int rows, bool mayresize);
// Gives the terminal back as it was before enter(). Async-signal-safe.
void leave();
bool active();
// Columns and rows of the full-screen mode in force.
int columns();
int rows();

// How cells look from the next enter() on: palette, the colour index the
// screen is blanked in, the glyphs. Null palette or glyphs: the defaults.
void setlook(const sgrpalette *palette, int blankindex, const utf8glyph *glyphs);

termscreen &screen();
// Sends what the shadow screen has pending (everything after a resume).
void present();
// The errno of the first write to the terminal that failed since the last
// call, or 0; then forgets it.
int takewriteerror();

// Descriptor keys are read from while in full-screen mode, or -1.
int inputfd();
// The decoder of what the terminal sends (keys include terminfo's).
inputdecoder &decoder();
// Takes in what the terminal has sent, without waiting; repaints the whole
// screen first when the program has just been resumed.
void pump();
// Waits up to `ms` milliseconds (-1: no limit) for input; a signal or a
// pending resize or repaint ends the wait at once.
void waitinput(int ms);

// Mouse reporting: 0 off, else the tracking mode 1000, 1002 or 1003 (with
// SGR coordinates). leave() turns it off.
void setmousemode(int mode);
int mousemode();

// Job control, called from signal handlers (async-signal-safe): suspend
// gives the terminal back but keeps the shadow screen; resume takes it
// again and marks the whole screen for repainting.
void suspend();
void resume();
bool suspended();
// The terminal changed size (SIGWINCH); takeresized() is true once after.
void noteresized();
bool takeresized();

// When the terminal could not be used because of its terminfo entry, says
// why on standard error, once per process.
void explainfallback();

}  // namespace ty::detail::terminal
