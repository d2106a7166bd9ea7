// sRGB and linear light: the tables that every decoder and the scaler share,
// and compositing onto the background.
#pragma once
#include <cstdint>
#include <vector>

namespace ty::image {

// Linear light of an sRGB byte, as 0..65535.
extern const uint16_t *const srgbtolinear16;
// Linear light of an sRGB byte, as 0..1.
extern const float *const srgbtolinearf;
// sRGB byte of a linear value 0..65535 (rounded).
extern const uint8_t *const linear16tosrgb;

// What the three tables hold, computed: at build time, for the tables.
void maketones(uint16_t lin16[256], float linf[256], uint8_t enc[65536]);

// Grey of one sRGB colour: its luminance in linear light, encoded as sRGB.
inline uint8_t greyof(uint8_t r, uint8_t g, uint8_t b) {
  uint32_t y = 13933u * srgbtolinear16[r] + 46871u * srgbtolinear16[g] +
               4732u * srgbtolinear16[b];
  return linear16tosrgb[y >> 16];
}

// The same with alpha (0..255) over a background given as linear 0..65535.
inline uint8_t greyover(uint8_t r, uint8_t g, uint8_t b, uint32_t a, uint32_t background) {
  uint32_t y = (13933u * srgbtolinear16[r] + 46871u * srgbtolinear16[g] +
                4732u * srgbtolinear16[b]) >> 16;
  return linear16tosrgb[(y * a + background * (255 - a) + 127) / 255];
}

// Linear light 0..65535 of one sRGB channel with alpha (0..255) over a
// background given as linear 0..65535.
inline uint32_t linearover(uint8_t v, uint32_t a, uint32_t background) {
  return (srgbtolinear16[v] * a + background * (255 - a) + 127) / 255;
}

// Red, green and blue with alpha over the background, channel by channel in
// linear light, as sRGB bytes at `out`. A grey colour gives greyover's grey
// in every channel.
inline void colourover(const uint8_t *rgb, uint32_t a, uint32_t background, uint8_t *out) {
  for (int c = 0; c < 3; c++) out[c] = linear16tosrgb[linearover(rgb[c], a, background)];
}

// Linear light 0..65535 of each sample value 0..maxval read as sRGB, for
// samples of other depths than eight bits.
std::vector<uint32_t> lineartable(long maxval);

// Linear light `l` (0..65535) with alpha `a` out of `max` over a background
// given as linear 0..65535, rounded: alpha at the picture's own scale.
inline uint32_t linearover(uint64_t l, uint64_t a, uint64_t max, uint32_t background) {
  return static_cast<uint32_t>((l * a + background * (max - a) + max / 2) / max);
}

// Linear luminance 0..65535 of red, green and blue in linear light 0..65535,
// with greyof's weights.
inline uint32_t luminance(uint32_t r, uint32_t g, uint32_t b) {
  return (13933u * r + 46871u * g + 4732u * b) >> 16;
}

}  // namespace ty::image
