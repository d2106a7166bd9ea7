// Coloured cells in the save formats: documents byte for byte, only what
// changes written, the fallback of formats without colour, and no change at
// all for callers that do not ask for colours.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "support.h"
#include "tylib.h"

namespace {

using savetest::ColourCell;

constexpr int kAsk = TY_NORMAL_MASK | TY_DIM_MASK | TY_BOLD_MASK | TY_COLOURS | TY_QUADRANTS;

const std::string kHtmlHead =
    "<HTML>\n <HEAD> <META CHARSET=\"UTF-8\"> <TITLE>Ascii arted image done using tylib"
    "</TITLE>\n</HEAD>\n<BODY BGCOLOR=\"#000000\" TEXT=\"#b2b2b2\"><PRE>\n";
const std::string kHtmlTail = "</PRE></BODY>\n</HTML>\n";
const std::string kNhtmlHead =
    "<HTML>\n<HEAD><META CHARSET=\"UTF-8\"><TITLE>Ascii arted image done using tylib"
    "</TITLE>\n</HEAD>\n<BODY BGCOLOR=\"#000000\" TEXT=\"#b2b2b2\" LINK=\"#FFFFFF\">\n"
    "<FONT COLOR=#b2b2b2 SIZE=2><PRE>\n";
const std::string kNhtmlTail = "</PRE></FONT></BODY>\n</HTML>\n";

// Colours of the small picture, all of them palette entries: red 196, blue 21,
// steel (95, 135, 175) 67, grey 128 244, black 16, white 231.
constexpr unsigned char R[3] = {255, 0, 0}, B[3] = {0, 0, 255}, P[3] = {95, 135, 175},
                        G[3] = {128, 128, 128}, K[3] = {0, 0, 0}, W[3] = {255, 255, 255};

ColourCell cell(unsigned char attr, unsigned char ch, const unsigned char *fg,
                const unsigned char *bg) {
  return {attr, ch, {fg[0], fg[1], fg[2], bg[0], bg[1], bg[2]}};
}

// Two rows of four: a letter, an upper half block, its complement in swapped
// colours, a blank; bold program text, a character the HTML list replaces, a
// full block, and a quadrant whose complement needs one colour less.
const std::vector<ColourCell> kPicture = {
    cell(TY_COLOUR, 'a', R, B),     cell(TY_QUADRANT, 3, R, P),
    cell(TY_QUADRANT, 12, P, R),    cell(TY_COLOUR, ' ', K, P),
    cell(TY_BOLD, 'b', K, K),       cell(TY_COLOUR, '<', G, K),
    cell(TY_QUADRANT, 15, G, W),    cell(TY_QUADRANT, 6, W, G)};

// The plain formats never report colours; a caller's copy that does shows
// coloured cells as the attribute closest to the foreground's luminance.
ty_format withcolours(const ty_format &f) {
  ty_format copy = f;
  copy.supported |= TY_COLOURS | TY_QUADRANTS;
  return copy;
}

const ty_format kText = withcolours(ty_text_format), kAlt = withcolours(ty_html_alt_format),
                kMore = withcolours(ty_more_format), kHp = withcolours(ty_hp_format),
                kHp2 = withcolours(ty_hp2_format), kIrc = withcolours(ty_irc_format),
                kZephyr = withcolours(ty_zephyr_format), kRoff = withcolours(ty_roff_format);

struct Golden {
  const char *what;
  const ty_format *format;
  int asked;
  std::string expected;
};

const std::string kSgrEnd = "\033[m";
// Foreground luminances: red and the black blank are closest to dim, steel and
// grey to normal, white to bold.
const Golden kGolden[] = {
    {"ansi 24-bit", &ty_ansi_format, kAsk,
     "\033[38;2;255;0;0;48;2;0;0;255ma\033[48;2;95;135;175m\u2580\u2580 " + kSgrEnd +
         "\n\033[1mb\033[0;10m\033[38;2;128;128;128;48;2;0;0;0m<\u2588"
         "\033[48;2;255;255;255m\u259a" +
         kSgrEnd + "\n"},
    {"ansi 256 colours", &ty_ansi_format, kAsk | TY_PALETTE256,
     "\033[38;5;196;48;5;21ma\033[48;5;67m\u2580\u2580 " + kSgrEnd +
         "\n\033[1mb\033[0;10m\033[38;5;244;48;5;16m<\u2588\033[48;5;231m\u259a" + kSgrEnd +
         "\n"},
    {"html", &ty_html_format, kAsk,
     kHtmlHead +
         "<SPAN STYLE=\"color:#ff0000;background-color:#0000ff\">a</SPAN>"
         "<SPAN STYLE=\"color:#ff0000;background-color:#5f87af\">\u2580</SPAN>"
         "<SPAN STYLE=\"color:#5f87af;background-color:#ff0000\">\u2584</SPAN>"
         "<SPAN STYLE=\"color:#000000;background-color:#5f87af\"> </SPAN>\n"
         "<B>b</B><SPAN STYLE=\"color:#808080;background-color:#000000\">&lt;</SPAN>"
         "<SPAN STYLE=\"color:#808080;background-color:#ffffff\">\u2588</SPAN>"
         "<SPAN STYLE=\"color:#ffffff;background-color:#808080\">\u259e</SPAN>\n" +
         kHtmlTail},
    {"nhtml", &ty_nhtml_format, kAsk | TY_PALETTE256,
     kNhtmlHead +
         "<SPAN STYLE=\"color:#ff0000;background-color:#0000ff\">a</SPAN>"
         "<SPAN STYLE=\"color:#ff0000;background-color:#5f87af\">\u2580</SPAN>"
         "<SPAN STYLE=\"color:#5f87af;background-color:#ff0000\">\u2584</SPAN>"
         "<SPAN STYLE=\"color:#000000;background-color:#5f87af\"> </SPAN>\n"
         "<FONT COLOR=\"ffffff\">b</FONT>"
         "<SPAN STYLE=\"color:#808080;background-color:#000000\">&lt;</SPAN>"
         "<SPAN STYLE=\"color:#808080;background-color:#ffffff\">\u2588</SPAN>"
         "<SPAN STYLE=\"color:#ffffff;background-color:#808080\">\u259e</SPAN>\n" +
         kNhtmlTail},
    {"text", &kText, kAsk, "a\u2580\u2584 \nb<\u2588\u259e\n"},
    {"html alt", &kAlt, kAsk,
     "<META CHARSET=\"UTF-8\"><PRE><IMG SRC=\"your image here\" ALT=\"\n"
     "a\u2580\u2584 \nb&lt;\u2588\u259e\n\"></PRE>\n"},
    {"more", &kMore, kAsk, "a\u2580\u2584 \nb\bb<\u2588\u259e\b\u259e\n"},
    {"hp", &kHp, kAsk, ""},  // pages: checked below for their rows
    {"hp2", &kHp2, kAsk, ""},
    {"irc", &kIrc, kAsk, "a\u2580\u2584 \n\002b\002<\u2588\002\u259e\002\n"},
    {"zephyr", &kZephyr, kAsk,
     "@color(gray50)a\u2580@color(black)\u2584@color(gray50) @color(black)\n"
     "@b(b)<\u2588@b(\u259e)\n"},
    {"roff", &kRoff, kAsk,
     "a\u2580\u2584 \n.br\n\\fBb\\fR<\u2588\\fB\u259e\\fR\n.br\n"},
};

TEST(SaveColours, SmallPictureInEveryFormatByteForByte) {
  for (const Golden &g : kGolden) {
    std::string got = savetest::savecolours(g.format, kPicture, 4, g.asked);
    if (g.format->flags & TY_PAGED) {
      // The first page's rows: the cells, then padding to the page width.
      const std::string pad(g.format->pagewidth - 4, ' ');
      std::string rows = std::string(g.format->head) + "a\u2580\u2584 " + pad +
                         g.format->newline + "b<\u2588\u259e" + pad + g.format->newline;
      EXPECT_EQ(got.substr(0, rows.size()), rows) << g.what;
      continue;
    }
    EXPECT_EQ(got, g.expected) << g.what;
  }
}

// One row of cells after a first cell in red on blue, the ANSI bytes that
// follow it: only the side that changes and shows is set; a block may stand in
// for its complement with the colours swapped, and a block in one colour is a
// blank.
TEST(SaveColours, AnsiWritesOnlyWhatChangesAndShows) {
  struct Case {
    const char *what;
    ColourCell next;
    std::string bytes;
  };
  const Case cases[] = {
      {"same colours", cell(TY_COLOUR, 'b', R, B), "b"},
      {"foreground", cell(TY_COLOUR, 'b', G, B), "\033[38;2;128;128;128mb"},
      {"background", cell(TY_COLOUR, 'b', R, G), "\033[48;2;128;128;128mb"},
      {"both", cell(TY_COLOUR, 'b', G, W), "\033[38;2;128;128;128;48;2;255;255;255mb"},
      {"blank: its foreground does not show", cell(TY_COLOUR, ' ', G, B), " "},
      {"blank byte 0", cell(TY_COLOUR, 0, G, W), "\033[48;2;255;255;255m "},
      {"empty quadrant", cell(TY_QUADRANT, 0, G, B), " "},
      {"full block: its background does not show", cell(TY_QUADRANT, 15, R, G), "\u2588"},
      {"full block as a blank in the background", cell(TY_QUADRANT, 15, B, W), " "},
      {"code page 437 block as its complement", cell(TY_COLOUR, 0xDC, B, R), "\u2580"},
      {"quadrant as its complement", cell(TY_QUADRANT, 1, B, R), "\u259f"},
      {"complement sets one colour, not two", cell(TY_QUADRANT, 5, G, R),
       "\033[48;2;128;128;128m\u2590"},
      {"block in one colour", cell(TY_QUADRANT, 6, B, B), " "},
      {"letter in one colour keeps both", cell(TY_COLOUR, 'x', G, G),
       "\033[38;2;128;128;128;48;2;128;128;128mx"},
      {"shade is no block", cell(TY_COLOUR, 0xB1, B, R),
       "\033[38;2;0;0;255;48;2;255;0;0m\u2592"},
  };
  const std::string start = "\033[38;2;255;0;0;48;2;0;0;255ma";
  for (const Case &k : cases) {
    std::string got = savetest::savecolours(&ty_ansi_format, {cell(TY_COLOUR, 'a', R, B), k.next},
                                            2, kAsk);
    EXPECT_EQ(got, start + k.bytes + "\033[m\n") << k.what;
  }
}

// HTML keeps the chosen glyphs (a browser draws blocks from the font) and
// opens a SPAN when a colour that shows changes.
TEST(SaveColours, HtmlSpansRunsOfTheSameColours) {
  const std::vector<ColourCell> row = {
      cell(TY_COLOUR, 'a', R, B), cell(TY_QUADRANT, 10, R, B), cell(TY_COLOUR, ' ', G, B),
      cell(TY_COLOUR, 'c', G, B), cell(TY_QUADRANT, 12, B, R), cell(TY_QUADRANT, 15, B, G)};
  EXPECT_EQ(savetest::savecolours(&ty_html_format, row, 6, kAsk),
            kHtmlHead +
                "<SPAN STYLE=\"color:#ff0000;background-color:#0000ff\">a\u2590 </SPAN>"
                "<SPAN STYLE=\"color:#808080;background-color:#0000ff\">c</SPAN>"
                "<SPAN STYLE=\"color:#0000ff;background-color:#ff0000\">\u2584</SPAN>"
                "<SPAN STYLE=\"color:#0000ff;background-color:#808080\">\u2588</SPAN>\n" +
                kHtmlTail);
}

// Colours that are no palette entry (a caller's own) take the nearest entry in
// linear light.
TEST(SaveColours, PaletteTakesTheNearestEntryOfOtherColours) {
  const unsigned char near[3] = {250, 5, 3}, grey[3] = {127, 129, 128};
  EXPECT_EQ(savetest::savecolours(&ty_ansi_format, {cell(TY_COLOUR, 'a', near, grey)}, 1,
                                  kAsk | TY_PALETTE256),
            "\033[38;5;196;48;5;244ma\033[m\n");
}

// Without the context's colours a coloured cell is normal, its glyph kept.
TEST(SaveColours, CellsWithoutColoursAreNormal) {
  const std::vector<ColourCell> row = {cell(TY_COLOUR, 'a', W, W), cell(TY_QUADRANT, 9, W, W),
                                       cell(TY_BOLD, 'b', W, W)};
  EXPECT_EQ(savetest::savecolours(&ty_ansi_format, row, 3, TY_NORMAL_MASK | TY_BOLD_MASK),
            "a\u259a\033[1mb\033[0;10m\n");
}

// The fallback's threshold: the attribute closest to the foreground's luminance
// (an sRGB grey), among those the format shows, as for grey pairs.
TEST(SaveColours, PlainFormatsTakeTheAttributeClosestToTheLuminance) {
  struct Case {
    unsigned char fg[3];
    int zephyr, irc;  // the attribute each shows: zephyr has dim, irc not
  };
  const Case cases[] = {
      {{0, 0, 0}, TY_DIM, TY_NORMAL},       {{127, 127, 127}, TY_DIM, TY_NORMAL},
      {{128, 128, 128}, TY_NORMAL, TY_NORMAL}, {{212, 212, 212}, TY_NORMAL, TY_NORMAL},
      {{213, 213, 213}, TY_BOLD, TY_BOLD},  {{0, 255, 0}, TY_BOLD, TY_BOLD},
      {{0, 0, 255}, TY_DIM, TY_NORMAL},     {{255, 0, 0}, TY_DIM, TY_NORMAL},
  };
  for (const ty_format *base : {&ty_zephyr_format, &ty_irc_format}) {
    const ty_format f = withcolours(*base);
    for (const Case &k : cases) {
      const int attr = base == &ty_zephyr_format ? k.zephyr : k.irc;
      EXPECT_EQ(savetest::savecolours(&f, {cell(TY_COLOUR, 'x', k.fg, K)}, 1, kAsk),
                savetest::savebytes(&f, {'x'}, {static_cast<unsigned char>(attr)}, 1))
          << base->name << " " << int(k.fg[0]) << "," << int(k.fg[1]) << "," << int(k.fg[2]);
    }
  }
}

// The colour bits are asked for: a caller whose mask leaves them out gets the
// mask and the cells it got from the formats before they reported them, and
// so the same documents (pair markup is the built-in records' own, so a copy
// shows the same only without pairs).
TEST(SaveColours, CallersThatDoNotAskGetTheSameDocuments) {
  const int masks[] = {0, TY_NORMAL_MASK | TY_BOLD_MASK, TY_NORMAL_MASK | TY_GREYS,
                       0x1F | TY_GREYS | TY_EIGHT | TY_EXTENDED, 0x1F | TY_PALETTE256};
  for (const ty_format *format : {&ty_ansi_format, &ty_html_format, &ty_nhtml_format}) {
    ty_format before = *format;
    before.supported &= ~(TY_COLOURS | TY_QUADRANTS);
    for (int mask : masks) {
      SCOPED_TRACE(std::string(format->name) + " mask " + std::to_string(mask));
      savetest::ColourPicture now = savetest::rendercolours(format, 30, 8, mask, "Hi <&>");
      savetest::ColourPicture then = savetest::rendercolours(&before, 30, 8, mask, "Hi <&>");
      ASSERT_FALSE(now.document.empty());
      EXPECT_EQ(now.supported, then.supported);
      EXPECT_EQ(now.text, then.text);
      EXPECT_EQ(now.attrs, then.attrs);
      EXPECT_TRUE(now.colours.empty());
      if (!(now.supported & TY_GREYS)) {
        EXPECT_EQ(now.document, then.document);
      }
    }
  }
}

}  // namespace
