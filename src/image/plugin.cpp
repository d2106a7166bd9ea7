// Loads a plugin module on first use from the plugin folder: that of this
// library's own file, or for a program that has the library linked in, the
// folder fixed when it was built. Never the current folder, nor one found
// from the program's name.
#include <dlfcn.h>
#include <link.h>

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "image/formats.h"

#ifndef TYIMAGE_PLUGINDIR
#define TYIMAGE_PLUGINDIR ""  // a program built without it loads no plugins
#endif

namespace ty::image {
namespace {

struct Loaded {
  const char *name;
  bool tried = false;
  const tyimage_decoder *decoder = nullptr;
  std::string why;
};

// The process-wide record of the plugins: each is tried once, under the lock.
struct Plugins {
  std::mutex lock;
  Loaded loaded[2] = {{.name = "vips", .why = {}}, {.name = "ffmpeg", .why = {}}};
} plugins;

// The file mapped at `address`, as the system names it (an absolute path),
// or "" when it cannot tell.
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

// The folder to load plugins from, or "" when there is none.
std::string pluginfolder() {
  Dl_info info;
  link_map *map = nullptr;
  void *self = reinterpret_cast<void *>(&pluginfolder);
  if (!dladdr1(self, &info, reinterpret_cast<void **>(&map), RTLD_DL_LINKMAP) || !map)
    return "";
  // The program itself has an empty name in the list of loaded objects: the
  // library is linked into it, and the plugins are where it was installed.
  if (!map->l_name || !map->l_name[0]) return TYIMAGE_PLUGINDIR;
  std::string file = map->l_name;
  // A library found through a relative search path has a relative name,
  // which the current folder, since changed perhaps, does not resolve.
  if (file[0] != '/') file = mappedfile(reinterpret_cast<uintptr_t>(self));
  size_t slash = file.rfind('/');
  return slash == std::string::npos ? "" : file.substr(0, slash);
}

void load(Loaded &p) {
  std::string folder = pluginfolder();
  std::string what = std::string("the ") + p.name + " plugin";
  if (folder.empty()) {
    p.why = what + ", but the plugin folder is not known";
    return;
  }
  std::string file = folder + "/libtyimage-" + p.name + ".so";
  void *module = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!module) {
    const char *e = dlerror();
    p.why = what + ", which cannot be loaded (" + (e ? e : file.c_str()) + ")";
    return;
  }
  auto entry = reinterpret_cast<tyimage_plugin_entry>(dlsym(module, TYIMAGE_PLUGIN_ENTRY));
  if (!entry) {
    p.why = what + ", but " + file + " has no entry point";
    return;
  }
  const tyimage_decoder *decoder = entry();
  if (!decoder) {
    p.why = what + ", which failed to start";
    return;
  }
  // The module stays loaded: its libraries may have started threads.
  if (decoder->version != TYIMAGE_DECODER_VERSION) {
    p.why = what + ", but " + file + " is of another version (this library needs version " +
            std::to_string(TYIMAGE_DECODER_VERSION) + ")";
    return;
  }
  p.decoder = decoder;
}

}  // namespace

const tyimage_decoder *plugin(const char *name, char *error, size_t errorsize) {
  std::lock_guard<std::mutex> hold(plugins.lock);
  for (Loaded &p : plugins.loaded) {
    if (std::strcmp(p.name, name) != 0) continue;
    if (!p.tried) {
      load(p);
      p.tried = true;
    }
    if (!p.decoder && errorsize) std::snprintf(error, errorsize, "%s", p.why.c_str());
    return p.decoder;
  }
  if (errorsize) std::snprintf(error, errorsize, "an unknown plugin");
  return nullptr;
}

}  // namespace ty::image
