// The option table, argument removal and value reading of ty_parseoptions.
#include <climits>
#include <cmath>
#include <string>

#include "support.h"

namespace {

using ::testing::internal::CaptureStderr;
using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStderr;
using ::testing::internal::GetCapturedStdout;
using optest::Argv;
using optest::Options;
using optest::Strings;
using D = ty_displayparams;
using R = ty_renderparams;

// Runs ty_parseoptions on hand-built argument vectors and checks its return value, its messages,
// the arguments it leaves behind and the values it stores. Tests that compare whole records start
// from optest::basedisplay and optest::baserender and hold the result against a second record that
// has just the wanted changes, so a stray write to another compared field shows too. Argv supplies
// the count and the vector that the parser shrinks in place, and rest() gives what is left.
// Drivers named by options end up in the global recommended lists, which are checked by name.
constexpr int kAll = 0x19f;  // every attribute mask plus both character-range flags

// One row of the option table. The rows that clear an attribute start with supported at kAll,
// because clearing a bit in 0 would prove nothing; the rows that set one start at 0 for the same
// reason.
struct OptionCase {
  Strings args;
  int supported;  // of the display record before parsing
  // Edits the wanted records, never the parsed ones. A field it does not touch is thereby required
  // to keep its starting value.
  void (*expect)(D &, R &);
};

// The options of a row act from left to right on the starting value. In the last row kAll is
// 0x19f: -extended adds bits that are already set, then -noreverse and -nonormal clear 0x10 and
// 0x01, which leaves 0x18e.
const OptionCase kOptionCases[] = {
    {{"-font", "vga8"}, 0, [](D &d, R &) { d.font = &ty_font8; }},
    {{"-normal"}, 0, [](D &d, R &) { d.supported = TY_NORMAL_MASK; }},
    {{"-nonormal"}, kAll, [](D &d, R &) { d.supported = kAll & ~TY_NORMAL_MASK; }},
    {{"-bold"}, 0, [](D &d, R &) { d.supported = TY_BOLD_MASK; }},
    {{"-nobold"}, kAll, [](D &d, R &) { d.supported = kAll & ~TY_BOLD_MASK; }},
    {{"-boldfont"}, 0, [](D &d, R &) { d.supported = TY_BOLDFONT_MASK; }},
    {{"-noboldfont"}, kAll, [](D &d, R &) { d.supported = kAll & ~TY_BOLDFONT_MASK; }},
    {{"-dim"}, 0, [](D &d, R &) { d.supported = TY_DIM_MASK; }},
    {{"-nodim"}, kAll, [](D &d, R &) { d.supported = kAll & ~TY_DIM_MASK; }},
    {{"-reverse"}, 0, [](D &d, R &) { d.supported = TY_REVERSE_MASK; }},
    {{"-noreverse"}, kAll, [](D &d, R &) { d.supported = kAll & ~TY_REVERSE_MASK; }},
    {{"-extended"}, 0, [](D &d, R &) { d.supported = TY_EXTENDED | TY_EIGHT; }},
    {{"-extended"}, 7, [](D &d, R &) { d.supported = 7 | 384; }},
    {{"-eight"}, 0, [](D &d, R &) { d.supported = TY_EIGHT; }},
    {{"-greys"}, 7, [](D &d, R &) { d.supported = 7 | TY_GREYS; }},
    {{"-greys", "-nogreys"}, 7, [](D &d, R &) { d.supported = 7; }},
    {{"-inverse"}, 0, [](D &, R &r) { r.inverse = 1; }},
    {{"-noinverse"}, 0, [](D &, R &r) { r.inverse = 0; }},
    {{"-nodither"}, 0, [](D &, R &r) { r.dither = 0; }},
    {{"-floyd_steinberg"}, 0, [](D &, R &r) { r.dither = 2; }},
    {{"-error_distribution"}, 0, [](D &, R &r) { r.dither = 1; }},
    {{"-random", "17"}, 0, [](D &, R &r) { r.randomval = 17; }},
    {{"-bright", "-3"}, 0, [](D &, R &r) { r.bright = -3; }},
    {{"-contrast", "300"}, 0, [](D &, R &r) { r.contrast = 300; }},
    {{"-width", "80x"}, 0, [](D &d, R &) { d.width = 80; }},
    {{"-recwidth", "81"}, 0, [](D &d, R &) { d.recwidth = 81; }},
    {{"-minwidth", "82"}, 0, [](D &d, R &) { d.minwidth = 82; }},
    {{"-maxwidth", "83"}, 0, [](D &d, R &) { d.maxwidth = 83; }},
    {{"-height", "24"}, 0, [](D &d, R &) { d.height = 24; }},
    {{"-recheight", "25"}, 0, [](D &d, R &) { d.recheight = 25; }},
    {{"-minheight", "26"}, 0, [](D &d, R &) { d.minheight = 26; }},
    {{"-maxheight", "27"}, 0, [](D &d, R &) { d.maxheight = 27; }},
    {{"-gamma", "0.25"}, 0, [](D &, R &r) { r.gamma = 0.25f; }},
    {{"-dimmul", "1.71"}, 0, [](D &d, R &) { d.dimmul = 1.71; }},
    {{"-boldmul", "1.43"}, 0, [](D &d, R &) { d.boldmul = 1.43; }},
    // The later of repeated options wins; an option's argument is taken whatever it is.
    {{"-bold", "-nobold"}, 0, [](D &d, R &) { d.supported = 0; }},
    {{"-nobold", "-bold"}, 0, [](D &d, R &) { d.supported = TY_BOLD_MASK; }},
    {{"-width", "3", "-width", "4"}, 0, [](D &d, R &) { d.width = 4; }},
    {{"-width", "-bold"}, 0, [](D &d, R &) { d.width = 0; }},
    {{"-font", "vga8", "-bold"}, 0, [](D &d, R &) {
       // The font name is consumed together with -font, so the -bold after it is again read as an
       // option of its own. Compare the row before, where -bold directly after -width is taken as
       // the width and reads as 0.
       d.font = &ty_font8;
       d.supported = TY_BOLD_MASK;
     }},
    {{"-font", "vga16"}, 0, [](D &d, R &) { d.font = &ty_font16; }},
    {{"-font", "Standard vga 8x16 font"}, 0, [](D &d, R &) { d.font = &ty_font16; }},
    {{"-extended", "-noreverse", "-nonormal"}, kAll, [](D &d, R &) { d.supported = 0x18e; }},
};

// Places the arguments of each row between "prog" and "keep". A parser that removes too little
// leaves something between the two, and one that removes too much swallows "keep"; the check of
// rest() catches both.
TEST_F(Options, EveryOption) {
  for (const OptionCase &k : kOptionCases) {
    std::string what;
    for (const std::string &a : k.args) what += a + " ";
    SCOPED_TRACE(what);
    Strings args{"prog", "keep"};
    args.insert(args.begin() + 1, k.args.begin(), k.args.end());
    Argv a(args);
    D d = optest::basedisplay(), wantd = d;
    // Both records get the row's starting value before expect runs, since expect may leave
    // supported alone.
    d.supported = wantd.supported = k.supported;
    R r = optest::baserender(), wantr = r;
    k.expect(wantd, wantr);
    CaptureStderr();
    EXPECT_EQ(ty_parseoptions(&d, &r, &a.argc, a.argv()), 1);
    EXPECT_EQ(GetCapturedStderr(), "");
    EXPECT_EQ(a.rest(), (Strings{"prog", "keep"}));
    optest::expectsame(d, wantd);
    optest::expectsame(r, wantr);
  }
}

// Puts each option that needs a value in last place, where none follows. The call returns 0 and
// prints the message, but what was done before stays done: -bold is applied and removed. The
// failing option itself is removed as well, and only "x" remains beside the program name.
TEST_F(Options, MissingArgument) {
  struct Case {
    const char *option, *message;
  };
  const Case cases[] = {
      {"-font", "font name expected\n"},
      {"-random", "Random dithering value expected\n"},
      {"-bright", "Bright value expected(0-255)\n"},
      {"-contrast", "Contrast value expected(0-255)\n"},
      {"-width", "width expected\n"},
      {"-recwidth", "width expected\n"},
      {"-minwidth", "width expected\n"},
      {"-maxwidth", "width expected\n"},
      {"-height", "height expected\n"},
      {"-recheight", "height expected\n"},
      {"-minheight", "height expected\n"},
      {"-maxheight", "height expected\n"},
      {"-gamma", "Gamma value expected\n"},
      {"-dimmul", "Dimmul value expected\n"},
      {"-boldmul", "Dimmul value expected\n"},
      {"-driver", "Driver name expected\n"},
      {"-kbddriver", "Driver name expected\n"},
      {"-mousedriver", "Driver name expected\n"},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.option);
    Argv a{"prog", "x", "-bold", k.option};
    D d = optest::basedisplay(), want = d;
    want.supported = TY_BOLD_MASK;  // applied before the failing option
    R r = optest::baserender();
    CaptureStderr();
    EXPECT_EQ(ty_parseoptions(&d, &r, &a.argc, a.argv()), 0);
    EXPECT_EQ(GetCapturedStderr(), k.message);
    EXPECT_EQ(a.rest(), (Strings{"prog", "x"}));
    optest::expectsame(d, want);
    optest::expectsame(r, optest::baserender());
  }
  // The -driver case had no name to offer, so nothing may have been put on the display list.
  EXPECT_EQ(ty_displayrecommended, nullptr);
}

// An unknown font name ends parsing with 0. By then -font is gone from the vector but the name is
// not, and the arguments behind it are neither read nor removed, so supported stays 0. The search
// minds case: "VGA16" fails here although "vga16" is found in the option table.
TEST_F(Options, UnknownFontStopsParsing) {
  for (const char *font : {"vga14", "VGA16", "nosuch"}) {
    Argv a{"prog", "-font", font, "-bold", "x"};
    D d = optest::basedisplay();
    CaptureStderr();
    EXPECT_EQ(ty_parseoptions(&d, nullptr, &a.argc, a.argv()), 0);
    EXPECT_EQ(GetCapturedStderr(), "font name expected\n");
    EXPECT_EQ(a.rest(), (Strings{"prog", font, "-bold", "x"}));
    EXPECT_EQ(d.supported, 0);
    EXPECT_EQ(d.font, &ty_font16);
  }
}

// Options are matched whole and with case, so "-BOLD", "--bold" and "-bol" are ordinary arguments.
// Of the eleven entries four go, namely both -nodim and -width with its 5, and the other seven
// close up in their old order.
TEST_F(Options, RemovalKeepsOrderOfOtherArguments) {
  Argv a{"-bold", "a", "-nodim", "b", "-width", "5", "c", "-BOLD", "--bold", "-bol", "-nodim"};
  D d = optest::basedisplay();
  d.supported = TY_DIM_MASK;
  EXPECT_EQ(ty_parseoptions(&d, nullptr, &a.argc, a.argv()), 1);
  // Place 0 is never examined; look-alikes of options stay.
  EXPECT_EQ(a.rest(), (Strings{"-bold", "a", "b", "c", "-BOLD", "--bold", "-bol"}));
  // Zero proves two things: -nodim cleared the dim bit set above, and the "-bold" in place 0 was
  // not applied.
  EXPECT_EQ(d.supported, 0);
  EXPECT_EQ(d.width, 5);
}

// With nothing to parse the call succeeds and changes nothing. A null vector or a null count is
// treated the same way, even when the other one is given.
TEST_F(Options, NoArguments) {
  Argv a{"prog"};
  D d = optest::basedisplay();
  EXPECT_EQ(ty_parseoptions(&d, nullptr, &a.argc, a.argv()), 1);
  EXPECT_EQ(a.rest(), Strings{"prog"});
  optest::expectsame(d, optest::basedisplay());
  // The count claims two arguments while the vector is null, so the parser must not look at the
  // vector and must leave the count at 2.
  int count = 2;
  EXPECT_EQ(ty_parseoptions(&d, nullptr, &count, nullptr), 1);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(ty_parseoptions(&d, nullptr, nullptr, a.argv()), 1);
  EXPECT_EQ(a.rest(), Strings{"prog"});
}

// Null record pointers send the options to ty_defparams and ty_defrenderparams instead.
TEST_F(Options, NullRecordsChangeTheDefaults) {
  // The numbers below rest on this start value. 7 already contains the bold bit, so -bold leaves
  // it at 7, and -nonormal then clears bit 1 and gives 6.
  EXPECT_EQ(ty_defparams.supported, 7);
  Argv a{"prog", "-bold"};
  EXPECT_EQ(ty_parseoptions(nullptr, nullptr, &a.argc, a.argv()), 1);
  EXPECT_EQ(ty_defparams.supported, 7);
  Argv b{"prog", "-nonormal", "-width", "90", "-bright", "9", "-gamma", "2"};
  EXPECT_EQ(ty_parseoptions(nullptr, nullptr, &b.argc, b.argv()), 1);
  EXPECT_EQ(ty_defparams.supported, 6);
  EXPECT_EQ(ty_defparams.width, 90);
  EXPECT_EQ(ty_defrenderparams.bright, 9);
  EXPECT_EQ(ty_defrenderparams.gamma, 2.0f);
}

// Integers are read from the front of the text: leading blanks and one sign are accepted, and
// reading stops at the first character that does not fit. Text without a leading number counts as
// 0 and is no error, so the call returns 1 in every case.
TEST_F(Options, IntegerValues) {
  struct Case {
    const char *text;
    int value;
  };
  // "0x10" gives 0 because reading stops at the x, and "1.9" gives 1 because it stops at the
  // point. Values outside the range of int are held at INT_MAX or INT_MIN.
  const Case cases[] = {
      {"42", 42},      {"  42", 42},  {"+7", 7},   {"-12", -12},          {"80x", 80},
      {"x80", 0},      {"", 0},       {"0x10", 0}, {"99999999999", INT_MAX},
      {"-99999999999", INT_MIN},      {"1.9", 1},  {"\t5", 5},
  };
  for (const Case &k : cases) {
    Argv a{"prog", "-maxheight", k.text};
    D d = optest::basedisplay();
    EXPECT_EQ(ty_parseoptions(&d, nullptr, &a.argc, a.argv()), 1);
    EXPECT_EQ(d.maxheight, k.value) << "'" << k.text << "'";
  }
}

// Gives the same text to a double field and a float field. Only decimal notation counts: "inf",
// "nan" and the hexadecimal "0x1p3" read as 0. An exponent sign without digits is ignored, so
// "2.5e" is 2.5.
TEST_F(Options, RealValues) {
  struct Case {
    const char *text;
    double value;
  };
  const Case cases[] = {
      {"1.5", 1.5},   {" -2e1", -20.0}, {".5", 0.5}, {"5.", 5.0},       {"abc", 0.0},
      {"inf", 0.0},   {"nan", 0.0},     {"0x1p3", 0.0}, {"1e3x", 1000.0}, {"-.5e-1", -0.05},
      {"2.5e", 2.5},  {"", 0.0},        {"-", 0.0},
  };
  for (const Case &k : cases) {
    Argv a{"prog", "-dimmul", k.text, "-gamma", k.text};
    D d = optest::basedisplay();
    R r = optest::baserender();
    EXPECT_EQ(ty_parseoptions(&d, &r, &a.argc, a.argv()), 1);
    // Compares within a few units in the last place, so a value such as -0.05 need not match to
    // the last bit.
    EXPECT_DOUBLE_EQ(d.dimmul, k.value) << "'" << k.text << "'";
    EXPECT_FLOAT_EQ(r.gamma, static_cast<float>(k.value)) << "'" << k.text << "'";
  }
}

// 1e300 is far above the largest float, about 3.4e38, so it becomes infinity in gamma, while
// boldmul is a double and keeps it.
TEST_F(Options, GammaBeyondFloat) {
  Argv a{"prog", "-gamma", "1e300", "-boldmul", "1e300"};
  R r = optest::baserender();
  D d = optest::basedisplay();
  EXPECT_EQ(ty_parseoptions(&d, &r, &a.argc, a.argv()), 1);
  EXPECT_TRUE(std::isinf(r.gamma));
  EXPECT_EQ(d.boldmul, 1e300);
}

// Driver names are only noted down, in order of first mention. They are not checked, so "nosuch"
// is accepted, and the "-bold" after -driver is taken as a name, which is why supported stays 0.
// The last -driver repeats "stdout" and adds no second entry.
TEST_F(Options, DriverOptionsOnlyRecommend) {
  Argv a{"prog", "-driver", "stdout", "-kbddriver", "stdin", "-driver", "-bold",
         "-mousedriver", "nosuch", "-driver", "stdout"};
  D d = optest::basedisplay();
  CaptureStdout();
  CaptureStderr();
  EXPECT_EQ(ty_parseoptions(&d, nullptr, &a.argc, a.argv()), 1);
  EXPECT_EQ(GetCapturedStderr(), "");
  EXPECT_EQ(GetCapturedStdout(), "");  // nothing is opened or reported here
  EXPECT_EQ(a.rest(), Strings{"prog"});
  EXPECT_EQ(optest::names(ty_displayrecommended), (Strings{"stdout", "-bold"}));
  EXPECT_EQ(optest::names(ty_kbdrecommended), Strings{"stdin"});
  EXPECT_EQ(optest::names(ty_mouserecommended), Strings{"nosuch"});
  EXPECT_EQ(d.supported, 0);
}

// Fonts are found by their short or their full name, including one registered at run time.
TEST_F(Options, FontSearchByEitherName) {
  // Static, because the search hands back the address of the registered font itself, which must
  // stay valid beyond this test.
  static const unsigned char bitmap[256 * 8] = {};
  static const ty_font extra = {bitmap, 8, "Extra test font", "extra"};
  ASSERT_EQ(ty_registerfont(&extra), 1);
  struct Case {
    const char *name;
    const ty_font *font;
  };
  const Case cases[] = {
      {"vga9", &ty_font9},           {"Standard mda/vga 8x14 font", &ty_font14},
      {"X8x13bold", &ty_fontX13B},   {"X 8x13 font", &ty_fontX13},
      {"courier", &ty_fontcourier},  {"line Font 8x8", &ty_fontline},
      {"extra", &extra},             {"Extra test font", &extra},
  };
  for (const Case &k : cases) {
    optest::Argv a{"prog", "-font", k.name};
    ty_displayparams d = optest::basedisplay();
    EXPECT_EQ(ty_parseoptions(&d, nullptr, &a.argc, a.argv()), 1) << k.name;
    EXPECT_EQ(d.font, k.font) << k.name;
  }
}

}  // namespace
