// tyview full screen in a real terminal (tmux on a socket of its own): keys
// change the view and the status line, the terminal's size is followed, and
// q ends the program with the terminal given back.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "fixtures.h"
#include "tylib.h"

using imagetest::Fixtures;

namespace {

std::string output(const std::string &command) {
  std::string out;
  FILE *p = popen(command.c_str(), "r");
  if (!p) return out;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
  pclose(p);
  return out;
}

bool havetty() {
  for (int i = 0; ty_drivers[i]; i++)
    if (std::strcmp(ty_drivers[i]->shortname, "tty") == 0) return true;
  return false;
}

class Tmux : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!imagetest::have("tmux") || !imagetest::have("convert")) GTEST_SKIP() << "needs tmux and ImageMagick";
    socket_ = "tyview-test-" + std::to_string(getpid());
    ASSERT_TRUE(fx.make("convert -size 300x200 radial-gradient:white-black pic.png"));
    ASSERT_TRUE(fx.make("convert -size 64x64 xc:gray pic2.gif"));
  }
  void TearDown() override {
    if (!socket_.empty()) std::system(("tmux -L " + socket_ + " kill-server 2>/dev/null").c_str());
  }
  std::string tmux(const std::string &args) { return output("tmux -L " + socket_ + " " + args + " 2>&1"); }
  std::string screen() { return tmux("capture-pane -p -t t"); }
  // Waits until the screen holds `text`; false after ten seconds.
  bool waitfor(const std::string &text) {
    for (int i = 0; i < 200; i++) {
      if (screen().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
  // Runs tyview with `args` in a session of width x height, in folder `dir`
  // when one is given.
  void start(int width, int height, const std::string &args, const std::string &dir = "") {
    // Without the full-screen terminal drivers the console driver needs the size.
    std::string size = havetty() ? "" : " -width " + std::to_string(width) + " -height " +
                                            std::to_string(height);
    std::string command = std::string(TYVIEW_PATH) + size + " " + args +
                          "; echo tyview-exit=\\$?; sleep 30";
    tmux("-f /dev/null new-session -d -s t " + (dir.empty() ? "" : "-c " + dir + " ") + "-x " +
         std::to_string(width) + " -y " +
         std::to_string(height) + " \"TERM=xterm-256color " + command + "\"");
  }
  Fixtures fx;
  std::string socket_;
};

TEST_F(Tmux, KeysChangeTheViewAndQuitEndsCleanly) {
  // Wide enough for the status line's long form with the files' whole names.
  start(130, 30, fx.path("pic.png") + " " + fx.path("pic2.gif"));
  ASSERT_TRUE(waitfor("zoom 1.00 fit")) << screen();
  EXPECT_TRUE(waitfor("300x200 PNG"));
  struct Step {
    const char *keys, *shows;
  } steps[] = {
      {"+", "zoom 1.25 fit"}, {"-", "zoom 1.00 fit"}, {"f", "zoom 1.00 fill"},
      {"B", "bright 8"},      {"b", "bright 0"},      {"C", "contrast 8"},
      {"G", "gamma 1.10"},    {"d", "nodither"},  {"i", "inverse"},
      {"n", "noise"},         {">", "64x64 GIF"},     {"<", "300x200 PNG"},
  };
  for (const Step &s : steps) {
    tmux(std::string("send-keys -t t -l '") + s.keys + "'");
    EXPECT_TRUE(waitfor(s.shows)) << s.keys << "\n" << screen();
  }
  // s asks for a name in the status line; its extension picks the format.
  tmux("send-keys -t t -l s");
  EXPECT_TRUE(waitfor("Save as:")) << screen();
  tmux("send-keys -t t -l '" + fx.path("view.html") + "'");
  tmux("send-keys -t t Enter");
  EXPECT_TRUE(waitfor("saved as " + fx.path("view.html"))) << screen();
  EXPECT_EQ(imagetest::readfile(fx.path("view.html")).rfind("<HTML>", 0), 0u);
  std::string before = screen();
  tmux("send-keys -t t Right");
  tmux("send-keys -t t -l '+'");
  EXPECT_TRUE(waitfor("zoom 1.25"));
  EXPECT_NE(screen(), before);
  tmux("send-keys -t t -l q");
  EXPECT_TRUE(waitfor("tyview-exit=0")) << screen();
  EXPECT_EQ(screen().find("zoom"), std::string::npos) << "the screen was not given back";
}

TEST_F(Tmux, SuspendAndResumeRedrawTheView) {
  // The vips plugin's worker threads outlive the read: a resume that one of
  // them takes must still wake the viewer, which waits for a key while the
  // animation is paused.
  ASSERT_TRUE(fx.make("convert -size 200x150 xc:gray40 pic.tiff"));
  ASSERT_TRUE(fx.make("convert -size 120x90 xc:gray20 xc:gray70 -set delay 20 anim.gif"));
  tmux("-f /dev/null new-session -d -s t -x 90 -y 30 \"env -i PATH=/usr/bin:/bin "
       "TERM=xterm-256color HOME=" + fx.path("") +
       " PS1=shell-ready: bash --norc --noprofile -i\"");
  ASSERT_TRUE(waitfor("shell-ready:")) << screen();
  tmux("send-keys -t t '" + std::string(TYVIEW_PATH) + " " + fx.path("pic.png") + " " +
       fx.path("pic.tiff") + " " + fx.path("anim.gif") + "' Enter");
  ASSERT_TRUE(waitfor("300x200 PNG")) << screen();
  for (const char *step : {">", ">", "<", ">"})
    tmux(std::string("send-keys -t t -l '") + step + "'");
  ASSERT_TRUE(waitfor("120x90 GIF")) << screen();
  tmux("send-keys -t t -l ' '");
  ASSERT_TRUE(waitfor("paused")) << screen();
  for (int round = 0; round < 3; round++) {
    tmux("send-keys -t t C-z");
    ASSERT_TRUE(waitfor("Stopped")) << round << "\n" << screen();
    tmux("send-keys -t t clear Enter");
    ASSERT_TRUE(waitfor("shell-ready:")) << screen();
    tmux("send-keys -t t fg Enter");
    EXPECT_TRUE(waitfor("120x90 GIF")) << round << "\n" << screen();
    EXPECT_EQ(tmux("display -p -t t '#{cursor_flag}'"), "0\n") << round << ": the cursor is shown";
  }
  tmux("send-keys -t t -l q");
  EXPECT_TRUE(waitfor("shell-ready:")) << screen();
}

TEST_F(Tmux, SavePromptStandsOnTheStatusLineAndEscapeCancelsIt) {
  start(80, 24, fx.path("pic.png"));
  ASSERT_TRUE(waitfor("300x200 PNG")) << screen();
  tmux("send-keys -t t -l s");
  ASSERT_TRUE(waitfor("Save as:")) << screen();
  std::string s = screen();
  // The label, the default name and the cursor after it, all on the last row.
  std::vector<std::string> rows;
  for (size_t at = 0, nl; (nl = s.find('\n', at)) != std::string::npos; at = nl + 1)
    rows.push_back(s.substr(at, nl - at));
  ASSERT_EQ(rows.size(), 24u) << s;
  EXPECT_EQ(rows[23], "Save as: pic.png.html") << s;
  EXPECT_EQ(s.find("pic.png.html"), s.find("Save as: pic.png.html") + 9) << s;
  EXPECT_EQ(tmux("display -p -t t '#{cursor_x},#{cursor_y},#{cursor_flag}'"), "21,23,1\n");
  // A name typed, then Escape: nothing is written and the view goes on.
  tmux("send-keys -t t -l '" + fx.path("no.html") + "'");
  ASSERT_TRUE(waitfor("no.html")) << screen();
  tmux("send-keys -t t Escape");
  EXPECT_TRUE(waitfor("zoom 1.00 fit")) << screen();
  EXPECT_EQ(screen().find("Save as:"), std::string::npos) << screen();
  EXPECT_EQ(tmux("display -p -t t '#{cursor_flag}'"), "0\n");
  tmux("send-keys -t t -l +");
  EXPECT_TRUE(waitfor("zoom 1.25 fit")) << screen();
  EXPECT_TRUE(imagetest::readfile(fx.path("no.html")).empty());
  // The name is a template as -o's, whatever the format.
  tmux("send-keys -t t -l s");
  ASSERT_TRUE(waitfor("Save as:")) << screen();
  tmux("send-keys -t t -l '" + fx.path("x%%y%n.txt") + "'");
  tmux("send-keys -t t Enter");
  EXPECT_TRUE(waitfor("saved as " + fx.path("xypic.txt") + " (Text file)")) << screen();
  EXPECT_FALSE(imagetest::readfile(fx.path("xypic.txt")).empty());
  tmux("send-keys -t t -l q");
  EXPECT_TRUE(waitfor("tyview-exit=0")) << screen();
}

TEST_F(Tmux, ExitStatusSaysWhetherEveryFileWasShown) {
  fx.write("bad.png", "\x89PNG\r\n\x1a\nnot really");
  std::string tyview = TYVIEW_PATH;
  struct Case {
    std::string command, ready;
    std::vector<std::string> keys;  // send-keys arguments, one call each
    std::string status;
  } cases[] = {
      {tyview + " " + fx.path("pic.png") + " " + fx.path("pic2.gif"), "300x200 PNG",
       {"-l '>'", "-l q"}, "tyview-exit=0"},
      // A file that could not be read, interactively too.
      {tyview + " " + fx.path("pic.png") + " " + fx.path("bad.png"), "300x200 PNG",
       {"-l '>'", "-l '<'", "-l q"}, "tyview-exit=1"},
      {tyview + " " + fx.path("bad.png") + " " + fx.path("pic.png"), "corrupt PNG",
       {"-l '>'", "-l q"}, "tyview-exit=1"},
      {tyview + " " + fx.path("pic.png"), "300x200 PNG", {"C-c"}, "tyview-exit=99"},
      // Ctrl-C in a batch, while it waits for the second file's bytes: they
      // come from a pipe that this test holds open, so that nothing but
      // tyview and its shell takes the interrupt.
      {tyview + " -o " + fx.path("%n.txt") + " " + fx.path("pic.png") + " - < " +
           fx.path("feed"),
       "1/2", {"C-c"}, "tyview-exit=99"},
  };
  ASSERT_EQ(mkfifo(fx.path("feed").c_str(), 0600), 0);
  // Read and write, so the open neither waits for a reader nor ends the
  // reader's wait for bytes.
  int feed = open(fx.path("feed").c_str(), O_RDWR);
  ASSERT_GE(feed, 0);
  for (const Case &c : cases) {
    tmux("-f /dev/null new-session -d -s t -x 100 -y 30 \"TERM=xterm-256color " + c.command +
         "; echo tyview-exit=\\$?; sleep 30\"");
    ASSERT_TRUE(waitfor(c.ready)) << c.command << "\n" << screen();
    for (const std::string &k : c.keys) tmux("send-keys -t t " + k);
    EXPECT_TRUE(waitfor(c.status)) << c.command << "\n" << screen();
    if (c.status == "tyview-exit=99") {
      EXPECT_NE(("\n" + screen()).find("\nInterrupt (Ctrl-C)\n"), std::string::npos) << screen();
    }
    tmux("kill-session -t t");
  }
  close(feed);
}

// The last row of a screen capture.
std::string lastrow(const std::string &screen) {
  size_t end = screen.find_last_not_of('\n');
  size_t start = screen.rfind('\n', end);
  return screen.substr(start == std::string::npos ? 0 : start + 1, end - start);
}

TEST_F(Tmux, StatusLineKeepsTheFileNameAndQuestionMarkShowsTheKeys) {
  // At 80 columns the settings are shortened, then left out, as the names
  // grow; a name longer than the line keeps its end.
  std::string medium = "a-picture-with-a-name.png";
  std::string longer = "a-picture-with-a-longer-name-than-that-one.png";
  std::string verylong = std::string(200, 'v') + ".png";
  for (const std::string &name : {std::string("p.png"), medium, longer, verylong})
    ASSERT_TRUE(fx.make("cp pic.png " + name));
  start(80, 24, "p.png " + medium + " " + longer + " " + verylong, fx.path(""));
  std::string tail = verylong.substr(verylong.size() - (80 - 12 - 3 - 4));
  struct Step {
    const char *key;
    std::string row;
  } steps[] = {
      {"", "zoom 1.00 fit  bright 0 contrast 0 gamma 1.00 floyd | 300x200 PNG p.png 1/4"},
      {">", "zoom 1.00 fit b0 c0 g1.00 floyd | 300x200 PNG " + medium + " 2/4"},
      {">", "300x200 PNG " + longer + " 3/4"},
      {">", "300x200 PNG ..." + tail + " 4/4"},
      {"?", "keys: arrows or drag pan  + - zoom  f fit/fill  b B bright  c C contrast"},
      {"?", "keys: g G gamma  d dither  i invert  n noise  s save  > < next/previous"},
      {"?", "keys: space pause  left right seek (video)  q quit"},
      {"?", "keys: arrows or drag pan  + - zoom  f fit/fill  b B bright  c C contrast"},
      {">", "zoom 1.00 fit  bright 0 contrast 0 gamma 1.00 floyd | 300x200 PNG p.png 1/4"},
  };
  for (const Step &st : steps) {
    if (*st.key) tmux(std::string("send-keys -t t -l '") + st.key + "'");
    bool shown = false;
    for (int i = 0; i < 100 && !shown; i++) {
      shown = lastrow(screen()) == st.row;
      if (!shown) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(shown) << st.key << "\n" << st.row << "\n" << lastrow(screen());
  }
  tmux("send-keys -t t -l q");
  EXPECT_TRUE(waitfor("tyview-exit=0")) << screen();
}

// The same screen on one process and on several.
TEST_F(Tmux, BatchShowsProgressOnATerminal) {
  std::string first;
  for (const char *jobs : {"1", "3"}) {
    std::string command = std::string(TYVIEW_PATH) + " -j " + jobs + " -o " + fx.path("%n.txt") +
                          " " + fx.path("pic.png") + " " + fx.path("gone.png") + " " +
                          fx.path("pic2.gif") + "; echo tyview-exit=\\$?; sleep 30";
    tmux("-f /dev/null new-session -d -s t -x 100 -y 10 \"" + command + "\"");
    ASSERT_TRUE(waitfor("tyview-exit=1")) << screen();
    std::string s = screen();
    // The message stands on a line of its own, and the bar ends full.
    EXPECT_NE(("\n" + s).find("\ntyview: " + fx.path("gone.png") + ": No such file or directory\n"),
              std::string::npos) << s;
    EXPECT_NE(s.find("[##############################] 3/3"), std::string::npos) << s;
    EXPECT_FALSE(imagetest::readfile(fx.path("pic2.txt")).empty());
    if (first.empty())
      first = s;
    else
      EXPECT_EQ(s, first);
    tmux("kill-session -t t");
    fx.make("rm -f pic.txt pic2.txt");
  }
}

TEST_F(Tmux, VideoPipedToStandardInputPlaysAndKeysStillWork) {
  if (!imagetest::have("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
  ASSERT_TRUE(fx.make("ffmpeg -f lavfi -i testsrc2=s=160x120:r=25 -t 30 -pix_fmt yuv420p "
                      "-f yuv4mpegpipe clip.y4m"));
  std::string size = havetty() ? "" : " -width 90 -height 30";
  std::string command = "cat " + fx.path("clip.y4m") + " | " + TYVIEW_PATH + size +
                        " -; echo tyview-exit=\\$?; sleep 30";
  tmux("-f /dev/null new-session -d -s t -x 90 -y 30 \"" + command + "\"");
  ASSERT_TRUE(waitfor("160x120 FFmpeg")) << screen();
  tmux("send-keys -t t -l ' '");
  EXPECT_TRUE(waitfor("paused")) << screen();
  tmux("send-keys -t t -l q");
  EXPECT_TRUE(waitfor("tyview-exit=0")) << screen();
}

TEST_F(Tmux, PictureFromAPipeIsShownAgainAfterTheNextFile) {
  // A pipe cannot be read twice: its picture is kept while another is shown.
  std::string size = havetty() ? "" : " -width 90 -height 30";
  std::string command = "cat " + fx.path("pic.png") + " | " + TYVIEW_PATH + size + " - " +
                        fx.path("pic2.gif") + "; echo tyview-exit=\\$?; sleep 30";
  tmux("-f /dev/null new-session -d -s t -x 90 -y 30 \"" + command + "\"");
  ASSERT_TRUE(waitfor("300x200 PNG")) << screen();
  for (const char *step : {">", "<", ">", "<"}) {
    tmux(std::string("send-keys -t t -l '") + step + "'");
    EXPECT_TRUE(waitfor(*step == '>' ? "64x64 GIF" : "300x200 PNG")) << step << "\n" << screen();
  }
  tmux("send-keys -t t -l q");
  EXPECT_TRUE(waitfor("tyview-exit=0")) << screen();
}

// The position in seconds that the status line shows while paused, or -1.
double position(const std::string &screen) {
  std::smatch m;
  if (!std::regex_search(screen, m, std::regex("([0-9]+\\.[0-9])s paused"))) return -1;
  return std::atof(m[1].str().c_str());
}

TEST_F(Tmux, VideoFileSeeksWithLeftAndRight) {
  if (!imagetest::have("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
  ASSERT_TRUE(fx.make("ffmpeg -f lavfi -i testsrc2=s=160x120:r=25 -t 40 -c:v mpeg4 -g 25 clip.mkv"));
  start(90, 30, fx.path("clip.mkv"));
  ASSERT_TRUE(waitfor("160x120 FFmpeg")) << screen();
  tmux("send-keys -t t -l ' '");  // paused, so that only the seeks move it
  ASSERT_TRUE(waitfor("paused")) << screen();
  double before = position(screen());
  ASSERT_GE(before, 0) << screen();
  tmux("send-keys -t t Right");
  tmux("send-keys -t t Right");
  bool moved = false;
  for (int i = 0; i < 100 && !moved; i++) {
    moved = position(screen()) >= before + 9;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_TRUE(moved) << before << "\n" << screen();
  tmux("send-keys -t t Left");
  EXPECT_TRUE(waitfor("paused")) << screen();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_LT(position(screen()), before + 9) << screen();
  tmux("send-keys -t t -l q");
  EXPECT_TRUE(waitfor("tyview-exit=0")) << screen();
}

// Whether SGR output sets a background other than black.
bool greybackground(const std::string &sgr) {
  std::smatch m;
  for (auto at = sgr.cbegin(); std::regex_search(at, sgr.cend(), m, std::regex("\\[([0-9;]*)m"));
       at = m.suffix().first) {
    std::string p = ";" + m[1].str() + ";";
    std::smatch b;
    if (std::regex_search(p, b, std::regex(";48;5;([0-9]+);")) && b[1] != "16" && b[1] != "0")
      return true;
    if (std::regex_search(p, b, std::regex(";48;2;([0-9]+);([0-9]+);([0-9]+);")) &&
        (b[1] != "0" || b[2] != "0" || b[3] != "0"))
      return true;
    if (std::regex_search(p, std::regex(";(4[1-7]|10[0-7]);"))) return true;
  }
  return false;
}

// The colours, foreground and background, that the SGR sequences of a
// captured pane set, as sRGB (256-colour indexes through xterm's palette; the
// 16 system colours as grey when they are black, white or a grey).
struct shown {
  bool background;
  int r, g, b;
  bool indexed;  // set by a 256-colour index rather than as 24 bits
  bool grey() const { return r == g && g == b; }
};
std::vector<shown> sgrcolours(const std::string &sgr) {
  static const int cube[6] = {0, 95, 135, 175, 215, 255};
  std::vector<shown> found;
  std::smatch m;
  for (auto at = sgr.cbegin(); std::regex_search(at, sgr.cend(), m, std::regex("\\[([0-9;]*)m"));
       at = m.suffix().first) {
    std::vector<int> p;
    std::string text = m[1].str();
    for (size_t i = 0; i <= text.size();) {
      size_t end = text.find(';', i);
      if (end == std::string::npos) end = text.size();
      p.push_back(end > i ? std::atoi(text.substr(i, end - i).c_str()) : 0);
      i = end + 1;
    }
    for (size_t i = 0; i < p.size(); i++) {
      if ((p[i] != 38 && p[i] != 48) || i + 1 >= p.size()) continue;
      bool bg = p[i] == 48;
      if (p[i + 1] == 2 && i + 4 < p.size()) {
        found.push_back({bg, p[i + 2], p[i + 3], p[i + 4], false});
        i += 4;
      } else if (p[i + 1] == 5 && i + 2 < p.size()) {
        int n = p[i + 2];
        if (n >= 232)
          found.push_back({bg, 8 + 10 * (n - 232), 8 + 10 * (n - 232), 8 + 10 * (n - 232), true});
        else if (n >= 16)
          found.push_back(
              {bg, cube[(n - 16) / 36], cube[(n - 16) / 6 % 6], cube[(n - 16) % 6], true});
        else if (n == 0 || n == 7 || n == 8 || n == 15)
          found.push_back({bg, n * 17, n * 17, n * 17, true});
        else
          found.push_back({bg, 255, 0, 255, true});  // a system colour: not grey
        i += 2;
      }
    }
  }
  return found;
}

TEST_F(Tmux, ColourByDefaultAndEachLookOnRequest) {
  // A red half beside a blue one, on a terminal with 24-bit colour and on one
  // with 256 colours. By default the picture is in its colours; -grey shows
  // their luminances as free greys (red 127, blue 76, or the palette's nearest);
  // -greys only the greys of the pairs (0, 85, 170, 255, or the nearest);
  // -nogreys no background but black.
  ASSERT_TRUE(fx.make("convert -size 100x100 xc:red xc:blue +append halves.png"));
  auto near = [](const std::vector<shown> &list, int level) {
    return std::any_of(list.begin(), list.end(), [&](const shown &s) {
      return s.background && s.grey() && std::abs(s.r - level) <= 6;
    });
  };
  auto allgrey = [](const std::vector<shown> &list) {
    return std::all_of(list.begin(), list.end(), [](const shown &s) { return s.grey(); });
  };
  for (const char *colorterm : {"truecolor", ""}) {
    for (const char *look : {"", "-grey", "-greys", "-nogreys"}) {
      std::string size = havetty() ? "" : " -width 40 -height 12";
      tmux("-f /dev/null new-session -d -s t -x 40 -y 12 \"TERM=xterm-256color COLORTERM=" +
           std::string(colorterm) + " " + TYVIEW_PATH + size + " " + look + " " +
           fx.path("halves.png") + "; echo tyview-exit=\\$?; sleep 30\"");
      ASSERT_TRUE(waitfor("200x100 PNG")) << look << "\n" << screen();
      // The picture's rows, above the status line.
      std::string pane = tmux("capture-pane -p -e -t t -S 0 -E 9");
      std::vector<shown> c = sgrcolours(pane);
      std::string what = std::string("COLORTERM=") + colorterm + " " + look + "\n" + pane;
      // Colour and free greys come as 24 bits where the terminal has them,
      // else as palette indexes, never both.
      if (!*look || std::string(look) == "-grey") {
        const bool indexed = !*colorterm;
        EXPECT_FALSE(c.empty()) << what;
        EXPECT_TRUE(std::all_of(c.begin(), c.end(),
                                [&](const shown &s) { return s.indexed == indexed; }))
            << what;
      }
      if (!*look) {
        auto is = [&](int r, int g, int b) {
          return std::any_of(c.begin(), c.end(),
                             [&](const shown &s) { return s.r == r && s.g == g && s.b == b; });
        };
        EXPECT_TRUE(is(255, 0, 0) && is(0, 0, 255)) << what;
      } else if (std::string(look) == "-grey") {
        EXPECT_TRUE(allgrey(c) && near(c, 127) && near(c, 76)) << what;
      } else if (std::string(look) == "-greys") {
        EXPECT_TRUE(allgrey(c)) << what;
        for (const shown &s : c)
          if (s.background) {
            int off = s.r % 85 < 43 ? s.r % 85 : 85 - s.r % 85;
            EXPECT_LE(off, 8) << s.r << " " << what;
          }
        EXPECT_TRUE(greybackground(pane)) << what;
      } else {
        EXPECT_TRUE(allgrey(c)) << what;
        EXPECT_FALSE(greybackground(pane)) << what;
      }
      tmux("send-keys -t t -l q");
      EXPECT_TRUE(waitfor("tyview-exit=0")) << screen();
      tmux("kill-session -t t");
    }
  }
  // With 16 colours the default and -grey are the grey pairs of -greys.
  std::vector<std::string> panes;
  for (const char *look : {"", "-grey", "-greys"}) {
    std::string size = havetty() ? "" : " -width 40 -height 12";
    tmux("-f /dev/null new-session -d -s t -x 40 -y 12 \"TERM=xterm COLORTERM= " +
         std::string(TYVIEW_PATH) + size + " " + look + " " + fx.path("halves.png") +
         "; echo tyview-exit=\\$?; sleep 30\"");
    ASSERT_TRUE(waitfor("200x100 PNG")) << look << "\n" << screen();
    panes.push_back(tmux("capture-pane -p -e -t t -S 0 -E 9"));
    tmux("send-keys -t t -l q");
    EXPECT_TRUE(waitfor("tyview-exit=0")) << screen();
    tmux("kill-session -t t");
  }
  EXPECT_TRUE(greybackground(panes[2])) << panes[2];
  EXPECT_EQ(panes[0], panes[2]);
  EXPECT_EQ(panes[1], panes[2]);
}

TEST_F(Tmux, VideoPlaysInColour) {
  if (!imagetest::have("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
  ASSERT_TRUE(fx.make("ffmpeg -f lavfi -i testsrc2=s=160x120:r=25 -t 30 -c:v mpeg4 clip.mkv"));
  std::string size = havetty() ? "" : " -width 90 -height 30";
  tmux("-f /dev/null new-session -d -s t -x 90 -y 30 \"TERM=xterm-256color COLORTERM=truecolor " +
       std::string(TYVIEW_PATH) + size + " " + fx.path("clip.mkv") +
       "; echo tyview-exit=\\$?; sleep 30\"");
  ASSERT_TRUE(waitfor("160x120 FFmpeg")) << screen();
  // Frames follow one another in colour: two captures a while apart differ,
  // and each shows colours that are not grey.
  std::string first = tmux("capture-pane -p -e -t t -S 0 -E 27");
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  std::string second = tmux("capture-pane -p -e -t t -S 0 -E 27");
  EXPECT_NE(first, second);
  for (const std::string &pane : {first, second}) {
    std::vector<shown> c = sgrcolours(pane);
    EXPECT_GT(std::count_if(c.begin(), c.end(), [](const shown &s) { return !s.grey(); }), 20)
        << pane;
  }
  tmux("send-keys -t t -l q");
  EXPECT_TRUE(waitfor("tyview-exit=0")) << screen();
}

TEST_F(Tmux, FollowsTheTerminalSize) {
  if (!havetty()) GTEST_SKIP() << "the full-screen terminal drivers are not built";
  start(90, 30, fx.path("pic.png"));
  ASSERT_TRUE(waitfor("zoom 1.00 fit")) << screen();
  tmux("resize-window -t t -x 60 -y 20");
  // The status line moves to the new last row, fitted to the new width.
  for (int i = 0; i < 100; i++) {
    std::string s = screen();
    size_t nl = 0, rows = 0;
    std::string last;
    for (size_t at = 0; (nl = s.find('\n', at)) != std::string::npos; at = nl + 1, rows++)
      last = s.substr(at, nl - at);
    if (rows == 20 && last.find("300x200 PNG") != std::string::npos && last.size() <= 60) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (i == 99) FAIL() << s;
  }
  tmux("send-keys -t t Escape");
  EXPECT_TRUE(waitfor("tyview-exit=0")) << screen();
}

}  // namespace
