// The ANSI format, and the more format through ul, on a libvterm terminal.
#include <gtest/gtest.h>
#include <vterm.h>

#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "support.h"
#include "text/cp437.h"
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
  VTermScreenCell raw(int row, int col) const {
    VTermScreenCell c;
    vterm_screen_get_cell(screen_, VTermPos{row, col}, &c);
    return c;
  }
  std::vector<int> rgb(VTermColor color) const {
    vterm_screen_convert_color_to_rgb(screen_, &color);
    return {color.rgb.red, color.rgb.green, color.rgb.blue};
  }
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

// ---- Coloured cells -------------------------------------------------------------

// The quarters (1 upper left, 2 upper right, 4 lower left, 8 lower right) a
// shown character covers when it is a block element or blank, else -1.
int shownquarters(uint32_t ch) {
  for (int m = 0; m < 16; m++)
    if (savetest::kQuadrantBlocks[m] == (ch ? ch : ' ')) return m;
  return -1;
}

// The quarters a coloured cell covers when its glyph is a block element or
// blank, else -1.
int chosenquarters(unsigned char attr, unsigned char ch) {
  if (attr == TY_QUADRANT) return ch & 15;
  switch (ch) {
    case 0:
    case ' ': return 0;
    case 0xDF: return 3;
    case 0xDC: return 12;
    case 0xDD: return 5;
    case 0xDE: return 10;
    case 0xDB: return 15;
    default: return -1;
  }
}

// The 256-colour entry whose xterm colour this is (the cube or the grey
// ramp), or -1.
int xtermentry(const unsigned char *rgb) {
  static const int kCube[6] = {0, 95, 135, 175, 215, 255};
  int digit[3] = {-1, -1, -1};
  for (int i = 0; i < 3; i++)
    for (int d = 0; d < 6; d++)
      if (rgb[i] == kCube[d]) digit[i] = d;
  if (digit[0] >= 0 && digit[1] >= 0 && digit[2] >= 0)
    return 16 + 36 * digit[0] + 6 * digit[1] + digit[2];
  if (rgb[0] == rgb[1] && rgb[1] == rgb[2] && rgb[0] >= 8 && rgb[0] <= 238 && rgb[0] % 10 == 8)
    return 232 + (rgb[0] - 8) / 10;
  return -1;
}

// Cells with their colours as a picture holds them.
struct ColourCells {
  int width, height;
  std::vector<unsigned char> text, attrs, colours;
};

// Compares the screen with the cells: blocks show the chosen colour in each
// quarter (a block may stand for its complement with the colours swapped),
// other characters themselves in the chosen foreground over the chosen
// background; program text and everything beyond the picture keep the
// terminal's default colours. At 24 bits colours arrive as RGB; in 256 colours
// as the index of the chosen colour's entry (libvterm's own palette differs
// from xterm's, so the index is what counts). Counts the blocks shown as
// their complement in `swapped`.
void expectcolours(const Terminal &t, const ColourCells &p, bool palette, int &swapped) {
  auto sent = [&](const VTermColor &c) {
    if (VTERM_COLOR_IS_DEFAULT_FG(&c) || VTERM_COLOR_IS_DEFAULT_BG(&c)) return std::vector<int>{-1};
    if (VTERM_COLOR_IS_INDEXED(&c)) return std::vector<int>{c.indexed.idx};
    return std::vector<int>{c.rgb.red, c.rgb.green, c.rgb.blue};
  };
  auto chosen = [&](const unsigned char *rgb) {
    return palette ? std::vector<int>{xtermentry(rgb)} : std::vector<int>{rgb[0], rgb[1], rgb[2]};
  };
  for (int y = 0; y <= p.height; y++)
    for (int x = 0; x < p.width + 2; x++) {
      SCOPED_TRACE("row " + std::to_string(y) + " column " + std::to_string(x));
      const VTermScreenCell shown = t.raw(y, x);
      const bool inside = y < p.height && x < p.width;
      const size_t at = inside ? static_cast<size_t>(y) * p.width + x : 0;
      const unsigned char attr = inside ? p.attrs[at] : TY_NORMAL;
      if (attr != TY_COLOUR && attr != TY_QUADRANT) {
        const unsigned char ch = inside ? p.text[at] : ' ';
        EXPECT_EQ(shown.chars[0] ? shown.chars[0] : ' ', static_cast<uint32_t>(ch));
        EXPECT_EQ(sent(shown.fg), std::vector<int>{-1});
        EXPECT_EQ(sent(shown.bg), std::vector<int>{-1});
        continue;
      }
      const std::vector<int> fg = chosen(&p.colours[6 * at]), bg = chosen(&p.colours[6 * at + 3]);
      if (palette) {
        ASSERT_GE(fg[0], 16) << "not a palette colour";
        ASSERT_GE(bg[0], 16) << "not a palette colour";
      }
      const std::vector<int> shownfg = sent(shown.fg), shownbg = sent(shown.bg);
      const int want = chosenquarters(attr, p.text[at]);
      if (want >= 0) {
        const int got = shownquarters(shown.chars[0]);
        ASSERT_GE(got, 0) << "not a block: " << shown.chars[0];
        for (int q = 1; q < 16; q <<= 1)
          EXPECT_EQ(got & q ? shownfg : shownbg, want & q ? fg : bg) << "quarter " << q;
        swapped += got == 15 - want;
      } else {
        EXPECT_EQ(ty::detail::cp437fromunicode(shown.chars[0]), p.text[at]);
        EXPECT_EQ(shownfg, fg);
        EXPECT_EQ(shownbg, bg);
      }
    }
}

// A scene rendered with colours, written as ANSI and read by libvterm: every
// cell shows what the renderer chose.
TEST(AnsiReader, ColouredCellsShowTheChosenGlyphsAndColours) {
  struct Case {
    const char *what;
    int asked;
  };
  const Case cases[] = {
      {"24-bit, quadrants", TY_NORMAL_MASK | TY_COLOURS | TY_QUADRANTS},
      {"256 colours, quadrants", TY_NORMAL_MASK | TY_COLOURS | TY_QUADRANTS | TY_PALETTE256},
      {"24-bit, characters only", TY_NORMAL_MASK | TY_COLOURS},
      {"256 colours, characters only", TY_NORMAL_MASK | TY_COLOURS | TY_PALETTE256},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    const savetest::ColourPicture p =
        savetest::rendercolours(&ty_ansi_format, 48, 14, k.asked, "Label <&>");
    ASSERT_FALSE(p.colours.empty());
    Terminal t(p.height + 1, p.width + 2);
    t.write(p.document);
    int swapped = 0;
    expectcolours(t, {p.width, p.height, p.text, p.attrs, p.colours}, k.asked & TY_PALETTE256,
                  swapped);
    // The scene gives every kind of cell.
    int quadrants = 0, letters = 0;
    for (size_t i = 0; i < p.attrs.size(); i++) {
      quadrants += p.attrs[i] == TY_QUADRANT;
      letters += p.attrs[i] == TY_COLOUR && p.text[i] != ' ';
    }
    EXPECT_GT(letters, 20);
    EXPECT_EQ(quadrants > 20, (k.asked & TY_QUADRANTS) != 0);
  }
}

// Blocks next to their complements in swapped colours, full blocks and blanks
// whose other colour does not show, program text between them: the complements
// are written without a change of colour and still show the chosen quarters.
TEST(AnsiReader, BlocksWrittenAsTheirComplementsShowTheSameQuarters) {
  const unsigned char a[3] = {0, 95, 215}, b[3] = {255, 175, 0}, g[3] = {128, 128, 128};
  struct Cell {
    unsigned char attr, ch;
    const unsigned char *fg, *bg;
  };
  const Cell row[] = {{TY_QUADRANT, 3, a, b},  {TY_QUADRANT, 12, b, a}, {TY_COLOUR, 0xDD, a, b},
                      {TY_COLOUR, 0xDD, b, a}, {TY_QUADRANT, 1, a, b},  {TY_QUADRANT, 1, b, a},
                      {TY_QUADRANT, 15, b, g}, {TY_QUADRANT, 0, g, b},  {TY_COLOUR, 'x', a, b},
                      {TY_QUADRANT, 9, b, a},  {TY_BOLD, 'k', a, a},    {TY_QUADRANT, 6, g, a},
                      {TY_QUADRANT, 9, g, a},  {TY_COLOUR, ' ', b, g}};
  for (bool palette : {false, true}) {
    SCOPED_TRACE(palette ? "256 colours" : "24-bit");
    std::vector<savetest::ColourCell> cells;
    ColourCells p{static_cast<int>(std::size(row)), 2, {}, {}, {}};
    for (int y = 0; y < 2; y++)
      for (const Cell &c : row) {
        cells.push_back({c.attr, c.ch, {c.fg[0], c.fg[1], c.fg[2], c.bg[0], c.bg[1], c.bg[2]}});
        p.text.push_back(c.ch);
        p.attrs.push_back(c.attr);
        p.colours.insert(p.colours.end(), cells.back().rgb.begin(), cells.back().rgb.end());
      }
    const int asked = TY_NORMAL_MASK | TY_BOLD_MASK | TY_COLOURS | TY_QUADRANTS |
                      (palette ? TY_PALETTE256 : 0);
    Terminal t(p.height + 1, p.width + 2);
    t.write(savetest::savecolours(&ty_ansi_format, cells, p.width, asked));
    int swapped = 0;
    expectcolours(t, p, palette, swapped);
    EXPECT_GE(swapped, 2 * 5);
  }
}

}  // namespace
