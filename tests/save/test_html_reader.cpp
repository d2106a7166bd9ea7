// The HTML formats as headless Chromium reads them: text, markup and escapes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <png.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "support.h"
#include "text/cp437.h"
#include "tylib.h"

namespace {

using savetest::Picture;

// Appended after the document: the parsed page describes itself in one
// attribute of the root element, percent-encoded so the DOM dump cannot
// re-escape it. For every character of the PRE it records the markup around
// it: b inside B, w inside the white FONT, d inside the grey FONT, . none.
const char *kProbe = R"(<script>
(function () {
  var out = {text: "", marks: "", alt: null, colours: "", rgb: ""};
  var pre = document.querySelector("pre");
  var img = document.querySelector("img");
  if (img) out.alt = img.getAttribute("alt");
  function mark(node) {
    for (var n = node.parentNode; n && n !== pre; n = n.parentNode) {
      if (n.nodeName === "B") return "b";
      if (n.nodeName === "FONT" && n.getAttribute("color") === "ffffff") return "w";
      if (n.nodeName === "FONT" && n.getAttribute("color") === "686868") return "d";
    }
    return ".";
  }
  // The red channel of the text colour and of the first background that is
  // not transparent, from the text's element up.
  function red(c) { var m = /rgba?\((\d+), (\d+), (\d+)(, ([\d.]+))?\)/.exec(c);
    return m && (m[5] === undefined || m[5] !== "0") ? m[1] : null; }
  function colours(node) {
    var fg = red(getComputedStyle(node.parentNode).color), bg = null;
    for (var n = node.parentNode; n && n.nodeType === 1 && bg === null; n = n.parentNode)
      bg = red(getComputedStyle(n).backgroundColor);
    return fg + "/" + (bg === null ? "none" : bg) + ";";
  }
  // The same with all three channels: "r,g,b/r,g,b;".
  function rgb(c) { var m = /rgba?\((\d+), (\d+), (\d+)(, ([\d.]+))?\)/.exec(c);
    return m && (m[5] === undefined || m[5] !== "0") ? m[1] + "," + m[2] + "," + m[3] : null; }
  function rgbs(node) {
    var fg = rgb(getComputedStyle(node.parentNode).color), bg = null;
    for (var n = node.parentNode; n && n.nodeType === 1 && bg === null; n = n.parentNode)
      bg = rgb(getComputedStyle(n).backgroundColor);
    return fg + "/" + (bg === null ? "none" : bg) + ";";
  }
  var walker = document.createTreeWalker(pre, NodeFilter.SHOW_TEXT);
  for (var t = walker.nextNode(); t; t = walker.nextNode()) {
    out.text += t.data;
    out.marks += mark(t).repeat(t.data.length);
    out.colours += colours(t).repeat(t.data.length);
    out.rgb += rgbs(t).repeat(t.data.length);
  }
  document.documentElement.setAttribute("data-probe",
    encodeURIComponent(out.text) + " " + encodeURIComponent(out.marks) + " " +
    (out.alt === null ? "-" : encodeURIComponent(out.alt)) + " " +
    encodeURIComponent(out.colours) + " " + encodeURIComponent(out.rgb));
})();
</script>
)";

std::string percentdecode(const std::string &s) {
  std::string out;
  for (size_t i = 0; i < s.size(); i++) {
    if (s[i] == '%' && i + 2 < s.size()) {
      out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

struct Probe {
  bool ok = false;
  std::string text, marks, alt;
  std::vector<std::string> colours;  // "fg/bg" red channels per character
  std::vector<std::string> rgb;      // "r,g,b/r,g,b" per character
};

std::vector<std::string> chromiumargs(const savetest::TempDir &dir) {
  std::vector<std::string> argv = {"timeout", "-k", "5", "120", "chromium", "--headless",
                                   "--disable-gpu", "--disable-quic", "--no-first-run",
                                   "--disable-background-networking",
                                   "--disable-component-update", "--disable-sync",
                                   "--user-data-dir=" + (dir / "profile")};
  if (geteuid() == 0) argv.push_back("--no-sandbox");
  return argv;
}

// Saves the picture, lets Chromium load the page and reads the probe back.
Probe browsedocument(const std::string &document) {
  savetest::TempDir dir;
  std::string page = dir / "page.html";
  {
    std::ofstream out(page, std::ios::binary);
    out << document << kProbe;
  }
  std::vector<std::string> argv = chromiumargs(dir);
  argv.push_back("--dump-dom");
  argv.push_back("file://" + page);
  savetest::RunResult r = savetest::run(argv);
  Probe probe;
  const std::string key = "data-probe=\"";
  size_t at = r.out.find(key);
  if (r.status != 0 || at == std::string::npos) return probe;
  at += key.size();
  std::string value = r.out.substr(at, r.out.find('"', at) - at);
  size_t s1 = value.find(' '), s2 = value.find(' ', s1 + 1), s3 = value.find(' ', s2 + 1),
         s4 = value.find(' ', s3 + 1);
  probe.text = percentdecode(value.substr(0, s1));
  probe.marks = percentdecode(value.substr(s1 + 1, s2 - s1 - 1));
  std::string alt = value.substr(s2 + 1, s3 - s2 - 1);
  probe.alt = alt == "-" ? "" : percentdecode(alt);
  std::string colours = percentdecode(value.substr(s3 + 1, s4 - s3 - 1));
  for (size_t at = 0, end; (end = colours.find(';', at)) != std::string::npos; at = end + 1)
    probe.colours.push_back(colours.substr(at, end - at));
  std::string rgb = percentdecode(value.substr(s4 + 1));
  for (size_t at = 0, end; (end = rgb.find(';', at)) != std::string::npos; at = end + 1)
    probe.rgb.push_back(rgb.substr(at, end - at));
  probe.ok = true;
  return probe;
}

Probe browse(const ty_format *format, const Picture &p) {
  return browsedocument(savetest::savetostring(format, p));
}

// The rows and markup a reader should find: mark per attribute digit.
void expectpage(const Probe &probe, const Picture &p, const std::string &markof) {
  ASSERT_TRUE(probe.ok) << "chromium gave no probe";
  std::string text, marks;
  for (int y = 0; y < p.height(); y++) {
    text += p.text[y] + "\n";
    for (char a : p.attrs[y]) marks += markof[a - '0'];
    marks += '.';
  }
  EXPECT_EQ(probe.text, text);
  EXPECT_EQ(probe.marks, marks);
}

class HtmlReader : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!savetest::haveprogram("chromium")) GTEST_SKIP() << "chromium is not installed";
  }
};

// Every character the lists escape, a quote that the plain list leaves alone,
// runs at the start, middle and end of rows, and a run across a row end.
const Picture kPicture = {{"<a&b>\"c", "x<<&&yy", "'\"> q  "},
                          {"0022200", "2220044", "4400022"}};

TEST_F(HtmlReader, PureHtmlRowsBoldAndEscapes) {
  expectpage(browse(&ty_html_format, kPicture), kPicture, "..b.b");
}

TEST_F(HtmlReader, ColouredHtmlRowsFontsAndEscapes) {
  const Picture p = {{"<a&b>\"c", "x<<&&yy"}, {"0112233", "4410022"}};
  expectpage(browse(&ty_nhtml_format, p), p, ".dw.b");
}

TEST_F(HtmlReader, AltTagHoldsThePictureWithQuotes) {
  const Picture p = {{"a\"b<c", "&\"\"> "}, {"00000", "00000"}};
  Probe probe = browse(&ty_html_alt_format, p);
  ASSERT_TRUE(probe.ok) << "chromium gave no probe";
  EXPECT_EQ(probe.alt, "\n" + p.text[0] + "\n" + p.text[1] + "\n");
  EXPECT_EQ(probe.text, "");  // the PRE holds only the image
}

// Each grey pair shows its foreground and background grey; classic cells keep
// the page's colours (light grey on black).
TEST_F(HtmlReader, GreyPairsShowTheirColours) {
  const char *levels[4] = {"0", "85", "170", "255"};
  for (const ty_format *format : {&ty_html_format, &ty_nhtml_format}) {
    SCOPED_TRACE(format->name);
    std::string row;
    std::vector<unsigned char> attrs;
    for (int pair = 0; pair < 16; pair++) {
      row += std::string(1, static_cast<char>('A' + pair)) + "x";
      attrs.insert(attrs.end(), {static_cast<unsigned char>(TY_GREY(pair >> 2, pair & 3)), 0});
    }
    Probe probe = browsedocument(savetest::savebytes(
        format, std::vector<unsigned char>(row.begin(), row.end()), attrs,
        static_cast<int>(row.size())));
    ASSERT_TRUE(probe.ok) << "chromium gave no probe";
    EXPECT_EQ(probe.text, row + "\n");
    ASSERT_EQ(probe.colours.size(), row.size() + 1);
    for (int pair = 0; pair < 16; pair++) {
      EXPECT_EQ(probe.colours[2 * pair],
                std::string(levels[pair >> 2]) + "/" + levels[pair & 3]) << "pair " << pair;
      EXPECT_EQ(probe.colours[2 * pair + 1], "178/0") << "after pair " << pair;
    }
  }
}

// Bytes outside ASCII arrive as their glyphs: the page is read as UTF-8.
TEST_F(HtmlReader, GlyphsAreReadAsUtf8) {
  for (const ty_format *format : {&ty_html_format, &ty_nhtml_format, &ty_html_alt_format}) {
    SCOPED_TRACE(format->name);
    Probe probe = browsedocument(savetest::savebytes(format, {176, 219, 27, 'a'}, {}, 4));
    ASSERT_TRUE(probe.ok) << "chromium gave no probe";
    const std::string glyphs = "\u2591\u2588\u2190a\n";
    EXPECT_EQ(format == &ty_html_alt_format ? probe.alt : probe.text,
              format == &ty_html_alt_format ? "\n" + glyphs : glyphs);
  }
}

// Mean brightness (0 to 255) of a screenshot of the document in Chromium, or -1.
double screenshotbrightness(const std::string &document) {
  savetest::TempDir dir;
  std::string page = dir / "page.html", shot = dir / "shot.png";
  std::ofstream(page, std::ios::binary) << document;
  std::vector<std::string> argv = chromiumargs(dir);
  argv.push_back("--hide-scrollbars");
  argv.push_back("--window-size=640,400");
  argv.push_back("--screenshot=" + shot);
  argv.push_back("file://" + page);
  if (savetest::run(argv).status != 0) return -1;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, shot.c_str())) return -1;
  image.format = PNG_FORMAT_GRAY;
  std::vector<unsigned char> pixels(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) return -1;
  double sum = 0;
  for (unsigned char v : pixels) sum += v;
  return pixels.empty() ? -1 : sum / static_cast<double>(pixels.size());
}

// The pure format is for a dark screen: a bright picture must look brighter
// than a dark one, and the dark one dark.
TEST_F(HtmlReader, PureHtmlBrightPictureLooksBright) {
  double shown[2];
  for (int bright = 0; bright < 2; bright++) {
    FILE *f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    ty_displayparams params{};
    params.supported = TY_NORMAL_MASK | TY_BOLD_MASK;
    ty_savetarget target = {nullptr, &ty_html_format, f};
    ty_context *c = ty_init(&save_d, &params, &target);
    ASSERT_NE(c, nullptr);
    std::memset(c->imagebuffer, bright ? 255 : 0,
                static_cast<size_t>(c->imgwidth) * static_cast<size_t>(c->imgheight));
    ty_renderparams *rp = ty_getrenderparams();
    ASSERT_NE(rp, nullptr);
    ty_render(c, rp, 0, 0, c->params.width, c->params.height);
    std::free(rp);
    ty_flush(c);
    ty_close(c);
    shown[bright] = screenshotbrightness(savetest::streamtext(f));
    std::fclose(f);
    ASSERT_GE(shown[bright], 0) << "no screenshot";
  }
  // Light glyphs on black: even dense ones leave most pixels dark.
  EXPECT_LT(shown[0], 10) << "dark picture";
  EXPECT_GT(shown[1], 30) << "bright picture";
}

// ---- Coloured cells -------------------------------------------------------------

// The code points of UTF-8 text.
std::vector<uint32_t> codepoints(const std::string &text) {
  std::vector<uint32_t> out;
  for (size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    const int n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    uint32_t cp = n == 1 ? c : c & (0x3F >> (n - 1));
    for (int k = 1; k < n && i + k < text.size(); k++)
      cp = cp << 6 | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    out.push_back(cp);
    i += n;
  }
  return out;
}

std::string rgbtext(const unsigned char *rgb) {
  return std::to_string(rgb[0]) + "," + std::to_string(rgb[1]) + "," + std::to_string(rgb[2]);
}

// A scene rendered with colours in both HTML formats, at 24 bits and in 256
// colours: in Chromium every character is the chosen glyph (quadrants as their
// block elements) in the chosen foreground over the chosen background (a
// blank only its background); program text keeps the page's colours.
TEST_F(HtmlReader, ColouredCellsShowTheChosenGlyphsAndColours) {
  for (const ty_format *format : {&ty_html_format, &ty_nhtml_format})
    for (int palette : {0, TY_PALETTE256}) {
      SCOPED_TRACE(std::string(format->name) + (palette ? ", 256 colours" : ", 24-bit"));
      const savetest::ColourPicture p = savetest::rendercolours(
          format, 40, 10, TY_NORMAL_MASK | TY_COLOURS | TY_QUADRANTS | palette, "Label <&>");
      ASSERT_FALSE(p.colours.empty());
      Probe probe = browsedocument(p.document);
      ASSERT_TRUE(probe.ok) << "chromium gave no probe";
      const std::vector<uint32_t> shown = codepoints(probe.text);
      ASSERT_EQ(shown.size(), static_cast<size_t>((p.width + 1) * p.height));
      ASSERT_EQ(probe.rgb.size(), shown.size());
      int quadrants = 0;
      for (int y = 0; y < p.height; y++)
        for (int x = 0; x < p.width; x++) {
          SCOPED_TRACE("row " + std::to_string(y) + " column " + std::to_string(x));
          const size_t at = static_cast<size_t>(y) * p.width + x, seen = at + y;
          const unsigned char attr = p.attrs[at], ch = p.text[at];
          const std::string colours = probe.rgb[seen];
          if (attr != TY_COLOUR && attr != TY_QUADRANT) {
            EXPECT_EQ(shown[seen], static_cast<uint32_t>(ch));
            EXPECT_EQ(colours, "178,178,178/0,0,0");
            continue;
          }
          quadrants += attr == TY_QUADRANT;
          if (attr == TY_QUADRANT) {
            EXPECT_EQ(shown[seen], savetest::kQuadrantBlocks[ch & 15]);
          } else {
            EXPECT_EQ(ty::detail::cp437fromunicode(shown[seen]), ch == 0 ? ' ' : ch);
          }
          const unsigned char *rgb = &p.colours[6 * at];
          const std::string bg = colours.substr(colours.find('/') + 1);
          EXPECT_EQ(bg, rgbtext(rgb + 3));
          if (shown[seen] != ' ') {
            EXPECT_EQ(colours, rgbtext(rgb) + "/" + rgbtext(rgb + 3));
          }
        }
      EXPECT_GT(quadrants, 20);
    }
}

}  // namespace
