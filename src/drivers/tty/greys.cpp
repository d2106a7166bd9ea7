// Building the grey palette of the terminal display.
#include "drivers/tty/greys.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "tylib.h"

namespace ty::detail {
namespace {

double linear(double srgb) {
  return srgb <= 0.04045 ? srgb / 12.92 : std::pow((srgb + 0.055) / 1.055, 2.4);
}

double encoded(double light) {
  return light <= 0.0031308 ? light * 12.92 : 1.055 * std::pow(light, 1 / 2.4) - 0.055;
}

// A grey the terminal can show: its sRGB level (0-255) and its parameters.
struct shade {
  int level;
  int index;  // 256-colour index, or the 16-colour SGR foreground number
};

// The 16-colour greys: black, dark grey, light grey, white.
constexpr shade kSixteen[] = {{0, 30}, {85, 90}, {170, 37}, {255, 97}};

// The greys of the 256 colours: six of the colour cube and the 24 of the ramp.
struct ramp {
  shade shades[30];
  constexpr ramp() : shades{} {
    constexpr int cube[6] = {0, 95, 135, 175, 215, 255};
    for (int i = 0; i < 6; ++i) shades[i] = {cube[i], 16 + 43 * i};
    for (int i = 0; i < 24; ++i) shades[6 + i] = {8 + 10 * i, 232 + i};
  }
};
constexpr ramp kRamp;

// The nearest shade in linear light.
template <std::size_t N>
const shade &nearest(const shade (&shades)[N], double light) {
  const shade *best = &shades[0];
  for (const shade &s : shades)
    if (std::fabs(linear(s.level / 255.0) - light) < std::fabs(linear(best->level / 255.0) - light))
      best = &s;
  return *best;
}

// SGR parameters for a grey of linear brightness `light`.
void sgr(char *text, std::size_t size, colourdepth depth, double light, bool background) {
  switch (depth) {
    case colourdepth::direct: {
      int v = static_cast<int>(std::lround(255 * encoded(light)));
      std::snprintf(text, size, "%d;2;%d;%d;%d", background ? 48 : 38, v, v, v);
      break;
    }
    case colourdepth::ramp256:
      std::snprintf(text, size, "%d;5;%d", background ? 48 : 38, nearest(kRamp.shades, light).index);
      break;
    case colourdepth::sixteen:
      std::snprintf(text, size, "%d", nearest(kSixteen, light).index + (background ? 10 : 0));
      break;
  }
}

// The id of a part in the palette's list, added when new.
int idof(sgrpart *parts, bool *bold, int *count, const char *text, bool isbold) {
  for (int i = 0; i < *count; ++i)
    if (std::strcmp(parts[i].text, text) == 0 && (!bold || bold[i] == isbold)) return i;
  sgrpart &p = parts[*count];
  std::snprintf(p.text, sizeof p.text, "%s", text);
  p.length = static_cast<unsigned char>(std::strlen(p.text));
  if (bold) bold[*count] = isbold;
  return (*count)++;
}

}  // namespace

colourdepth depthof(int colours, bool rgb) {
  if (rgb) return colourdepth::direct;
  if (colours >= 256) return colourdepth::ramp256;
  return colourdepth::sixteen;
}

void buildgreys(sgrpalette &p, colourdepth depth, double dimmul, double boldmul) {
  p = sgrpalette{};
  double white = 1.0;
  double normal = boldmul > 0 ? white / boldmul : white;
  double dim = dimmul > 0 ? normal / dimmul : normal;
  struct look {
    double fg, bg;
    bool bold;
  };
  look looks[256];
  for (look &l : looks) l = {normal, 0, false};
  looks[TY_DIM] = {dim, 0, false};
  looks[TY_BOLD] = {white, 0, false};
  looks[TY_BOLDFONT] = {normal, 0, true};
  looks[TY_REVERSE] = {0, normal, false};
  looks[TY_SPECIAL] = {0, normal, false};
  for (int f = 0; f < 4; ++f)
    for (int b = 0; b < 4; ++b)
      looks[TY_GREY(f, b)] = {linear(85 * f / 255.0), linear(85 * b / 255.0), false};
  int fgcount = 0, bgcount = 0;
  for (int i = 0; i < 256; ++i) {
    char text[sizeof p.fgtext[0].text];
    sgr(text, sizeof text, depth, looks[i].fg, false);
    p.fg[i] = static_cast<std::uint8_t>(idof(p.fgtext, p.fgbold, &fgcount, text, looks[i].bold));
    sgr(text, sizeof text, depth, looks[i].bg, true);
    p.bg[i] = static_cast<std::uint8_t>(idof(p.bgtext, nullptr, &bgcount, text, false));
    p.anybold = p.anybold || looks[i].bold;
  }
}

}  // namespace ty::detail
