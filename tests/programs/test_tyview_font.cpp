// Which face tyview models on a terminal: the one named (-fontfile,
// -fontsize), else fontconfig's "monospace" in the cell the terminal tells
// (its answer to CSI 16 t, or the kernel's window size), else none (the
// built-in font): a terminal that does not answer, -font, no fontconfig match.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "font/cache.h"
#include "font/rasteriser.h"
#include "ptyrun.h"

namespace {

namespace f = ty::font;

const char *const kLiberation = "/usr/share/fonts/truetype/liberation2/LiberationMono-Regular.ttf";

struct Viewer {
  std::string dir;  // the cache's home and the picture
  std::string screen, output;
  int status = -1;
  Viewer() {
    char t[] = "/tmp/tyview-font-XXXXXX";
    dir = mkdtemp(t);
    // A configuration of fontconfig that knows no fonts.
    std::ofstream(dir + "/nofonts.conf") << "<?xml version=\"1.0\"?>\n<fontconfig/>\n";
    // A ramp of greys, 160 x 100.
    std::ofstream pgm(dir + "/ramp.pgm", std::ios::binary);
    pgm << "P5 160 100 255\n";
    for (int y = 0; y < 100; ++y)
      for (int x = 0; x < 160; ++x) pgm.put(char((x * 255 / 159 + y) % 256));
  }
  ~Viewer() { std::system(("rm -rf " + dir).c_str()); }

  // tyview full screen on the picture, with the terminal set up by `setup`;
  // quits once the picture is shown.
  void start(const std::vector<std::string> &options, const std::function<void(ptyrun &)> &setup,
             const std::vector<std::string> &env = {}) {
    ptyrun t(24, 80);
    setup(t);
    std::vector<std::string> argv = {TYVIEW_PATH};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.push_back(dir + "/ramp.pgm");
    std::vector<std::string> e = {"TERM=xterm", "LANG=C.UTF-8", "XDG_CACHE_HOME=" + dir + "/cache",
                                  "HOME=" + dir};
    e.insert(e.end(), env.begin(), env.end());
    t.start(argv, "", e);
    EXPECT_TRUE(t.waitshow("ramp.pgm")) << t.screentext();
    screen = t.screentext();
    t.send("q");
    status = t.wait(10000);
    output = t.output;
  }

  // The font files the cache holds models of, read from the keys of its files.
  std::vector<std::string> modelled() const {
    std::vector<std::string> files;
    std::string folder = dir + "/cache/tylib/fonts";
    DIR *d = opendir(folder.c_str());
    if (!d) return files;
    while (dirent *e = readdir(d)) {
      std::string name = e->d_name;
      if (name.size() < 6 || name.substr(name.size() - 6) != ".model") continue;
      std::ifstream in(folder + "/" + name, std::ios::binary);
      std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      // The key's file name follows the 24-byte header, after its length.
      uint32_t n = 0;
      if (bytes.size() > 28) std::memcpy(&n, bytes.data() + 24, 4);
      if (bytes.size() > 28 + n) files.push_back(bytes.substr(28, n));
    }
    closedir(d);
    return files;
  }

  // A model of `file` in a w x h cell (size 0: fitted) is in the cache.
  bool hasmodel(const std::string &file, int size, int w, int h) const {
    f::modelkey key;
    key.file = file;
    if (!f::identify(file.c_str(), key.id)) return false;
    key.pixelsize = size;
    key.cellwidth = w;
    key.cellheight = h;
    struct stat st;
    return stat(f::modelpath(dir + "/cache/tylib/fonts", key).c_str(), &st) == 0;
  }
};

std::string monospace() {
  char file[4096], error[256];
  int index = 0;
  if (!f::freetyperasteriser().match("monospace", file, sizeof file, &index, error, sizeof error))
    return "";
  return file;
}

bool nonascii(const std::string &s) {
  for (unsigned char c : s)
    if (c >= 0x80) return true;
  return false;
}

TEST(TyviewFont, TheTerminalsCellWithFontconfigsMonospace) {
  std::string mono = monospace();
  if (mono.empty()) GTEST_SKIP() << "fontconfig matches no monospace font";
  struct Case {
    const char *what;
    std::function<void(ptyrun &)> setup;
    int w, h;
  } cases[] = {
      {"answers CSI 16 t", [](ptyrun &t) { t.answersattributes = true; t.cellwidth = 9; t.cellheight = 18; }, 9, 18},
      {"the kernel's size", [](ptyrun &t) { t.pixels(80 * 10, 24 * 20); }, 10, 20},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Viewer r;
    r.start({}, c.setup);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.modelled(), std::vector<std::string>{mono});
    EXPECT_TRUE(r.hasmodel(mono, 0, c.w, c.h));
    // UTF-8 and a face with code page 437's glyphs: they are used.
    EXPECT_TRUE(nonascii(r.screen)) << r.screen;
  }
}

TEST(TyviewFont, TheBuiltInFontWithoutACellOrAFace) {
  struct Case {
    const char *what;
    std::vector<std::string> options, env;
    std::function<void(ptyrun &)> setup;
    bool asked;  // the terminal was asked for its cell
  } cases[] = {
      {"attributes only", {}, {}, [](ptyrun &t) { t.answersattributes = true; }, true},
      {"no answer at all", {}, {}, [](ptyrun &) {}, true},
      {"-font", {"-font", "vga16"}, {}, [](ptyrun &t) { t.answersattributes = true; t.cellwidth = 9; t.cellheight = 18; }, false},
      {"no fontconfig match", {}, {"FONTCONFIG_FILE=nofonts.conf"},
       [](ptyrun &t) { t.answersattributes = true; t.cellwidth = 9; t.cellheight = 18; }, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Viewer r;
    std::vector<std::string> env;
    for (const std::string &e : c.env)
      env.push_back(e == "FONTCONFIG_FILE=nofonts.conf" ? "FONTCONFIG_FILE=" + r.dir + "/nofonts.conf" : e);
    r.start(c.options, c.setup, env);
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.modelled().empty());
    EXPECT_EQ(r.output.find("\033[16t") != std::string::npos, c.asked);
    EXPECT_FALSE(nonascii(r.screen)) << r.screen;  // the built-in font's ASCII, as before
  }
}

TEST(TyviewFont, TheFaceNamed) {
  struct stat st;
  if (stat(kLiberation, &st) != 0) GTEST_SKIP() << "Liberation Mono is not installed";
  Viewer r;
  r.start({"-fontfile", kLiberation, "-fontsize", "15"},
          [](ptyrun &t) { t.answersattributes = true; t.cellwidth = 9; t.cellheight = 18; });
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.modelled(), std::vector<std::string>{kLiberation});
  EXPECT_TRUE(r.hasmodel(kLiberation, 15, 9, 18));
  // Without a cell from the terminal: the face's own at that size.
  Viewer own;
  own.start({"-fontfile", kLiberation, "-fontsize", "15"}, [](ptyrun &) {});
  EXPECT_TRUE(own.hasmodel(kLiberation, 15, 0, 0));
  // A face that cannot be read is an error.
  Viewer bad;
  bad.start({"-fontfile", bad.dir + "/ramp.pgm"}, [](ptyrun &) {});
  EXPECT_EQ(bad.status, 1);
  EXPECT_NE(bad.screen.find("cannot read it as a font"), std::string::npos) << bad.screen;
}

}  // namespace
