// Finds the rasteriser: the module libtyfont-freetype.so beside this library's
// own file, loaded on first need; or, where the library is built with FreeType
// linked in (the tests), that one. Never the current folder.
#include <dlfcn.h>
#include <link.h>

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "font/rasteriser.h"

#ifndef TYFONT_MODULEDIR
#define TYFONT_MODULEDIR ""
#endif

namespace ty::font {

#ifdef TYFONT_LINKED_RASTERISER

const rasteriser *loadrasteriser(char *, std::size_t) { return &freetyperasteriser(); }

#else

namespace {

// The file mapped at `address`, as the system names it (an absolute path), or
// "" when it cannot tell.
std::string mappedfile(uintptr_t address) {
  std::FILE *maps = std::fopen("/proc/self/maps", "re");
  if (!maps) return "";
  std::string file;
  char line[4096 + 256];
  while (file.empty() && std::fgets(line, sizeof line, maps)) {
    uintptr_t from, to;
    int path = 0;
    if (std::sscanf(line, "%" SCNxPTR "-%" SCNxPTR " %*s %*s %*s %*s %n", &from, &to, &path) < 2 ||
        path == 0 || address < from || address >= to || line[path] != '/')
      continue;
    file.assign(line + path, std::strcspn(line + path, "\n"));
  }
  std::fclose(maps);
  return file;
}

// The folder of the object this function is in: the library's, or for a
// program that has the library linked in, the install's.
std::string ownfolder() {
  Dl_info info;
  link_map *map = nullptr;
  void *self = reinterpret_cast<void *>(&ownfolder);
  if (!dladdr1(self, &info, reinterpret_cast<void **>(&map), RTLD_DL_LINKMAP) || !map)
    return "";
  if (!map->l_name || !map->l_name[0]) return TYFONT_MODULEDIR;
  std::string file = map->l_name;
  // A library found through a relative search path has a relative name,
  // which the current folder, since changed perhaps, does not resolve.
  if (file[0] != '/') file = mappedfile(reinterpret_cast<uintptr_t>(self));
  if (file.empty() || file[0] != '/') return "";
  return file.substr(0, file.rfind('/'));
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
