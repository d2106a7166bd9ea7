// tyfire run as a process on the standard-output driver, stopped by a signal.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

#include "fire.h"
#include "pages.h"
#include "process.h"
#include "tylib.h"

namespace {

// The first frames the program must print: the frame step with the C
// library's generator in its initial state (tyfire never seeds it), rendered
// through the grey palette with the default render parameters.
std::vector<std::string> expectedframes(int width, int height, int frames) {
  ty_context *c = pagetext::open(width, height);
  ty_renderparams *rp = ty_getrenderparams();
  static fire_state fire;
  std::srand(1);
  fire_init(&fire, c->imgheight, std::rand);
  std::vector<std::string> pages;
  for (int i = 0; i < frames; i++) {
    fire_step(&fire, c->imagebuffer, c->imgwidth, c->imgheight);
    ty_renderpalette(c, fire.grey, rp, 0, 0, width, height);
    pages.push_back(pagetext::page(c));
  }
  std::free(rp);
  ty_close(c);
  return pages;
}

TEST(Tyfire, FirstFramesFollowFromStartUp) {
  struct Size {
    int width, height, frames;
  } sizes[] = {{40, 12, 30}, {80, 25, 8}};
  for (Size s : sizes) {
    SCOPED_TRACE(testing::Message() << s.width << "x" << s.height);
    size_t pagesize = static_cast<size_t>(s.height) * (s.width + 1) + 2;
    proc::Outcome o = proc::run(
        {TYFIRE_PATH,
         {"-driver", "stdout", "-width", std::to_string(s.width), "-height",
          std::to_string(s.height)},
         {}},
        "", pagesize * s.frames);
    EXPECT_EQ(o.signal(), SIGTERM) << o.err;  // it runs until it is stopped
    std::vector<std::string> pages = proc::pages(o.out, s.width, s.height);
    ASSERT_GE(pages.size(), static_cast<size_t>(s.frames));
    std::vector<std::string> expected = expectedframes(s.width, s.height, s.frames);
    for (int i = 0; i < s.frames; i++) EXPECT_EQ(pages[i], expected[i]) << "frame " << i + 1;
    // The fire grows in: the first frame is darker than the last one.
    EXPECT_NE(pages[0], pages[s.frames - 1]);
  }
}

TEST(Tyfire, PicturesOfOneOrTwoRowsRun) {
  for (int height : {1, 2}) {
    SCOPED_TRACE(height);
    size_t pagesize = static_cast<size_t>(height) * 21 + 2;
    proc::Outcome o = proc::run(
        {TYFIRE_PATH, {"-driver", "stdout", "-width", "20", "-height", std::to_string(height)}, {}},
        "", pagesize * 20);
    EXPECT_EQ(o.signal(), SIGTERM) << o.err;
    std::vector<std::string> pages = proc::pages(o.out, 20, height);
    ASSERT_GE(pages.size(), 20u);
    std::vector<std::string> expected = expectedframes(20, height, 20);
    for (int i = 0; i < 20; i++) EXPECT_EQ(pages[i], expected[i]) << "frame " << i + 1;
  }
}

TEST(Tyfire, Failures) {
  struct Case {
    const char *name;
    std::vector<std::string> args;
    proc::Command::Env env;
    std::string out, err;
  } cases[] = {
      {"argument left over", {"-driver", "stdout", "more"}, {}, ty_help, ""},
      {"value missing", {"-driver", "stdout", "-contrast"}, {}, ty_help,
       "Contrast value expected(0-255)\n"},
      {"no display opens", {"-minwidth", "100", "-maxwidth", "50"}, {},
       "Failed to initialize tylib\n", ""},
      {"no render parameters", {"-driver", "stdout"}, proc::preload(SHIM_NORENDER_PATH),
       "out of memory\n", ""},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.name);
    proc::Outcome o = proc::run({TYFIRE_PATH, k.args, k.env}, "", 0, 60);
    EXPECT_EQ(o.code(), 1);
    EXPECT_EQ(o.out, k.out);
    EXPECT_EQ(o.err, k.err);
  }
}

}  // namespace
