// The ANSI format, and the more format through ul, on a libvterm terminal.
#include <gtest/gtest.h>
#include <vterm.h>

#include <unistd.h>

#include <string>
#include <vector>

#include "support.h"
#include "tylib.h"

namespace {

using savetest::Picture;

struct Cell {
  char ch;
  bool bold, reverse;
  int fg, bg;  // grey of the colours (red channel, equal in all three), -1 if not grey
};

int greyof(const VTermScreen *screen, VTermColor color) {
  vterm_screen_convert_color_to_rgb(screen, &color);
  const VTermColor &c = color;
  return c.rgb.red == c.rgb.green && c.rgb.green == c.rgb.blue ? c.rgb.red : -1;
}

// A terminal two columns and one row larger than the picture, in newline
// mode, as a tty with output CR-LF translation shows a file that is catted.
class Terminal {
 public:
  Terminal(int rows, int cols) : vt_(vterm_new(rows, cols)) {
    vterm_set_utf8(vt_, 1);
    screen_ = vterm_obtain_screen(vt_);
    vterm_screen_reset(screen_, 1);
    write("\033[20h");
  }
  ~Terminal() { vterm_free(vt_); }
  Terminal(const Terminal &) = delete;
  Terminal &operator=(const Terminal &) = delete;
  void write(const std::string &bytes) { vterm_input_write(vt_, bytes.data(), bytes.size()); }
  Cell cell(int row, int col) const {
    VTermScreenCell c;
    vterm_screen_get_cell(screen_, VTermPos{row, col}, &c);
    char ch = c.chars[0] == 0 ? ' ' : (c.chars[0] < 128 ? static_cast<char>(c.chars[0]) : '?');
    return {ch, c.attrs.bold != 0, c.attrs.reverse != 0, greyof(screen_, c.fg),
            greyof(screen_, c.bg)};
  }

 private:
  VTerm *vt_;
  VTermScreen *screen_;
};

// Compares the screen with the picture: characters everywhere, bold where
// `boldattrs` holds the cell's attribute digit, reverse where `reverseattrs`
// does; the columns and the row beyond the picture stay blank.
void expectscreen(const Terminal &t, const Picture &p, const std::string &boldattrs,
                  const std::string &reverseattrs) {
  for (int y = 0; y <= p.height(); y++)
    for (int x = 0; x < p.width() + 2; x++) {
      Cell c = t.cell(y, x);
      bool inside = y < p.height() && x < p.width();
      char a = inside ? p.attrs[y][x] : '0';
      EXPECT_EQ(c.ch, inside ? p.text[y][x] : ' ') << "row " << y << " column " << x;
      EXPECT_EQ(c.bold, boldattrs.find(a) != std::string::npos) << "row " << y << " column " << x;
      EXPECT_EQ(c.reverse, reverseattrs.find(a) != std::string::npos)
          << "row " << y << " column " << x;
    }
}

TEST(AnsiReader, ScreenHoldsThePictureWithBoldAndReverse) {
  // Every attribute, runs across row ends, blanks in each attribute.
  const Picture p = {{"ab cdefgh", "ijk lmno ", " pqrstuvw"},
                     {"002223334", "440011222", "200041130"}};
  Terminal t(p.height() + 1, p.width() + 2);
  t.write(savetest::savetostring(&ty_ansi_format, p));
  expectscreen(t, p, "23", "4");
}

TEST(AnsiReader, MoreFormatThroughUlShowsBoldCells) {
  if (!savetest::haveprogram("ul")) GTEST_SKIP() << "ul is not installed";
  const Picture p = {{"ab cd e", "f  ghij"}, {"0222033", "2224400"}};
  savetest::RunResult r = savetest::run({"ul", "-t", "xterm"},
                                        savetest::savetostring(&ty_more_format, p));
  ASSERT_EQ(r.status, 0);
  Terminal t(p.height() + 1, p.width() + 2);
  t.write(r.out);
  // The format has no reverse markup, and its spaces are always plain.
  Picture shown = p;
  for (int y = 0; y < p.height(); y++)
    for (int x = 0; x < p.width(); x++)
      if (p.text[y][x] == ' ') shown.attrs[y][x] = '0';
  expectscreen(t, shown, "23", "");
}

// Every grey pair shows its two greys exactly; the default colours come back
// after each run.
TEST(AnsiReader, GreyPairsShowTheirForegroundAndBackground) {
  const int levels[4] = {0, 85, 170, 255};
  std::vector<unsigned char> text, attrs;
  for (int pair = 0; pair < 16; pair++) {
    text.insert(text.end(), {static_cast<unsigned char>('A' + pair), 'x'});
    attrs.insert(attrs.end(), {static_cast<unsigned char>(TY_GREY(pair >> 2, pair & 3)), 0});
  }
  const int width = static_cast<int>(text.size());
  Terminal t(2, width + 2);
  t.write(savetest::savebytes(&ty_ansi_format, text, attrs, width));
  Cell plain = t.cell(0, width + 1);
  for (int pair = 0; pair < 16; pair++) {
    Cell in = t.cell(0, 2 * pair), after = t.cell(0, 2 * pair + 1);
    EXPECT_EQ(in.ch, 'A' + pair);
    EXPECT_EQ(in.fg, levels[pair >> 2]) << "pair " << pair;
    EXPECT_EQ(in.bg, levels[pair & 3]) << "pair " << pair;
    EXPECT_FALSE(in.bold || in.reverse) << "pair " << pair;
    EXPECT_EQ(after.ch, 'x');
    EXPECT_EQ(after.fg, plain.fg) << "after pair " << pair;
    EXPECT_EQ(after.bg, plain.bg) << "after pair " << pair;
  }
}

// libvterm does not keep dim, so tmux reads the file: its pane must hold the
// dim cells as dim, not concealed.
TEST(AnsiReader, DimCellsAreDimInTmux) {
  if (!savetest::haveprogram("tmux")) GTEST_SKIP() << "tmux is not installed";
  savetest::TempDir dir;
  std::string file = dir / "dim.ansi";
  {
    FILE *f = std::fopen(file.c_str(), "w");
    ASSERT_NE(f, nullptr);
    ty_context *c = savetest::opensave({nullptr, &ty_ansi_format, f}, 6, 1);
    ASSERT_NE(c, nullptr);
    savetest::draw(c, {{"ab cd!"}, {"011120"}});
    ty_flush(c);
    ty_close(c);
    std::fclose(f);
  }
  std::string socket = "tysave" + std::to_string(getpid());
  savetest::run({"tmux", "-L", socket, "-f", "/dev/null", "new-session", "-d", "-x", "20", "-y",
                 "3", "sh", "-c", "cat '" + file + "'; sleep 30"});
  std::string text;
  for (int i = 0; i < 100 && text.find("ab cd!") == std::string::npos; i++) {
    usleep(50000);
    text = savetest::run({"tmux", "-L", socket, "capture-pane", "-p", "-t", "0"}).out;
  }
  std::string screen = savetest::run({"tmux", "-L", socket, "capture-pane", "-p", "-e", "-t", "0"}).out;
  savetest::run({"tmux", "-L", socket, "kill-server"});
  std::string first = screen.substr(0, screen.find('\n'));
  EXPECT_NE(first.find("a\033[2mb c\033["), std::string::npos) << first;
  EXPECT_EQ(first.find("\033[8m"), std::string::npos) << first;
}

}  // namespace
