// Loads a plugin module on first use from the directory this library lives in.
#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "image/decoders.h"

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

// The process-wide record of the plugins: each is tried once.
Loaded plugins[] = {{.name = "vips", .why = {}}, {.name = "ffmpeg", .why = {}}};

std::string moduledir() {
  Dl_info info;
  if (!dladdr(reinterpret_cast<void *>(&probe), &info) || !info.dli_fname) return ".";
  std::string path = info.dli_fname;
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

}  // namespace

const tyimage_decoder *plugin(const char *name, char *error, size_t errorsize) {
  for (Loaded &p : plugins) {
    if (std::strcmp(p.name, name) != 0) continue;
    if (!p.tried) {
      // Set before loading, so a failure is remembered as well and not tried again.
      p.tried = true;
      std::string file = moduledir() + "/libtyimage-" + name + ".so";
      // RTLD_NOW makes unresolved symbols fail here, where the reason can be reported, rather than
      // during decoding. The handle is not closed, because the decoder lives inside the module.
      void *module = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
      if (!module) {
        const char *e = dlerror();
        p.why = std::string("the ") + name + " plugin, which cannot be loaded (" +
                (e ? e : file.c_str()) + ")";
      } else if (auto entry = reinterpret_cast<tyimage_plugin_entry>(
                     dlsym(module, TYIMAGE_PLUGIN_ENTRY))) {
        p.decoder = entry();
        if (!p.decoder) p.why = std::string("the ") + name + " plugin, which failed to start";
      } else {
        p.why = std::string("the ") + name + " plugin, but " + file + " has no entry point";
      }
    }
    if (!p.decoder && errorsize) std::snprintf(error, errorsize, "%s", p.why.c_str());
    return p.decoder;
  }
  if (errorsize) std::snprintf(error, errorsize, "an unknown plugin");
  return nullptr;
}

}  // namespace ty::image
