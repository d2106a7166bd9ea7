// The console services on a POSIX terminal, one function per slot of the
// platform table.
#pragma once
#include "drivers/os2/platform.h"

namespace ty::detail::posix {

// Declares the terminal functions that fill posixplatform, so each signature must match its slot
// in platform. The video calls may also run inside a signal handler, as the console display
// driver's restore does.
int getmode(viomode *mode);
int setmode(const viomode *mode);
void getcursor(viocursor *cursor);
void setcursor(const viocursor *cursor);
void setcursorpos(int row, int col);
void writecells(const unsigned char *cells, int length, int row, int col);
void scrollup(int top, int left, int bottom, int right, int lines, const unsigned char cell[2]);

int haskeyboard();
void readkey(keyinfo *key);
int mouopen(const char *pointerdriver, std::uint16_t *handle);
void mouclose(std::uint16_t handle);
void mousetmask(std::uint16_t mask, std::uint16_t handle);
void mousetstatus(std::uint16_t status, std::uint16_t handle);
void moudrawptr(std::uint16_t handle);
void mougetpos(moupos *pos, std::uint16_t handle);
// Reads no new input itself: it hands out events that an earlier readkey or mougetpos has decoded.
void moureadevent(mouevent *event, std::uint16_t handle);
void yield();

}  // namespace ty::detail::posix
