// The console services the OS/2 drivers are written against: records and a
// table of operations, with one table in force (the terminal one by default).
#pragma once
#include <cstdint>

#include "terminal/keys.h"

namespace ty::detail {

// Video mode record. The first field holds the record's length (34).
struct viomode {
  std::uint16_t length;
  std::uint8_t type;       // 0 line terminal, 1 colour text mode
  std::uint8_t colorbits;  // 4: 16 colours
  std::uint16_t columns;
  std::uint16_t rows;
  std::uint16_t hres;  // pixels
  std::uint16_t vres;
  std::uint8_t formatid;
  std::uint8_t attrcount;
  std::uint8_t reserved[20];  // kept unchanged by the drivers
};
static_assert(sizeof(viomode) == 34);
constexpr std::uint16_t kViomodeLength = 34;

// Cursor shape; attribute -1 hides the cursor.
struct viocursor {
  std::uint16_t start;
  std::uint16_t end;
  std::uint16_t width;
  std::int16_t attribute;
};

// One key as the keyboard service reports it.
struct keyinfo {
  std::uint8_t chr;
  std::uint8_t scan;
  std::uint8_t status;  // nonzero when a key was read
  std::uint8_t shift;
  std::uint32_t time;
};
constexpr std::uint8_t kKeyRead = 0x40;
constexpr std::uint8_t kKeyExtended = 0x02;

// One mouse event. All of flags, row and column 0: the queue was empty.
struct mouevent {
  std::uint16_t flags;
  std::uint32_t time;
  std::uint16_t row;
  std::uint16_t col;
};
// Event flags: kMoveNoButton and the others of terminal/keys.h.

// Pointer position in text cells.
struct moupos {
  std::uint16_t row;
  std::uint16_t col;
};

// Device status words.
constexpr std::uint16_t kPointerDrawn = 0;
constexpr std::uint16_t kPointerNotDrawn = 0x100;

// The services, by role. Video calls use the default video handle; results
// are 0 on success. Every video call may run inside a signal handler: an
// implementation keeps them async-signal-safe.
struct platform {
  // Video. getmode fails (nonzero) when there is no display to read.
  int (*getmode)(viomode *mode);
  int (*setmode)(const viomode *mode);
  void (*getcursor)(viocursor *cursor);
  void (*setcursor)(const viocursor *cursor);
  void (*setcursorpos)(int row, int col);
  void (*writecells)(const unsigned char *cells, int length, int row, int col);
  void (*scrollup)(int top, int left, int bottom, int right, int lines,
                   const unsigned char cell[2]);
  // Keyboard. haskeyboard: nonzero when keys can be read at all.
  int (*haskeyboard)();
  void (*readkey)(keyinfo *key);  // never waits; status 0 when no key
  // Mouse.
  int (*mouopen)(const char *pointerdriver, std::uint16_t *handle);
  void (*mouclose)(std::uint16_t handle);
  void (*mousetmask)(std::uint16_t mask, std::uint16_t handle);
  void (*mousetstatus)(std::uint16_t status, std::uint16_t handle);
  void (*moudrawptr)(std::uint16_t handle);
  void (*mougetpos)(moupos *pos, std::uint16_t handle);
  void (*moureadevent)(mouevent *event, std::uint16_t handle);  // never waits
  // Gives up the processor for a moment (may sleep until input arrives).
  void (*yield)();
};

// The table the drivers use.
const platform &os2platform();
// Puts a table in force (null: the terminal table); returns the previous one.
const platform *setos2platform(const platform *table);

// The implementation on a POSIX terminal.
extern const platform posixplatform;

}  // namespace ty::detail
