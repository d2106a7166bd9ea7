// The ANSI format, and the more format through ul, on a libvterm terminal.
#include <gtest/gtest.h>
#include <vterm.h>

#include <string>

#include "support.h"
#include "tylib.h"

namespace {

using savetest::Picture;

struct Cell {
  char ch;
  bool bold, reverse;
};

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
    return {ch, c.attrs.bold != 0, c.attrs.reverse != 0};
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

}  // namespace
