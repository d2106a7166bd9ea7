// sRGB encoding and decoding, and the nearest 256-colour palette entries, for the
// colour cells; exact comparisons against boundaries computed once.
#include "render/colourtone.h"

#include <array>
#include <cmath>

namespace ty::detail {

double srgbdecode(double v) {
  return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

double srgbencode(double v) {
  return v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1 / 2.4) - 0.055;
}

namespace {

constexpr int kCube[6] = {0, 95, 135, 175, 215, 255};
constexpr int kRamp = 24;  // greys 8 + 10 i
// The steepest part of the curve (slope 12.92 at black) puts at most one byte
// boundary in a bin.
constexpr int kBins = kSrgbBins;

struct tones {
  double linear[256];
  double half[256];  // linear value of byte v + 1/2: from it on the byte is v + 1
  int32_t bin[kBins + 1];
  double cube[6];
  double cubemid[5];  // boundaries between neighbouring cube levels
  double ramp[kRamp];
  double rampmid[kRamp - 1];
  // Every grey entry (cube diagonal and ramp) by value, and their boundaries.
  int grey[6 + kRamp];
  double greymid[6 + kRamp - 1];
};

tones maketones() {
  tones t{};
  for (int v = 0; v < 256; ++v) {
    t.linear[v] = srgbdecode(v / 255.0);
    t.half[v] = v < 255 ? srgbdecode((v + 0.5) / 255.0) : 2.0;
  }
  int b = 0;
  for (int i = 0; i <= kBins; ++i) {
    double lo = double(i) / kBins;
    while (b < 255 && lo >= t.half[b]) ++b;
    t.bin[i] = b;
  }
  for (int a = 0; a < 6; ++a) t.cube[a] = t.linear[kCube[a]];
  for (int a = 0; a < 5; ++a) t.cubemid[a] = (t.cube[a] + t.cube[a + 1]) / 2;
  for (int j = 0; j < kRamp; ++j) t.ramp[j] = t.linear[8 + 10 * j];
  for (int j = 0; j + 1 < kRamp; ++j) t.rampmid[j] = (t.ramp[j] + t.ramp[j + 1]) / 2;
  int n = 0, a = 0, j = 0;
  while (a < 6 || j < kRamp) {
    bool cube = j == kRamp || (a < 6 && kCube[a] < 8 + 10 * j);
    t.grey[n++] = cube ? 16 + 43 * a++ : 232 + j++;
  }
  for (int k = 0; k + 1 < n; ++k)
    t.greymid[k] = (t.linear[palettechannel(t.grey[k], 0)] +
                    t.linear[palettechannel(t.grey[k + 1], 0)]) / 2;
  return t;
}

// Built before main, from functions only.
const tones kTones = maketones();
inline const tones &table() { return kTones; }

// Index of the first boundary above v among n increasing ones: the nearest level,
// ties to the lower one.
int levelof(const double *mid, int n, double v) {
  int lo = 0, hi = n;
  while (lo < hi) {
    int m = (lo + hi) / 2;
    if (v > mid[m])
      lo = m + 1;
    else
      hi = m;
  }
  return lo;
}

}  // namespace

const double *const srgblinear = kTones.linear;
const int32_t *const srgbbins = kTones.bin;
const double *const srgbhalf = kTones.half;

unsigned char palettechannel(int i, int channel) {
  if (i >= 232) return static_cast<unsigned char>(8 + 10 * (i - 232));
  int c = i - 16, digit = channel == 0 ? c / 36 : channel == 1 ? c / 6 % 6 : c % 6;
  return static_cast<unsigned char>(kCube[digit]);
}

double palettelinear(int i, int channel) { return kTones.linear[palettechannel(i, channel)]; }

int nearestcolour(const double v[3]) {
  const tones &t = table();
  int a[3];
  double cube = 0;
  for (int k = 0; k < 3; ++k) {
    a[k] = levelof(t.cubemid, 5, v[k]);
    cube += (t.cube[a[k]] - v[k]) * (t.cube[a[k]] - v[k]);
  }
  // The ramp grey nearest to the colour is the one nearest to its mean.
  int j = levelof(t.rampmid, kRamp - 1, (v[0] + v[1] + v[2]) / 3);
  double ramp = 0;
  for (int k = 0; k < 3; ++k) ramp += (t.ramp[j] - v[k]) * (t.ramp[j] - v[k]);
  return ramp < cube ? 232 + j : 16 + 36 * a[0] + 6 * a[1] + a[2];
}

int nearestgrey(double v) {
  const tones &t = table();
  return t.grey[levelof(t.greymid, 6 + kRamp - 1, v)];
}

}  // namespace ty::detail
