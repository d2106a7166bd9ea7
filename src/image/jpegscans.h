// The scans of a progressive JPEG file: the file cut down to what its picture
// needs at an eighth of its size, where each block shows its DC coefficient
// alone, and coefficient arrays that hold only that.
#pragma once
#include <cstddef>
#include <cstdio>
#include <vector>

#include <jpeglib.h>

namespace ty::image {

// Into `out`, a progressive `file` (`size` bytes) without the scans that bring
// only AC coefficients, nor those of components the output does not use
// (`lumaonly`: the output uses the first component alone). Every other marker
// segment is kept in its place, up to the end marker. False for a file that
// is not progressive, or whose walk meets anything libjpeg would refuse or
// warn of on the way (a scan header or progression it does not accept, stray
// bytes between segments, more than `maxscans` scans, no end marker): such a
// file is decoded whole, so its messages stay libjpeg's.
bool dcscans(const unsigned char *file, size_t size, bool lumaonly, int maxscans,
             std::vector<unsigned char> &out);

// libjpeg's own methods for its coefficient arrays.
struct CoefficientMethods {
  jvirt_barray_ptr (*request)(j_common_ptr, int, boolean, JDIMENSION, JDIMENSION,
                              JDIMENSION) = nullptr;
  JBLOCKARRAY (*access)(j_common_ptr, jvirt_barray_ptr, JDIMENSION, JDIMENSION,
                        boolean) = nullptr;
};

// From now on, `info`'s coefficient arrays keep one DC value a block (a
// fiftieth of libjpeg's whole blocks, which fresh pages would fill), handing
// out a window of whole blocks whose AC coefficients stay zero: only for a
// decode of dcscans' stream, whose scans write nothing else, at an eighth,
// whose inverse DCT reads nothing else. `saved` keeps libjpeg's methods.
void keepdc(j_decompress_ptr info, CoefficientMethods &saved);
// Puts libjpeg's methods back.
void keepall(j_decompress_ptr info, const CoefficientMethods &saved);

}  // namespace ty::image
