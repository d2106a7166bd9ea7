// PNG's colour chunks read into a colour space or an ICC profile.
#include "image/pngcolour.h"

#include <cmath>
#include <vector>

namespace ty::image {
namespace {

using Transfer = Colourspace::Transfer;

// Primaries and white of the colour primaries codes of ITU-T H.273 (x, y of
// white, red, green, blue), for those PNG's cICP may carry.
struct Primaries {
  int code;
  double xy[8];
};
constexpr Primaries kPrimaries[] = {
    {1, {0.3127, 0.3290, 0.64, 0.33, 0.30, 0.60, 0.15, 0.06}},     // BT.709, sRGB
    {4, {0.310, 0.316, 0.67, 0.33, 0.21, 0.71, 0.14, 0.08}},       // BT.470 M
    {5, {0.3127, 0.3290, 0.64, 0.33, 0.29, 0.60, 0.15, 0.06}},     // BT.601 625
    {6, {0.3127, 0.3290, 0.630, 0.340, 0.310, 0.595, 0.155, 0.070}},  // BT.601 525
    {7, {0.3127, 0.3290, 0.630, 0.340, 0.310, 0.595, 0.155, 0.070}},  // SMPTE 240M
    {9, {0.3127, 0.3290, 0.708, 0.292, 0.170, 0.797, 0.131, 0.046}},  // BT.2020
    {11, {0.314, 0.351, 0.680, 0.320, 0.265, 0.690, 0.150, 0.060}},   // DCI-P3
    {12, {0.3127, 0.3290, 0.680, 0.320, 0.265, 0.690, 0.150, 0.060}}, // Display P3
    {22, {0.3127, 0.3290, 0.630, 0.340, 0.295, 0.605, 0.155, 0.077}}, // EBU 3213
};

// The transfer characteristics codes of H.273 that have a curve here.
bool transferof(int code, Colourspace &s) {
  switch (code) {
    case 1: case 6: case 14: case 15: s.transfer = Transfer::bt709; return true;
    case 4: s.transfer = Transfer::power; s.exponent = 2.2; return true;
    case 5: s.transfer = Transfer::power; s.exponent = 2.8; return true;
    case 8: s.transfer = Transfer::power; s.exponent = 1; return true;
    case 13: s.transfer = Transfer::srgb; return true;
    case 16: s.transfer = Transfer::pq; return true;
    case 18: s.transfer = Transfer::hlg; return true;
    default: return false;
  }
}

void setprimaries(Colourspace &s, const double *xy) {
  s.white[0] = xy[0], s.white[1] = xy[1];
  s.red[0] = xy[2], s.red[1] = xy[3];
  s.green[0] = xy[4], s.green[1] = xy[5];
  s.blue[0] = xy[6], s.blue[1] = xy[7];
}

// cICP's colour space: known primaries and transfer of RGB samples (matrix
// 0) in full range. False when it is not one of those.
bool cicpspace(const unsigned char *cicp, Colourspace &s) {
  if (cicp[2] != 0 || cicp[3] != 1 || !transferof(cicp[1], s)) return false;
  for (const Primaries &p : kPrimaries)
    if (p.code == cicp[0]) {
      setprimaries(s, p.xy);
      return true;
    }
  return false;
}

bool issrgb(const Colourspace &s) {
  const Colourspace srgb;
  double xy[8] = {s.white[0], s.white[1], s.red[0], s.red[1],
                  s.green[0], s.green[1], s.blue[0], s.blue[1]};
  double want[8] = {srgb.white[0], srgb.white[1], srgb.red[0], srgb.red[1],
                    srgb.green[0], srgb.green[1], srgb.blue[0], srgb.blue[1]};
  for (int i = 0; i < 8; i++)
    if (std::abs(xy[i] - want[i]) > 0.0015) return false;
  return s.transfer == Transfer::srgb;
}

}  // namespace

std::unique_ptr<Tosrgb> pngtosrgb(const PngChunks &c, bool grey, Samples samples) {
  Colourspace cicp;
  bool usecicp = c.hascicp && cicpspace(c.cicp, cicp);
  bool hdr = cicp.transfer == Transfer::pq || cicp.transfer == Transfer::hlg;
  if (usecicp && (!hdr || !c.iccp.data))
    return issrgb(cicp) ? nullptr : Tosrgb::fromspace(cicp, grey, samples);
  std::vector<unsigned char> icc;
  if (c.iccp.data && inflateprofile(c.iccp, icc))
    return Tosrgb::fromicc(icc.data(), icc.size(), grey, samples);
  if (usecicp) return Tosrgb::fromspace(cicp, grey, samples);  // its profile is broken
  if (c.srgb) return nullptr;
  // gAMA's value is the encoding exponent times 100000; 45455 (1/2.2) is
  // what most writers put for sRGB, and is taken for it.
  Colourspace s;
  if (c.gama && (c.gama < 45454 || c.gama > 45456)) {
    s.transfer = Transfer::power;
    s.exponent = 100000.0 / c.gama;
  }
  bool chrm = c.haschrm;
  for (int i = 0; i < 8; i++) chrm = chrm && c.chrm[i] > 0 && c.chrm[i] < 100000;
  if (chrm) {
    double xy[8];
    for (int i = 0; i < 8; i++) xy[i] = c.chrm[i] / 100000.0;
    setprimaries(s, xy);
  }
  if (issrgb(s) || (grey && s.transfer == Transfer::srgb)) return nullptr;
  return Tosrgb::fromspace(s, grey, samples);
}

}  // namespace ty::image
