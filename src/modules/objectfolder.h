// The folder of the loaded object (a shared library, or the program) that
// holds a given function: where a library finds the modules it loads.
#pragma once
#include <dlfcn.h>
#include <link.h>

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace ty::modules {

// The file mapped at `address`, as the system names it (an absolute path), or
// "" when it cannot tell.
inline std::string mappedfile(uintptr_t address) {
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

// The folder of the object that holds `self` (a function of the caller's):
// that shared library's own folder; `installed` when the object is the
// program, which has the library linked in (its modules are where it was
// installed); "" when it cannot tell. Never the current folder, nor one
// found from the program's name.
inline std::string objectfolder(void *self, const char *installed) {
  Dl_info info;
  link_map *map = nullptr;
  if (!dladdr1(self, &info, reinterpret_cast<void **>(&map), RTLD_DL_LINKMAP) || !map)
    return "";
  // The program itself has an empty name in the list of loaded objects.
  if (!map->l_name || !map->l_name[0]) return installed;
  std::string file = map->l_name;
  // A library found through a relative search path has a relative name,
  // which the current folder, since changed perhaps, does not resolve.
  if (file[0] != '/') file = mappedfile(reinterpret_cast<uintptr_t>(self));
  if (file.empty() || file[0] != '/') return "";
  return file.substr(0, file.rfind('/'));
}

}  // namespace ty::modules
