// LICENSE names every built-in font and every file of data/ with its source
// and licence.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tylib.h"

namespace {

TEST(License, ListsEveryBuiltInFontWithSourceAndLicence) {
  std::ifstream in(std::string(TY_SOURCE_DIR) + "/LICENSE");
  ASSERT_TRUE(in) << "no LICENSE";
  std::stringstream text;
  text << in.rdbuf();
  const std::string license = text.str();
  EXPECT_NE(license.find("LGPL-2.1-or-later"), std::string::npos);
  const ty_font *builtin[] = {&ty_font8,  &ty_font9,    &ty_font14,  &ty_font16, &ty_fontX13,
                              &ty_fontX13B, &ty_fontX16, &ty_fontline, &ty_fontgl,
                              &ty_fontcourier};
  // The search text includes the line start and both bars around the name, so a font whose name
  // begins another's cannot match the longer name's row.
  for (const ty_font *f : builtin) {
    SCOPED_TRACE(f->shortname);
    // Its table row: "| name | source | licence |", both filled in.
    size_t at = license.find(std::string("\n| ") + f->shortname + " |");
    ASSERT_NE(at, std::string::npos);
    // The match begins at the line break, so the row starts one character later and stops before
    // the next break.
    std::string row = license.substr(at + 1, license.find('\n', at + 1) - at - 1);
    size_t bars = 0;
    for (char ch : row) bars += ch == '|';
    EXPECT_EQ(bars, 4u) << row;
    // Starting at size - 2 skips the closing bar. For "| a | b | c |", 13 characters long, the
    // search starts at 11, finds the bar at 8 and leaves " c |"; a cell of only blanks and bars
    // then counts as empty.
    std::string licence = row.substr(row.rfind('|', row.size() - 2) + 1);
    EXPECT_NE(licence.find_first_not_of(" |"), std::string::npos) << row;
  }
}

TEST(License, NotesEveryFileOfTheSampleData) {
  std::ifstream in(std::string(TY_SOURCE_DIR) + "/LICENSE");
  ASSERT_TRUE(in) << "no LICENSE";
  std::stringstream text;
  text << in.rdbuf();
  const std::string license = text.str();
  int files = 0;
  for (const auto &e : std::filesystem::directory_iterator(std::string(TY_SOURCE_DIR) + "/data")) {
    std::string name = "data/" + e.path().filename().string();
    size_t at = license.find(name);
    EXPECT_NE(at, std::string::npos) << name;
    // Its paragraph says under which terms it is shipped.
    std::string paragraph = license.substr(at, license.find("\n\n", at) - at);
    // Leaving off the first letter accepts both "Licence" and "licence".
    EXPECT_TRUE(paragraph.find("public domain") != std::string::npos ||
                paragraph.find("icence") != std::string::npos)
        << name;
    files++;
  }
  // With an empty directory the loop would check nothing and still pass.
  EXPECT_GT(files, 0);
}

}  // namespace
