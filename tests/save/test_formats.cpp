// The built-in format records: list, sizes, well-formed strings, replacements.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tylib.h"

namespace {

// Checks the library's built-in format records against a hand-written table and against the rules
// their strings must obey. The table drives the checks of list order and field values, while the
// other loops walk ty_formats itself up to its null entry, so they depend on that terminator. Two
// helpers support this: one scans a printf-style string for its conversions, the other searches a
// replacement list. Nothing is rendered or saved here; only the static data is read.
struct FormatRow {
  const ty_format *format;
  const char *name;
  const char *extension;
  int width, height, pagewidth, pageheight, flags, supported;
  const ty_font *font;
};

// What the colour formats show beyond their attributes (asked for by callers).
constexpr int kColourBits = TY_GREYS | TY_COLOURS | TY_QUADRANTS;

// Row order matters, because the list test compares ty_formats with this table index by index. A
// new format needs its row at the same position, and the literal 11 in that test must move with
// it.
const FormatRow kTable[] = {
    {&ty_text_format, "Text file", ".txt", 80, 25, 80, 25, 0, 1, nullptr},
    {&ty_html_format, "Pure html", ".html", 79, 25, 79, 25, 0, 13 | kColourBits, nullptr},
    {&ty_nhtml_format, "Nestcapeized html", ".html", 79, 36, 79, 36, 0, 15 | kColourBits,
     &ty_fontcourier},
    {&ty_html_alt_format, "HTML <IMG ALT= tag", ".html", 79, 25, 79, 25, 0, 1, nullptr},
    {&ty_more_format, "For more/less", ".cat", 80, 25, 80, 25, TY_PLAINSPACES, 13, nullptr},
    {&ty_ansi_format, "ANSI escape seqences", ".ansi", 80, 25, 80, 25, 0, 31 | kColourBits,
     nullptr},
    {&ty_hp_format, "HP laser jet - A4 small font", ".hp", 260, 127, 130, 127, TY_PAGED, 1,
     &ty_fontline},
    {&ty_hp2_format, "HP laser jet - A4 big font", ".hp", 160, 63, 80, 63, TY_PAGED, 1,
     &ty_font16},
    {&ty_irc_format, "For catting to an IRC channel", ".irc", 70, 25, 70, 25, 0, 21,
     &ty_font16},
    {&ty_zephyr_format, "For catting to an IRC channel II", ".irc", 70, 25, 70, 25, 0, 7,
     &ty_font16},
    {&ty_roff_format, "For including in a man page", ".man", 70, 25, 70, 25, 0, 5,
     &ty_font16},
};

TEST(Formats, ListHoldsTheElevenRecordsInOrderThenNull) {
  for (size_t i = 0; i < std::size(kTable); i++) EXPECT_EQ(ty_formats[i], kTable[i].format) << i;
  EXPECT_EQ(ty_formats[11], nullptr);
}

TEST(Formats, RecordFieldsMatchTheTable) {
  for (const FormatRow &r : kTable) {
    SCOPED_TRACE(r.name);
    const ty_format &f = *r.format;
    EXPECT_STREQ(f.name, r.name);
    EXPECT_STREQ(f.extension, r.extension);
    EXPECT_EQ(f.width, r.width);
    EXPECT_EQ(f.height, r.height);
    EXPECT_EQ(f.pagewidth, r.pagewidth);
    EXPECT_EQ(f.pageheight, r.pageheight);
    EXPECT_EQ(f.flags, r.flags);
    EXPECT_EQ(f.supported, r.supported);
    // Fonts are compared by address, so an equal copy of a font would not pass; the strings above
    // are compared by content.
    EXPECT_EQ(f.font, r.font);
  }
}

// The driver hands each charformat four string arguments and no more.
bool takesfourstrings(const char *format) {
  int strings = 0;
  for (const char *p = format; *p; p++) {
    if (*p != '%') continue;
    // Both characters of an escaped percent are skipped, otherwise the second could be taken for
    // the start of a conversion: "%%s" holds no string argument.
    if (p[1] == '%') {
      p++;
    } else if (p[1] == 's') {
      strings++;
      p++;
    } else {
      // Widths and positions such as "%5s" are refused too. A lone percent at the end also lands
      // here, before the loop could step past the terminator.
      return false;
    }
  }
  // Fewer than four is fine, since printf ignores surplus arguments.
  return strings <= 4;
}

TEST(Formats, StringsAreSetAndCharFormatsUseOnlyStrings) {
  for (const ty_format *const *f = ty_formats; *f; f++) {
    SCOPED_TRACE((*f)->name);
    for (const char *s : {(*f)->name, (*f)->extension, (*f)->head, (*f)->tail, (*f)->newline})
      EXPECT_NE(s, nullptr);
    for (int a = 0; a < 5; a++) {
      // Must stop the test on null, as takesfourstrings dereferences the pointer.
      ASSERT_NE((*f)->charformat[a], nullptr);
      EXPECT_NE((*f)->attrbegin[a], nullptr);
      EXPECT_NE((*f)->attrend[a], nullptr);
      EXPECT_TRUE(takesfourstrings((*f)->charformat[a])) << (*f)->charformat[a];
    }
    for (const ty_replacement *r = (*f)->replacements; r && r->source; r++) {
      ASSERT_NE(r->replacement, nullptr);
      // Without the cast, bytes above 127 would be negative where char is signed. An empty source
      // yields 0 and fails the range.
      unsigned char ch = static_cast<unsigned char>(r->source[0]);
      EXPECT_TRUE(ch >= 1 && ch <= 127);
    }
  }
}

TEST(Formats, PagedDefaultsAreTwoPagesWideAndOneHigh) {
  for (const ty_format *const *f = ty_formats; *f; f++) {
    if (!((*f)->flags & TY_PAGED)) continue;
    // For example, 260 columns are two pages of 130.
    EXPECT_EQ((*f)->width, 2 * (*f)->pagewidth) << (*f)->name;
    EXPECT_EQ((*f)->height, (*f)->pageheight) << (*f)->name;
  }
}

// Returns the first match, or null when the format has no list or no entry for the character.
// EXPECT_STREQ treats two nulls as equal, so null rows in the cases assert that a character stays
// unreplaced.
const char *lookup(const ty_format &f, char ch) {
  for (const ty_replacement *r = f.replacements; r && r->source && r->replacement; r++)
    if (r->source[0] == ch) return r->replacement;
  return nullptr;
}

TEST(Formats, ReplacementListsOfEachFormat) {
  struct Case {
    const ty_format *format;
    char ch;
    const char *replacement;
  };
  const Case cases[] = {
      {&ty_html_format, '<', "&lt;"},      {&ty_html_format, '>', "&gt;"},
      {&ty_html_format, '&', "&amp;"},     {&ty_html_format, '"', nullptr},
      {&ty_nhtml_format, '&', "&amp;"},    {&ty_nhtml_format, '"', nullptr},
      {&ty_html_alt_format, '"', "&quot;"}, {&ty_html_alt_format, '<', "&lt;"},
      {&ty_zephyr_format, '@', "@@"},      {&ty_text_format, '<', nullptr},
      {&ty_roff_format, '\\', "\\e"},      {&ty_roff_format, '.', "\\&."},
      {&ty_roff_format, '\'', "\\&'"},     {&ty_roff_format, '@', nullptr},
  };
  for (const Case &c : cases)
    EXPECT_STREQ(lookup(*c.format, c.ch), c.replacement) << c.format->name << " " << c.ch;
}

TEST(Formats, HpHeadIsFortySevenBytesWithTwoPercentSigns) {
  std::string head = ty_hp_format.head;
  // The size counts both percent signs as stored, before any printf-style expansion.
  EXPECT_EQ(head.size(), 47u);
  EXPECT_NE(head.find("\033%%0A"), std::string::npos);
}

}  // namespace
