// Colour profiles on every path: pictures with an ICC profile (PNG's iCCP,
// JPEG's APP2) against ImageMagick applying the same profile, in grey and
// in colour, at full size and reduced; PNG's colour chunks (cICP, iCCP,
// sRGB, cHRM, gAMA) ranked as PNG ranks them; and sRGB profiles that leave
// the samples as stored.
#include <gtest/gtest.h>

#include <lcms2.h>
#include <libdeflate.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "fixtures.h"
#include "tyimage.h"

namespace {

double tolinear(double v) {
  return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}
double toencoded(double l) {
  l = std::clamp(l, 0.0, 1.0);
  return l <= 0.0031308 ? l * 12.92 : 1.055 * std::pow(l, 1 / 2.4) - 0.055;
}

// A frame as read, rows packed.
struct Picture {
  std::string error;
  int width = 0, height = 0, channels = 0;
  std::vector<double> pixels;
};

Picture read(const std::string &path, int colour, int minwidth = 0, int minheight = 0) {
  Picture p;
  tyimage_options o = {.minwidth = minwidth, .minheight = minheight, .background = 0,
                       .noorientation = 0, .colour = colour};
  char error[1024];
  tyimage *im = tyimage_open(path.c_str(), &o, error, sizeof error);
  tyimage_frame f;
  if (!im || tyimage_read(im, &f) != 1) {
    p.error = im ? tyimage_error(im) : error;
    if (im) tyimage_close(im);
    return p;
  }
  p.width = f.width, p.height = f.height, p.channels = f.channels;
  for (int y = 0; y < f.height; y++)
    for (int x = 0; x < f.width * f.channels; x++)
      p.pixels.push_back(f.pixels[static_cast<size_t>(y) * f.stride + x]);
  tyimage_close(im);
  return p;
}

// Saves an LittleCMS profile (which it closes) as a file of the fixtures.
void save(const imagetest::Fixtures &fx, const std::string &name, cmsHPROFILE p) {
  cmsUInt32Number size = 0;
  cmsSaveProfileToMem(p, nullptr, &size);
  std::string bytes(size, '\0');
  cmsSaveProfileToMem(p, bytes.data(), &size);
  cmsCloseProfile(p);
  fx.write(name, bytes);
}

// An RGB profile of these primaries (x, y of red, green, blue) and D65,
// with a pure power curve.
cmsHPROFILE rgbprofile(const double xy[6], double exponent) {
  cmsCIExyY white = {0.3127, 0.3290, 1};
  cmsCIExyYTRIPLE p = {{xy[0], xy[1], 1}, {xy[2], xy[3], 1}, {xy[4], xy[5], 1}};
  cmsToneCurve *curve = cmsBuildGamma(nullptr, exponent);
  cmsToneCurve *curves[3] = {curve, curve, curve};
  cmsHPROFILE profile = cmsCreateRGBProfile(&white, &p, curves);
  cmsFreeToneCurve(curve);
  return profile;
}

class Profiles : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!imagetest::have("convert")) GTEST_SKIP() << "ImageMagick is not installed";
    const double p3[6] = {0.680, 0.320, 0.265, 0.690, 0.150, 0.060};
    // sRGB's primaries turned round: red shows as green, green as blue, blue as red.
    const double gbr[6] = {0.30, 0.60, 0.15, 0.06, 0.64, 0.33};
    save(fx, "p3.icc", rgbprofile(p3, 2.2));
    save(fx, "p3linear.icc", rgbprofile(p3, 1.0));
    save(fx, "gbr.icc", rgbprofile(gbr, 2.2));
    cmsToneCurve *linear = cmsBuildGamma(nullptr, 1.0);
    save(fx, "greylinear.icc", cmsCreateGrayProfile(cmsD50_xyY(), linear));
    cmsFreeToneCurve(linear);
    save(fx, "srgb.icc", cmsCreate_sRGBProfile());
  }

  // ImageMagick's picture with its profile converted to sRGB (perceptual),
  // alpha composited onto black in linear light: red, green and blue 0..255.
  // A JPEG shown reduced by k is libjpeg's scaled decode (djpeg's), its
  // profile (`icc`) then applied as ImageMagick applies it.
  std::vector<double> reference(const std::string &file, int k = 1, const std::string &icc = "") {
    std::vector<double> rgb;
    std::string from = file;
    if (k > 1) {
      if (!fx.make("djpeg -dct int -scale 1/" + std::to_string(k) + " -outfile scaled.ppm " +
                   file))
        return rgb;
      from = "scaled.ppm -profile " + icc;
    }
    if (!fx.make("convert " + from + " -intent Perceptual -profile srgb.icc -depth 16 "
                 "-endian MSB rgba:ref.raw"))
      return rgb;
    std::string raw = imagetest::readfile(fx.path("ref.raw"));
    auto at = [&](size_t i) {
      return (static_cast<unsigned char>(raw[2 * i]) << 8 | static_cast<unsigned char>(raw[2 * i + 1])) /
             65535.0;
    };
    for (size_t i = 0; i + 3 < raw.size() / 2; i += 4)
      for (int c = 0; c < 3; c++) rgb.push_back(255 * toencoded(tolinear(at(i + c)) * at(i + 3)));
    return rgb;
  }

  imagetest::Fixtures fx;
};

// Grey of sRGB colours (0..255 each): the linear luminance, or a JPEG's luma.
double greyof(const double *rgb, bool luma) {
  if (luma) return 0.299 * rgb[0] + 0.587 * rgb[1] + 0.114 * rgb[2];
  double y = 0.2126 * tolinear(rgb[0] / 255) + 0.7152 * tolinear(rgb[1] / 255) +
             0.0722 * tolinear(rgb[2] / 255);
  return 255 * toencoded(y);
}

// The reference (width x height RGB) shrunk by k, in linear light.
std::vector<double> blocks(const std::vector<double> &rgb, int w, int h, int k) {
  std::vector<double> out;
  for (int y = 0; y < (h + k - 1) / k; y++)
    for (int x = 0; x < (w + k - 1) / k; x++)
      for (int c = 0; c < 3; c++) {
        double sum = 0;
        int n = 0;
        for (int j = y * k; j < std::min(h, (y + 1) * k); j++)
          for (int i = x * k; i < std::min(w, (x + 1) * k); i++, n++)
            sum += tolinear(rgb[(static_cast<size_t>(j) * w + i) * 3 + c] / 255);
        out.push_back(255 * toencoded(sum / n));
      }
  return out;
}

TEST_F(Profiles, EmbeddedProfilesAreAppliedOnEveryPathAsImageMagickAppliesThem) {
  const std::string plasma = "convert -seed 3 -size 96x64 plasma:fractal ";
  const std::string ramp = "-alpha set -channel A -fx 'i/w' +channel ";
  std::string cmyk = "/usr/share/color/icc/ghostscript/default_cmyk.icc";
  // Each pixel within a level and a half of the reference (both round, and
  // libjpeg's chroma is upsampled otherwise than ImageMagick's); CMYK
  // within 3, LittleCMS's table of it being coarser than the profile.
  struct Case {
    const char *file;
    std::string make;
    bool grey, jpeg;
    int k = 1;  // the factor it is shown reduced by
    double tolerance = 1.5;
  } cases[] = {
      {"p3.png", "-profile p3.icc", false, false, 1},  // the direct path
      {"p3a.png", ramp + "-profile p3.icc", false, false, 1},
      {"p3r.png", "-profile p3.icc", false, false, 4},
      {"gbr.png", "-interlace PNG -profile gbr.icc", false, false, 1},  // libspng's
      {"gbrr.png", "-interlace PNG -profile gbr.icc", false, false, 3},
      {"p316.png", "-depth 16 -profile p3linear.icc", false, false, 1},
      {"gbrpal.png", "-colors 40 -profile gbr.icc -define png:format=png8", false, false, 1},
      {"grey.png", "-colorspace gray -profile greylinear.icc", true, false, 1},
      {"greya.png", "-colorspace gray " + ramp + "-profile greylinear.icc", true, false, 1},
      {"grey16.png", "-colorspace gray -depth 16 -profile greylinear.icc", true, false, 1},
      {"p3.jpg", "-quality 95 -profile p3.icc", false, true, 1},
      {"p3r.jpg", "-quality 95 -profile p3.icc", false, true, 4},
      {"gbr.jpg", "-quality 95 -interlace JPEG -profile gbr.icc", false, true, 1},
      {"grey.jpg", "-colorspace gray -quality 95 -profile greylinear.icc", true, true, 1},
      {"cmyk.jpg", "-colorspace CMYK -quality 95 -profile " + cmyk, false, true, 1, 3},
  };
  for (const Case &c : cases) {
    if (std::string(c.file) == "cmyk.jpg" && imagetest::readfile(cmyk).empty()) continue;
    ASSERT_TRUE(fx.make(plasma + c.make + " " + c.file)) << c.file;
    int minw = c.k > 1 ? 96 / c.k : 0, minh = c.k > 1 ? 64 / c.k : 0;
    std::vector<double> want;
    if (c.jpeg && c.k > 1) {
      if (!imagetest::have("djpeg")) continue;
      want = reference(c.file, c.k, "p3.icc");
      ASSERT_EQ(want.size(), 96u / c.k * 64 / c.k * 3) << c.file;
    } else {
      want = reference(c.file);
      ASSERT_EQ(want.size(), 96u * 64 * 3) << c.file;
      if (c.k > 1) want = blocks(want, 96, 64, c.k);
    }
    Picture colour = read(fx.path(c.file), 1, minw, minh);
    Picture grey = read(fx.path(c.file), 0, minw, minh);
    ASSERT_EQ(colour.error, "") << c.file;
    ASSERT_EQ(grey.error, "") << c.file;
    ASSERT_EQ(colour.channels, c.grey ? 1 : 3) << c.file;
    ASSERT_EQ(grey.pixels.size() * 3, want.size()) << c.file;
    // The picture's tone within half a level.
    double worst = 0, worstgrey = 0, sum = 0, wantsum = 0;
    for (size_t i = 0; i < grey.pixels.size(); i++) {
      double g = greyof(&want[3 * i], c.jpeg && !c.grey);
      worstgrey = std::max(worstgrey, std::abs(grey.pixels[i] - g));
      sum += grey.pixels[i];
      wantsum += g;
      for (int ch = 0; ch < 3; ch++)
        worst = std::max(worst, std::abs(colour.pixels[c.grey ? i : 3 * i + ch] - want[3 * i + ch]));
    }
    EXPECT_LE(worst, c.tolerance) << c.file;
    EXPECT_LE(worstgrey, c.tolerance) << c.file;
    EXPECT_LE(std::abs(sum - wantsum) / grey.pixels.size(), 0.5) << c.file;
  }
}

TEST_F(Profiles, SrgbProfilesLeaveTheSamplesAsStored) {
  // Most cameras and editors embed sRGB's profile; such a picture decodes
  // to the same bytes as without it (and no conversion costs its time).
  const std::string plasma = "convert -seed 5 -size 64x48 plasma:fractal ";
  for (const char *ext : {".png", ".jpg"}) {
    ASSERT_TRUE(fx.make(plasma + "-depth 8 -quality 95 bare" + ext));
    ASSERT_TRUE(fx.make(plasma + "-depth 8 -quality 95 -profile srgb.icc srgb" + ext));
    ASSERT_NE(imagetest::readfile(fx.path(std::string("bare") + ext)),
              imagetest::readfile(fx.path(std::string("srgb") + ext)));
    for (int colour : {0, 1}) {
      Picture bare = read(fx.path(std::string("bare") + ext), colour);
      Picture srgb = read(fx.path(std::string("srgb") + ext), colour);
      ASSERT_EQ(bare.error, "") << ext;
      EXPECT_EQ(bare.pixels, srgb.pixels) << ext << (colour ? " in colour" : "");
    }
  }
}

// PNG chunks, each its length, type, contents and checksum.
std::string chunk(const std::string &type, const std::string &data) {
  std::string c;
  for (int s : {24, 16, 8, 0}) c += static_cast<char>(data.size() >> s & 0xff);
  c += type + data;
  uint32_t crc = libdeflate_crc32(0, c.data() + 4, c.size() - 4);
  for (int s : {24, 16, 8, 0}) c += static_cast<char>(crc >> s & 0xff);
  return c;
}
std::string be32(uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16 & 0xff),
          static_cast<char>(v >> 8 & 0xff), static_cast<char>(v & 0xff)};
}
// An iCCP chunk of a profile file's bytes, compressed.
std::string iccp(const std::string &profile) {
  libdeflate_compressor *z = libdeflate_alloc_compressor(6);
  std::string out(libdeflate_zlib_compress_bound(z, profile.size()), '\0');
  out.resize(libdeflate_zlib_compress(z, profile.data(), profile.size(), out.data(), out.size()));
  libdeflate_free_compressor(z);
  return chunk("iCCP", std::string("icc\0\0", 5) + out);
}

TEST_F(Profiles, PngColourChunksRankAsPngRanksThem) {
  // One flat colour (or grey), with chunks put in after IHDR; what each
  // set of chunks makes of it.
  ASSERT_TRUE(fx.make("convert -size 8x8 xc:'rgb(200,100,50)' -define png:exclude-chunks=all "
                      "-define png:color-type=2 flat.png"));
  ASSERT_TRUE(fx.make("convert -size 8x8 xc:'gray(128)' -define png:exclude-chunks=all "
                      "-define png:color-type=0 grey.png"));
  std::string gbr = iccp(imagetest::readfile(fx.path("gbr.icc")));
  std::string greyicc = iccp(imagetest::readfile(fx.path("greylinear.icc")));
  std::string badcrc = gbr;
  badcrc.back() ^= 1;
  // A profile chunk that would inflate to 8 MB, beyond what is taken.
  std::string bomb = iccp(std::string(size_t{8} << 20, '\0'));
  auto cicp = [](int p, int t, int m, int full) {
    return chunk("cICP", {static_cast<char>(p), static_cast<char>(t), static_cast<char>(m),
                          static_cast<char>(full)});
  };
  std::string linear = chunk("gAMA", be32(100000)), srgbgamma = chunk("gAMA", be32(45455));
  std::string p3chrm = chunk("cHRM", be32(31270) + be32(32900) + be32(68000) + be32(32000) +
                                         be32(26500) + be32(69000) + be32(15000) + be32(6000));
  // Display P3's colours of (200, 100, 50) in sRGB, and the same with
  // the channels of the profile turned round (green, blue, red).
  const double lin[3] = {tolinear(200 / 255.0), tolinear(100 / 255.0), tolinear(50 / 255.0)};
  auto p3 = [&](int c) {
    const double m[3][3] = {{1.2249, -0.2247, 0}, {-0.0420, 1.0419, 0}, {-0.0197, -0.0786, 1.0979}};
    return 255 * toencoded(m[c][0] * lin[0] + m[c][1] * lin[1] + m[c][2] * lin[2]);
  };
  auto gamma = [](double v, double e) { return std::pow(v / 255, e); };
  auto gbrof = [&](int c) {  // 2.2 power curve, channels turned round
    int from = (c + 2) % 3;
    double v[3] = {200, 100, 50};
    return 255 * toencoded(gamma(v[from], 2.2));
  };
  // PQ's signal of a light (cd/m²), and HLG's 0.75: reference white.
  auto pq = [](double nits) {
    const double m1 = 2610 / 16384.0, m2 = 2523 / 32.0, c1 = 3424 / 4096.0, c2 = 2413 / 128.0,
                 c3 = 2392 / 128.0;
    double y = std::pow(nits / 10000, m1);
    return std::lround(255 * std::pow((c1 + c2 * y) / (1 + c3 * y), m2));
  };
  struct Case {
    const char *what;
    std::string picture, chunks;
    double want[3];
  } cases[] = {
      {"no chunk", "flat.png", "", {200, 100, 50}},
      {"gAMA 1/2.2 is sRGB", "flat.png", srgbgamma, {200, 100, 50}},
      {"gAMA 1.0: linear samples", "flat.png", linear,
       {255 * toencoded(200 / 255.0), 255 * toencoded(100 / 255.0), 255 * toencoded(50 / 255.0)}},
      {"sRGB ranks above gAMA", "flat.png", chunk("sRGB", std::string(1, '\0')) + linear,
       {200, 100, 50}},
      {"cHRM of Display P3", "flat.png", p3chrm + srgbgamma, {p3(0), p3(1), p3(2)}},
      {"iCCP", "flat.png", gbr, {gbrof(0), gbrof(1), gbrof(2)}},
      {"iCCP ranks above gAMA", "flat.png", gbr + linear, {gbrof(0), gbrof(1), gbrof(2)}},
      {"cICP ranks above iCCP", "flat.png", cicp(12, 13, 0, 1) + gbr, {p3(0), p3(1), p3(2)}},
      {"iCCP ranks above cICP's PQ", "flat.png", cicp(9, 16, 0, 1) + gbr,
       {gbrof(0), gbrof(1), gbrof(2)}},
      {"cICP of YCbCr is not taken", "flat.png", cicp(12, 13, 1, 1), {200, 100, 50}},
      {"cICP of narrow range is not taken", "flat.png", cicp(12, 13, 0, 0), {200, 100, 50}},
      {"iCCP whose checksum fails", "flat.png", badcrc, {200, 100, 50}},
      {"iCCP of another colour space", "flat.png", greyicc, {200, 100, 50}},
      {"iCCP that inflates too far", "flat.png", bomb, {200, 100, 50}},
      {"grey with gAMA 1.0", "grey.png", linear, {255 * toencoded(128 / 255.0)}},
      {"grey with a grey iCCP", "grey.png", greyicc, {255 * toencoded(128 / 255.0)}},
      {"grey with an RGB iCCP", "grey.png", gbr, {128}},
  };
  std::string flat = imagetest::readfile(fx.path("flat.png"));
  std::string grey = imagetest::readfile(fx.path("grey.png"));
  ASSERT_GT(flat.size(), 33u);
  for (const Case &c : cases) {
    const std::string &base = c.picture == "flat.png" ? flat : grey;
    std::string file = base.substr(0, 33) + c.chunks + base.substr(33);
    std::string path = fx.write("case.png", file);
    Picture p = read(path, 1);
    ASSERT_EQ(p.error, "") << c.what;
    ASSERT_FALSE(p.pixels.empty()) << c.what;
    for (int ch = 0; ch < p.channels; ch++)
      EXPECT_NEAR(p.pixels[static_cast<size_t>(ch)], c.want[ch], 1.0) << c.what << " channel " << ch;
  }
  // PQ and HLG without a profile: reference white (203 cd/m²) is white, and
  // the rest scales with it; brighter is clipped.
  // HLG's scene light of a signal.
  auto hlg = [](double v) {
    const double a = 0.17883277, b = 0.28466892, c = 0.55991073;
    return v <= 0.5 ? v * v / 3 : (std::exp((v - c) / a) + b) / 12;
  };
  struct Hdr {
    int transfer;
    long signal;
    double want;
  } hdr[] = {
      {16, pq(203), 255},
      {16, pq(101.5), 255 * toencoded(0.5)},
      {16, pq(1000), 255},
      {16, 0, 0},
      {18, 191, 255 * toencoded(std::pow(hlg(191 / 255.0) / hlg(0.75), 1.2))},
      {18, 64, 255 * toencoded(std::pow(hlg(64 / 255.0) / hlg(0.75), 1.2))},
  };
  for (const Hdr &h : hdr) {
    std::string what = (h.transfer == 16 ? "PQ " : "HLG ") + std::to_string(h.signal);
    char colour[40];
    std::snprintf(colour, sizeof colour, "xc:'gray(%ld)'", h.signal);
    ASSERT_TRUE(fx.make(std::string("convert -size 8x8 ") + colour +
                        " -define png:exclude-chunks=all -define png:color-type=2 hdr.png"));
    std::string base = imagetest::readfile(fx.path("hdr.png"));
    std::string path = fx.write("case.png", base.substr(0, 33) + cicp(1, h.transfer, 0, 1) +
                                                base.substr(33));
    Picture p = read(path, 1);
    ASSERT_EQ(p.error, "") << what;
    ASSERT_EQ(p.channels, 3) << what;
    EXPECT_NEAR(p.pixels[0], h.want, 1.0) << what;
  }
}

}  // namespace
