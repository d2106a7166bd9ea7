// Colour profiles: what a file says of its colours (an ICC profile, or
// primaries and a transfer curve) made into a conversion of its decoded
// samples to sRGB with LittleCMS; none when the file is sRGB already.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace ty::image {

// How the decoded samples of a row lie, each channel one byte or (rgba16)
// two in the machine's order.
enum class Samples {
  grey8,
  greyalpha8,
  rgb8,
  rgba8,
  rgba16,
  cmyk8,          // CMYK, 0 no ink; converted to rgb8
  cmykinverted8,  // CMYK as Adobe stores it in JPEG, 255 no ink; to rgb8
};

// The largest ICC profile taken. Real ones are a few kilobytes (some with
// large tables a few hundred); a larger one is refused, not read.
constexpr size_t kMaxProfile = size_t{4} << 20;

// A colour space told by its primaries and transfer, as PNG's cHRM, gAMA
// and cICP chunks tell it.
struct Colourspace {
  // CIE xy of the white point, red, green and blue; sRGB's (BT.709, D65)
  // unless told.
  double white[2] = {0.3127, 0.3290};
  double red[2] = {0.64, 0.33}, green[2] = {0.30, 0.60}, blue[2] = {0.15, 0.06};
  enum class Transfer {
    srgb,
    power,   // linear = encoded ^ exponent
    bt709,   // BT.709's (and BT.601's and BT.2020's)
    pq,      // SMPTE ST 2084
    hlg,     // ARIB STD-B67
  } transfer = Transfer::srgb;
  double exponent = 1;
};

class Tosrgb {
 public:
  // The conversion of samples laid as `samples` from an ICC profile, of a
  // grey picture (a grey profile) or a colour one (RGB, or CMYK for the
  // cmyk layouts). Null when the profile is broken, too large, of another
  // colour space than the picture, or converts like sRGB, so the samples
  // are taken as they are.
  static std::unique_ptr<Tosrgb> fromicc(const unsigned char *icc, size_t size, bool grey,
                                         Samples samples);
  // The same from primaries and a transfer (only the transfer for a grey
  // picture).
  static std::unique_ptr<Tosrgb> fromspace(const Colourspace &space, bool grey, Samples samples);
  ~Tosrgb();
  Tosrgb(const Tosrgb &) = delete;
  Tosrgb &operator=(const Tosrgb &) = delete;

  // Converts `pixels` pixels from `in` to sRGB at `out` (the same layout, or
  // rgb8 for the cmyk layouts); `in` may be `out` except from CMYK. Alpha
  // is kept. Several threads may convert at once.
  void convert(const void *in, void *out, size_t pixels) const;

 private:
  Tosrgb() = default;
  static std::unique_ptr<Tosrgb> make(void *profile, bool grey, Samples samples);
  Samples samples_ = Samples::rgb8;
  void *transform_ = nullptr;  // LittleCMS's, for colour pictures
  // For grey pictures: the sRGB value of each sample value (256 of them, or
  // 65536 for rgba16), applied to every channel but alpha.
  std::vector<uint16_t> curve_;
};

}  // namespace ty::image
