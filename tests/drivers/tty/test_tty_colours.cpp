// The terminal display's colour cells on a pseudo-terminal read by a terminal
// emulator: the mask it reports by depth and locale, the glyphs and colours
// shown at 24 bits and in the 256 colours, quadrants among them, a frame
// after a frame sending only its changes, callers without colour cells
// getting the bytes they always got, and the colours in tmux.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "drivers/tty/colours.h"
#include "looks.h"
#include "render/colourtone.h"
#include "ptyrun.h"
#include "text/cp437.h"
#include "tylib.h"

namespace {

// The cells colourprog wrote after a frame.
struct Dump {
  int width = 0, height = 0, supported = 0;
  std::vector<unsigned char> text, attr, colours;
};

bool readdump(const std::string &name, Dump &d) {
  std::ifstream f(name, std::ios::binary);
  if (!(f >> d.width >> d.height >> d.supported) || f.get() != '\n') return false;
  const std::size_t cells = static_cast<std::size_t>(d.width) * d.height;
  d.text.resize(cells);
  d.attr.resize(cells);
  d.colours.resize(6 * cells);
  f.read(reinterpret_cast<char *>(d.text.data()), static_cast<std::streamsize>(cells));
  f.read(reinterpret_cast<char *>(d.attr.data()), static_cast<std::streamsize>(cells));
  f.read(reinterpret_cast<char *>(d.colours.data()), static_cast<std::streamsize>(6 * cells));
  return static_cast<bool>(f);
}

bool exists(const std::string &name) { return access(name.c_str(), F_OK) == 0; }

std::string utf8(const ty::detail::utf8glyph &g) { return std::string(g.bytes, g.length); }

// The colour of a record as the emulator reports it: 0xRRGGBB, or the
// palette index.
int colourof(const unsigned char *c, bool indexed) {
  return indexed ? ty::detail::paletteindex(c) : c[0] << 16 | c[1] << 8 | c[2];
}

// Every cell as the terminal should show it: coloured cells by their look,
// the others (the label, grey pairs) by their glyph.
int mismatches(const vtscreen &vt, const Dump &d, bool indexed, std::string *first = nullptr) {
  int bad = 0;
  for (int r = 0; r < d.height; ++r)
    for (int x = 0; x < d.width; ++x) {
      const std::size_t i = static_cast<std::size_t>(r) * d.width + x;
      const unsigned char chr = d.text[i], attr = d.attr[i];
      look got = shownlook(vt, r, x, indexed), want;
      if (attr == TY_COLOUR || attr == TY_QUADRANT) {
        const std::string g = attr == TY_QUADRANT ? utf8(ty::detail::quadrantglyphs[chr & 15])
                                                  : utf8(ty::detail::cp437glyphs[chr]);
        want = lookof(g, colourof(&d.colours[6 * i], indexed), colourof(&d.colours[6 * i + 3], indexed), false);
      } else {
        std::string g = vt.glyph(r, x);
        if (g.empty()) g = " ";
        const bool blank = ty::detail::cp437glyphs[chr].bytes[0] == ' ' || chr == 255;
        if (g == utf8(ty::detail::cp437glyphs[chr]) || (blank && g == " ")) continue;
        got = lookof(g, 0, 0, false);
        want = lookof(utf8(ty::detail::cp437glyphs[chr]), 0, 0, false);
      }
      if (got == want) continue;
      if (!bad++ && first) {
        std::ostringstream os;
        os << r << "," << x << ": shown " << got << ", wanted " << want;
        *first = os.str();
      }
    }
  return bad;
}

// Waits for the dump of a frame, then takes in the rest of its bytes: they
// were all written before the dump, so they come with no pause.
bool frameshown(ptyrun &t, const std::string &name) {
  if (!t.waitfor([&] { return exists(name); })) return false;
  for (std::size_t before = ~std::size_t{0}; before != t.output.size();) {
    before = t.output.size();
    t.waitfor([] { return false; }, 50);
  }
  return true;
}

// The cell shows greys only (as palette cells do), where its colours are
// known: at 24 bits, or among the 256 colours.
bool grey(const vtscreen &vt, int row, int col, bool indexed) {
  for (bool fg : {true, false}) {
    if (indexed) {
      const int i = fg ? vt.foreground(row, col) : vt.background(row, col);
      if (i < 232 && (i < 16 || (i - 16) % 43 != 0)) return false;
    } else {
      const int c = vt.rgb(row, col, fg);
      if ((c >> 16) != (c & 0xFF) || ((c >> 8) & 0xFF) != (c & 0xFF)) return false;
    }
  }
  return true;
}

// A folder of its own for the dumps.
struct Folder {
  std::string path;
  Folder() {
    char name[] = "/tmp/tycolourXXXXXX";
    path = mkdtemp(name) ? name : "/tmp";
  }
  ~Folder() { std::system(("rm -rf '" + path + "'").c_str()); }
};

struct DepthCase {
  std::vector<std::string> env;
  int bits;  // colour bits of the mask in force
  const char *label;
};

const DepthCase kDepths[] = {
    {{"TERM=xterm-256color", "COLORTERM=truecolor", "LANG=C.UTF-8"}, TY_COLOURS | TY_QUADRANTS, "truecolor"},
    {{"TERM=xterm-direct", "LANG=C.UTF-8"}, TY_COLOURS | TY_QUADRANTS, "terminfo RGB"},
    {{"TERM=xterm-256color", "LANG=C.UTF-8"}, TY_COLOURS | TY_QUADRANTS | TY_PALETTE256, "256 colours"},
    {{"TERM=xterm-256color", "COLORTERM=24bit", "LANG=C"}, TY_COLOURS, "24bit, ASCII"},
    {{"TERM=xterm", "LANG=C.UTF-8"}, 0, "16 colours: grey pairs"},
};

TEST(TtyColours, FramesShowTheChosenGlyphsAndColoursAndThenOnlyTheChanges) {
  for (const DepthCase &k : kDepths) {
    SCOPED_TRACE(k.label);
    Folder dir;
    const std::string dump = dir.path + "/cells";
    ptyrun t(24, 80);
    t.start({COLOURPROG, "colour", dump}, "", k.env);
    Dump d1, d2, d3;
    ASSERT_TRUE(frameshown(t, dump + ".1")) << t.screentext();
    ASSERT_TRUE(readdump(dump + ".1", d1));
    EXPECT_EQ(d1.supported & (TY_COLOURS | TY_QUADRANTS | TY_PALETTE256), k.bits);
    const bool indexed = k.bits & TY_PALETTE256;
    std::string why;
    EXPECT_TRUE(t.waitfor([&] { return mismatches(t.vt, d1, indexed) == 0; }, 3000))
        << mismatches(t.vt, d1, indexed, &why) << " cells differ, first " << why;
    int coloured = 0, quadrants = 0;
    for (unsigned char a : d1.attr) coloured += a == TY_COLOUR || a == TY_QUADRANT, quadrants += a == TY_QUADRANT;
    if (k.bits) {
      EXPECT_GT(coloured, 1000);
    } else {
      EXPECT_EQ(coloured, 0);
    }
    if (k.bits & TY_QUADRANTS) {
      EXPECT_GT(quadrants, 20);
    } else {
      EXPECT_EQ(quadrants, 0);
    }
    const std::size_t first = t.output.size();

    t.send("x");
    ASSERT_TRUE(frameshown(t, dump + ".2")) << t.screentext();
    ASSERT_TRUE(readdump(dump + ".2", d2));
    EXPECT_TRUE(t.waitfor([&] { return mismatches(t.vt, d2, indexed) == 0; }, 3000))
        << mismatches(t.vt, d2, indexed, &why) << " cells differ, first " << why;
    // Only the box changed: a few dozen bytes a cell at most, not the frame.
    std::size_t changed = 0;
    for (std::size_t i = 0; i < d1.text.size(); ++i)
      changed += d1.text[i] != d2.text[i] || d1.attr[i] != d2.attr[i] ||
                 std::memcmp(&d1.colours[6 * i], &d2.colours[6 * i], 6) != 0;
    const std::size_t second = t.output.size() - first;
    EXPECT_GT(changed, 50u);
    EXPECT_GT(second, 0u);
    EXPECT_LE(second, 40 * changed + 300) << changed << " cells changed of " << d1.text.size() << "; frame 1 took "
                                          << first << " bytes";

    t.send("x");
    ASSERT_TRUE(frameshown(t, dump + ".3")) << t.screentext();
    EXPECT_EQ(t.output.size() - first - second, 0u) << "nothing changed, nothing sent";

    // Out of colour mode and back: no coloured cell stays behind.
    for (const char *frame : {".4", ".5"}) {
      t.send("x");
      Dump d;
      ASSERT_TRUE(frameshown(t, dump + frame)) << t.screentext();
      ASSERT_TRUE(readdump(dump + frame, d));
      EXPECT_TRUE(t.waitfor([&] { return mismatches(t.vt, d, indexed) == 0; }, 3000))
          << frame << ": " << mismatches(t.vt, d, indexed, &why) << " cells differ, first " << why;
      if (frame[1] == '4' && k.bits) {
        int coloured = 0;
        for (int r = 0; r < d.height; ++r)
          for (int x = 0; x < d.width; ++x) coloured += !grey(t.vt, r, x, indexed);
        EXPECT_EQ(coloured, 0) << t.screentext();
      }
    }
    t.send("x");
    EXPECT_EQ(t.wait(), 0);
  }
}

// Hashes (FNV-1a) of everything the program sends without colour cells,
// taken from the terminal display before it had them: grey pairs at each
// depth, and colours asked for where the terminal has only 16.
std::uint64_t hash(const std::string &bytes) {
  std::uint64_t h = 1469598103934665603ull;
  for (unsigned char b : bytes) h = (h ^ b) * 1099511628211ull;
  return h;
}

TEST(TtyColours, WithoutColourCellsTheBytesAreAsBefore) {
  struct Case {
    const char *mode;
    std::vector<std::string> env;
    std::uint64_t hash;
  } cases[] = {
      {"grey", {"TERM=xterm-256color", "COLORTERM=truecolor", "LANG=C.UTF-8"}, 2993522983111525ull},
      {"grey", {"TERM=xterm-256color", "LANG=C.UTF-8"}, 17329147480913696163ull},
      {"grey", {"TERM=xterm", "LANG=C"}, 8441274967009829716ull},
      {"colour", {"TERM=xterm", "LANG=C.UTF-8"}, 11256141133460406536ull},
  };
  for (const Case &k : cases) {
    Folder dir;
    const std::string dump = dir.path + "/cells";
    ptyrun t(24, 80);
    t.start({COLOURPROG, k.mode, dump}, "", k.env);
    for (const char *frame : {".1", ".2", ".3", ".4", ".5"}) {
      ASSERT_TRUE(frameshown(t, dump + frame)) << t.screentext();
      t.send("x");
    }
    EXPECT_EQ(t.wait(), 0);
    EXPECT_EQ(hash(t.output), k.hash) << k.mode << " " << k.env[0] << " " << t.output.size() << " bytes";
  }
}

}  // namespace

namespace {

std::string run(const std::string &command) {
  std::string out;
  FILE *p = popen(command.c_str(), "r");
  if (!p) return out;
  char buffer[4096];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
  pclose(p);
  return out;
}

// A tmux server on a socket of its own, killed at the end.
struct Tmux {
  std::string socket = "tycolour-" + std::to_string(getpid());
  std::string operator()(const std::string &args) const {
    return run("tmux -u -L " + socket + " -f /dev/null " + args + " 2>&1");
  }
  ~Tmux() { (*this)("kill-server"); }
};

}  // namespace

// tmux keeps what the program sent as colours of its own; the pane captured
// with its escapes and read back gives the cells' looks.
TEST(TtyColours, TmuxShowsTheColours) {
  if (std::system("command -v tmux >/dev/null 2>&1") != 0) GTEST_SKIP() << "needs tmux";
  struct Case {
    const char *env;
    bool indexed;
  } cases[] = {{"TERM=xterm-256color COLORTERM=truecolor", false}, {"TERM=tmux-256color", true}};
  for (const Case &k : cases) {
    SCOPED_TRACE(k.env);
    Folder dir;
    const std::string dump = dir.path + "/cells";
    Tmux tmux;
    tmux("new-session -d -s t -x 80 -y 24 \"env -u COLORTERM LANG=C.UTF-8 " + std::string(k.env) + " " +
         COLOURPROG + " colour " + dump + "; sleep 30\"");
    Dump d;
    for (int i = 0; i < 200 && !exists(dump + ".1"); ++i) usleep(50000);
    ASSERT_TRUE(readdump(dump + ".1", d)) << tmux("capture-pane -p -t t");
    EXPECT_EQ(d.supported & TY_COLOURS, TY_COLOURS);
    EXPECT_EQ((d.supported & TY_PALETTE256) != 0, k.indexed);
    int bad = -1;
    std::string why, pane;
    for (int i = 0; i < 100 && bad; ++i) {
      if (i) usleep(50000);
      pane = tmux("capture-pane -e -p -N -t t");
      // Lines to rows; the last line's end would scroll the screen.
      std::string crlf;
      for (char ch : pane) crlf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
      if (crlf.size() >= 2 && crlf.compare(crlf.size() - 2, 2, "\r\n") == 0) crlf.resize(crlf.size() - 2);
      vtscreen vt(d.height, d.width);
      vt.feed(crlf);
      bad = mismatches(vt, d, k.indexed, &why);
    }
    EXPECT_EQ(bad, 0) << "first " << why;
    EXPECT_NE(pane.find(k.indexed ? "38;5;" : "38;2;"), std::string::npos);
  }
}
