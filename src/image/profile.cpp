// Conversions to sRGB with LittleCMS, made from ICC profiles or from
// primaries and a transfer; a conversion that would leave every eight-bit
// colour as it is is not made.
#include "image/profile.h"

#include <lcms2.h>

#include <algorithm>
#include <cmath>
#include <new>

#include "image/codecs.h"

namespace ty::image {
namespace {

// LittleCMS is opened when the first picture with a profile comes; without it
// the samples are taken as stored.
bool haslcms() {
  char why[256];
  return codecs::open(codecs::lcms, why, sizeof why);
}

// Each of these closes what it holds when it goes out of scope.
struct Profile {
  cmsHPROFILE p = nullptr;
  ~Profile() {
    if (p) cmsCloseProfile(p);
  }
};
struct Curve {
  cmsToneCurve *c = nullptr;
  ~Curve() {
    if (c) cmsFreeToneCurve(c);
  }
};
struct Transform {
  cmsHTRANSFORM t = nullptr;
  ~Transform() {
    if (t) cmsDeleteTransform(t);
  }
};

// Profiles carry no perceptual tables when they are made of curves and
// primaries, as most are: then this is the colorimetric conversion. With
// tables it is what the profile's maker chose for pictures, as other
// viewers (and the vips plugin) apply them.
constexpr cmsUInt32Number kIntent = INTENT_PERCEPTUAL;

// A conversion that moves no colour by more than this (of 255) is left
// out: the picture is shown as stored.
constexpr double kSameAsSrgb = 0.5;

cmsToneCurve *srgbcurve() {
  const cmsFloat64Number p[5] = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};
  return cmsBuildParametricToneCurve(nullptr, 4, p);
}

// Linear light of an HLG or PQ signal 0..1 as an SDR display shows it: the
// reference white of BT.2408 (203 cd/m², HLG's signal 0.75) at white, what
// is brighter clipped. HLG's system gamma of 1.2 is applied per channel.
double hdrlinear(Colourspace::Transfer t, double v) {
  if (t == Colourspace::Transfer::pq) {
    const double m1 = 2610 / 16384.0, m2 = 2523 / 4096.0 * 128, c1 = 3424 / 4096.0,
                 c2 = 2413 / 4096.0 * 32, c3 = 2392 / 4096.0 * 32;
    double p = std::pow(v, 1 / m2);
    double nits = 10000 * std::pow(std::max(p - c1, 0.0) / (c2 - c3 * p), 1 / m1);
    return std::min(1.0, nits / 203);
  }
  const double a = 0.17883277, b = 1 - 4 * a, c = 0.5 - a * std::log(4 * a);
  auto scene = [&](double s) { return s <= 0.5 ? s * s / 3 : (std::exp((s - c) / a) + b) / 12; };
  return std::min(1.0, std::pow(scene(v) / scene(0.75), 1.2));
}

cmsToneCurve *curveof(const Colourspace &s) {
  using T = Colourspace::Transfer;
  switch (s.transfer) {
    case T::srgb: return srgbcurve();
    case T::power: return s.exponent > 0 ? cmsBuildGamma(nullptr, s.exponent) : nullptr;
    case T::bt709: {
      const cmsFloat64Number p[5] = {1 / 0.45, 1 / 1.099, 0.099 / 1.099, 1 / 4.5, 0.081};
      return cmsBuildParametricToneCurve(nullptr, 4, p);
    }
    case T::pq:
    case T::hlg: {
      std::vector<cmsFloat32Number> table(4096);
      for (size_t i = 0; i < table.size(); i++)
        table[i] = static_cast<cmsFloat32Number>(
            hdrlinear(s.transfer, static_cast<double>(i) / (table.size() - 1)));
      return cmsBuildTabulatedToneCurveFloat(nullptr, static_cast<cmsUInt32Number>(table.size()),
                                             table.data());
    }
  }
  return nullptr;
}

cmsUInt32Number formatof(Samples s) {
  switch (s) {
    case Samples::rgb8: return TYPE_RGB_8;
    case Samples::rgba8: return TYPE_RGBA_8;
    case Samples::rgba16: return TYPE_RGBA_16;
    case Samples::cmyk8: return TYPE_CMYK_8;
    case Samples::cmykinverted8: return TYPE_CMYK_8_REV;
    case Samples::grey8:
    case Samples::greyalpha8: break;
  }
  return 0;
}

bool hasalpha(Samples s) {
  return s == Samples::greyalpha8 || s == Samples::rgba8 || s == Samples::rgba16;
}

// Whether colours go through a colour conversion as they are: a grid of
// them, each channel within kSameAsSrgb.
bool keepscolours(cmsHPROFILE from, cmsHPROFILE srgb) {
  Transform t{cmsCreateTransform(from, TYPE_RGB_16, srgb, TYPE_RGB_16, kIntent,
                                 cmsFLAGS_NOCACHE | cmsFLAGS_NOOPTIMIZE)};
  if (!t.t) return false;
  constexpr int kSteps = 9;
  std::vector<cmsUInt16Number> in, out(kSteps * kSteps * kSteps * 3);
  for (int r = 0; r < kSteps; r++)
    for (int g = 0; g < kSteps; g++)
      for (int b = 0; b < kSteps; b++)
        for (int v : {r, g, b}) in.push_back(static_cast<cmsUInt16Number>(v * 65535 / (kSteps - 1)));
  cmsDoTransform(t.t, in.data(), out.data(), kSteps * kSteps * kSteps);
  for (size_t i = 0; i < in.size(); i++)
    if (std::abs(out[i] - in[i]) > kSameAsSrgb * 257) return false;
  return true;
}

}  // namespace

Tosrgb::~Tosrgb() {
  if (transform_) cmsDeleteTransform(transform_);
}

std::unique_ptr<Tosrgb> Tosrgb::make(void *handle, bool grey, Samples samples) {
  Profile from{handle};
  if (!from.p) return nullptr;
  bool cmyk = samples == Samples::cmyk8 || samples == Samples::cmykinverted8;
  cmsColorSpaceSignature want = grey ? cmsSigGrayData : cmyk ? cmsSigCmykData : cmsSigRgbData;
  if (cmsGetColorSpace(from.p) != want) return nullptr;
  std::unique_ptr<Tosrgb> t(new (std::nothrow) Tosrgb);
  if (!t) return nullptr;
  t->samples_ = samples;
  if (grey) {
    // The sRGB value of each sample value, through a grey profile of sRGB's
    // curve, computed in floating point: LittleCMS's 16-bit tables are
    // coarse where a curve is steep, near black.
    Curve curve{srgbcurve()};
    Profile srgbgrey{curve.c ? cmsCreateGrayProfile(cmsD50_xyY(), curve.c) : nullptr};
    Transform to{srgbgrey.p ? cmsCreateTransform(from.p, TYPE_GRAY_FLT, srgbgrey.p, TYPE_GRAY_FLT,
                                                 kIntent, cmsFLAGS_NOCACHE | cmsFLAGS_NOOPTIMIZE)
                            : nullptr};
    if (!to.t) return nullptr;
    bool wide = samples == Samples::rgba16;
    size_t levels = wide ? 65536 : 256;
    std::vector<float> in(levels), out(levels);
    for (size_t v = 0; v < levels; v++) in[v] = static_cast<float>(v) / static_cast<float>(levels - 1);
    try {
      t->curve_.resize(levels);
    } catch (const std::bad_alloc &) {
      return nullptr;
    }
    cmsDoTransform(to.t, in.data(), out.data(), static_cast<cmsUInt32Number>(levels));
    bool same = true;
    for (size_t v = 0; v < levels; v++) {
      double e = std::clamp(static_cast<double>(out[v]), 0.0, 1.0);
      same = same && std::abs(e - in[v]) * 255 <= kSameAsSrgb;
      t->curve_[v] = static_cast<uint16_t>(std::lround(e * static_cast<double>(levels - 1)));
    }
    return same ? nullptr : std::move(t);
  }
  Profile srgb{cmsCreate_sRGBProfile()};
  if (!srgb.p || (!cmyk && keepscolours(from.p, srgb.p))) return nullptr;
  cmsUInt32Number out = cmyk ? TYPE_RGB_8 : formatof(samples);
  // Sixteen-bit samples go through LittleCMS's pipeline unoptimised: its
  // optimised 16-bit transforms interpolate a table that is off by up to
  // a dozen levels near the edge of the gamut (its eight-bit ones of RGB
  // stay within a level). That costs some ten times the time, for a rare
  // kind. CMYK's table is made finer: within 3 levels, where the usual one
  // is off by 5, for some 50 ms more in making it.
  cmsUInt32Number flags = cmsFLAGS_NOCACHE | (hasalpha(samples) ? cmsFLAGS_COPY_ALPHA : 0);
  if (samples == Samples::rgba16) flags |= cmsFLAGS_NOOPTIMIZE;
  if (cmyk) flags |= cmsFLAGS_HIGHRESPRECALC;
  t->transform_ = cmsCreateTransform(from.p, formatof(samples), srgb.p, out, kIntent, flags);
  return t->transform_ ? std::move(t) : nullptr;
}

std::unique_ptr<Tosrgb> Tosrgb::fromicc(const unsigned char *icc, size_t size, bool grey,
                                        Samples samples) {
  if (!icc || size < 132 || size > kMaxProfile || !haslcms()) return nullptr;
  return make(cmsOpenProfileFromMem(icc, static_cast<cmsUInt32Number>(size)), grey, samples);
}

std::unique_ptr<Tosrgb> Tosrgb::fromspace(const Colourspace &s, bool grey, Samples samples) {
  if (!haslcms()) return nullptr;
  Curve curve{curveof(s)};
  if (!curve.c) return nullptr;
  if (grey) return make(cmsCreateGrayProfile(cmsD50_xyY(), curve.c), true, samples);
  cmsCIExyY white = {s.white[0], s.white[1], 1};
  cmsCIExyYTRIPLE primaries = {{s.red[0], s.red[1], 1}, {s.green[0], s.green[1], 1},
                               {s.blue[0], s.blue[1], 1}};
  cmsToneCurve *curves[3] = {curve.c, curve.c, curve.c};
  return make(cmsCreateRGBProfile(&white, &primaries, curves), false, samples);
}

void Tosrgb::convert(const void *in, void *out, size_t pixels) const {
  if (transform_) {
    cmsDoTransform(transform_, in, out, static_cast<cmsUInt32Number>(pixels));
    return;
  }
  // Grey: every channel but alpha through the curve.
  int channels = samples_ == Samples::grey8        ? 1
                 : samples_ == Samples::greyalpha8 ? 2
                 : samples_ == Samples::rgb8       ? 3
                                                   : 4;
  int colours = hasalpha(samples_) ? channels - 1 : channels;
  size_t n = pixels * static_cast<size_t>(channels);
  if (samples_ == Samples::rgba16) {
    const auto *p = static_cast<const uint16_t *>(in);
    auto *q = static_cast<uint16_t *>(out);
    for (size_t i = 0; i < n; i++) q[i] = i % 4 < 3 ? curve_[p[i]] : p[i];
    return;
  }
  const auto *p = static_cast<const uint8_t *>(in);
  auto *q = static_cast<uint8_t *>(out);
  for (size_t i = 0; i < n; i++)
    q[i] = static_cast<int>(i % static_cast<size_t>(channels)) < colours
               ? static_cast<uint8_t>(curve_[p[i]])
               : p[i];
}

}  // namespace ty::image
