// tyview as a process without a terminal: the save formats on standard output
// and in files, batches with a name template, standard input, and errors.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include "fixtures.h"
#include "process.h"

using imagetest::Fixtures;

namespace {

// tyview keeps its models of faces in a cache folder of the tests' own.
class CacheHome : public ::testing::Environment {
 public:
  void SetUp() override {
    char t[] = "/tmp/tyview-cache-XXXXXX";
    dir_ = mkdtemp(t);
    setenv("XDG_CACHE_HOME", dir_.c_str(), 1);
  }
  void TearDown() override { std::system(("rm -rf " + dir_).c_str()); }

 private:
  std::string dir_;
};
const auto *const kCacheHome = ::testing::AddGlobalTestEnvironment(new CacheHome);

proc::Outcome tyview(const std::vector<std::string> &args, const std::string &input = "") {
  return proc::run({.path = TYVIEW_PATH, .args = args, .env = {}}, input, 0, 120);
}

std::vector<std::string> lines(const std::string &s) {
  std::vector<std::string> out;
  size_t at = 0, nl;
  while ((nl = s.find('\n', at)) != std::string::npos) {
    out.push_back(s.substr(at, nl - at));
    at = nl + 1;
  }
  if (at < s.size()) out.push_back(s.substr(at));
  return out;
}

std::string stripsgr(const std::string &s) {
  return std::regex_replace(s, std::regex("\x1b\\[[0-9;]*m"), "");
}

// The cells of a line of ANSI output: its characters (UTF-8) without SGR.
int columns(const std::string &line) {
  int n = 0;
  for (unsigned char ch : stripsgr(line)) n += (ch & 0xC0) != 0x80;
  return n;
}

struct rgb {
  int r, g, b;
  bool grey() const { return r == g && g == b; }
  bool operator==(const rgb &o) const { return r == o.r && g == o.g && b == o.b; }
};

// The cell colours that ANSI (SGR 38;2 and 48;2) or HTML (a SPAN's colour and
// background-color) output sets.
std::vector<rgb> colours(const std::string &out) {
  std::vector<rgb> found;
  std::smatch m;
  std::regex sgr("[34]8;2;([0-9]+);([0-9]+);([0-9]+)");
  for (auto at = out.cbegin(); std::regex_search(at, out.cend(), m, sgr); at = m.suffix().first)
    found.push_back({std::stoi(m[1]), std::stoi(m[2]), std::stoi(m[3])});
  std::regex span("color:#([0-9a-f]{2})([0-9a-f]{2})([0-9a-f]{2})");
  for (auto at = out.cbegin(); std::regex_search(at, out.cend(), m, span); at = m.suffix().first)
    found.push_back({std::stoi(m[1], nullptr, 16), std::stoi(m[2], nullptr, 16),
                     std::stoi(m[3], nullptr, 16)});
  return found;
}

bool has(const std::vector<rgb> &list, rgb colour) {
  return std::find(list.begin(), list.end(), colour) != list.end();
}

class Tyview : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!imagetest::have("convert")) GTEST_SKIP() << "ImageMagick is not installed";
    // 200 x 100 pixels: a ramp from black to white, left to right.
    ASSERT_TRUE(fx.make("convert -size 100x200 gradient:white-black -rotate 90 wide.png"));
    ASSERT_TRUE(fx.make("convert -size 300x300 radial-gradient:white-black round.jpg"));
  }
  Fixtures fx;
};

TEST_F(Tyview, AnsiOnStandardOutputHasTheCellsAskedFor) {
  struct Case {
    int width, height;
  } cases[] = {{80, 25}, {160, 50}, {33, 7}, {1, 1}};
  for (const Case &c : cases) {
    proc::Outcome o = tyview({"-format", "ansi", "-width", std::to_string(c.width), "-height",
                              std::to_string(c.height), fx.path("round.jpg")});
    EXPECT_EQ(o.code(), 0) << o.err;
    EXPECT_EQ(o.err, "");
    auto rows = lines(o.out);
    ASSERT_EQ(static_cast<int>(rows.size()), c.height) << c.width;
    for (const std::string &r : rows) EXPECT_EQ(columns(r), c.width);
  }
}

TEST_F(Tyview, GreysOptionGivesGreyBackgroundsInAnsi) {
  proc::Outcome plain =
      tyview({"-nogreys", "-format", "ansi", "-width", "30", fx.path("round.jpg")});
  proc::Outcome greys = tyview({"-greys", "-format", "ansi", "-width", "30", fx.path("round.jpg")});
  ASSERT_EQ(plain.code(), 0);
  ASSERT_EQ(greys.code(), 0) << greys.err;
  EXPECT_EQ(plain.out.find(";48;"), std::string::npos);
  EXPECT_NE(greys.out.find(";48;2;85;85;85m"), std::string::npos) << greys.out.substr(0, 400);
  auto rows = lines(greys.out);
  EXPECT_EQ(rows.size(), lines(plain.out).size());
  for (const std::string &r : rows) EXPECT_EQ(stripsgr(r).size(), 30u);
}

TEST_F(Tyview, ExportsShowTheBestLookTheFormatHolds) {
  // A red half beside a blue one. Without an option ansi, html and nhtml show
  // its colours; -grey their luminances as free greys (red 127, blue 76);
  // -greys the four greys of the pairs; -nogreys no colours; the other formats
  // the classic attributes whatever the option.
  ASSERT_TRUE(fx.make("convert -size 100x100 xc:red xc:blue +append halves.png"));
  const rgb red{255, 0, 0}, blue{0, 0, 255}, redgrey{127, 127, 127}, bluegrey{76, 76, 76};
  struct Case {
    const char *format;
    bool colour;  // holds colour cells and grey pairs
  } cases[] = {{"ansi", true}, {"html", true},  {"nhtml", true},
               {"text", false}, {"more", false}, {"irc", false}};
  for (const Case &c : cases) {
    std::vector<std::string> outs;
    for (const char *look : {"", "-grey", "-greys", "-nogreys"}) {
      std::vector<std::string> args = {"-format", c.format, "-width", "16", "-height", "4",
                                       fx.path("halves.png")};
      if (*look) args.insert(args.begin(), look);
      proc::Outcome o = tyview(args);
      ASSERT_EQ(o.code(), 0) << c.format << " " << look << o.err;
      outs.push_back(o.out);
    }
    if (!c.colour) {
      for (size_t i = 1; i < outs.size(); i++) EXPECT_EQ(outs[i], outs[0]) << c.format << i;
      EXPECT_TRUE(colours(outs[0]).empty()) << c.format;
      continue;
    }
    std::vector<rgb> best = colours(outs[0]), grey = colours(outs[1]), pairs = colours(outs[2]);
    EXPECT_TRUE(has(best, red) && has(best, blue)) << c.format << "\n" << outs[0];
    EXPECT_TRUE(has(grey, redgrey) && has(grey, bluegrey)) << c.format << "\n" << outs[1];
    EXPECT_TRUE(std::all_of(grey.begin(), grey.end(), [](rgb v) { return v.grey(); }))
        << c.format;
    ASSERT_FALSE(pairs.empty()) << c.format;
    for (rgb v : pairs)
      EXPECT_TRUE(v.grey() && v.r % 85 == 0) << c.format << " " << v.r << "," << v.g << "," << v.b;
    EXPECT_TRUE(colours(outs[3]).empty()) << c.format;
    EXPECT_EQ(outs[3].find("\x1b[48;"), std::string::npos) << c.format;
  }
}

TEST_F(Tyview, LookOptionsFollowTheLastGivenAndTyopts) {
  // -greys and -nogreys are common options, also read from TYOPTS; the last
  // of -grey, -greys and -nogreys on the command line wins over TYOPTS.
  ASSERT_TRUE(fx.make("convert -size 100x100 xc:red halves.png"));
  auto run = [&](const std::vector<std::string> &args, const std::string &tyopts) {
    std::vector<std::string> all = args;
    for (const char *a : {"-format", "ansi", "-width", "8", "-height", "2"}) all.push_back(a);
    all.push_back(fx.path("halves.png"));
    return proc::run({.path = TYVIEW_PATH, .args = all, .env = {{"TYOPTS", tyopts}}}, "", 0, 120)
        .out;
  };
  const std::string colour = run({}, ""), grey = run({"-grey"}, ""), pairs = run({"-greys"}, ""),
                    classic = run({"-nogreys"}, "");
  EXPECT_TRUE(has(colours(colour), rgb{255, 0, 0})) << colour;
  EXPECT_NE(grey, colour);
  EXPECT_NE(pairs, grey);
  EXPECT_NE(classic, pairs);
  struct Case {
    std::vector<std::string> args;
    std::string tyopts;
    const std::string &want;
  } cases[] = {
      {{"-greys", "-grey"}, "", grey},        {{"-grey", "-nogreys"}, "", classic},
      {{"-nogreys", "-greys"}, "", pairs},    {{}, "-greys", pairs},
      {{}, "-nogreys", classic},              {{}, "-greys -nogreys", classic},
      {{}, "-nogreys -greys", pairs},         {{"-grey"}, "-nogreys", grey},
      {{}, "-nogreysx", colour},
  };
  for (const Case &c : cases)
    EXPECT_EQ(run(c.args, c.tyopts), c.want)
        << (c.args.empty() ? "" : c.args[0]) << " TYOPTS=" << c.tyopts;
}

TEST_F(Tyview, VideoFramesComeInColour) {
  if (!imagetest::have("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
  ASSERT_TRUE(fx.make("ffmpeg -f lavfi -i color=c=red:size=160x120:rate=10 -t 0.5 "
                      "-pix_fmt yuv420p -c:v mpeg4 red.mkv"));
  proc::Outcome o = tyview({"-format", "ansi", "-width", "16", fx.path("red.mkv")});
  ASSERT_EQ(o.code(), 0) << o.err;
  std::vector<rgb> found = colours(o.out);
  ASSERT_FALSE(found.empty()) << o.out;
  for (rgb v : found) EXPECT_TRUE(v.r > 200 && v.g < 40 && v.b < 40) << v.r << "," << v.g << "," << v.b;
}

TEST_F(Tyview, DefaultSizeIsEightyColumnsAndTheAspectCorrectHeight) {
  struct Case {
    std::vector<std::string> args;
    int width, height;
  } cases[] = {
      {{}, 80, 20},                      // 200x100 at 8x16 cells: 80 * 0.5 * 0.5
      {{"-width", "40"}, 40, 10},
      {{"-aspect", "1"}, 80, 40},
      {{"-height", "7"}, 80, 7},
      {{"-font", "vga8"}, 80, 40},       // 8x8 cells are square
  };
  for (const Case &c : cases) {
    std::vector<std::string> args = c.args;
    args.push_back(fx.path("wide.png"));
    proc::Outcome o = tyview(args);
    EXPECT_EQ(o.code(), 0) << o.err;
    auto rows = lines(o.out);
    ASSERT_EQ(static_cast<int>(rows.size()), c.height) << args[0];
    EXPECT_EQ(static_cast<int>(rows[0].size()), c.width) << args[0];
  }
}

TEST_F(Tyview, ToneFollowsThePictureAndTheEncodedOption) {
  // The ramp's left end is black and its right end white; the middle of an
  // sRGB ramp is darker in linear light than in its encoded values.
  proc::Outcome lin = tyview({"-width", "40", "-nodither", fx.path("wide.png")});
  proc::Outcome enc = tyview({"-width", "40", "-nodither", "-encoded", fx.path("wide.png")});
  ASSERT_EQ(lin.code(), 0);
  ASSERT_EQ(enc.code(), 0);
  std::string l = lines(lin.out)[5], e = lines(enc.out)[5];
  EXPECT_EQ(l.substr(0, 3), "   ");
  EXPECT_NE(l.substr(37), "   ");
  // Linear light leaves more of the dark end blank.
  EXPECT_GT(l.find_first_not_of(' '), e.find_first_not_of(' ') + 3) << l << "\n" << e;
}

TEST_F(Tyview, OutputFormatComesFromTheOptionOrTheExtension) {
  struct Case {
    std::string name, format, start;
  } cases[] = {
      {"a.html", "", "<HTML>"},   {"a.txt", "", ""},  {"a.man", "", ""},
      {"a.out", "nhtml", "<HTML>\n<HEAD>"},           {"a.ansi", "", ""},
  };
  for (const Case &c : cases) {
    std::vector<std::string> args = {"-width", "20", "-o", fx.path(c.name)};
    if (!c.format.empty()) args.insert(args.begin(), {"-format", c.format});
    args.push_back(fx.path("round.jpg"));
    proc::Outcome o = tyview(args);
    EXPECT_EQ(o.code(), 0) << c.name << o.err;
    EXPECT_EQ(o.out, "");
    std::string file = imagetest::readfile(fx.path(c.name));
    EXPECT_EQ(file.rfind(c.start, 0), 0u) << c.name;
    EXPECT_GT(file.size(), 200u) << c.name;
  }
  proc::Outcome bad = tyview({"-o", fx.path("a.xyz"), fx.path("round.jpg")});
  EXPECT_EQ(bad.code(), 1);
  EXPECT_NE(bad.err.find("a.xyz: no format has this extension"), std::string::npos) << bad.err;
  proc::Outcome unknown = tyview({"-format", "gif", fx.path("round.jpg")});
  EXPECT_EQ(unknown.code(), 1);
  EXPECT_NE(unknown.err.find("unknown format gif"), std::string::npos);
}

TEST_F(Tyview, BatchConvertsTheGoodFilesAndNamesEachBadOne) {
  fx.write("bad.png", "\x89PNG\r\n\x1a\nnot really");
  ASSERT_TRUE(fx.make("cp wide.png second.png"));
  proc::Outcome o = tyview({"-width", "30", "-o", fx.path("%n.txt"), fx.path("wide.png"),
                            fx.path("bad.png"), fx.path("missing.gif"), fx.path("second.png")});
  EXPECT_EQ(o.code(), 1);
  auto err = lines(o.err);
  ASSERT_EQ(err.size(), 2u) << o.err;
  EXPECT_EQ(err[0].rfind("tyview: " + fx.path("bad.png") + ": corrupt PNG file", 0), 0u) << err[0];
  EXPECT_EQ(err[1].rfind("tyview: " + fx.path("missing.gif") + ": No such file", 0), 0u) << err[1];
  std::string first = imagetest::readfile(fx.path("wide.txt"));
  EXPECT_EQ(lines(first).size(), 8u);
  EXPECT_EQ(imagetest::readfile(fx.path("second.txt")), first);
  // Several files into one name without %n would overwrite each other.
  proc::Outcome one = tyview({"-o", fx.path("all.txt"), fx.path("wide.png"), fx.path("second.png")});
  EXPECT_EQ(one.code(), 1);
  EXPECT_NE(one.err.find("several files need %n"), std::string::npos);
}

// Every file of a folder, with the contents of each: what a batch wrote.
std::vector<std::pair<std::string, std::string>> written(const Fixtures &fx, const char *folder) {
  std::vector<std::pair<std::string, std::string>> files;
  for (const std::string &name : lines(
           proc::run({.path = "/bin/sh", .args = {"-c", "ls " + fx.path(folder)}, .env = {}}).out))
    files.push_back({name, imagetest::readfile(fx.path(std::string(folder) + "/" + name))});
  return files;
}

// A batch on several processes gives what it gives on one, byte for byte:
// standard output, the messages in the files' order, the files written, and
// the status; a failing file among many fails alone, and files whose outputs
// share a name (or standard input) keep their order among themselves.
TEST_F(Tyview, ABatchGivesTheSameOnAnyNumberOfProcesses) {
  ASSERT_TRUE(fx.make("mkdir out sub && for i in $(seq 1 24); do convert -size $((20 + 9 * i))x"
                      "$((12 + 5 * i)) plasma:fractal -depth 8 p$i.png; done && cp p3.png sub/p3.png "
                      "&& cp p7.png sub/p7.png"));
  fx.write("p11.png", "\x89PNG\r\n\x1a\nnot really");
  std::vector<std::string> files;
  for (int i = 1; i <= 24; i++) files.push_back(fx.path("p" + std::to_string(i) + ".png"));
  files.insert(files.begin() + 5, fx.path("sub/p3.png"));  // after p3: refused
  files.insert(files.begin() + 2, fx.path("sub/p7.png"));  // before p7: p7 refused
  files.insert(files.begin() + 9, fx.path("missing.png"));
  files.push_back("-");
  std::string input = imagetest::readfile(fx.path("p4.png"));
  struct Run {
    proc::Outcome o;
    std::vector<std::pair<std::string, std::string>> out;
  };
  auto batch = [&](const std::vector<std::string> &options, const std::string &jobs) {
    std::vector<std::string> args = {"-j", jobs, "-width", "24"};
    args.insert(args.end(), options.begin(), options.end());
    args.insert(args.end(), files.begin(), files.end());
    Run r{tyview(args, input), written(fx, "out")};
    fx.make("rm -f out/*");
    return r;
  };
  for (const std::vector<std::string> &options :
       {std::vector<std::string>{}, {"-o", fx.path("out/%n.txt")}, {"-format", "hp", "-o",
        fx.path("out/%n%c.hp")}}) {
    Run one = batch(options, "1");
    EXPECT_EQ(one.o.code(), 1);
    auto err = lines(one.o.err);
    // The order of the files: p1 p2 sub/p7 p3 p4 p5 sub/p3 p6 p7 missing p8 ...
    // p24 -; with names, sub/p3 and p7 find their names taken.
    size_t named = options.empty() ? 0 : 2;
    ASSERT_EQ(err.size(), named + 2) << one.o.err;
    if (named) {
      EXPECT_EQ(err[0].rfind("tyview: " + fx.path("sub/p3.png") + ": ", 0), 0u) << err[0];
      EXPECT_NE(err[0].find(" is the output of " + fx.path("p3.png")), std::string::npos) << err[0];
      EXPECT_EQ(err[1].rfind("tyview: " + fx.path("p7.png") + ": ", 0), 0u) << err[1];
      EXPECT_NE(err[1].find(" is the output of " + fx.path("sub/p7.png")), std::string::npos) << err[1];
      EXPECT_GE(one.out.size(), 23u);
    } else {
      EXPECT_GT(lines(one.o.out).size(), 100u);
    }
    EXPECT_EQ(err[named].rfind("tyview: " + fx.path("missing.png") + ": No such file", 0), 0u)
        << err[named];
    EXPECT_EQ(err[named + 1].rfind("tyview: " + fx.path("p11.png") + ": corrupt PNG file", 0), 0u)
        << err[named + 1];
    for (const char *jobs : {"4", "15"}) {
      Run many = batch(options, jobs);
      EXPECT_EQ(many.o.code(), one.o.code()) << jobs;
      EXPECT_EQ(many.o.err, one.o.err) << jobs;
      EXPECT_TRUE(many.o.out == one.o.out) << jobs;
      EXPECT_TRUE(many.out == one.out) << jobs;
    }
  }
  // A good batch exits with 0 on any number of processes.
  std::vector<std::string> good = {"-j", "3", "-o", fx.path("out/%n.txt")};
  for (int i = 12; i <= 24; i++) good.push_back(fx.path("p" + std::to_string(i) + ".png"));
  proc::Outcome o = tyview(good);
  EXPECT_EQ(o.code(), 0) << o.err;
  EXPECT_EQ(written(fx, "out").size(), 13u);
}

TEST_F(Tyview, OutputThatWouldOverwriteAnotherFilesIsRefused) {
  ASSERT_TRUE(fx.make("mkdir out && cp round.jpg a.jpg && convert round.jpg -negate a.tif"));
  std::string solo = tyview({"-width", "30", fx.path("a.jpg")}).out;
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> inputs;
    std::string refused, clash;  // the input refused, and the name it would take
    std::vector<std::string> written;
  } cases[] = {
      {{"-o", fx.path("out/%n.txt")}, {"a.jpg", "a.tif", "wide.png"}, "a.tif", "out/a.txt",
       {"out/a.txt", "out/wide.txt"}},
      {{"-o", fx.path("out/%n.txt")}, {"a.jpg", "wide.png", "a.jpg"}, "a.jpg", "out/a.txt",
       {"out/a.txt", "out/wide.txt"}},
      // Every page is checked, not just the template.
      {{"-format", "hp2", "-width", "160", "-height", "63", "-o", fx.path("out/p%n%c%e")},
       {"a.jpg", "a.tif"},
       "a.tif", "out/pa_0_0.hp", {"out/pa_0_0.hp", "out/pa_1_0.hp"}},
  };
  for (const Case &c : cases) {
    ASSERT_TRUE(fx.make("rm -f out/*"));
    std::vector<std::string> args = c.args;
    if (args[0] == "-o") args.insert(args.begin(), {"-width", "30"});
    for (const std::string &in : c.inputs) args.push_back(fx.path(in));
    proc::Outcome o = tyview(args);
    EXPECT_EQ(o.code(), 1) << c.clash;
    EXPECT_EQ(o.err, "tyview: " + fx.path(c.refused) + ": " + fx.path(c.clash) +
                         " is the output of " + fx.path("a.jpg") + " already\n");
    for (const std::string &w : c.written)
      EXPECT_FALSE(imagetest::readfile(fx.path(w)).empty()) << w;
  }
  // The first file's output is what it wrote, not the refused one's.
  ASSERT_TRUE(fx.make("rm -f out/*"));
  ASSERT_EQ(tyview({"-width", "30", "-o", fx.path("out/%n.txt"), fx.path("a.jpg"),
                    fx.path("a.tif")}).code(), 1);
  EXPECT_EQ(imagetest::readfile(fx.path("out/a.txt")), solo);
}

TEST_F(Tyview, TemplateCodesMeanTheSameInEveryFormat) {
  // One expansion for paged and other formats: %n is the input's name, the
  // rest the save driver's codes, where %% stands for nothing.
  struct Case {
    std::string format, templ, file;
  } cases[] = {
      {"text", "x%%y%n%e", "xyround.txt"},
      {"hp2", "x%%y%n%c%e", "xyround_0_0.hp"},
      {"text", "z%%n.txt", "zn.txt"},
      {"html", "q%n%x%y.htm", "qround.htm"},
      {"text", "pct%_%n.txt", "pct%_round.txt"},
  };
  for (const Case &c : cases) {
    proc::Outcome o = tyview({"-format", c.format, "-width", "30", "-height", "63", "-o",
                              fx.path(c.templ), fx.path("round.jpg")});
    EXPECT_EQ(o.code(), 0) << c.templ << o.err;
    EXPECT_FALSE(imagetest::readfile(fx.path(c.file)).empty()) << c.templ;
  }
}

// Whether libtyimage reports pictures shown in part (tyimage_warning).
TEST_F(Tyview, TruncatedPictureIsShownWithOneWarningLine) {
  ASSERT_TRUE(fx.make("convert -size 300x200 plasma:fractal -colorspace gray -depth 8 full.png && "
                      "convert full.png -quality 90 full.jpg && convert full.png full.gif"));
  for (const char *kind : {"png", "jpg", "gif"}) {
    std::string full = imagetest::readfile(fx.path(std::string("full.") + kind));
    std::string cut = fx.write(std::string("cut.") + kind, full.substr(0, full.size() * 2 / 3));
    proc::Outcome o = tyview({"-width", "40", cut});
    EXPECT_EQ(o.code(), 0) << kind << o.err;
    EXPECT_EQ(lines(o.out).size(), 13u) << kind;  // 300x200 at 8x16 cells: 40 * 0.5 * 2/3
    EXPECT_EQ(o.err.rfind("tyview: " + cut + ": ", 0), 0u) << kind << o.err;
    EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << kind << o.err;
  }
}

TEST(TyviewDemo, SamplePhotographIsWrittenAsText) {
  // What tools/demo.sh shows without a terminal: the photograph shipped in
  // data/, 512 x 512 at 80 columns of 8x16 cells, with some of every tone.
  proc::Outcome o = tyview({std::string(TY_SOURCE_DIR) + "/data/astronaut.jpg"});
  EXPECT_EQ(o.code(), 0) << o.err;
  EXPECT_EQ(o.err, "");
  auto rows = lines(o.out);
  ASSERT_EQ(rows.size(), 40u);
  for (const std::string &r : rows) EXPECT_EQ(r.size(), 80u);
  EXPECT_GT(std::count(o.out.begin(), o.out.end(), ' '), 100);
  auto inked = [](char ch) { return ch != ' ' && ch != '\n'; };
  EXPECT_GT(std::count_if(o.out.begin(), o.out.end(), inked), 1000);
}

TEST_F(Tyview, PagedFormatWritesOneFilePerPage) {
  proc::Outcome o = tyview({"-format", "hp2", "-width", "160", "-height", "63", "-o",
                            fx.path("p%n%c%e"), fx.path("round.jpg")});
  EXPECT_EQ(o.code(), 0) << o.err;
  for (const char *page : {"pround_0_0.hp", "pround_1_0.hp"}) {
    std::string file = imagetest::readfile(fx.path(page));
    EXPECT_EQ(file.rfind("\x1b(s7B", 0), 0u) << page;
    EXPECT_EQ(file.back(), '\f') << page;
  }
}

TEST_F(Tyview, VideoStreamOnStandardInput) {
  if (!imagetest::have("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
  ASSERT_TRUE(fx.make("ffmpeg -f lavfi -i testsrc=size=160x120:rate=10 -t 0.5 -pix_fmt yuv420p "
                      "-f yuv4mpegpipe clip.y4m"));
  proc::Outcome o = tyview({"-width", "24", "-"}, imagetest::readfile(fx.path("clip.y4m")));
  EXPECT_EQ(o.code(), 0) << o.err;
  auto rows = lines(o.out);
  ASSERT_EQ(rows.size(), 9u);  // 160x120 at 8x16 cells: 24 * 0.5 * 0.75
  EXPECT_EQ(rows[0].size(), 24u);
  proc::Outcome none = tyview({"-"}, "");
  EXPECT_EQ(none.code(), 1);
  EXPECT_EQ(none.err, "tyview: standard input: empty file\n");
}

TEST_F(Tyview, MissingPluginIsNamedWithTheFormat) {
  // A copy of the library in a folder of its own has no plugins beside it.
  ASSERT_TRUE(fx.make("mkdir alone && cp " + std::string(TYIMAGE_LIBRARY) + " alone/"));
  ASSERT_TRUE(fx.make("convert -size 8x8 xc:gray pic.tiff"));
  fx.write("clip.mkv", std::string("\x1a\x45\xdf\xa3") + std::string(60, '\0'));
  struct Case {
    const char *file, *says;
  } cases[] = {
      {"pic.tiff", ": TIFF format needs the vips plugin, which cannot be loaded ("},
      {"clip.mkv", ": video format needs the ffmpeg plugin, which cannot be loaded ("},
  };
  for (const Case &c : cases) {
    proc::Outcome o = proc::run(
        {.path = TYVIEW_PATH, .args = {fx.path(c.file)}, .env = {{"LD_LIBRARY_PATH", fx.path("alone")}}},
        "", 0, 60);
    EXPECT_EQ(o.code(), 1) << c.file;
    EXPECT_EQ(o.err.rfind("tyview: " + fx.path(c.file) + c.says, 0), 0u) << o.err;
    EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << o.err;
  }
}

// A picture written as text loads the libraries its decoder reads with and no
// others: no other codec, no terminfo, and (but under the sanitizers, whose
// runtime brings it) no shared C++ runtime.
TEST_F(Tyview, APictureLoadsOnlyWhatItNeeds) {
  ASSERT_TRUE(fx.make("convert -size 16x16 plasma:fractal -depth 8 -define png:color-type=2 "
                      "rgb.png && convert rgb.png -type Palette palette.png"));
  struct Case {
    const char *file;
    std::vector<std::string> needed, unneeded;
  } cases[] = {
      // Eight-bit RGB goes the direct path, which needs no libspng.
      {"rgb.png", {"libisal.so"}, {"libspng", "libjpeg", "libexif", "libgif", "libwebp"}},
      {"palette.png", {"libspng.so", "libisal.so"}, {"libjpeg", "libexif", "libgif", "libwebp"}},
      {"round.jpg", {"libjpeg.so"}, {"libspng", "libisal", "libexif", "libgif", "libwebp"}},
  };
  for (const Case &c : cases) {
    proc::Outcome o = proc::run(
        {.path = TYVIEW_PATH, .args = {"-format", "text", fx.path(c.file)},
         .env = {{"LD_DEBUG", "files"}}},
        "", 0, 120);
    ASSERT_EQ(o.code(), 0) << c.file;
    std::vector<std::string> unneeded = c.unneeded;
    unneeded.push_back("libtinfo");
    if (!TY_SANITIZED) {
      unneeded.push_back("libstdc++");
      unneeded.push_back("libgcc_s");
    }
    for (const std::string &lib : c.needed)
      EXPECT_NE(o.err.find("file=" + lib), std::string::npos) << c.file << " " << lib;
    for (const std::string &lib : unneeded)
      EXPECT_EQ(o.err.find("file=" + lib), std::string::npos) << c.file << " " << lib;
  }
}

TEST_F(Tyview, UsageErrorsExitWithStatusOne) {
  const std::vector<std::vector<std::string>> cases = {
      {}, {"-aspect", "0", "x.png"}, {"-background", "300", "x.png"}, {"-bogus", "x.png"},
      {"-width"}, {"-j", "0", "x.png"}, {"-j", "2.5", "x.png"}, {"-j"}};
  proc::Outcome huge = tyview({"-width", "100000", "-height", "100000", fx.path("round.jpg")});
  EXPECT_EQ(huge.code(), 1);
  EXPECT_EQ(huge.out, "");
  EXPECT_NE(huge.err.find("100000x100000 cells are too many"), std::string::npos) << huge.err;
  for (const auto &args : cases) {
    proc::Outcome o = tyview(args);
    EXPECT_EQ(o.code(), 1) << (args.empty() ? "" : args[0]);
    EXPECT_EQ(o.out, "");
    EXPECT_NE(o.err, "");
  }
}

// The ansi and html exports model fontconfig's monospace face (in an 8x16
// cell), and the page names it; -font keeps the built-in font; the other
// formats show no face and stay as they were.
TEST_F(Tyview, ExportsModelTheMonospaceFace) {
  if (!imagetest::have("fc-match")) GTEST_SKIP() << "fontconfig's tools are not installed";
  proc::Outcome family = proc::run({.path = "/usr/bin/fc-match", .args = {"-f", "%{family[0]}", "monospace"}, .env = {}});
  ASSERT_EQ(family.code(), 0);
  for (const char *format : {"html", "ansi", "text"}) {
    SCOPED_TRACE(format);
    std::vector<std::string> args = {"-format", format, "-width", "30", fx.path("round.jpg")};
    proc::Outcome modelled = tyview(args);
    args.insert(args.begin(), {"-font", "vga16"});
    proc::Outcome builtin = tyview(args);
    ASSERT_EQ(modelled.code(), 0) << modelled.err;
    ASSERT_EQ(builtin.code(), 0) << builtin.err;
    if (std::string(format) == "text") {
      EXPECT_EQ(modelled.out, builtin.out);
      continue;
    }
    EXPECT_NE(modelled.out, builtin.out);
    std::string style = "<PRE STYLE=\"font-family: '" + family.out +
                        "', monospace; font-size: 13px; line-height: 16px\">";
    EXPECT_EQ(modelled.out.find(style) != std::string::npos, std::string(format) == "html")
        << modelled.out.substr(0, 300);
    EXPECT_EQ(builtin.out.find("STYLE=\"font-family"), std::string::npos);
  }
  // A face named that cannot be read: an error, nothing written.
  proc::Outcome bad = tyview({"-fontfile", fx.path("round.jpg"), "-format", "ansi", fx.path("round.jpg")});
  EXPECT_EQ(bad.code(), 1);
  EXPECT_EQ(bad.out, "");
  EXPECT_NE(bad.err.find("cannot read it as a font"), std::string::npos) << bad.err;
}

TEST_F(Tyview, BrowserShowsTheHtmlPageAsTheTextOfThePicture) {
  if (!imagetest::have("chromium")) GTEST_SKIP() << "chromium is not installed";
  // The pager format has the same attributes as the page; its bold cells are
  // overstruck, character, backspace, character.
  // Both in the built-in font: html otherwise models the face it names.
  proc::Outcome more = tyview({"-width", "30", "-format", "more", fx.path("round.jpg")});
  std::string text = std::regex_replace(more.out, std::regex(".\b"), "");
  ASSERT_EQ(tyview({"-font", "vga16", "-nogreys", "-width", "30", "-o", fx.path("page.html"),
                    fx.path("round.jpg")})
                .code(), 0);
  std::vector<std::string> args = {"--headless", "--disable-gpu", "--no-first-run",
                                   "--disable-background-networking", "--disable-component-update",
                                   "--disable-sync", "--user-data-dir=" + fx.path("profile")};
  if (geteuid() == 0) args.push_back("--no-sandbox");
  args.push_back("--dump-dom");
  args.push_back("file://" + fx.path("page.html"));
  proc::Outcome page = proc::run({.path = "/usr/bin/chromium", .args = args, .env = {}}, "", 0, 120);
  ASSERT_EQ(page.code(), 0);
  size_t a = page.out.find("<pre>"), b = page.out.find("</pre>");
  ASSERT_NE(a, std::string::npos);
  std::string shown = page.out.substr(a + 5, b - a - 5);
  shown = std::regex_replace(shown, std::regex("</?b>"), "");
  shown = std::regex_replace(shown, std::regex("&lt;"), "<");
  shown = std::regex_replace(shown, std::regex("&gt;"), ">");
  shown = std::regex_replace(shown, std::regex("&amp;"), "&");
  EXPECT_EQ(shown, text);
}

}  // namespace
