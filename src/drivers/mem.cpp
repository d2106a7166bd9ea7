// The memory driver: keeps the picture in the context's buffers, shows nothing.
#include "drivers/noop.h"
#include "tylib.h"

namespace {

constexpr ty_displayparams kMemParams = {
    nullptr,
    TY_NORMAL_MASK | TY_DIM_MASK | TY_BOLD_MASK | TY_REVERSE_MASK | TY_EXTENDED | TY_EIGHT |
        TY_GREYS | TY_COLOURS | TY_QUADRANTS,  // the buffers keep grey pairs and
                                               // colour cells as they are
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0.0, 0.0};

int meminit(ty_displayparams *, void *, ty_displayparams *reported, void **) {
  *reported = kMemParams;
  return 1;
}

}  // namespace

const ty_driver mem_d = {"mem",
                         "Dummy memory driver 1.0",
                         meminit,
                         ty::detail::noopcontext,  // uninit
                         ty::detail::noopgetsize,
                         nullptr,  // setattr
                         nullptr,  // print
                         ty::detail::noopgotoxy,
                         ty::detail::noopcontext,  // flush
                         nullptr};                 // cursormode
