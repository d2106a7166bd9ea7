// The table of console services in force, and the terminal table.
#include "drivers/os2/platform.h"

#include "drivers/os2/posix.h"

namespace ty::detail {

// Fills the service table with the terminal functions and keeps a pointer to the table in force,
// which the drivers fetch through os2platform. The entries are positional and must follow the
// field order of platform.
const platform posixplatform = {
    posix::getmode,     posix::setmode,      posix::getcursor,  posix::setcursor,
    posix::setcursorpos, posix::writecells,  posix::scrollup,   posix::haskeyboard,
    posix::readkey,     posix::mouopen,      posix::mouclose,   posix::mousetmask,
    posix::mousetstatus, posix::moudrawptr,  posix::mougetpos,  posix::moureadevent,
    posix::yield,
};

namespace {
const platform *inforce = &posixplatform;
}  // namespace

const platform &os2platform() { return *inforce; }

const platform *setos2platform(const platform *table) {
  const platform *previous = inforce;
  inforce = table ? table : &posixplatform;
  // Passing this pointer back later restores the earlier table.
  return previous;
}

}  // namespace ty::detail
