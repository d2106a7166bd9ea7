// Finds the rasteriser: the module libtyfont-freetype.so beside this library's
// own file, loaded on first need; or, where the library is built with FreeType
// linked in (the tests), that one. Never the current folder.
#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "font/rasteriser.h"
#include "modules/objectfolder.h"

#ifndef TYFONT_MODULEDIR
#define TYFONT_MODULEDIR ""
#endif

namespace ty::font {

#ifdef TYFONT_LINKED_RASTERISER

const rasteriser *loadrasteriser(char *, std::size_t) { return &freetyperasteriser(); }

#else

namespace {

// The folder of this library's own file, or for a program that has the
// library linked in, the install's.
std::string ownfolder() {
  return ty::modules::objectfolder(reinterpret_cast<void *>(&ownfolder), TYFONT_MODULEDIR);
}

struct loaded {
  std::mutex lock;
  bool tried = false;
  const rasteriser *found = nullptr;
  char why[512] = {};
} module;

void load() {
  std::string folder = ownfolder();
  if (folder.empty()) {
    std::snprintf(module.why, sizeof module.why, "the font rasteriser's folder is not known");
    return;
  }
  std::string file = folder + "/libtyfont-freetype.so";
  void *m = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!m) {
    const char *e = dlerror();
    std::snprintf(module.why, sizeof module.why, "the font rasteriser cannot be loaded (%s)",
                  e ? e : file.c_str());
    return;
  }
  using entry = const rasteriser *(*)();
  auto start = reinterpret_cast<entry>(dlsym(m, kRasteriserEntry));
  const rasteriser *r = start ? start() : nullptr;
  if (!r || r->version != kRasteriserVersion) {
    std::snprintf(module.why, sizeof module.why, "%s is no font rasteriser of this version",
                  file.c_str());
    return;
  }
  // It stays loaded: fontconfig and FreeType keep state of their own.
  module.found = r;
}

}  // namespace

const rasteriser *loadrasteriser(char *error, std::size_t errorsize) {
  std::lock_guard<std::mutex> hold(module.lock);
  if (!module.tried) {
    load();
    module.tried = true;
  }
  if (!module.found && errorsize) std::snprintf(error, errorsize, "%s", module.why);
  return module.found;
}

#endif

}  // namespace ty::font
