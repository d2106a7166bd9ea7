// ty_parseoptions: the common command-line options and their table.
#include <cctype>
#include <cfloat>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "options/internal.h"

namespace {

// Applies recognised options to the display and render records and takes them out of argv, leaving
// other words for the caller. parseoptions first has applyenvironment apply the words of TYOPTS,
// which calls parseoptions again under a guard, and then walks the caller's argv, so the command
// line overrides the environment. Each word is looked up in kOptions, and the Kind of the row
// found decides whether an argument follows and how it is converted and stored.
enum class Kind {
  Font,        // display font, by name
  AttrOn,      // supported |= mask
  AttrOff,     // supported &= ~mask
  RenderFlag,  // render field = value
  RenderInt,   // render field = integer argument
  DisplayInt,  // display field = integer argument
  Gamma,       // render gamma = real argument
  DisplayReal, // display field = real argument
  Driver,      // ty_recommendhi(list, argument)
};

// A row sets just the member pointer or list that its kind uses, and the switch in parseoptions
// follows it without a null check. Rows whose kind takes an argument also need a message, since it
// is printed unchecked.
struct Option {
  const char *name;
  Kind kind;
  int value = 0;  // mask of attribute options, value of render flags
  int ty_renderparams::*renderint = nullptr;
  int ty_displayparams::*displayint = nullptr;
  double ty_displayparams::*displayreal = nullptr;
  ty_namenode **list = nullptr;
  const char *message = nullptr;  // for a missing argument
};

using R = ty_renderparams;
using D = ty_displayparams;

// In the order of comparison.
const Option kOptions[] = {
    {.name = "-font", .kind = Kind::Font, .message = "font name expected\n"},
    {.name = "-normal", .kind = Kind::AttrOn, .value = TY_NORMAL_MASK},
    {.name = "-nonormal", .kind = Kind::AttrOff, .value = TY_NORMAL_MASK},
    {.name = "-bold", .kind = Kind::AttrOn, .value = TY_BOLD_MASK},
    {.name = "-nobold", .kind = Kind::AttrOff, .value = TY_BOLD_MASK},
    {.name = "-boldfont", .kind = Kind::AttrOn, .value = TY_BOLDFONT_MASK},
    {.name = "-noboldfont", .kind = Kind::AttrOff, .value = TY_BOLDFONT_MASK},
    {.name = "-dim", .kind = Kind::AttrOn, .value = TY_DIM_MASK},
    {.name = "-nodim", .kind = Kind::AttrOff, .value = TY_DIM_MASK},
    {.name = "-reverse", .kind = Kind::AttrOn, .value = TY_REVERSE_MASK},
    {.name = "-extended", .kind = Kind::AttrOn, .value = TY_EXTENDED | TY_EIGHT},
    {.name = "-eight", .kind = Kind::AttrOn, .value = TY_EIGHT},
    {.name = "-noreverse", .kind = Kind::AttrOff, .value = TY_REVERSE_MASK},
    {.name = "-greys", .kind = Kind::AttrOn, .value = TY_GREYS},
    {.name = "-nogreys", .kind = Kind::AttrOff, .value = TY_GREYS},
    {.name = "-inverse", .kind = Kind::RenderFlag, .value = 1, .renderint = &R::inverse},
    {.name = "-noinverse", .kind = Kind::RenderFlag, .value = 0, .renderint = &R::inverse},
    {.name = "-nodither", .kind = Kind::RenderFlag, .value = 0, .renderint = &R::dither},
    {.name = "-floyd_steinberg", .kind = Kind::RenderFlag, .value = 2, .renderint = &R::dither},
    {.name = "-error_distribution", .kind = Kind::RenderFlag, .value = 1,
     .renderint = &R::dither},
    {.name = "-random", .kind = Kind::RenderInt, .renderint = &R::randomval,
     .message = "Random dithering value expected\n"},
    {.name = "-bright", .kind = Kind::RenderInt, .renderint = &R::bright,
     .message = "Bright value expected(0-255)\n"},
    {.name = "-contrast", .kind = Kind::RenderInt, .renderint = &R::contrast,
     .message = "Contrast value expected(0-255)\n"},
    {.name = "-width", .kind = Kind::DisplayInt, .displayint = &D::width,
     .message = "width expected\n"},
    {.name = "-recwidth", .kind = Kind::DisplayInt, .displayint = &D::recwidth,
     .message = "width expected\n"},
    {.name = "-minwidth", .kind = Kind::DisplayInt, .displayint = &D::minwidth,
     .message = "width expected\n"},
    {.name = "-maxwidth", .kind = Kind::DisplayInt, .displayint = &D::maxwidth,
     .message = "width expected\n"},
    {.name = "-height", .kind = Kind::DisplayInt, .displayint = &D::height,
     .message = "height expected\n"},
    {.name = "-recheight", .kind = Kind::DisplayInt, .displayint = &D::recheight,
     .message = "height expected\n"},
    {.name = "-minheight", .kind = Kind::DisplayInt, .displayint = &D::minheight,
     .message = "height expected\n"},
    {.name = "-maxheight", .kind = Kind::DisplayInt, .displayint = &D::maxheight,
     .message = "height expected\n"},
    {.name = "-gamma", .kind = Kind::Gamma, .message = "Gamma value expected\n"},
    {.name = "-dimmul", .kind = Kind::DisplayReal, .displayreal = &D::dimmul,
     .message = "Dimmul value expected\n"},
    {.name = "-boldmul", .kind = Kind::DisplayReal, .displayreal = &D::boldmul,
     .message = "Dimmul value expected\n"},
    {.name = "-driver", .kind = Kind::Driver, .list = &ty_displayrecommended,
     .message = "Driver name expected\n"},
    {.name = "-kbddriver", .kind = Kind::Driver, .list = &ty_kbdrecommended,
     .message = "Driver name expected\n"},
    {.name = "-mousedriver", .kind = Kind::Driver, .list = &ty_mouserecommended,
     .message = "Driver name expected\n"},
};

// Names must match in full and in case, so an abbreviation such as "-wid" is not an option. Null
// means the word is not ours.
const Option *findoption(const char *arg) {
  for (const Option &o : kOptions)
    if (std::strcmp(o.name, arg) == 0) return &o;
  return nullptr;
}

// Lists the kinds without an argument, so a new kind counts as taking one unless it is added here.
bool takesargument(Kind k) {
  return k != Kind::AttrOn && k != Kind::AttrOff && k != Kind::RenderFlag;
}

// Closes the gap by moving pointers and puts a null in the freed last place: removing index 1 from
// {prog, -width, 80, file} leaves {prog, 80, file, null} and a count of 3. The strings are not
// freed, which is why applyenvironment keeps its own list of them.
void removeargument(int *argc, char **argv, int i) {
  if (i < 0 || i >= *argc) {
    std::fputs("TY Internal error #1-please report\n", stdout);
    return;
  }
  for (int j = i; j + 1 < *argc; ++j) argv[j] = argv[j + 1];
  argv[*argc - 1] = nullptr;
  --*argc;
}

// Leading decimal integer, 0 without one; saturated to the range of int.
int readint(const char *s) {
  // On overflow strtol stops at the limits of long with the right sign, so even longer digit
  // strings reach the clamps below correctly.
  long v = std::strtol(s, nullptr, 10);
  if (v > INT_MAX) return INT_MAX;
  if (v < INT_MIN) return INT_MIN;
  return static_cast<int>(v);
}

// Leading decimal real, 0 without one. Only the decimal form counts: no
// hexadecimal, infinity or not-a-number spellings.
double readreal(const char *s) {
  // This pointer only checks the spelling; strtod later starts from s again and skips the same
  // blanks and sign.
  const char *p = s;
  while (std::isspace(static_cast<unsigned char>(*p))) ++p;
  if (*p == '+' || *p == '-') ++p;
  // A digit must come first, or a point and then a digit: "5" and ".5" pass, while "inf", "nan"
  // and "." give 0.
  bool digit = std::isdigit(static_cast<unsigned char>(*p)) ||
               (*p == '.' && std::isdigit(static_cast<unsigned char>(p[1])));
  if (!digit) return 0.0;
  // strtod would read "0x10" as 16. The sign is already skipped, so "-0x10" is caught too.
  if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) return 0.0;
  return std::strtod(s, nullptr);
}

// The real argument as a float; values beyond the range of float become infinite.
float tofloat(double v) {
  // Tested before the cast, because converting a double outside the range of float is undefined;
  // 1e39 becomes infinity.
  if (v > FLT_MAX) return std::numeric_limits<float>::infinity();
  if (v < -FLT_MAX) return -std::numeric_limits<float>::infinity();
  return static_cast<float>(v);
}

// Either name will do, so "vga16" and "Standard vga 8x16 font" find the same record. The search
// ends at the first null entry or after 247 slots, and the earliest match wins.
const ty_font *findfont(const char *name) {
  for (const ty_font *const *f = ty_fonts; f < ty_fonts + 247 && *f; ++f)
    if (std::strcmp((*f)->name, name) == 0 || std::strcmp((*f)->shortname, name) == 0) return *f;
  return nullptr;
}

}  // namespace

namespace ty::detail {

// Returns 0 when an argument is missing or a font is unknown, otherwise 1. Options handled before
// a failure stay applied and removed.
int parseoptions(ty_displayparams *params, ty_renderparams *rparams, int *argc, char **argv,
                 wordcopier copy) {
  // Must come before `supported` is read below, or the first attribute option on the command line
  // would write back a mask without the environment's changes. The result of parsing TYOPTS is not
  // passed on, so a bad word there does not fail this call.
  applyenvironment(params, rparams, copy);
  if (!argc || !argv) return 1;
  // A null record means the global defaults, which are then changed directly.
  ty_displayparams &d = params ? *params : ty_defparams;
  ty_renderparams &r = rparams ? *rparams : ty_defrenderparams;
  int supported = d.supported;

  int i = 1;
  while (i < *argc) {
    const Option *o = findoption(argv[i]);
    if (!o) {
      ++i;
      continue;
    }
    // With the name gone, its argument or the next word sits at index i, so i advances only past
    // unrecognised words.
    removeargument(argc, argv, i);
    // The following word is taken whatever it looks like: "-width -height 20" sets the width to 0
    // and leaves "20" in argv.
    if (takesargument(o->kind) && i >= *argc) {
      std::fputs(o->message, stderr);
      return 0;
    }
    const char *arg = takesargument(o->kind) ? argv[i] : nullptr;
    switch (o->kind) {
      case Kind::Font: {
        const ty_font *font = findfont(arg);
        if (!font) {
          std::fputs(o->message, stderr);
          return 0;
        }
        d.font = font;
        break;
      }
      case Kind::AttrOn:
        supported |= o->value;
        d.supported = supported;
        break;
      case Kind::AttrOff:
        supported &= ~o->value;
        d.supported = supported;
        break;
      case Kind::RenderFlag:
        r.*(o->renderint) = o->value;
        break;
      case Kind::RenderInt:
        r.*(o->renderint) = readint(arg);
        break;
      case Kind::DisplayInt:
        d.*(o->displayint) = readint(arg);
        break;
      case Kind::Gamma:
        r.gamma = tofloat(readreal(arg));
        break;
      case Kind::DisplayReal:
        d.*(o->displayreal) = readreal(arg);
        break;
      case Kind::Driver:
        ty_recommendhi(o->list, arg);
        break;
    }
    if (arg) removeargument(argc, argv, i);
  }
  return 1;
}

}  // namespace ty::detail

// The copier must return memory from malloc, as copyword does, because applyenvironment releases
// the words with free.
int ty_parseoptions(ty_displayparams *params, ty_renderparams *rparams, int *argc,
                    char **argv) {
  return ty::detail::parseoptions(params, rparams, argc, argv, ty::detail::copyword);
}
