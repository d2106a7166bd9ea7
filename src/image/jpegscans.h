// The scans of a progressive JPEG file: the file cut down to what its picture
// needs at an eighth of its size, where each block shows its DC coefficient
// alone, and coefficient arrays that hold only that.
#pragma once
#include <cstddef>
#include <cstdio>
#include <vector>

#include <jpeglib.h>

namespace ty::image {

// What the output needs of a component, by its place in the frame header.
enum class Need : unsigned char {
  none,  // nothing: grey from YCbCr leaves the chroma out
  dc,    // its DC coefficients: at an eighth its blocks are 1 x 1 pixels
  all,   // every coefficient: subsampled chroma at an eighth is shown through
         // a larger inverse DCT (2 x 2 or 4 x 4), which reads detail too
};
constexpr int kMaxFrameComponents = 10;

// Into `out`, a progressive `file` (`size` bytes) without the scans that
// bring only what `needs` leaves out (`count` components, in the frame's
// order): AC coefficients of components that need the DC alone, anything of
// components that need nothing. Every other marker segment is kept in its
// place, up to the end marker. False for a file that is not progressive, or
// whose walk meets anything libjpeg would refuse or warn of on the way (a
// frame of other components, a scan header or progression it does not
// accept, stray bytes between segments, more than `maxscans` scans, no end
// marker): such a file is decoded whole, so its messages stay libjpeg's.
bool dcscans(const unsigned char *file, size_t size, const Need *needs, int count, int maxscans,
             std::vector<unsigned char> &out);

// libjpeg's own methods for its coefficient arrays.
struct CoefficientMethods {
  jvirt_barray_ptr (*request)(j_common_ptr, int, boolean, JDIMENSION, JDIMENSION,
                              JDIMENSION) = nullptr;
  JBLOCKARRAY (*access)(j_common_ptr, jvirt_barray_ptr, JDIMENSION, JDIMENSION,
                        boolean) = nullptr;
};

// A decode of dcscans' stream: the components' needs, libjpeg's methods
// while others stand in, and the arrays of DC values made.
struct DcDecode {
  Need needs[kMaxFrameComponents] = {};
  int count = 0;
  CoefficientMethods saved;
  void *arrays[kMaxFrameComponents] = {};  // by component; null for libjpeg's own
  int requested = 0;
};

// From now on, the coefficient array of each component of `info` that needs
// no more than its DC keeps one DC value a block (a sixty-fourth of libjpeg's whole
// blocks, which fresh pages would fill), handing out a window of whole blocks
// whose AC coefficients stay zero: only for a decode of dcscans' stream,
// whose scans write nothing else there, at an eighth, whose 1 x 1 inverse
// DCT reads nothing else. `decode` (which must outlive the decode, and is
// kept in info->client_data) keeps libjpeg's methods.
void keepdc(j_decompress_ptr info, DcDecode &decode);
// Puts libjpeg's methods back.
void keepall(j_decompress_ptr info, DcDecode &decode);

}  // namespace ty::image
