// Automatic choice of display, keyboard and mouse drivers.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "terminal/terminal.h"
#include "tylib.h"

namespace {

// First driver of the list whose long or short name is name.
template <typename Driver>
const Driver *findbyname(const Driver *const *drivers, const char *name) {
  for (; *drivers; ++drivers) {
    const Driver *d = *drivers;
    if (std::strcmp(d->name, name) == 0 || std::strcmp(d->shortname, name) == 0) return d;
  }
  return nullptr;
}

// Tries the recommended names (consuming the whole list), then the built-in
// drivers in order, until open() succeeds with one of them.
template <typename Driver, typename Open>
bool autoopen(ty_namenode **list, const Driver *const *drivers, Open open) {
  bool opened = false;
  while (char *name = ty_getfirst(list)) {
    if (!opened) {
      if (const Driver *d = findbyname(drivers, name))
        opened = open(d);
      else
        std::printf("Driver %s unknown", name);
    }
    std::free(name);
  }
  for (; !opened && *drivers; ++drivers) opened = open(*drivers);
  return opened;
}

}  // namespace

ty_context *ty_autoinit(ty_displayparams *params) {
  ty_context *c = nullptr;
  autoopen(&ty_displayrecommended, ty_drivers, [&](const ty_driver *d) {
    c = ty_init(d, params, nullptr);
    return c != nullptr;
  });
  // Pages instead of the full screen on a terminal: say why.
  if (c && (c->display == &stdout_d || c->display == &stderr_d)) ty::detail::terminal::explainfallback();
  return c;
}

int ty_autoinitkbd(ty_context *c, int mode) {
  return autoopen(&ty_kbdrecommended, ty_kbddrivers,
                  [&](const ty_kbddriver *d) { return ty_initkbd(c, d, mode) != 0; });
}

int ty_autoinitmouse(ty_context *c, int mode) {
  return autoopen(&ty_mouserecommended, ty_mousedrivers,
                  [&](const ty_mousedriver *d) { return ty_initmouse(c, d, mode) != 0; });
}
