// The built-in save formats: one record of strings per kind of document.
#include "tylib.h"

namespace {

constexpr ty_replacement kHtmlList[] = {
    {"<", "&lt;"}, {">", "&gt;"}, {"&", "&amp;"}, {nullptr, nullptr}};

constexpr ty_replacement kHtmlAttrList[] = {
    {"<", "&lt;"}, {">", "&gt;"}, {"&", "&amp;"}, {"\"", "&quot;"}, {nullptr, nullptr}};

constexpr ty_replacement kAtList[] = {{"@", "@@"}, {nullptr, nullptr}};

// roff reads a backslash as an escape and a row starting with "." or "'" as a
// request; "\&" is a zero-width character that keeps the dot or quote plain.
constexpr ty_replacement kRoffList[] = {
    {"\\", "\\e"}, {".", "\\&."}, {"'", "\\&'"}, {nullptr, nullptr}};

constexpr const char *kHtmlHead =
    "<HTML>\n <HEAD> <TITLE>Ascii arted image done using tylib</TITLE>\n</HEAD>\n"
    "<BODY><PRE>\n";

constexpr const char *kNhtmlHead =
    "<HTML>\n<HEAD><TITLE>Ascii arted image done using tylib</TITLE>\n</HEAD>\n"
    "<BODY BGCOLOR=\"#000000\" TEXT=\"#b2b2b2\" LINK=\"#FFFFFF\">\n"
    "<FONT COLOR=#b2b2b2 SIZE=2><PRE>\n";

}  // namespace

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
    .flags = 0, .supported = TY_NORMAL_MASK | TY_BOLD_MASK | TY_BOLDFONT_MASK,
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
    .supported = TY_NORMAL_MASK | TY_DIM_MASK | TY_BOLD_MASK | TY_BOLDFONT_MASK,
    .font = &ty_fontcourier,
    .name = "Nestcapeized html", .extension = ".html",
    .head = kNhtmlHead, .tail = "</PRE></FONT></BODY>\n</HTML>\n", .newline = "\n",
    .charformat = {"%s", "%s", "%s", "%s", "%s"},
    .attrbegin = {"", "<FONT COLOR=\"686868\">", "<FONT COLOR=\"ffffff\">", "", "<B>"},
    .attrend = {"", "</FONT>", "</FONT>", "", "</B>"},
    .replacements = kHtmlList};

const ty_format ty_html_alt_format = {
    .width = 79, .height = 25, .pagewidth = 79, .pageheight = 25,
    .flags = 0, .supported = TY_NORMAL_MASK, .font = nullptr,
    .name = "HTML <IMG ALT= tag", .extension = ".html",
    .head = "<PRE><IMG SRC=\"your image here\" ALT=\"\n", .tail = "\"></PRE>\n",
    .newline = "\n",
    .charformat = {"%s", "%s", "%s", "%s", "%s"},
    .attrbegin = {"", "", "", "", ""},
    .attrend = {"", "", "", "", ""},
    .replacements = kHtmlAttrList};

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
                 TY_REVERSE_MASK,
    .font = nullptr,
    .name = "ANSI escape seqences", .extension = ".ansi",
    .head = "", .tail = "", .newline = "\n",
    .charformat = {"%s", "%s", "%s", "%s", "%s"},
    .attrbegin = {"", "\033[8m", "\033[1m", "\033[1m", "\033[7m"},
    .attrend = {"", "\033[0;10m", "\033[0;10m", "\033[0;10m", "\033[0;10m"},
    .replacements = nullptr};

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

const ty_format ty_hp2_format = {
    .width = 160, .height = 63, .pagewidth = 80, .pageheight = 63,
    .flags = TY_PAGED, .supported = TY_NORMAL_MASK, .font = &ty_font16,
    .name = "HP laser jet - A4 big font", .extension = ".hp",
    .head = "\033(s7B\033*p0Y@", .tail = "\f", .newline = "\r\n",
    .charformat = {"%s", "%s", "%s", "%s", "%s"},
    .attrbegin = {"", "", "", "", ""},
    .attrend = {"", "", "", "", ""},
    .replacements = nullptr};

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
constexpr int countformats() {
  int n = 0;
  while (ty_formats[n]) n++;
  return n;
}
static_assert(countformats() == 11, "eleven formats, then the null terminator");
}  // namespace
