// sRGB encoding and decoding, and the nearest 256-colour palette entries, for the
// colour cells; exact comparisons against boundaries computed at build time.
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
constexpr int kBins = kSrgbBins;

// sRGB value of one channel of entry i (16-255).
unsigned char channelof(int i, int channel) {
  if (i >= 232) return static_cast<unsigned char>(8 + 10 * (i - 232));
  int c = i - 16, digit = channel == 0 ? c / 36 : channel == 1 ? c / 6 % 6 : c % 6;
  return static_cast<unsigned char>(kCube[digit]);
}

}  // namespace

void levels::make(const double *mids, int n) {
  for (int m = 0; m < 32; ++m) mid[m] = m < n - 1 ? mids[m] : INFINITY;
  int level = 0;
  for (int i = 0; i <= kBins; ++i) {
    while (double(i) / kBins > mid[level]) ++level;
    bin[i] = level;
  }
}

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
  for (int j = 0; j < kPaletteRamp; ++j) t.ramp[j] = t.linear[8 + 10 * j];
  for (int j = 0; j + 1 < kPaletteRamp; ++j) t.rampmid[j] = (t.ramp[j] + t.ramp[j + 1]) / 2;
  int n = 0, a = 0, j = 0;
  while (a < 6 || j < kPaletteRamp) {
    bool cube = j == kPaletteRamp || (a < 6 && kCube[a] < 8 + 10 * j);
    t.grey[n++] = cube ? 16 + 43 * a++ : 232 + j++;
  }
  for (int i = kPaletteFirst; i < 256; ++i)
    for (int ch = 0; ch < 3; ++ch) {
      t.entry[i][ch] = channelof(i, ch);
      t.entrylinear[i][ch] = t.linear[t.entry[i][ch]];
    }
  for (int k = 0; k + 1 < n; ++k)
    t.greymid[k] = (t.entrylinear[t.grey[k]][0] + t.entrylinear[t.grey[k + 1]][0]) / 2;
  t.cubelevel.make(t.cubemid, 6);
  t.ramplevel.make(t.rampmid, kPaletteRamp);
  t.greylevel.make(t.greymid, n);
  return t;
}

namespace {

// Made at build time (tools/tablegen), so nothing is computed at load.
inline const tones &table() { return kTones; }

}  // namespace

const double *const srgblinear = kTones.linear;
const int32_t *const srgbbins = kTones.bin;
const unsigned char (*const paletteentries)[3] = kTones.entry;
const double (*const paletteentrieslinear)[3] = kTones.entrylinear;
const double *const srgbhalf = kTones.half;

int nearestcolour(const double v[3]) {
  const tones &t = table();
  // A first candidate: the cube entry of each channel's nearest level.
  int a[3];
  for (int k = 0; k < 3; ++k) a[k] = t.cubelevel.of(v[k]);
  int best = 16 + 36 * a[0] + 6 * a[1] + a[2];
  double least = palettedistance(best, v);
  // The luminance's term is never negative, so an entry at least as near has
  // each channel's squared difference within `least`: the cube levels in that
  // range on every channel, in increasing order of entry, then the ramp.
  int lo[3], hi[3];
  for (int k = 0; k < 3; ++k) {
    lo[k] = a[k];
    hi[k] = a[k];
    while (lo[k] > 0 && (t.cube[lo[k] - 1] - v[k]) * (t.cube[lo[k] - 1] - v[k]) <= least) --lo[k];
    while (hi[k] < 5 && (t.cube[hi[k] + 1] - v[k]) * (t.cube[hi[k] + 1] - v[k]) <= least) ++hi[k];
  }
  for (int r = lo[0]; r <= hi[0]; ++r)
    for (int g = lo[1]; g <= hi[1]; ++g)
      for (int b = lo[2]; b <= hi[2]; ++b) {
        int i = 16 + 36 * r + 6 * g + b;
        double d = palettedistance(i, v);
        if (d < least || (d == least && i < best)) {
          least = d;
          best = i;
        }
      }
  for (int j = 0; j < kPaletteRamp; ++j) {
    double e = t.ramp[j] - v[0];
    if (e * e > least) continue;
    double d = palettedistance(232 + j, v);
    if (d < least) {
      least = d;
      best = 232 + j;
    }
  }
  return best;
}

int nearestgrey(double v) {
  const tones &t = table();
  return t.grey[t.greylevel.of(v)];
}

namespace {

// The cube digit (0-5) and the ramp step (0-23) of each sRGB byte, or -1.
struct palettesteps {
  signed char cube[256], ramp[256];
};

constexpr palettesteps makesteps() {
  palettesteps s{};
  for (int v = 0; v < 256; ++v) s.cube[v] = s.ramp[v] = -1;
  for (int d = 0; d < 6; ++d) s.cube[kCube[d]] = static_cast<signed char>(d);
  for (int j = 0; j < kPaletteRamp; ++j) s.ramp[8 + 10 * j] = static_cast<signed char>(j);
  return s;
}
constexpr palettesteps kSteps = makesteps();

}  // namespace

int paletteindex(const unsigned char rgb[3]) {
  const int r = kSteps.cube[rgb[0]], g = kSteps.cube[rgb[1]], b = kSteps.cube[rgb[2]];
  if ((r | g | b) >= 0) return 16 + 36 * r + 6 * g + b;
  const bool grey = rgb[0] == rgb[1] && rgb[1] == rgb[2];
  if (grey && kSteps.ramp[rgb[0]] >= 0) return 232 + kSteps.ramp[rgb[0]];
  if (grey) return nearestgrey(srgblinear[rgb[0]]);
  const double v[3] = {srgblinear[rgb[0]], srgblinear[rgb[1]], srgblinear[rgb[2]]};
  return nearestcolour(v);
}

}  // namespace ty::detail
