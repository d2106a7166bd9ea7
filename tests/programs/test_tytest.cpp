// tytest run as a process on the standard-output driver, keys from a pipe.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "pages.h"
#include "process.h"
#include "tylib.h"

namespace {

constexpr int W = 80, H = 25;
const std::vector<std::string> kOptions = {"-driver", "stdout", "-kbddriver", "stdin"};

proc::Outcome tytest(const std::string &input, proc::Command::Env env = {},
                     std::vector<std::string> args = kOptions) {
  return proc::run({TYTEST_PATH, std::move(args), std::move(env)}, input);
}

std::string row(const std::string &page, int y) { return pagetext::row(page, W, y); }
bool startswith(const std::string &s, const std::string &prefix) {
  return s.compare(0, prefix.size(), prefix) == 0;
}
// The page below its first row.
std::string body(const std::string &page) { return page.substr(W + 1); }

// The test picture, drawn as the program must draw it.
void drawpicture(ty_context *c) {
  for (int y = 0; y < c->imgheight; y++)
    for (int x = 0; x < c->imgwidth; x++) {
      int s = x + y;
      int v = s <= 79 ? x : s <= 99 ? (s == 89 ? 150 : 0) : (8 * y) % 256;
      c->imagebuffer[y * c->imgwidth + x] = static_cast<unsigned char>(v);
    }
}

std::string fastpage() {
  ty_context *c = pagetext::open(W, H);
  drawpicture(c);
  ty_fastrender(c, 0, 0, W, H);
  ty_printf(c, 0, 0, TY_SPECIAL, "Fast rendering routine %i", 1);
  std::string p = pagetext::page(c);
  ty_close(c);
  return p;
}

std::string renderpage(int dither, int bright, const char *label) {
  ty_context *c = pagetext::open(W, H);
  drawpicture(c);
  ty_renderparams *rp = ty_getrenderparams();
  rp->dither = dither;
  rp->bright = bright;
  ty_render(c, rp, 0, 0, W, H);
  ty_puts(c, 0, 0, TY_SPECIAL, label);
  std::string p = pagetext::page(c);
  std::free(rp);
  ty_close(c);
  return p;
}

// The 35 rendering screens that end every run, from page `first` on.
void expectrenderscreens(const std::vector<std::string> &pages, size_t first) {
  ASSERT_EQ(pages.size(), first + 35);
  for (int d = 0; d < 3; d++)
    EXPECT_TRUE(startswith(row(pages[first + d], 0), ty_dithernames[d])) << d;
  const char *groups[] = {"Normal rendering - bright changes",
                          "Normal rendering - contrast changes",
                          "Normal rendering - gamma changes",
                          "Normal rendering - randomval changes"};
  for (int g = 0; g < 4; g++)
    for (int i = 0; i < 8; i++) {
      const std::string &p = pages[first + 3 + 8 * g + i];
      EXPECT_TRUE(startswith(row(p, 0), groups[g])) << groups[g] << " " << i;
      // Each setting changes the picture (the first of a group is the default).
      if (i > 0) {
        EXPECT_NE(body(p), body(pages[first + 3 + 8 * g + i - 1])) << groups[g] << i;
      }
    }
  EXPECT_EQ(pages[first + 0], renderpage(0, 0, ty_dithernames[0]));
  EXPECT_EQ(pages[first + 4], renderpage(2, 32, "Normal rendering - bright changes"));
  // Floyd-Steinberg at the defaults, twice: the last dithering screen and the
  // first of the brightness screens.
  EXPECT_EQ(body(pages[first + 2]), body(pages[first + 3]));
}

TEST(Tytest, ScreensInOrderWithKeysFromAPipe) {
  // A key for the first screen, "xy" and Enter for the editor, one key for
  // the key lookup, one per rendering screen.
  proc::Outcome o = tytest("k" "xy\n" "q" + std::string(35, 'n'));
  ASSERT_EQ(o.code(), 0) << o.err;
  std::vector<std::string> pages = proc::pages(o.out, W, H);
  ASSERT_EQ(o.out.size() % pages.at(0).size(), 0u);

  std::string fast = fastpage();
  EXPECT_EQ(pages[0], fast);
  EXPECT_TRUE(startswith(row(pages[0], 0), "Fast rendering routine 1"));
  // The editor on row 1, 20 wide; everything else stays as it was.
  const char *fields[] = {"line editor.        ", "x                   ",
                          "xy                  "};
  for (int i = 0; i < 3; i++) {
    SCOPED_TRACE(fields[i]);
    std::string expected = fast;
    expected.replace(W + 1, 20, fields[i]);
    EXPECT_EQ(pages[1 + i], expected);
  }
  EXPECT_TRUE(startswith(row(pages[4], 0), "Key lookup test        "));
  EXPECT_EQ(body(pages[4]), body(pages[3]));
  expectrenderscreens(pages, 5);
}

TEST(Tytest, EndsOnItsOwnWhenInputEnds) {
  proc::Outcome o = tytest("");
  ASSERT_EQ(o.code(), 0) << o.err;
  std::vector<std::string> pages = proc::pages(o.out, W, H);
  ASSERT_GE(pages.size(), 3u);
  EXPECT_EQ(row(pages[1], 1).substr(0, 20), "line editor.        ");
  EXPECT_TRUE(startswith(row(pages[2], 0), "Key lookup test        "));
  expectrenderscreens(pages, 3);
}

TEST(Tytest, MouseTestShowsEveryEvent) {
  std::string shim = SHIM_MOUSE_PATH;
  // The mouse starts away from (0, 0): event 1. Then a key (event 2), space,
  // a key in the hidden test (event 3), space; Enter for every later screen.
  proc::Outcome o = tytest("k\nq" "a b ", proc::preload(shim));
  ASSERT_EQ(o.code(), 0) << o.err;
  std::vector<std::string> pages = proc::pages(o.out, W, H);
  ASSERT_GE(pages.size(), 7u);
  EXPECT_TRUE(startswith(row(pages[3], 0), "Mouse test-space to exit"));
  EXPECT_TRUE(startswith(row(pages[4], 0), "Mouse test-space to exit. x:3 y:4 b:1 event #1  "));
  EXPECT_TRUE(startswith(row(pages[5], 0), "Mouse test-space to exit. x:3 y:4 b:1 event #2  "));
  EXPECT_TRUE(
      startswith(row(pages[6], 0), "Hidden mouse test-space to exit. x:3 y:4 b:1 event #3  "));
  expectrenderscreens(pages, 7);
  EXPECT_EQ(o.err, "mouse init 7\nmouse cursormode 0\nmouse uninit\n");
}

TEST(Tytest, MouseTestEndsWhenInputEnds) {
  proc::Outcome o = tytest("k\nq", proc::preload(SHIM_MOUSE_PATH));
  ASSERT_EQ(o.code(), 0) << o.err;
  std::vector<std::string> pages = proc::pages(o.out, W, H);
  ASSERT_GE(pages.size(), 5u);
  EXPECT_TRUE(startswith(row(pages[4], 0), "Mouse test-space to exit. x:3 y:4 b:1 event #1  "));
  expectrenderscreens(pages, 5);
}

TEST(Tytest, Failures) {
  std::string help = std::string(ty_help) + "\n";
  struct Case {
    const char *name;
    std::vector<std::string> args;
    proc::Command::Env env;
    int status;
    std::string out, err;
  } cases[] = {
      {"argument left over", {"-driver", "stdout", "picture.pgm"}, {}, 1, help, ""},
      {"value missing", {"-driver", "stdout", "-bright"}, {}, 1, help,
       "Bright value expected(0-255)\n"},
      {"no display opens", {"-minwidth", "100", "-maxwidth", "50"}, {}, 2,
       "Can not intialize tylib\n", ""},
      {"no keyboard", kOptions, proc::preload(SHIM_NOKBD_PATH), 3,
       "Can not intialize keyboard\n", ""},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.name);
    proc::Outcome o = tytest("", k.env, k.args);
    EXPECT_EQ(o.code(), k.status);
    EXPECT_EQ(o.out, k.out);
    EXPECT_EQ(o.err, k.err);
  }
}

TEST(Tytest, NoRenderParametersEndsWithStatus4) {
  proc::Outcome o = tytest("", proc::preload(SHIM_NORENDER_PATH));
  EXPECT_EQ(o.code(), 4);
  std::vector<std::string> pages = proc::pages(o.out, W, H);
  ASSERT_EQ(pages.size(), 3u);
  EXPECT_EQ(o.out.substr(3 * pages[0].size()), "out of memory\n");
}

}  // namespace
