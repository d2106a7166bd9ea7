// Short names of the save formats: each built-in format by its name, nothing else.
#include <gtest/gtest.h>

#include "tylib.h"

namespace {

// Checks ty_findformat against a table that pairs each short name with the address of its record,
// so a match means the very same object, then feeds it names that must give null.
struct NameCase {
  const char *name;
  const ty_format *format;
};

TEST(FindFormat, EveryShortNameFindsItsFormatInListOrder) {
  const NameCase cases[] = {
      {"text", &ty_text_format}, {"html", &ty_html_format},    {"nhtml", &ty_nhtml_format},
      {"htmlalt", &ty_html_alt_format}, {"more", &ty_more_format}, {"ansi", &ty_ansi_format},
      {"hp", &ty_hp_format},     {"hp2", &ty_hp2_format},      {"irc", &ty_irc_format},
      {"zephyr", &ty_zephyr_format}, {"roff", &ty_roff_format}};
  // The index also serves as the position in ty_formats, so reordering the rows fails the second
  // check even when each name still resolves.
  for (size_t i = 0; i < std::size(cases); i++) {
    EXPECT_EQ(ty_findformat(cases[i].name), cases[i].format) << cases[i].name;
    EXPECT_EQ(ty_formats[i], cases[i].format) << "list order at " << i;
  }
}

TEST(FindFormat, UnknownCaseChangedPrefixedAndNullNamesFindNothing) {
  const char *names[] = {"", "HTML", "htm", "html ", "ansi2", ".txt", "Text file", "h"};
  for (const char *n : names) EXPECT_EQ(ty_findformat(n), nullptr) << '"' << n << '"';
  EXPECT_EQ(ty_findformat(nullptr), nullptr);
}

}  // namespace
