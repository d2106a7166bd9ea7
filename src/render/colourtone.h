// Tones of colour cells: sRGB bytes to linear light and back, and the nearest
// entries of the xterm 256-colour palette in linear light.
#pragma once
#include <cstdint>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace ty::detail {

// An sRGB value 0-1 in linear light (white 1), and back.
double srgbdecode(double v);
double srgbencode(double v);

// Every sRGB byte in linear light.
extern const double *const srgblinear;

// How srgbbyte finds a byte: bin i of kSrgbBins + 1 covers linear values from
// i / kSrgbBins and holds the byte there; the byte goes one up where the value
// reaches srgbhalf of it (the linear value of the byte plus one half; 2 for 255).
// The curve is never steep enough to put two boundaries in one bin.
constexpr int kSrgbBins = 4096;
extern const int32_t *const srgbbins;
extern const double *const srgbhalf;

// The sRGB byte nearest to a linear value (rounded in the encoded scale, halves
// up); values outside 0-1 give 0 or 255. Without branches: clamped levels are
// common and would mispredict.
inline int srgbbyte(double v) {
#ifdef __SSE2__
  // maxsd and minsd are exactly these choices (a NaN gives 0).
  v = _mm_cvtsd_f64(_mm_min_sd(_mm_max_sd(_mm_set_sd(v), _mm_setzero_pd()), _mm_set_sd(1)));
#else
  v = v > 0 ? v : 0;
  v = v < 1 ? v : 1;
#endif
  int b = srgbbins[int(v * kSrgbBins)];
  return b + (v >= srgbhalf[b]);
}

// The palette entries that colour cells may take: the 6x6x6 cube (16-231) and
// the grey ramp (232-255); the 16 system colours are the terminal's choice.
constexpr int kPaletteFirst = 16;
// Each entry's red, green and blue (entries below 16 unused): sRGB and linear.
extern const unsigned char (*const paletteentries)[3];
extern const double (*const paletteentrieslinear)[3];
// sRGB value of one channel of entry i (16-255).
inline unsigned char palettechannel(int i, int channel) { return paletteentries[i][channel]; }
// Linear value of one channel of entry i (16-255).
inline double palettelinear(int i, int channel) { return paletteentrieslinear[i][channel]; }

// The nearest of n increasing levels (n - 1 boundaries between neighbours, ties to
// the lower level), through bins as for the bytes: bin i holds the level at
// i / kSrgbBins, and the level goes one up past its boundary. The boundaries lie
// far enough apart for one per bin at most.
struct levels {
  int32_t bin[kSrgbBins + 1];
  double mid[32];  // the boundaries, then infinity

  void make(const double *mids, int n);
  int of(double v) const {
    double c = unit(v);
    int level = bin[int(c * kSrgbBins)];
    return level + (c > mid[level]);
  }
  static double unit(double v) {
#ifdef __SSE2__
    return _mm_cvtsd_f64(_mm_min_sd(_mm_max_sd(_mm_set_sd(v), _mm_setzero_pd()), _mm_set_sd(1)));
#else
    v = v > 0 ? v : 0;
    return v < 1 ? v : 1;
#endif
  }
};

// Greys of the palette's ramp: 8 + 10 i.
constexpr int kPaletteRamp = 24;

// Everything the tones and the palette need, computed from functions only: by
// maketones, once, at build time (tools/tablegen writes kTones).
struct tones {
  double linear[256];
  double half[256];  // linear value of byte v + 1/2: from it on the byte is v + 1
  int32_t bin[kSrgbBins + 1];
  double cube[6];
  double cubemid[5];  // boundaries between neighbouring cube levels
  double ramp[kPaletteRamp];
  double rampmid[kPaletteRamp - 1];
  // Every grey entry (cube diagonal and ramp) by value, and their boundaries.
  int grey[6 + kPaletteRamp];
  double greymid[6 + kPaletteRamp - 1];
  levels cubelevel, ramplevel, greylevel;
  unsigned char entry[256][3];
  double entrylinear[256][3];
};
tones maketones();
extern const tones kTones;

// How far entry i is from a linear colour (red, green, blue): the squared
// difference in linear light with the luminance's counted kLuminanceWeight
// times more, so that the palette's coarse steps go to hue rather than to tone.
constexpr double kLuminanceWeight = 10;
inline double palettedistance(int i, const double v[3]) {
  const double r = palettelinear(i, 0) - v[0], g = palettelinear(i, 1) - v[1],
               b = palettelinear(i, 2) - v[2];
  const double y = 0.2126 * r + 0.7152 * g + 0.0722 * b;
  return (r * r + g * g + b * b) + kLuminanceWeight * (y * y);
}

// The entry nearest to a linear colour by palettedistance, ties to the lower
// entry.
int nearestcolour(const double v[3]);
// The entry nearest to a linear grey among those with red = green = blue (for
// them palettedistance grows with the grey's own difference).
int nearestgrey(double v);

// The palette index (16-255) of an sRGB colour: the entry's own when the
// colour is one (as every colour of TY_PALETTE256 is), else the nearest as the
// renderer chooses: a grey the nearest grey, any other colour the nearest
// entry.
int paletteindex(const unsigned char rgb[3]);

}  // namespace ty::detail
