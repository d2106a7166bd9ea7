// The colours a PNG's chunks tell (cICP, iCCP, sRGB, cHRM and gAMA), made
// into a conversion of its decoded samples to sRGB.
#pragma once
#include <memory>

#include "image/pngchunks.h"
#include "image/profile.h"

namespace ty::image {

// The conversion of a PNG's samples, laid as `samples`, of a grey or a
// colour picture, from the chunk that ranks first of those usable: cICP
// (its primaries and transfer; but a picture in HLG or PQ that also has an
// ICC profile takes the profile, which its maker wrote for SDR displays),
// iCCP, sRGB, then cHRM and gAMA together. Null when that chunk says sRGB
// (as gAMA's 1/2.2 with sRGB's primaries or none does), when none is usable,
// or when the conversion would leave every colour as it is.
std::unique_ptr<Tosrgb> pngtosrgb(const PngChunks &chunks, bool grey, Samples samples);

}  // namespace ty::image
