// The save driver: documents byte for byte, file names, paging, init.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "save/internal.h"
#include "support.h"
#include "tylib.h"

namespace {

using savetest::Picture;
using savetest::TempDir;

// The expected heads and tails are spelled out here instead of being read from the formats, so a
// change to a format's own strings makes the comparisons fail.
const std::string kHtmlHead =
    "<HTML>\n <HEAD> <META CHARSET=\"UTF-8\"> <TITLE>Ascii arted image done using tylib"
    "</TITLE>\n</HEAD>\n<BODY BGCOLOR=\"#000000\" TEXT=\"#b2b2b2\"><PRE>\n";
const std::string kHtmlTail = "</PRE></BODY>\n</HTML>\n";
const std::string kNhtmlHead =
    "<HTML>\n<HEAD><META CHARSET=\"UTF-8\"><TITLE>Ascii arted image done using tylib"
    "</TITLE>\n</HEAD>\n<BODY BGCOLOR=\"#000000\" TEXT=\"#b2b2b2\" LINK=\"#FFFFFF\">\n"
    "<FONT COLOR=#b2b2b2 SIZE=2><PRE>\n";
const std::string kNhtmlTail = "</PRE></FONT></BODY>\n</HTML>\n";
// These are 47 bytes, and the tests below cut at offsets that depend on that length. An octal
// escape takes at most three digits, so "\033" ends before the character that follows it.
const std::string kHpHead = "\033(10U\033(s0p16.67h8.5v0s0b0T\033%%0A\033&/0U\033&/0Z\033&/24D";

// One picture with the exact document it must give. The picture holds rows of text and, beside
// them, rows of attribute digits: 0 normal, 1 dim, 2 bold, 3 bold font, 4 reverse.
struct DocCase {
  const char *what;
  const ty_format *format;
  Picture picture;
  std::string expected;
};

// Marks enclose runs of equal attributes within a row. In "ansi runs" the digits 2204 open bold
// once for "ab", leave c bare and open reverse for d. Runs are split by attribute, not by markup:
// html digits 0224 give two neighbouring <B> elements, one for bold and one for reverse. A run
// that goes on in the next row is closed before the newline and opened again after it.
const DocCase kDocCases[] = {
    {"text", &ty_text_format, {{"abc", "def"}, {"000", "000"}}, "abc\ndef\n"},
    {"text drops attributes", &ty_text_format, {{"ab"}, {"24"}}, "ab\n"},
    {"ansi runs", &ty_ansi_format, {{"abcd"}, {"2204"}},
     "\033[1mab\033[0;10mc\033[7md\033[0;10m\n"},
    {"ansi dim and bold font", &ty_ansi_format, {{"ab"}, {"13"}},
     "\033[2ma\033[0;10m\033[1mb\033[0;10m\n"},
    {"ansi run reopened on the next row", &ty_ansi_format, {{"ab", "cd"}, {"22", "20"}},
     "\033[1mab\033[0;10m\n\033[1mc\033[0;10md\n"},
    {"more overstrike, bold space is plain", &ty_more_format, {{"x y"}, {"222"}},
     "x\bx y\by\n"},
    {"more bold font, reverse space kept", &ty_more_format, {{"a  "}, {"334"}}, "a\ba  \n"},
    {"html escapes", &ty_html_format, {{"<&"}, {"00"}}, kHtmlHead + "&lt;&amp;\n" + kHtmlTail},
    {"html bold and reverse, quote kept", &ty_html_format, {{"a\"b>"}, {"0224"}},
     kHtmlHead + "a<B>\"b</B><B>&gt;</B>\n" + kHtmlTail},
    {"nhtml colours", &ty_nhtml_format, {{"abcd"}, {"1234"}},
     kNhtmlHead + "<FONT COLOR=\"686868\">a</FONT><FONT COLOR=\"ffffff\">b</FONT>c<B>d</B>\n" +
         kNhtmlTail},
    {"html alt attribute", &ty_html_alt_format, {{"a\"<", "&b "}, {"000", "000"}},
     "<META CHARSET=\"UTF-8\"><PRE><IMG SRC=\"your image here\" ALT=\"\na&quot;&lt;\n&amp;b \n\">"
     "</PRE>\n"},
    {"roff", &ty_roff_format, {{"ab"}, {"20"}}, "\\fBa\\fRb\n.br\n"},
    {"roff escapes", &ty_roff_format, {{".\\'@"}, {"0000"}}, "\\&.\\e\\&'@\n.br\n"},
    {"irc toggles", &ty_irc_format, {{"abc"}, {"240"}}, "\002a\002\026b\026c\n"},
    {"zephyr", &ty_zephyr_format, {{"@ab"}, {"012"}},
     "@@@color(gray50)a@color(black)@b(b)\n"},
};

TEST(SaveDocuments, WorkedExamplesByteForByte) {
  // EXPECT lets the loop go on after a mismatch, so one run reports each failing format by its
  // description.
  for (const DocCase &c : kDocCases)
    EXPECT_EQ(savetest::savetostring(c.format, c.picture), c.expected) << c.what;
}

TEST(SaveDocuments, TextFormatToFileFromTemplate) {
  TempDir dir;
  // The "%e" becomes the format's extension, which makes the file "out.txt".
  std::string templ = dir / "out%e";
  // The target is a file name, a format and a stream. With a null stream the driver opens the
  // named file itself.
  ty_context *c = savetest::opensave({templ.c_str(), &ty_text_format, nullptr}, 3, 2);
  ASSERT_NE(c, nullptr);
  savetest::draw(c, {{"abc", "def"}, {"000", "000"}});
  // Counted after the context exists and before the flush, so the comparison below measures the
  // flush alone.
  int fds = savetest::openfiles();
  ty_flush(c);
  EXPECT_EQ(savetest::openfiles(), fds);  // the driver closes what it opened
  EXPECT_EQ(savetest::readfile(dir / "out.txt"), "abc\ndef\n");
  // A second flush writes the file afresh.
  c->textbuffer[0] = 'X';
  ty_flush(c);
  EXPECT_EQ(savetest::readfile(dir / "out.txt"), "Xbc\ndef\n");
  ty_close(c);
}

TEST(SaveDocuments, SecondFlushToStreamAppendsAnotherCopy) {
  FILE *f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  // A null name with a stream makes the driver write where the stream stands. Nothing is rewound
  // between flushes, so two flushes leave two documents in a row, unlike a named file, which is
  // replaced.
  ty_context *c = savetest::opensave({nullptr, &ty_ansi_format, f}, 2, 1);
  ASSERT_NE(c, nullptr);
  savetest::draw(c, {{"ab"}, {"04"}});
  ty_flush(c);
  ty_flush(c);
  ty_close(c);
  EXPECT_EQ(savetest::streamtext(f), "a\033[7mb\033[0;10m\na\033[7mb\033[0;10m\n");
  std::fclose(f);  // the driver never closes the caller's stream
}

// Attributes outside 0 to 4: TY_SPECIAL is written reverse, anything else normal.
TEST(SaveDocuments, AttributesOutOfRangeUseADefinedAttribute) {
  // Attributes are raw bytes here because one digit per cell cannot express values such as 200 or
  // 255.
  struct Case {
    const ty_format *format;
    std::vector<unsigned char> attrs;
    std::string expected;
  };
  // In the first case the two TY_SPECIAL cells share one reverse run, while 6 and 255 both fall
  // back to normal, so "cd" has no marks. The more format leaves reverse unmarked, so there only
  // the cell with attribute 2 is overstruck, as "c\bc".
  const Case cases[] = {
      {&ty_ansi_format, {TY_SPECIAL, TY_SPECIAL, 6, 255}, "\033[7mab\033[0;10mcd\n"},
      {&ty_html_format, {TY_SPECIAL, 200, 2, 7}, kHtmlHead + "<B>a</B>b<B>c</B>d\n" + kHtmlTail},
      {&ty_more_format, {TY_SPECIAL, 9, 2, 128}, "abc\bcd\n"},
  };
  for (const Case &k : cases)
    EXPECT_EQ(savetest::savebytes(k.format, {'a', 'b', 'c', 'd'}, k.attrs, 4), k.expected)
        << k.format->name;
}

TEST(SaveDocuments, SpecialTextFromPutsIsWrittenReverse) {
  FILE *f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  ty_context *c = savetest::opensave({nullptr, &ty_ansi_format, f}, 6, 1);
  ASSERT_NE(c, nullptr);
  // "Hi" fills columns 1 and 2 and "!" column 4 of a six-cell row, so columns 0, 3 and 5 stay
  // blank. Attribute 77 is out of range and is written as normal, without marks.
  ty_puts(c, 1, 0, TY_SPECIAL, "Hi");
  ty_puts(c, 4, 0, 77, "!");
  ty_flush(c);
  ty_close(c);
  EXPECT_EQ(savetest::streamtext(f), " \033[7mHi\033[0;10m ! \n");
  std::fclose(f);
}

// Cell bytes outside printable ASCII are written as code page 437 glyphs in
// UTF-8 (byte 0 as a space, so the row keeps its length); replacements come
// first, and the format's own strings are untouched.
TEST(SaveDocuments, CellBytesOutsidePrintableAsciiAreGlyphs) {
  struct Case {
    const ty_format *format;
    std::vector<unsigned char> text, attrs;
    std::string expected;
  };
  // A cell holding byte 27 becomes an arrow, so cell contents can't start an escape sequence; the
  // only escapes in the ansi output are the format's own. Overstriking repeats the whole glyph:
  // byte 200 gives its three UTF-8 bytes, a backspace and the same three bytes again. Byte 0
  // counts as a space and so is not overstruck, even in bold.
  const Case cases[] = {
      {&ty_text_format, {'a', 0, 'b'}, {0, 0, 0}, "a b\n"},
      {&ty_text_format, {0, 0, 0}, {0, 0, 0}, "   \n"},
      {&ty_text_format, {7, 14, 27}, {0, 0, 0}, "\u2022\u266b\u2190\n"},
      {&ty_text_format, {127, 128, 255}, {0, 0, 0}, "\u2302\u00c7\u00a0\n"},
      {&ty_ansi_format, {27, '[', '2'}, {2, 2, 0}, "\033[1m\u2190[\033[0;10m2\n"},
      {&ty_more_format, {200, 'x', 0}, {2, 2, 2}, "\u255a\b\u255ax\bx \n"},
      {&ty_html_format, {'<', 176, '&'}, {0, 0, 0}, kHtmlHead + "&lt;\u2591&amp;\n" + kHtmlTail},
      {&ty_hp2_format, {9, 10, 13}, {0, 0, 0}, ""},  // checked below for its rows
  };
  for (const Case &k : cases) {
    std::string got = savetest::savebytes(k.format, k.text, k.attrs, 3);
    // This format is paged and pads its output to whole pages, so only the first row after the
    // head is compared and the empty expected string is not used.
    if (k.format == &ty_hp2_format) {
      // Pages of 80 cells: the three glyphs, 77 padding spaces, the newline.
      std::string row = "\u25cb\u25d9\u266a" + std::string(77, ' ') + "\r\n";
      EXPECT_EQ(got.substr(std::string(k.format->head).size(), row.size()), row);
      continue;
    }
    EXPECT_EQ(got, k.expected) << k.format->name;
  }
}

// A replacement list may name control characters; its text wins over the glyph.
TEST(SaveDocuments, ReplacementOfAControlCharacterWins) {
  // The list ends with a pair of null pointers. Only the tab is listed, so the newline cell beside
  // it still becomes its glyph.
  const ty_replacement tabs[] = {{"\t", "<TAB>"}, {nullptr, nullptr}};
  // Work on a copy, as the format is shared with the other tests.
  ty_format f = ty_text_format;
  f.replacements = tabs;
  EXPECT_EQ(savetest::savetostring(&f, {{"\t\n"}, {"00"}}), "<TAB>\u25d9\n");
}

// Formats of a caller with charformats beyond "%s": literal text, "%%", and
// conversions that only printf knows.
TEST(SaveDocuments, CallerCharFormats) {
  struct Case {
    const char *charformat;
    std::string expected;
  };
  // The cell is passed as a string to each conversion. "%s%%%s" writes it twice around a percent
  // sign, giving "a%a" for a. "%-2s%.0s." pads it to two columns, then writes it cut to nothing,
  // then a dot. "x" ignores the cell, and an empty charformat leaves only the newline. "%1500s"
  // turns one cell into 1500 bytes.
  const Case cases[] = {
      {"[%s]", "[a][b]\n"},
      {"%s%%%s", "a%ab%b\n"},
      {"%3s|", "  a|  b|\n"},
      {"%-2s%.0s.", "a .b .\n"},
      {"x", "xx\n"},
      {"", "\n"},
      {"%1500s", std::string(1499, ' ') + "a" + std::string(1499, ' ') + "b\n"},
  };
  for (const Case &k : cases) {
    ty_format f = ty_text_format;
    // Set the charformat of each attribute, so the result does not depend on which one the driver
    // picks.
    for (auto &cf : f.charformat) cf = k.charformat;
    EXPECT_EQ(savetest::savetostring(&f, {{"ab"}, {"00"}}), k.expected) << k.charformat;
  }
}

// The text as cells, with attributes given as bytes.
std::string saveattrs(const ty_format *format, const std::string &text,
                      const std::vector<unsigned char> &attrs) {
  // The text is a single row, as wide as the string is long, so attrs needs one byte per
  // character.
  return savetest::savebytes(format, std::vector<unsigned char>(text.begin(), text.end()), attrs,
                             static_cast<int>(text.size()));
}

// Formats without colour show a grey pair as the closest of normal (170), dim
// (85) and bold (255) to its foreground, among the attributes they show; the
// background is dropped. Expected: the classic attribute for f = 0 to 3.
TEST(SaveGreyPairs, PlainFormatsShowTheClosestAttribute) {
  struct Case {
    const ty_format *format;
    int attr[4];
  };
  // The index is the foreground level, standing for 0, 85, 170 and 255. Level 0 is nearest to dim,
  // so zephyr, which shows dim, gives 1; formats without dim fall to normal. Level 3 gives bold
  // only where the format shows bold, and normal elsewhere.
  const Case cases[] = {
      {&ty_text_format, {0, 0, 0, 0}},    {&ty_html_alt_format, {0, 0, 0, 0}},
      {&ty_more_format, {0, 0, 0, 2}},    {&ty_hp_format, {0, 0, 0, 0}},
      {&ty_hp2_format, {0, 0, 0, 0}},     {&ty_irc_format, {0, 0, 0, 2}},
      {&ty_zephyr_format, {1, 1, 0, 2}},  {&ty_roff_format, {0, 0, 0, 2}},
  };
  for (const Case &k : cases)
    for (int fg = 0; fg < 4; fg++)
      for (int bg = 0; bg < 4; bg++) {
        // The classic attribute depends on the foreground alone, so the four backgrounds of each
        // foreground must give the same document.
        unsigned char pair = TY_GREY(fg, bg), classic = k.attr[fg];
        // The expected document comes from the same driver, drawn with the classic attribute. The
        // pair also covers the blank in the middle, which brings in the rules for blanks, and the
        // normal last cell makes the run end before b.
        EXPECT_EQ(saveattrs(k.format, "a b", {pair, pair, 0}),
                  saveattrs(k.format, "a b", {classic, classic, 0}))
            << k.format->name << " pair " << fg << "," << bg;
      }
}

// Colour formats mark runs of one pair; a pair next to another pair or a
// classic attribute starts a new run.
TEST(SaveGreyPairs, AnsiAndHtmlRunsByteForByte) {
  const std::string ansiend = "\033[0;10m";
  struct Case {
    const ty_format *format;
    std::vector<unsigned char> attrs;
    std::string body;
  };
  // A level is multiplied by 85 to get the grey: TY_GREY(3, 2) is 255 on 170 in the ansi case, and
  // TY_GREY(2, 0) is #aaaaaa on #000000 in html. In the first case the two equal pairs share one
  // sequence, the third cell has its own, and the classic bold after it keeps its short form.
  const Case cases[] = {
      {&ty_ansi_format, {TY_GREY(1, 0), TY_GREY(1, 0), TY_GREY(3, 2), 2},
       "\033[38;2;85;85;85;48;2;0;0;0mab" + ansiend + "\033[38;2;255;255;255;48;2;170;170;170mc" +
           ansiend + "\033[1md" + ansiend + "\n"},
      {&ty_ansi_format, {TY_GREY(0, 3), 0, TY_GREY(2, 1), TY_GREY(2, 1)},
       "\033[38;2;0;0;0;48;2;255;255;255ma" + ansiend + "b\033[38;2;170;170;170;48;2;85;85;85mcd" +
           ansiend + "\n"},
      {&ty_html_format, {TY_GREY(2, 0), 0, TY_GREY(0, 3), 2},
       kHtmlHead + "<SPAN STYLE=\"color:#aaaaaa;background-color:#000000\">a</SPAN>b"
                   "<SPAN STYLE=\"color:#000000;background-color:#ffffff\">c</SPAN><B>d</B>\n" +
           kHtmlTail},
      {&ty_nhtml_format, {TY_GREY(3, 1), TY_GREY(3, 1), 1, 0},
       kNhtmlHead + "<SPAN STYLE=\"color:#ffffff;background-color:#555555\">ab</SPAN>"
                    "<FONT COLOR=\"686868\">c</FONT>d\n" +
           kNhtmlTail},
  };
  for (const Case &k : cases) EXPECT_EQ(saveattrs(k.format, "abcd", k.attrs), k.body) << k.format->name;
}

// A template and the name it must give for page (column, row). When paged is false the page
// numbers must not appear in the name.
struct NameCase {
  const char *templ;
  bool paged;
  int column, row;
  const char *expected;
};

TEST(SaveNames, TemplateCodes) {
  // "%%" adds nothing to the name, so "a%%b" gives "ab", and in "%%%" only the last, unpaired
  // percent is left. An unknown code stays as it is, percent included. The page codes vanish for a
  // format that is not paged; for a paged one "%c" gives both numbers, as in "_1_0".
  const NameCase cases[] = {
      {"out%e", false, 0, 0, "out.txt"},
      {"a%%b", false, 0, 0, "ab"},
      {"a%zb", false, 0, 0, "a%zb"},
      {"a%xb%y%c", false, 3, 4, "ab"},
      {"end%", false, 0, 0, "end%"},
      {"%", false, 0, 0, "%"},
      {"%%%", false, 0, 0, "%"},
      {"pic%c%e", true, 1, 0, "pic_1_0.txt"},
      {"p%x-%y", true, 12, 305, "p12-305"},
      {"%c%c", true, 0, 7, "_0_7_0_7"},
      {"", true, 0, 0, ""},
  };
  ty_format paged = ty_text_format;
  paged.flags = TY_PAGED;
  for (const NameCase &k : cases) {
    // The buffer has one byte more than the longest name, for the terminator. It is filled with
    // 'Z' so that a missing terminator shows up as extra letters.
    std::vector<char> name(ty::detail::kSaveNameMax + 1, 'Z');
    ty::detail::savename(name.data(), k.templ, k.paged ? &paged : &ty_text_format, k.column,
                         k.row);
    EXPECT_STREQ(name.data(), k.expected) << k.templ;
  }
}

// A name longer than 4090 characters is refused, wherever the limit falls: a
// cut name could make two pages share one file. ASan sees the exact-size
// buffer, so an overrun fails the test.
TEST(SaveNames, LongerThanTheLimitIsRefusedWithoutOverrun) {
  const size_t max = ty::detail::kSaveNameMax;
  ty_format paged = ty_text_format;
  paged.flags = TY_PAGED;
  // Ten characters long, which the lengths in the table below rely on.
  paged.extension = ".extension";
  struct Case {
    std::string templ;
    bool accepted;
  };
  // The limit applies to the expanded name, not to the template. With "%e" adding 10 characters,
  // max - 10 letters just fit and max - 3 are 7 too many. "%%" adds nothing, so it may follow a
  // name that is already full, while the unknown "%q" is copied as two characters and takes max -
  // 1 letters one past the limit.
  const Case cases[] = {
      {std::string(max, 'a'), true},
      {std::string(max + 1, 'a'), false},
      {std::string(5000, 'a'), false},
      {std::string(max - 10, 'b') + "%e", true},
      {std::string(max - 3, 'b') + "%e", false},
      {std::string(max - 8, 'c') + "%c", true},  // "_123_456"
      {std::string(max - 1, 'c') + "%c", false},
      {std::string(max, 'd') + "%%", true},
      {std::string(max - 1, 'e') + "%q", false},
  };
  for (const Case &k : cases) {
    auto *name = new char[max + 1];
    bool ok = ty::detail::savename(name, k.templ.c_str(), &paged, 123, 456);
    // A refusal must also leave an empty string, so the length is checked in both cases.
    EXPECT_EQ(ok, k.accepted) << k.templ.size();
    // Every accepted template here fills the name exactly to the limit.
    EXPECT_EQ(std::strlen(name), ok ? max : 0u) << k.templ.size();
    // EXPECT does not leave the function, so the buffer is freed after a mismatch too.
    delete[] name;
  }
}

// Through the driver: page 10's name would be cut to page 1's, so the flush
// stops there instead of overwriting page 1, and records the error.
TEST(SaveNames, PageWithTooLongNameEndsTheFlush) {
  TempDir dir;
  ty_format f = ty_text_format;
  f.flags = TY_PAGED;
  f.pagewidth = 1;
  f.pageheight = 1;
  // Folders of 200 characters, as a single name may not be longer than 255.
  std::string stem = dir.path();
  // One character short of the limit, which leaves room for a single digit: pages 0 to 9 fit, and
  // page 10 needs one character too many.
  const size_t length = ty::detail::kSaveNameMax - 1;
  while (length - stem.size() > 250) stem += "/" + std::string(200, 'd');
  // Only folders are in the stem at this point. The file name is added afterwards, and the driver
  // creates the files.
  std::filesystem::create_directories(stem);
  // The loop stops with 250 characters or fewer to go, so this name has at most 249 and stays
  // below 255 with its digit.
  stem += "/" + std::string(length - stem.size() - 1, 'n');
  std::string templ = stem + "%x";
  // Twelve cells on pages of one cell make pages 0 to 11, so the failure comes with two pages
  // still to write.
  ty_context *c = savetest::opensave({templ.c_str(), &f, nullptr}, 12, 1);
  ASSERT_NE(c, nullptr);
  savetest::draw(c, {{"abcdefghijkl"}, {"000000000000"}});
  ty_flush(c);
  EXPECT_EQ(ty_displayerror(c), ENAMETOOLONG);
  ty_close(c);
  size_t files = 0;
  auto folder = std::filesystem::path(stem).parent_path();
  for ([[maybe_unused]] auto &e : std::filesystem::directory_iterator(folder)) files++;
  // Pages 0 to 9 are there, and neither page 10 nor page 11 left a file.
  EXPECT_EQ(files, 10u);
  // Cell 1 is b and cell 10 is k, so a "k" here would mean that page 10 had replaced page 1.
  EXPECT_EQ(savetest::readfile(stem + "1"), "b\n");
  EXPECT_EQ(savetest::readfile(stem + "9"), "j\n");
}

// ty_savename gives programs the names the driver writes, and refuses a buffer
// too small for the name rather than cutting it.
TEST(SaveNames, PublicNameIsTheFileTheDriverWrites) {
  TempDir dir;
  ty_format f = ty_text_format;
  f.flags = TY_PAGED;
  f.pagewidth = 2;
  f.pageheight = 1;
  // The "%%" adds nothing, so page 0 is named "p0-0.txt".
  std::string templ = dir / "p%%%x-%y%e";
  ty_context *c = savetest::opensave({templ.c_str(), &f, nullptr}, 4, 1);
  ASSERT_NE(c, nullptr);
  savetest::draw(c, {{"abcd"}, {"0000"}});
  ty_flush(c);
  ty_close(c);
  char name[4096];
  for (int column : {0, 1}) {
    ASSERT_EQ(ty_savename(name, sizeof name, templ.c_str(), &f, column, 0), 1);
    EXPECT_EQ(name, dir / ("p" + std::to_string(column) + "-0.txt"));
    EXPECT_EQ(savetest::readfile(name), column ? "cd\n" : "ab\n");
  }
  // The size passed to ty_savename includes the terminator. One byte less must return 0 and leave
  // an empty name.
  const size_t exact = (dir / "p1-0.txt").size() + 1;
  EXPECT_EQ(ty_savename(name, exact, templ.c_str(), &f, 1, 0), 1);
  EXPECT_EQ(ty_savename(name, exact - 1, templ.c_str(), &f, 1, 0), 0);
  EXPECT_STREQ(name, "");
  // The buffer of 4096 bytes could hold this name, so the refusal comes from the limit on names
  // and not from the size of the buffer.
  std::string toolong(ty::detail::kSaveNameMax + 1, 'a');
  EXPECT_EQ(ty_savename(name, sizeof name, toolong.c_str(), &f, 0, 0), 0);
}

// A picture whose cell (x, y) names its position, to check where pages cut it.
char cellchar(int x, int y) { return static_cast<char>('A' + (x * 7 + y * 3) % 26); }

// Writes straight into the context's buffers, row by row, so the context must be open and its size
// settled. The size is read from the context because a test may have asked for the default one.
void fillpattern(ty_context *c) {
  for (int y = 0; y < c->params.height; y++)
    for (int x = 0; x < c->params.width; x++) {
      c->textbuffer[y * c->params.width + x] = static_cast<unsigned char>(cellchar(x, y));
      c->attrbuffer[y * c->params.width + x] = TY_NORMAL;
    }
}

// Page (column, row) of a pattern picture of width x height in format f.
std::string expectedpage(const ty_format &f, int column, int row, int width, int height) {
  // Builds the page from the format's fields and the pattern alone, without the driver. It covers
  // the full page, and cells past the picture's edge are spaces: with pages 130 cells wide, column
  // 1 spans x from 130 to 259, and a picture of width 200 fills only the first 70 of them.
  std::string s = f.head;
  for (int y = row * f.pageheight; y < (row + 1) * f.pageheight; y++) {
    for (int x = column * f.pagewidth; x < (column + 1) * f.pagewidth; x++)
      s += (x < width && y < height) ? cellchar(x, y) : ' ';
    s += f.newline;
  }
  return s + f.tail;
}

TEST(SavePages, HpDefaultSizeWritesTwoFullPages) {
  for (const ty_format *f : {&ty_hp_format, &ty_hp2_format}) {
    SCOPED_TRACE(f->name);
    TempDir dir;
    std::string templ = dir / "pic%c%e";
    // A size of 0 by 0 asks for the format's own size, as the two checks below confirm.
    ty_context *c = savetest::opensave({templ.c_str(), f, nullptr}, 0, 0);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->params.width, f->width);
    EXPECT_EQ(c->params.height, f->height);
    fillpattern(c);
    ty_flush(c);
    ty_close(c);
    for (int col = 0; col < 2; col++) {
      std::string page = savetest::readfile(dir / ("pic_" + std::to_string(col) + "_0.hp"));
      EXPECT_EQ(page, expectedpage(*f, col, 0, f->width, f->height)) << col;
      // Head, full page of rows, tail.
      ASSERT_GT(page.size(), 0u);
      // Searching backwards from position 0 can only match at the start, so this tests that the
      // page begins with the head.
      EXPECT_EQ(page.rfind(f->head, 0), 0u);
      size_t row = f->pagewidth + std::string(f->newline).size();
      // Each row is a full page width plus the newline, and the final 1 is the form feed that
      // makes up the tail. Counting bytes as cells works because the pattern is plain ASCII.
      EXPECT_EQ(page.size(), std::string(f->head).size() + row * f->pageheight + 1);
      EXPECT_EQ(page.back(), '\f');
    }
    EXPECT_FALSE(savetest::fileexists(dir / "pic_2_0.hp"));
    EXPECT_FALSE(savetest::fileexists(dir / "pic_0_1.hp"));
  }
  // The head reaches the file byte for byte, its "%%" included.
  TempDir dir;
  std::string templ = dir / "pic%c%e";
  ty_context *c = savetest::opensave({templ.c_str(), &ty_hp_format, nullptr}, 0, 0);
  ASSERT_NE(c, nullptr);
  ty_flush(c);
  ty_close(c);
  // The picture was left blank, so the 47 bytes of the head are followed by a space, the first
  // cell of the page.
  EXPECT_EQ(savetest::readfile(dir / "pic_1_0.hp").substr(0, 48), kHpHead + " ");
}

TEST(SavePages, NarrowPictureStillFillsTheLastPageWithSpaces) {
  TempDir dir;
  std::string templ = dir / "pic%c%e";
  ty_context *c = savetest::opensave({templ.c_str(), &ty_hp_format, nullptr}, 200, 127);
  ASSERT_NE(c, nullptr);
  fillpattern(c);
  ty_flush(c);
  ty_close(c);
  EXPECT_EQ(savetest::readfile(dir / "pic_0_0.hp"), expectedpage(ty_hp_format, 0, 0, 200, 127));
  // Only 70 of this page's 130 columns hold picture cells; the rest must still be written to keep
  // the rows at full width.
  std::string second = savetest::readfile(dir / "pic_1_0.hp");
  EXPECT_EQ(second, expectedpage(ty_hp_format, 1, 0, 200, 127));
  // Columns 200 to 259 of the first row are blanks.
  EXPECT_EQ(second.substr(kHpHead.size() + 70, 60), std::string(60, ' '));
}

// A small paged format: pages of 2 x 1 cells, head H and tail T.
ty_format smallpaged() {
  // One-character strings let an expected document show its parts at a glance: "Hab|T" is head,
  // row, newline, tail. The driver's target points to the format instead of copying it, so a
  // caller must keep the returned value alive until the context is closed.
  ty_format f = ty_text_format;
  f.flags = TY_PAGED;
  f.pagewidth = 2;
  f.pageheight = 1;
  f.head = "H";
  f.tail = "T";
  f.newline = "|";
  return f;
}

TEST(SavePages, PagesGoDownEachColumnFirstInOneStream) {
  ty_format f = smallpaged();
  FILE *out = std::tmpfile();
  ASSERT_NE(out, nullptr);
  ty_context *c = savetest::opensave({nullptr, &f, out}, 3, 2);
  ASSERT_NE(c, nullptr);
  savetest::draw(c, {{"abc", "def"}, {"000", "000"}});
  ty_flush(c);
  ty_close(c);
  // A 3 x 2 picture on 2 x 1 pages makes two columns of two pages. Column 0 gives "ab" and "de",
  // then column 1 gives c and f, each padded with a space. Every page has its own head and tail,
  // even within one stream.
  EXPECT_EQ(savetest::streamtext(out), "Hab|THde|THc |THf |T");
  std::fclose(out);
}

TEST(SavePages, FilesCarryPageNumbersOrOnlyTheLastPageWithoutCodes) {
  ty_format f = smallpaged();
  TempDir dir;
  std::string numbered = dir / "p%x.%y";
  // Without page codes the four pages share one name, and each replaces the one before it. The
  // page written last, column 1 and row 1, is what remains.
  std::string plain = dir / "same";
  for (const std::string &templ : {numbered, plain}) {
    ty_context *c = savetest::opensave({templ.c_str(), &f, nullptr}, 3, 2);
    ASSERT_NE(c, nullptr);
    savetest::draw(c, {{"abc", "def"}, {"000", "000"}});
    ty_flush(c);
    ty_close(c);
  }
  EXPECT_EQ(savetest::readfile(dir / "p0.0"), "Hab|T");
  EXPECT_EQ(savetest::readfile(dir / "p0.1"), "Hde|T");
  EXPECT_EQ(savetest::readfile(dir / "p1.0"), "Hc |T");
  EXPECT_EQ(savetest::readfile(dir / "p1.1"), "Hf |T");
  EXPECT_EQ(savetest::readfile(plain), "Hf |T");
}

// Failures end the flush; the first one is what ty_displayerror reports.
TEST(SavePages, FailedOpensAndWritesAreRecorded) {
  ty_format f = smallpaged();
  TempDir dir;
  std::string missing = dir / "missing/p%x%y";
  // Linux provides this device: it opens normally, but writing to it fails with ENOSPC. That
  // separates failed writes from failed opens.
  FILE *full = std::fopen("/dev/full", "w");
  ASSERT_NE(full, nullptr);
  struct Case {
    const char *what;
    ty_savetarget target;
    int expected;
  };
  // The first case fails on open, the next two on writing. With neither a name nor a stream there
  // is nowhere to write, which is not an error, so 0 is expected.
  const Case cases[] = {
      {"file in a missing folder", {missing.c_str(), &f, nullptr}, ENOENT},
      {"file on a full device", {"/dev/full", &f, nullptr}, ENOSPC},
      {"stream on a full device", {nullptr, &f, full}, ENOSPC},
      {"no file name and no stream", {nullptr, &f, nullptr}, 0},
  };
  for (const Case &k : cases) {
    // A fresh context for each case keeps an earlier error from being reported again.
    ty_context *c = savetest::opensave(k.target, 3, 2);
    ASSERT_NE(c, nullptr);
    ty_flush(c);
    EXPECT_EQ(ty_displayerror(c), k.expected) << k.what;
    ty_close(c);
  }
  // The driver does not create folders that are missing from a name.
  EXPECT_FALSE(savetest::fileexists(dir / "missing"));
  std::fclose(full);
}

TEST(SaveInit, PagedFormatWithPageSizeBelowOneIsRefused) {
  struct Case {
    int pagewidth, pageheight, flags;
    bool accepted;
  };
  // A page may have up to 1 << 24 cells: 4096 x 4096 is exactly that, and one more row or column
  // is refused. 1 << 30 squared is 2 to the 60th, which is 0 in 32 bits, so a product taken in int
  // could pass for a small page. Without TY_PAGED the page size is not checked.
  const Case cases[] = {
      {0, 1, TY_PAGED, false}, {1, 0, TY_PAGED, false}, {-5, 3, TY_PAGED, false},
      {3, -1, TY_PAGED, false}, {1, 1, TY_PAGED, true}, {0, 0, 0, true},
      {4096, 4096, TY_PAGED, true}, {4096, 4097, TY_PAGED, false},
      {1 << 24, 1, TY_PAGED, true}, {(1 << 24) + 1, 1, TY_PAGED, false},
      {1 << 30, 1 << 30, TY_PAGED, false}, {1 << 30, 1 << 30, 0, true},
  };
  for (const Case &k : cases) {
    ty_format f = smallpaged();
    f.pagewidth = k.pagewidth;
    f.pageheight = k.pageheight;
    f.flags = k.flags;
    FILE *out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    ty_context *c = savetest::opensave({nullptr, &f, out}, 3, 2);
    EXPECT_EQ(c != nullptr, k.accepted) << k.pagewidth << "x" << k.pageheight;
    // The widening comes before the multiplication, as the unpaged 1 << 30 case reaches this line
    // too and would overflow an int.
    if (c && static_cast<long long>(k.pagewidth) * k.pageheight > 100 && (k.flags & TY_PAGED)) {
      ty_close(c);  // pages this large are accepted, not written in a test
      // Cleared so that the block below does not use a closed context.
      c = nullptr;
    }
    if (c) {
      ty_flush(c);
      ty_close(c);
      EXPECT_FALSE(savetest::streamtext(out).empty());
    }
    std::fclose(out);
  }
  ty_savetarget noformat = {nullptr, nullptr, nullptr};
  ty_displayparams params{};
  EXPECT_EQ(ty_init(&save_d, &params, &noformat), nullptr);
}

TEST(SaveInit, ReportsTheFormatAndKeepsItsOwnCopyOfTheTarget) {
  ty_displayparams reported{};
  // A leftover value, to show that init resets fields it has nothing to report for.
  reported.maxwidth = 99;
  void *data = nullptr;
  ty_displayparams nofont{};
  ty_savetarget target = {"name", &ty_nhtml_format, nullptr};
  // Called directly, without ty_init, so no context owns the record returned in data and the test
  // has to free it.
  ASSERT_EQ(save_d.init(&nofont, &target, &reported, &data), 1);
  EXPECT_EQ(reported.font, &ty_fontcourier);
  EXPECT_EQ(reported.width, 79);
  EXPECT_EQ(reported.height, 36);
  EXPECT_EQ(reported.supported, 15 | TY_GREYS | TY_COLOURS | TY_QUADRANTS);
  EXPECT_EQ(reported.maxwidth, 0);
  EXPECT_EQ(reported.dimmul, 0.0);
  ASSERT_NE(data, nullptr);
  ASSERT_NE(data, &target);
  auto *copy = static_cast<ty_savetarget *>(data);
  // The copy is shallow: the pointers are the caller's own, so the name and the format must
  // outlive the context even though the target record need not.
  EXPECT_EQ(copy->filename, target.filename);
  EXPECT_EQ(copy->format, target.format);
  std::free(data);

  // A caller's font is left to the caller: the driver reports none.
  ty_displayparams withfont{};
  withfont.font = &ty_font16;
  data = nullptr;
  ASSERT_EQ(save_d.init(&withfont, &target, &reported, &data), 1);
  // The record still held the font from the first call, so init has to overwrite it with null.
  EXPECT_EQ(reported.font, nullptr);
  std::free(data);

  // Through ty_init: the context takes the format's size, mask and font, and
  // the caller's record may be gone before the flush.
  FILE *out = std::tmpfile();
  ASSERT_NE(out, nullptr);
  ty_context *c;
  {
    ty_savetarget local = {nullptr, &ty_irc_format, out};
    ty_displayparams params{};
    // The caller allows dim, but the irc format does not show it. The context keeps only what both
    // sides support, so dim is missing from the mask checked below.
    params.supported = TY_NORMAL_MASK | TY_BOLD_MASK | TY_DIM_MASK;
    c = ty_init(&save_d, &params, &local);
    // Cleared so that a driver still reading the caller's record would find null pointers at the
    // flush.
    local.format = nullptr;
    local.file = nullptr;
  }
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->params.width, 70);
  EXPECT_EQ(c->params.height, 25);
  EXPECT_EQ(c->params.supported, TY_NORMAL_MASK | TY_BOLD_MASK);
  EXPECT_EQ(c->params.font, &ty_font16);
  ty_flush(c);
  ty_close(c);
  std::string blankrow = std::string(70, ' ') + "\n";
  std::string expected;
  // Nothing was drawn, so the document is 25 rows of 70 spaces without any toggles.
  for (int y = 0; y < 25; y++) expected += blankrow;
  EXPECT_EQ(savetest::streamtext(out), expected);
  std::fclose(out);
}

}  // namespace
