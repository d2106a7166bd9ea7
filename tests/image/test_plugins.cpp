// The plugins as a program meets them: the formats named when a plugin is
// missing, the folder they are loaded from (never the current one), a plugin
// of another version refused, and a plugin's warnings passed on per read.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixtures.h"
#include "process.h"

using imagetest::Fixtures;

namespace {

class Plugins : public ::testing::Test {
 protected:
  void SetUp() override {
    // A copy of the library alone, one with the fake plugin beside it, one
    // with a fake of another version; a folder with a fake and a picture.
    std::string lib = TYIMAGE_LIBRARY;
    ASSERT_TRUE(fx.make("mkdir alone withfake withold work bin && cp " + lib + " alone/ && cp " +
                        lib + " withfake/ && cp " + lib + " withold/ && cp " FAKE_PLUGIN
                        " withfake/ && cp " OLD_PLUGIN " withold/ && cp " FAKE_PLUGIN
                        " work/ && cp " PLUGINPROG_STATIC " bin/"));
    fx.write("work/pic.bmp", "BM" + std::string(60, '\0'));
  }

  // pluginprog run with the library found in `libfolder` of the fixtures.
  proc::Outcome shared(const std::string &libfolder, const std::vector<std::string> &args) {
    return proc::run({.path = PLUGINPROG_SHARED, .args = args,
                      .env = {{"LD_LIBRARY_PATH", fx.path(libfolder)}}},
                     "", 0, 60);
  }
  Fixtures fx;
};

TEST_F(Plugins, MissingPluginsNameTheFormatFromItsWholeSignature) {
  std::string pad(300, 'x');
  struct Case {
    const char *file;
    std::string bytes;
    const char *says;
  } cases[] = {
      {"a.bmp", "BM" + pad, "BMP format needs the vips plugin, which cannot be loaded ("},
      {"a.svg", "<svg xmlns='http://www.w3.org/2000/svg'/>", "SVG format needs the vips plugin"},
      {"b.svg", "<?xml version='1.0'?><svg/>", "SVG format needs the vips plugin"},
      {"a.tif", std::string("II*\0", 4) + pad, "TIFF format needs the vips plugin"},
      {"b.tif", std::string("MM\0*", 4) + pad, "TIFF format needs the vips plugin"},
      {"a.jp2", std::string("\0\0\0\x0cjP  \r\n\x87\n", 12) + pad,
       "JPEG 2000 format needs the vips plugin"},
      {"a.j2k", "\xff\x4f\xff\x51" + pad, "JPEG 2000 format needs the vips plugin"},
      {"a.heic", std::string("\0\0\0\x18" "ftypheic", 12) + pad, "HEIF format needs the vips plugin"},
      {"a.avif", std::string("\0\0\0\x18" "ftypavif", 12) + pad, "AVIF format needs the vips plugin"},
      {"a.mkv", "\x1a\x45\xdf\xa3" + pad, "video format needs the ffmpeg plugin"},
      {"a.mp4", std::string("\0\0\0\x18" "ftypisom", 12) + pad, "video format needs the ffmpeg plugin"},
      // Half a signature, a text, and a TIFF's first three bytes are nothing known.
      {"half.jp2", std::string("\0\0\0\x0cjP", 6) + pad, "not a known format, and others need the vips plugin"},
      {"text.txt", "just some text\n", "not a known format, and others need the vips plugin"},
      {"mm.tif", std::string("MM\0+", 4) + pad, "not a known format"},
  };
  for (const Case &c : cases) {
    std::string path = fx.write(c.file, c.bytes);
    proc::Outcome o = shared("alone", {path});
    EXPECT_EQ(o.code(), 1) << c.file;
    EXPECT_EQ(o.out.rfind("error " + path + ": " + c.says, 0), 0u) << c.file << ": " << o.out;
    EXPECT_EQ(o.out.find('\n'), o.out.size() - 1) << o.out;
  }
}

TEST_F(Plugins, ProgramWithTheLibraryLinkedInLoadsNoneFromTheCurrentFolder) {
  // Started by name through PATH from a folder that holds a plugin.
  proc::Outcome o = proc::run({.path = "/bin/sh",
                               .args = {"-c", "cd " + fx.path("work") +
                                                    " && exec " PLUGINPROG_STATIC_NAME " pic.bmp"},
                               .env = {{"PATH", fx.path("bin") + ":/usr/bin:/bin"}}},
                              "", 0, 60);
  EXPECT_TRUE(o.exited()) << o.err;
  EXPECT_EQ(o.err.find("fake plugin loaded"), std::string::npos) << o.err;
  EXPECT_EQ(o.out.find("format fake"), std::string::npos) << o.out;
  EXPECT_EQ(o.out.rfind("error pic.bmp: BMP format needs the vips plugin", 0), 0u) << o.out;
}

TEST_F(Plugins, LibraryFoundByARelativePathLoadsFromItsOwnFolder) {
  // The library is found as ./libtyimage.so in `alone`; the program then
  // moves to `work`, where a plugin lies.
  proc::Outcome o = proc::run({.path = "/bin/sh",
                               .args = {"-c", "cd " + fx.path("alone") +
                                                    " && exec " PLUGINPROG_SHARED
                                                    " -C ../work pic.bmp"},
                               .env = {{"LD_LIBRARY_PATH", "."}}},
                              "", 0, 60);
  EXPECT_EQ(o.err.find("fake plugin loaded"), std::string::npos) << o.err;
  EXPECT_NE(o.out.find(": BMP format needs the vips plugin, which cannot be loaded (" +
                       fx.path("alone") + "/libtyimage-vips.so"),
            std::string::npos)
      << o.out;
}

TEST_F(Plugins, PluginOfAnotherVersionIsRefused) {
  proc::Outcome o = shared("withold", {fx.path("work/pic.bmp")});
  EXPECT_EQ(o.code(), 1);
  EXPECT_NE(o.err.find("fake plugin loaded"), std::string::npos) << o.err;
  EXPECT_EQ(o.out, "error " + fx.path("work/pic.bmp") +
                       ": BMP format needs the vips plugin, but " + fx.path("withold") +
                       "/libtyimage-vips.so is of another version (this library needs version 2)\n");
}

TEST_F(Plugins, EachReadKeepsOnlyItsOwnWarning) {
  std::string pic = fx.path("work/pic.bmp");
  proc::Outcome o = shared("withfake", {pic});
  EXPECT_EQ(o.code(), 0) << o.err;
  EXPECT_EQ(o.out, "format fake\n"
                   "read 1 warning \"" + pic + ": file ends early: 1 of 2 rows\"\n"
                   "read 1 warning \"\"\n"
                   "read 1 warning \"\"\n"
                   "read 0 warning \"\"\n");
}

}  // namespace
