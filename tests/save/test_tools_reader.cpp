// Text, more and roff documents as cat, col and groff show them.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "support.h"
#include "tylib.h"

namespace {

using savetest::Picture;

std::string joinrows(const std::vector<std::string> &rows) {
  std::string s;
  for (const std::string &r : rows) s += r + "\n";
  return s;
}

TEST(ToolReaders, CatShowsTheTextFileAsThePicture) {
  const Picture p = {{"a<b c", " \\%s ", "@'.\"&"}, {"02400", "00000", "00000"}};
  savetest::TempDir dir;
  std::string templ = dir / "pic%e";
  ty_context *c = savetest::opensave({templ.c_str(), &ty_text_format, nullptr}, 5, 3);
  ASSERT_NE(c, nullptr);
  savetest::draw(c, p);
  ty_flush(c);
  ty_close(c);
  savetest::RunResult r = savetest::run({"cat", dir / "pic.txt"});
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(r.out, joinrows(p.text));
}

TEST(ToolReaders, ColRemovesTheOverstrikeOfTheMoreFormat) {
  if (!savetest::haveprogram("col")) GTEST_SKIP() << "col is not installed";
  const Picture p = {{"ab cd e", "f  ghij"}, {"0222033", "2224400"}};
  savetest::RunResult r =
      savetest::run({"col", "-b"}, savetest::savetostring(&ty_more_format, p));
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(r.out, joinrows(p.text));
}

struct RoffCell {
  char ch;
  bool bold;
};

// The lines groff renders between the marker lines START and END, with
// overstruck characters (c, backspace, c) read as bold.
std::vector<std::vector<RoffCell>> rendered(const std::string &out) {
  std::vector<std::vector<RoffCell>> lines;
  std::istringstream in(out);
  std::string line;
  bool inside = false;
  while (std::getline(in, line)) {
    std::vector<RoffCell> cells;
    for (size_t i = 0; i < line.size(); i++) {
      if (i + 2 < line.size() && line[i + 1] == '\b' && line[i + 2] == line[i]) {
        cells.push_back({line[i], true});
        i += 2;
      } else {
        cells.push_back({line[i], false});
      }
    }
    std::string plain;
    for (const RoffCell &c : cells) plain += c.ch;
    if (plain == "START") {
      inside = true;
    } else if (plain == "END") {
      break;
    } else if (inside) {
      lines.push_back(cells);
    }
  }
  return lines;
}

TEST(ToolReaders, GroffRendersTheRoffRowsWithBoldCells) {
  if (!savetest::haveprogram("groff")) GTEST_SKIP() << "groff is not installed";
  // Characters roff would read as escapes or requests, bold runs at the start,
  // middle and end of rows, leading and inner blanks, a row of blanks.
  const Picture p = {{".ab\\c@'d", "'x  y.z-", "        ", "  \\\\fB q", "ab.'@@@@"},
                     {"22200022", "00002222", "00000000", "00222200", "20202020"}};
  std::string page = ".TH T 1\nSTART\n.br\n" + savetest::savetostring(&ty_roff_format, p) +
                     "END\n.br\n";
  savetest::RunResult r = savetest::run({"groff", "-man", "-Tutf8", "-P-c"}, page);
  ASSERT_EQ(r.status, 0);
  auto lines = rendered(r.out);
  ASSERT_EQ(lines.size(), static_cast<size_t>(p.height())) << r.out;
  for (int y = 0; y < p.height(); y++) {
    // groff drops trailing blanks; everything before them must match.
    std::string row = p.text[y];
    size_t end = row.find_last_not_of(' ');
    row.resize(end == std::string::npos ? 0 : end + 1);
    ASSERT_EQ(lines[y].size(), row.size()) << "row " << y;
    for (size_t x = 0; x < row.size(); x++) {
      EXPECT_EQ(lines[y][x].ch, row[x]) << "row " << y << " column " << x;
      if (row[x] != ' ') {
        EXPECT_EQ(lines[y][x].bold, p.attrs[y][x] == '2') << "row " << y << " column " << x;
      }
    }
  }
}

}  // namespace
