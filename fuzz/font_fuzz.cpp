// Fuzzes what libtyfont reads from its cache (model, table and match files,
// any bytes under the right names) and the terminal's answer to CSI 16 t:
// nothing is trusted that does not check out, and nothing read out of bounds.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "font/cache.h"
#include "terminal/cellsize.h"

namespace {

// A cache folder of the fuzzer's own, made once.
const std::string &folder() {
  static const std::string dir = [] {
    static char t[] = "/tmp/tyfont-fuzz-XXXXXX";
    setenv("XDG_CACHE_HOME", mkdtemp(t), 1);
    std::atexit([] { std::system((std::string("rm -rf ") + t).c_str()); });
    return ty::font::cachefolder();
  }();
  return dir;
}

void write(const std::string &path, const uint8_t *data, size_t size) {
  FILE *f = std::fopen(path.c_str(), "wb");
  if (!f) return;
  std::fwrite(data, 1, size, f);
  std::fclose(f);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  int w = 0, h = 0;
  bool attributes = false;
  ty::detail::terminal::parsecellanswer(reinterpret_cast<const char *>(data), int(size), &w, &h,
                                        &attributes);
  ty::font::modelkey key;
  key.file = "/fuzz/font.ttf";
  key.cellwidth = 8;
  key.cellheight = 16;
  auto *m = new ty::font::modeldata;
  write(ty::font::modelpath(folder(), key), data, size);
  if (ty::font::readmodel(folder(), key, *m)) ty::font::linkmodel(*m);
  write(ty::font::tablepath(folder(), key, 0x207), data, size);
  ty::font::readtable(folder(), key, 0x207, *m);
  write(ty::font::matchpath(folder()), data, size);
  std::string file;
  int index = 0;
  ty::font::readmatch(folder(), file, index);
  delete m;
  return 0;
}
