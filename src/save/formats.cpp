// The built-in save formats: one record of strings per kind of document.
#include <array>

#include "render/colourtone.h"
#include "save/internal.h"
#include "tylib.h"

namespace {

// A null pair ends the list. The save driver looks only at the first byte of each source, so a
// source must be a single character. Its output is not scanned again, so the "&" in "&lt;" is not
// escaped twice.
constexpr ty_replacement kHtmlList[] = {
    {"<", "&lt;"}, {">", "&gt;"}, {"&", "&amp;"}, {nullptr, nullptr}};

// For text inside a double-quoted attribute value, where a plain quote would end the value early.
constexpr ty_replacement kHtmlAttrList[] = {
    {"<", "&lt;"}, {">", "&gt;"}, {"&", "&amp;"}, {"\"", "&quot;"}, {nullptr, nullptr}};

// The zephyr markup starts its commands with "@", so an "@" of the picture is doubled to stay
// text.
constexpr ty_replacement kAtList[] = {{"@", "@@"}, {nullptr, nullptr}};

// roff reads a backslash as an escape and a row starting with "." or "'" as a
// request; "\&" is a zero-width character that keeps the dot or quote plain.
constexpr ty_replacement kRoffList[] = {
    {"\\", "\\e"}, {".", "\\&."}, {"'", "\\&'"}, {nullptr, nullptr}};

// Glyphs outside ASCII are written in UTF-8, so every HTML head declares it.
// The pure format's page is black with light text, as the picture was made
// for a dark screen.
constexpr const char *kHtmlHead =
    "<HTML>\n <HEAD> <META CHARSET=\"UTF-8\"> <TITLE>Ascii arted image done using tylib"
    "</TITLE>\n</HEAD>\n"
    "<BODY BGCOLOR=\"#000000\" TEXT=\"#b2b2b2\"><PRE>\n";

// FONT is opened outside PRE, so the format's tail has to close PRE first and then FONT.
constexpr const char *kNhtmlHead =
    "<HTML>\n<HEAD><META CHARSET=\"UTF-8\"><TITLE>Ascii arted image done using tylib"
    "</TITLE>\n</HEAD>\n"
    "<BODY BGCOLOR=\"#000000\" TEXT=\"#b2b2b2\" LINK=\"#FFFFFF\">\n"
    "<FONT COLOR=#b2b2b2 SIZE=2><PRE>\n";

}  // namespace

// The five strings of charformat, attrbegin and attrend are indexed by attribute: normal, dim,
// bold, boldfont, reverse. Without TY_PAGED the driver writes one document of the picture's size
// and does not use the page size.
const ty_format ty_text_format = {
    .width = 80, .height = 25, .pagewidth = 80, .pageheight = 25,
    .flags = 0, .supported = TY_NORMAL_MASK, .font = nullptr,
    .name = "Text file", .extension = ".txt",
    .head = "", .tail = "", .newline = "\n",
    .charformat = {"%s", "%s", "%s", "%s", "%s"},
    .attrbegin = {"", "", "", "", ""},
    .attrend = {"", "", "", "", ""},
    .replacements = nullptr};

const ty_format ty_html_format = {
    .width = 79, .height = 25, .pagewidth = 79, .pageheight = 25,
    .flags = 0,
    .supported = TY_NORMAL_MASK | TY_BOLD_MASK | TY_BOLDFONT_MASK | TY_GREYS | TY_COLOURS |
                 TY_QUADRANTS,
    .font = nullptr,
    .name = "Pure html", .extension = ".html",
    .head = kHtmlHead, .tail = "</PRE></BODY>\n</HTML>\n", .newline = "\n",
    .charformat = {"%s", "%s", "%s", "%s", "%s"},
    .attrbegin = {"", "", "<B>", "", "<B>"},
    .attrend = {"", "", "</B>", "", "</B>"},
    .replacements = kHtmlList};

const ty_format ty_nhtml_format = {
    .width = 79, .height = 36, .pagewidth = 79, .pageheight = 36,
    .flags = 0,
    .supported =
        TY_NORMAL_MASK | TY_DIM_MASK | TY_BOLD_MASK | TY_BOLDFONT_MASK | TY_GREYS | TY_COLOURS |
        TY_QUADRANTS,
    .font = &ty_fontcourier,
    .name = "Nestcapeized html", .extension = ".html",
    .head = kNhtmlHead, .tail = "</PRE></FONT></BODY>\n</HTML>\n", .newline = "\n",
    .charformat = {"%s", "%s", "%s", "%s", "%s"},
    .attrbegin = {"", "<FONT COLOR=\"686868\">", "<FONT COLOR=\"ffffff\">", "", "<B>"},
    .attrend = {"", "</FONT>", "</FONT>", "", "</B>"},
    .replacements = kHtmlList};

// The head leaves the ALT value open and the tail closes it, so the whole picture lies inside the
// quotes. That is why the attribute strings are empty and the list that also escapes quotes is
// used.
const ty_format ty_html_alt_format = {
    .width = 79, .height = 25, .pagewidth = 79, .pageheight = 25,
    .flags = 0, .supported = TY_NORMAL_MASK, .font = nullptr,
    .name = "HTML <IMG ALT= tag", .extension = ".html",
    .head = "<META CHARSET=\"UTF-8\"><PRE><IMG SRC=\"your image here\" ALT=\"\n", .tail = "\"></PRE>\n",
    .newline = "\n",
    .charformat = {"%s", "%s", "%s", "%s", "%s"},
    .attrbegin = {"", "", "", "", ""},
    .attrend = {"", "", "", "", ""},
    .replacements = kHtmlAttrList};

// Bold is made by overstriking: "A" becomes "A", a backspace and "A", which pagers show as bold.
// TY_PLAINSPACES makes the driver write blanks outside reverse runs as normal cells, so they stay
// single spaces.
const ty_format ty_more_format = {
    .width = 80, .height = 25, .pagewidth = 80, .pageheight = 25,
    .flags = TY_PLAINSPACES,
    .supported = TY_NORMAL_MASK | TY_BOLD_MASK | TY_BOLDFONT_MASK, .font = nullptr,
    .name = "For more/less", .extension = ".cat",
    .head = "", .tail = "", .newline = "\n",
    .charformat = {"%s", "%s", "%s\b%s", "%s\b%s", "%s"},
    .attrbegin = {"", "", "", "", ""},
    .attrend = {"", "", "", "", ""},
    .replacements = nullptr};

const ty_format ty_ansi_format = {
    .width = 80, .height = 25, .pagewidth = 80, .pageheight = 25,
    .flags = 0,
    .supported = TY_NORMAL_MASK | TY_DIM_MASK | TY_BOLD_MASK | TY_BOLDFONT_MASK |
                 TY_REVERSE_MASK | TY_GREYS | TY_COLOURS | TY_QUADRANTS,
    .font = nullptr,
    .name = "ANSI escape seqences", .extension = ".ansi",
    .head = "", .tail = "", .newline = "\n",
    .charformat = {"%s", "%s", "%s", "%s", "%s"},
    .attrbegin = {"", "\033[2m", "\033[1m", "\033[1m", "\033[7m"},
    .attrend = {"", "\033[0;10m", "\033[0;10m", "\033[0;10m", "\033[0;10m"},
    .replacements = nullptr};

// The picture is two pages wide: (130 + 260 - 1) / 130 gives 2 columns, and the height gives 1
// row. With a file name template, %c or %x must be in it, or the second page overwrites the first.
const ty_format ty_hp_format = {
    .width = 260, .height = 127, .pagewidth = 130, .pageheight = 127,
    .flags = TY_PAGED, .supported = TY_NORMAL_MASK, .font = &ty_fontline,
    .name = "HP laser jet - A4 small font", .extension = ".hp",
    .head = "\033(10U\033(s0p16.67h8.5v0s0b0T\033%%0A\033&/0U\033&/0Z\033&/24D",
    .tail = "\f", .newline = "\r\033=",
    .charformat = {"%s", "%s", "%s", "%s", "%s"},
    .attrbegin = {"", "", "", "", ""},
    .attrend = {"", "", "", "", ""},
    .replacements = nullptr};

// Also two pages side by side, since 160 cells are split into pages of 80. The form feed in the
// tail ejects each page.
const ty_format ty_hp2_format = {
    .width = 160, .height = 63, .pagewidth = 80, .pageheight = 63,
    .flags = TY_PAGED, .supported = TY_NORMAL_MASK, .font = &ty_font16,
    .name = "HP laser jet - A4 big font", .extension = ".hp",
    .head = "\033(s7B\033*p0Y@", .tail = "\f", .newline = "\r\n",
    .charformat = {"%s", "%s", "%s", "%s", "%s"},
    .attrbegin = {"", "", "", "", ""},
    .attrend = {"", "", "", "", ""},
    .replacements = nullptr};

// The IRC control codes for bold and reverse are toggles, so the same byte opens and closes a run.
const ty_format ty_irc_format = {
    .width = 70, .height = 25, .pagewidth = 70, .pageheight = 25,
    .flags = 0, .supported = TY_NORMAL_MASK | TY_BOLD_MASK | TY_REVERSE_MASK,
    .font = &ty_font16,
    .name = "For catting to an IRC channel", .extension = ".irc",
    .head = "", .tail = "", .newline = "\n",
    .charformat = {"%s", "%s", "%s", "%s", "%s"},
    .attrbegin = {"", "", "\002", "", "\026"},
    .attrend = {"", "", "\002", "", "\026"},
    .replacements = nullptr};

// A dim run ends by setting black rather than restoring an earlier colour, so normal text is taken
// to be black.
const ty_format ty_zephyr_format = {
    .width = 70, .height = 25, .pagewidth = 70, .pageheight = 25,
    .flags = 0, .supported = TY_NORMAL_MASK | TY_DIM_MASK | TY_BOLD_MASK,
    .font = &ty_font16,
    .name = "For catting to an IRC channel II", .extension = ".irc",
    .head = "", .tail = "", .newline = "\n",
    .charformat = {"%s", "%s", "%s", "%s", "%s"},
    .attrbegin = {"", "@color(gray50)", "@b(", "", ""},
    .attrend = {"", "@color(black)", ")", "", ""},
    .replacements = kAtList};

// Bold is switched inline with font escapes: a ".B" request would end the
// output line and join the rest of the row with a space.
const ty_format ty_roff_format = {
    .width = 70, .height = 25, .pagewidth = 70, .pageheight = 25,
    .flags = 0, .supported = TY_NORMAL_MASK | TY_BOLD_MASK, .font = &ty_font16,
    .name = "For including in a man page", .extension = ".man",
    .head = "", .tail = "", .newline = "\n.br\n",
    .charformat = {"%s", "%s", "%s", "%s", "%s"},
    .attrbegin = {"", "", "\\fB", "", ""},
    .attrend = {"", "", "\\fR", "", ""},
    .replacements = kRoffList};

// The list users choose from; its order is part of the interface.
constexpr const ty_format *ty_formats[12] = {
    &ty_text_format,   &ty_html_format,  &ty_nhtml_format, &ty_html_alt_format,
    &ty_more_format,   &ty_ansi_format,  &ty_hp_format,    &ty_hp2_format,
    &ty_irc_format,    &ty_zephyr_format, &ty_roff_format, nullptr};

namespace {
// Runs at compile time only for the check below. If the null were missing, the loop would read
// past the array, which a constant expression may not do, so the build would stop.
constexpr int countformats() {
  int n = 0;
  while (ty_formats[n]) n++;
  return n;
}
// The table of short names in findformat.cpp is checked against the same number, so a new format
// changes both places.
static_assert(countformats() == 11, "eleven formats, then the null terminator");
}  // namespace

// ---- Colour markup: coloured cells and grey pairs ------------------------------
namespace {

using ty::detail::RunColours;

constexpr char *putdecimal(char *p, int v) {
  if (v >= 100) *p++ = static_cast<char>('0' + v / 100);
  if (v >= 10) *p++ = static_cast<char>('0' + v / 10 % 10);
  *p++ = static_cast<char>('0' + v % 10);
  return p;
}

constexpr char *putstring(char *p, const char *text) {
  while (*text) *p++ = *text++;
  return p;
}

constexpr bool samecolour(const unsigned char *a, const unsigned char *b) {
  return a[0] == b[0] && a[1] == b[1] && a[2] == b[2];
}

// One side of an SGR: "38" or "48", then ";2;r;g;b" or ";5;n".
constexpr char *sgrside(char *p, char side, const unsigned char *rgb, bool palette) {
  *p++ = side;
  *p++ = '8';
  if (palette) return putdecimal(putstring(p, ";5;"), ty::detail::paletteindex(rgb));
  p = putstring(p, ";2");
  for (int i = 0; i < 3; i++) {
    *p++ = ';';
    p = putdecimal(p, rgb[i]);
  }
  return p;
}

// SGR that sets only the sides that change, both in one sequence.
constexpr std::size_t sgrchange(char *out, const RunColours &from, const RunColours &to,
                                bool palette) {
  const bool fg = to.hasfg && (!from.hasfg || !samecolour(from.fg, to.fg));
  const bool bg = to.hasbg && (!from.hasbg || !samecolour(from.bg, to.bg));
  if (!fg && !bg) return 0;
  char *p = out;
  *p++ = '\033';
  *p++ = '[';
  if (fg) p = sgrside(p, '3', to.fg, palette);
  if (fg && bg) *p++ = ';';
  if (bg) p = sgrside(p, '4', to.bg, palette);
  *p++ = 'm';
  return static_cast<std::size_t>(p - out);
}

constexpr char *puthex(char *p, const unsigned char *rgb) {
  constexpr char digits[] = "0123456789abcdef";
  for (int i = 0; i < 3; i++) {
    *p++ = digits[rgb[i] >> 4];
    *p++ = digits[rgb[i] & 15];
  }
  return p;
}

// A SPAN per run of one foreground and background.
constexpr std::size_t spanchange(char *out, const RunColours &from, const RunColours &to, bool) {
  char *p = out;
  if (from.hasfg || from.hasbg) p = putstring(p, "</SPAN>");
  p = puthex(putstring(p, "<SPAN STYLE=\"color:#"), to.fg);
  p = puthex(putstring(p, ";background-color:#"), to.bg);
  return static_cast<std::size_t>(putstring(p, "\">") - out);
}

// Terminals draw block elements geometrically; browsers draw them from a font
// whose edges blend with the background, so there the chosen glyph stays.
constexpr ty::detail::ColourMarkup kAnsiColours = {sgrchange, "\033[m", true, true};
constexpr ty::detail::ColourMarkup kHtmlColours = {spanchange, "</SPAN>", false, false};

// Grey pairs: the markup of a run in the pair's two greys.

// The four standard greys (sRGB) of a pair's foreground and background.
constexpr unsigned char kGreyLevels[4] = {0, 85, 170, 255};

// A string built at compile time. The buffer starts zeroed, so the terminating NUL is there
// without being written. The longest text, an HTML pair, takes 53 characters.
struct Text {
  char s[64];
};

constexpr RunColours pairrun(int pair) {
  const unsigned char f = kGreyLevels[pair >> 2], b = kGreyLevels[pair & 3];
  return {{f, f, f}, {b, b, b}, true, true};
}

// SGR with 24-bit foreground and background, so each grey is exact.
constexpr Text ansipair(int pair) {
  Text t{};
  sgrchange(t.s, RunColours{}, pairrun(pair), false);
  return t;
}

constexpr Text htmlpair(int pair) {
  Text t{};
  spanchange(t.s, RunColours{}, pairrun(pair), false);
  return t;
}

// The position in the array is the pair number, the order in which PairMarkup is indexed.
template <Text (*make)(int)>
constexpr std::array<Text, 16> allpairs() {
  std::array<Text, 16> texts{};
  for (int p = 0; p < 16; p++) texts[p] = make(p);
  return texts;
}

// These arrays own the characters that the markup tables below point to, so they must be objects
// that live as long as the program, not temporaries.
constexpr std::array<Text, 16> kAnsiPairs = allpairs<ansipair>();
constexpr std::array<Text, 16> kHtmlPairs = allpairs<htmlpair>();

// Stores pointers into `begins` and copies nothing, so the array passed in must outlive the
// result. One end string serves all 16 pairs.
constexpr ty::detail::PairMarkup markup(const std::array<Text, 16> &begins, const char *end) {
  ty::detail::PairMarkup m{};
  for (int p = 0; p < 16; p++) {
    m.begin[p] = begins[p].s;
    m.end[p] = end;
  }
  return m;
}

// The end is the same reset that closes the attribute runs of ty_ansi_format, so normal text after
// a pair has the terminal's own colours again.
constexpr ty::detail::PairMarkup kAnsiMarkup = markup(kAnsiPairs, "\033[0;10m");
constexpr ty::detail::PairMarkup kHtmlMarkup = markup(kHtmlPairs, "</SPAN>");

}  // namespace

namespace ty::detail {

const ColourMarkup *colourmarkup(const ty_format *format) {
  if (format == &ty_ansi_format) return &kAnsiColours;
  if (format == &ty_html_format || format == &ty_nhtml_format) return &kHtmlColours;
  return nullptr;
}

// The ALT text of ty_html_alt_format is an attribute value and cannot hold
// markup, so it shows pairs like the plain formats.
const PairMarkup *pairmarkup(const ty_format *format) {
  // Formats are recognised by address, not by content. A caller's copy of ty_ansi_format gets
  // null, and its pairs are then shown as the closest attribute.
  if (format == &ty_ansi_format) return &kAnsiMarkup;
  if (format == &ty_html_format || format == &ty_nhtml_format) return &kHtmlMarkup;
  return nullptr;
}

}  // namespace ty::detail
