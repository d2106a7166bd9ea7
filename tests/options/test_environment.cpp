// TYOPTS: splitting into words, order against the command line, failures.
#include <cstring>
#include <string>

#include "options/internal.h"
#include "support.h"

namespace {

using ::testing::internal::CaptureStderr;
using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStderr;
using ::testing::internal::GetCapturedStdout;
using optest::Argv;
using optest::Options;
using optest::Strings;

// Splits the text with the ordinary copier and returns the words as strings. The copies belong to
// the caller and are freed here. The array is larger than the limit, so the check for null in the
// unused places also catches writes past the count.
Strings split(const char *text, int max = 254) {
  char *words[300] = {};
  int n = ty::detail::splitwords(text, words, max, ty::detail::copyword);
  Strings out;
  for (int i = 0; i < n; ++i) {
    out.emplace_back(words[i]);
    std::free(words[i]);
  }
  for (int i = n; i < 300; ++i) EXPECT_EQ(words[i], nullptr);
  return out;
}

TEST(Splitting, Cases) {
  struct Case {
    const char *text;
    Strings words;
  };
  // A quote at the start of a word opens a quoted word, which runs to the next quote or to the end
  // of the text. Words without characters are dropped, so a lone quote at the end adds nothing.
  const Case cases[] = {
      {"", {}},
      {"   ", {}},
      {"a", {"a"}},
      {"a b  c", {"a", "b", "c"}},
      {"  lead and trail  ", {"lead", "and", "trail"}},
      {"\"a b\" c", {"a b", "c"}},
      {"\"a b\"c", {"a b", "c"}},           // a word may follow a closing quote at once
      {"\"a\"\"b\"", {"a", "b"}},
      {"\"\"", {}},                         // an empty quoted word adds nothing
      {"a \"\" b", {"a", "b"}},
      {"a \"", {"a"}},
      {"a\"b c", {"a\"b", "c"}},            // a quote inside a word is ordinary
      {"\"open to the end", {"open to the end"}},
      {"x\ty\nz", {"x\ty\nz"}},             // only the blank separates
      {"-random 5", {"-random", "5"}},      // the last word, one character long
  };
  for (const Case &k : cases) EXPECT_EQ(split(k.text), k.words) << "'" << k.text << "'";
}

TEST(Splitting, StopsAtTheLimit) {
  std::string text;
  for (int i = 0; i < 300; ++i) text += "w" + std::to_string(i) + " ";
  // The text holds w0 to w299; the default limit of 254 keeps w0 to w253 and drops the rest
  // without an error.
  Strings words = split(text.c_str());
  ASSERT_EQ(words.size(), 254u);
  EXPECT_EQ(words.back(), "w253");
  EXPECT_EQ(split("a b c d", 2), (Strings{"a", "b"}));
}

// A copier that cannot copy one particular word.
const char *refused = nullptr;
char *refusingcopy(const char *start, std::size_t length) {
  // The word lies inside a longer text and has no terminator of its own, so the lengths are
  // compared before the bytes. A null refused lets every word through.
  if (refused && std::strlen(refused) == length && std::memcmp(start, refused, length) == 0)
    return nullptr;
  return ty::detail::copyword(start, length);
}
char *failingcopy(const char *, std::size_t) { return nullptr; }

TEST(Splitting, WordWithoutMemoryIsSkipped) {
  char *words[8] = {};
  // The variable is shared and keeps its value after the test, so each test that uses refusingcopy
  // sets it first.
  refused = "b";
  int n = ty::detail::splitwords("a b c", words, 8, refusingcopy);
  // A word that cannot be copied leaves no gap: c moves into place 1 and the count is 2, not 3.
  ASSERT_EQ(n, 2);
  EXPECT_STREQ(words[0], "a");
  EXPECT_STREQ(words[1], "c");
  EXPECT_EQ(words[2], nullptr);
  std::free(words[0]);
  std::free(words[1]);
}

TEST_F(Options, EnvironmentWordWithoutMemory) {
  setenv("TYOPTS", "-dim -bold -width 7", 1);
  ty_displayparams d = optest::basedisplay();
  Argv a{"prog", "-height", "9", "x"};
  refused = "-bold";
  // The internal call takes the copier as an extra argument, which lets the test make a single
  // environment word fail. Only "-bold" is lost; the options on both sides of it, and those of the
  // command line, still apply.
  EXPECT_EQ(ty::detail::parseoptions(&d, nullptr, &a.argc, a.argv(), refusingcopy), 1);
  EXPECT_EQ(d.supported, TY_DIM_MASK);
  EXPECT_EQ(d.width, 7);
  EXPECT_EQ(d.height, 9);
  EXPECT_EQ(a.rest(), (Strings{"prog", "x"}));

  Argv b{"prog", "-height", "11"};
  d = optest::basedisplay();
  // Here every environment word is lost, so the width keeps its default, but the command line is
  // still read and the call succeeds.
  EXPECT_EQ(ty::detail::parseoptions(&d, nullptr, &b.argc, b.argv(), failingcopy), 1);
  EXPECT_EQ(d.supported, 0);
  EXPECT_EQ(d.width, optest::basedisplay().width);
  EXPECT_EQ(d.height, 11);
}

TEST_F(Options, EnvironmentBeforeCommandLine) {
  setenv("TYOPTS", "-width 10 -height 5 -driver envd -kbddriver envk", 1);
  Argv a{"prog", "-width", "20", "-driver", "cmdd", "arg"};
  ty_displayparams d = optest::basedisplay();
  EXPECT_EQ(ty_parseoptions(&d, nullptr, &a.argc, a.argv()), 1);
  // The environment is applied first, so the command line overrides its width of 10, while the
  // height of 5, given only there, stays.
  EXPECT_EQ(d.width, 20);
  EXPECT_EQ(d.height, 5);
  // Each "-driver" puts its name at the front, so the one read last, from the command line, is
  // tried first.
  EXPECT_EQ(optest::names(ty_displayrecommended), (Strings{"cmdd", "envd"}));
  EXPECT_EQ(optest::names(ty_kbdrecommended), Strings{"envk"});
  // Options and their values are taken out of the vector; the program name and the plain argument
  // close up.
  EXPECT_EQ(a.rest(), (Strings{"prog", "arg"}));
}

TEST_F(Options, EnvironmentAppliedOnEveryCall) {
  setenv("TYOPTS", "-driver envd", 1);
  Argv a{"prog", "-driver", "cmdd"};
  EXPECT_EQ(ty_parseoptions(nullptr, nullptr, &a.argc, a.argv()), 1);
  EXPECT_EQ(optest::names(ty_displayrecommended), (Strings{"cmdd", "envd"}));
  // Without an argument vector the environment is still read. It moves envd ahead of cmdd again,
  // without adding a second node.
  EXPECT_EQ(ty_parseoptions(nullptr, nullptr, nullptr, nullptr), 1);
  EXPECT_EQ(optest::names(ty_displayrecommended), (Strings{"envd", "cmdd"}));
}

TEST_F(Options, EnvironmentCases) {
  struct Case {
    const char *tyopts;
    // Applies the row's expected changes to copies of the starting records, so every field it
    // leaves alone must come through the call unchanged.
    void (*expect)(ty_displayparams &, ty_renderparams &);
    const char *message;
  };
  // An option with a bad or absent value ends the reading of the environment but keeps what came
  // before: "-bold -bright" still sets bold, while "-font nosuch -bold" does not. A stray word is
  // passed over without a message.
  const Case cases[] = {
      {"-random 5", [](ty_displayparams &, ty_renderparams &r) { r.randomval = 5; }, ""},
      {"-font \"Standard vga 8x8 font\" -bold",
       [](ty_displayparams &d, ty_renderparams &) {
         d.font = &ty_font8;
         d.supported = TY_BOLD_MASK;
       },
       ""},
      {"   ", [](ty_displayparams &, ty_renderparams &) {}, ""},
      {"", [](ty_displayparams &, ty_renderparams &) {}, ""},
      {"\"-bold\"", [](ty_displayparams &d, ty_renderparams &) { d.supported = TY_BOLD_MASK; },
       ""},
      {"-bold -bright", [](ty_displayparams &d, ty_renderparams &) { d.supported = TY_BOLD_MASK; },
       "Bright value expected(0-255)\n"},
      {"-font nosuch -bold", [](ty_displayparams &, ty_renderparams &) {}, "font name expected\n"},
      {"-dim stray -inverse", [](ty_displayparams &d, ty_renderparams &r) {
         d.supported = TY_DIM_MASK;
         r.inverse = 1;
       },
       ""},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.tyopts);
    setenv("TYOPTS", k.tyopts, 1);
    ty_displayparams d = optest::basedisplay(), wantd = d;
    ty_renderparams r = optest::baserender(), wantr = r;
    k.expect(wantd, wantr);
    Argv a{"prog", "keep"};
    CaptureStderr();
    // An error in the environment is only printed; the result stays 1 because the command line has
    // none.
    EXPECT_EQ(ty_parseoptions(&d, &r, &a.argc, a.argv()), 1);  // the command line decides
    EXPECT_EQ(GetCapturedStderr(), k.message);
    EXPECT_EQ(a.rest(), (Strings{"prog", "keep"}));
    optest::expectsame(d, wantd);
    optest::expectsame(r, wantr);
  }
}

TEST_F(Options, EnvironmentLimitOf254Words) {
  struct Case {
    std::string tyopts;
    int randomval, bright, dither;
    const char *message;
  };
  std::string pairs;
  // The 127 pairs are exactly 254 words, so the "-random 999" added in the first row is not read
  // and 127 remains.
  for (int i = 1; i <= 127; ++i) pairs += "-random " + std::to_string(i) + " ";
  std::string dims;
  // These 253 words leave room for one more. "-bright" is word 254 and its value word 255, so the
  // option is seen without a value and the brightness stays 11.
  for (int i = 0; i < 253; ++i) dims += "-dim ";
  const Case cases[] = {
      {pairs + "-random 999", 127, 11, 5, ""},
      {dims + "-bright 5", 33, 11, 5, "Bright value expected(0-255)\n"},  // its value is cut off
      {dims + "-nodither", 33, 11, 0, ""},                                 // word 254
      {dims + "-dim -nodither", 33, 11, 5, ""},                            // word 255
  };
  for (const Case &k : cases) {
    setenv("TYOPTS", k.tyopts.c_str(), 1);
    ty_renderparams r = optest::baserender();
    Argv a{"prog"};
    CaptureStderr();
    // With no display record given, the many "-dim" words are still accepted as options; they just
    // have nothing to change.
    EXPECT_EQ(ty_parseoptions(nullptr, &r, &a.argc, a.argv()), 1);
    EXPECT_EQ(GetCapturedStderr(), k.message);
    EXPECT_EQ(r.randomval, k.randomval);
    EXPECT_EQ(r.bright, k.bright);
    EXPECT_EQ(r.dither, k.dither);
  }
}

TEST_F(Options, CommandLineFailureAfterEnvironment) {
  setenv("TYOPTS", "-reverse", 1);
  ty_displayparams d = optest::basedisplay();
  Argv a{"prog", "-contrast"};
  CaptureStderr();
  // A command line error gives 0, unlike one in the environment. It does not undo the
  // environment's "-reverse", which was applied before.
  EXPECT_EQ(ty_parseoptions(&d, nullptr, &a.argc, a.argv()), 0);
  EXPECT_EQ(GetCapturedStderr(), "Contrast value expected(0-255)\n");
  EXPECT_EQ(d.supported, TY_REVERSE_MASK);
}

// "-driver NAME" opens that driver through ty_autoinit, from either source.
TEST_F(Options, DriverOptionOpensThatDriver) {
  struct Case {
    const char *tyopts;
    Strings args;
    const ty_driver *driver;
  };
  // In the row that names a driver in both places, the command line's stdout goes in front of the
  // environment's stderr and is the one opened.
  const Case cases[] = {
      {nullptr, {"prog", "-driver", "stdout"}, &stdout_d},
      {"-driver stdout", {"prog"}, &stdout_d},
      {nullptr, {"prog", "-driver", "stderr"}, &stderr_d},
      {"-driver stderr", {"prog"}, &stderr_d},
      {"-driver stderr", {"prog", "-driver", "stdout"}, &stdout_d},
      {"-driver \"Standard error driver\"", {"prog"}, &stderr_d},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.driver->name);
    // The variable outlives a pass of the loop, so a row without one must remove what the row
    // before it has set.
    if (k.tyopts)
      setenv("TYOPTS", k.tyopts, 1);
    else
      unsetenv("TYOPTS");
    Argv a(k.args);
    ty_displayparams d = {};
    EXPECT_EQ(ty_parseoptions(&d, nullptr, &a.argc, a.argv()), 1);
    EXPECT_EQ(a.argc, 1);
    CaptureStdout();
    ty_context *c = ty_autoinit(&d);
    EXPECT_EQ(GetCapturedStdout(), "");
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->display, k.driver);
    // The list must be empty again here, or a leftover name would take part in the next row.
    EXPECT_EQ(ty_displayrecommended, nullptr);
    ty_close(c);
  }
}

}  // namespace
