// Loads a plugin module on first use from the plugin folder: that of this
// library's own file, or for a program that has the library linked in, the
// folder fixed when it was built. Never the current folder, nor one found
// from the program's name.
#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "image/formats.h"
#include "modules/objectfolder.h"

#ifndef TYIMAGE_PLUGINDIR
#define TYIMAGE_PLUGINDIR ""  // a program built without it loads no plugins
#endif

namespace ty::image {
namespace {

// Looks up a plugin by name and returns its decoder, loading the module the first time it is asked
// for. The outcome, a decoder or the reason there is none, is kept in the process-wide table, so
// later calls give the same answer without touching the disk.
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

// The folder to load plugins from, or "" when there is none: that of this
// library's own file, or for a program with the library linked in, the one
// fixed when it was built.
std::string pluginfolder() {
  return ty::modules::objectfolder(reinterpret_cast<void *>(&pluginfolder), TYIMAGE_PLUGINDIR);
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
