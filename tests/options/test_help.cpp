// The help text, byte for byte.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tylib.h"

namespace {

// Pins the help text in ty_help twice over. The first test checks its shape: 2201 bytes, 54 lines,
// a newline at the end, and exactly two lines that end in a blank. The second compares the whole
// text with help.golden, so a change of wording must reach both the golden file and these counts.
TEST(Help, ShapeAndTrailingBlanks) {
  const std::string help = ty_help;
  EXPECT_EQ(help.size(), 2201u);
  ASSERT_FALSE(help.empty());
  EXPECT_EQ(help.back(), '\n');
  std::vector<std::string> lines;
  std::istringstream in(help);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 54u);
  std::vector<std::string> blankended;
  for (const std::string &l : lines)
    if (!l.empty() && l.back() == ' ') blankended.push_back(l);
  EXPECT_EQ(blankended, (std::vector<std::string>{
                            "                  available drivers:os2 dos ",
                            "                  available fonts:vga8 vga9 mda14 vga14 X8x13 X8x16 "}));
  EXPECT_EQ(lines.front(), "  -driver        select driver");
  EXPECT_EQ(lines.back(), "  close to this values. Also old 14\" vga monitors needs higher values.");
}

TEST(Help, ExactText) {
  // Binary mode keeps line ends untranslated.
  std::ifstream golden(TY_SOURCE_DIR "/tests/options/help.golden", std::ios::binary);
  ASSERT_TRUE(golden);
  std::stringstream text;
  text << golden.rdbuf();
  EXPECT_EQ(std::string(ty_help), text.str());
}

}  // namespace
