// The HTML formats as headless Chromium reads them: text, markup and escapes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "support.h"
#include "tylib.h"

namespace {

using savetest::Picture;

// Appended after the document: the parsed page describes itself in one
// attribute of the root element, percent-encoded so the DOM dump cannot
// re-escape it. For every character of the PRE it records the markup around
// it: b inside B, w inside the white FONT, d inside the grey FONT, . none.
const char *kProbe = R"(<script>
(function () {
  var out = {text: "", marks: "", alt: null};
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
  var walker = document.createTreeWalker(pre, NodeFilter.SHOW_TEXT);
  for (var t = walker.nextNode(); t; t = walker.nextNode()) {
    out.text += t.data;
    out.marks += mark(t).repeat(t.data.length);
  }
  document.documentElement.setAttribute("data-probe",
    encodeURIComponent(out.text) + " " + encodeURIComponent(out.marks) + " " +
    (out.alt === null ? "-" : encodeURIComponent(out.alt)));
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
};

// Saves the picture, lets Chromium load the page and reads the probe back.
Probe browse(const ty_format *format, const Picture &p) {
  savetest::TempDir dir;
  std::string page = dir / "page.html";
  {
    std::ofstream out(page, std::ios::binary);
    out << savetest::savetostring(format, p) << kProbe;
  }
  std::vector<std::string> argv = {"timeout", "-k", "5", "120", "chromium", "--headless",
                                   "--disable-gpu", "--disable-quic", "--no-first-run",
                                   "--disable-background-networking",
                                   "--disable-component-update", "--disable-sync",
                                   "--user-data-dir=" + (dir / "profile")};
  if (geteuid() == 0) argv.push_back("--no-sandbox");
  argv.push_back("--dump-dom");
  argv.push_back("file://" + page);
  savetest::RunResult r = savetest::run(argv);
  Probe probe;
  const std::string key = "data-probe=\"";
  size_t at = r.out.find(key);
  if (r.status != 0 || at == std::string::npos) return probe;
  at += key.size();
  std::string value = r.out.substr(at, r.out.find('"', at) - at);
  size_t s1 = value.find(' '), s2 = value.find(' ', s1 + 1);
  probe.text = percentdecode(value.substr(0, s1));
  probe.marks = percentdecode(value.substr(s1 + 1, s2 - s1 - 1));
  probe.alt = value.substr(s2 + 1) == "-" ? "" : percentdecode(value.substr(s2 + 1));
  probe.ok = true;
  return probe;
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

}  // namespace
