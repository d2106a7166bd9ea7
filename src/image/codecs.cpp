// The codec libraries opened on first need. Each function the decoders call is
// defined here with its header's signature (one that differs does not compile:
// C functions cannot be overloaded) and calls into the library, found on the
// first call. A decoder's libraries are opened before it starts (ready), so a
// missing one is a message, not a failed start; libspng is opened by the PNG
// decoder when a picture needs it, EXIF when a JPEG has it (without the
// library the picture is shown unturned), LittleCMS when a picture has a
// colour profile (without it the samples are shown as stored).
#include "image/codecs.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

#define WEBP_EXTERN extern  // the declarations without their default visibility
#include <gif_lib.h>
#include <jpeglib.h>
#include <lcms2.h>
#include <libdeflate.h>
#include <libexif/exif-data.h>
#include <libexif/exif-utils.h>
#include <spng.h>
#include <webp/demux.h>

#include "image/formats.h"
#include "lazy/library.h"

namespace ty::image::codecs {
namespace {

// By the names the linker recorded (TY_SONAME_*, found at configure time).
lazy::library libraries[kLibraries] = {
    {TY_SONAME_JPEG}, {TY_SONAME_EXIF}, {TY_SONAME_SPNG},
    {TY_SONAME_DEFLATE}, {TY_SONAME_WEBPDEMUX}, {TY_SONAME_GIF}, {TY_SONAME_LCMS2},
};

// What each built-in decoder reads with.
struct needs {
  const tyimage_decoder *decoder;
  library libs[2];
  int count;
};
const needs kNeeds[] = {
    {&jpegdecoder, {jpeg}, 1},
    {&pngdecoder, {deflate}, 1},  // and libspng when the picture needs it (png.cpp)
    {&gifdecoder, {gif}, 1},
    {&webpdecoder, {webpdemux}, 1},
};

// A function of `lib` by name, kept in `slot`. The library was opened by ready
// (or is opened now); one that cannot be is a fault of the caller's path, and
// ends the process with the cause, as the loader would have at the start.
void *resolve(library lib, const char *name, std::atomic<void *> &slot) {
  if (void *f = slot.load(std::memory_order_acquire)) return f;
  char why[512];
  if (!lazy::open(libraries[lib], why, sizeof why)) {
    std::fprintf(stderr, "libtyimage: %s\n", why);
    std::abort();
  }
  void *f = lazy::symbol(libraries[lib], name);
  if (!f) {
    std::fprintf(stderr, "libtyimage: %s has no %s\n", libraries[lib].soname, name);
    std::abort();
  }
  slot.store(f, std::memory_order_release);
  return f;
}

}  // namespace

bool open(library lib, char *cause, size_t causesize) {
  return lazy::open(libraries[lib], cause, causesize) != nullptr;
}

bool isopen(library lib) {
  return libraries[lib].handle.load(std::memory_order_acquire) != nullptr;
}

bool ready(const tyimage_decoder *decoder, char *cause, size_t causesize) {
  for (const needs &n : kNeeds)
    if (n.decoder == decoder)
      for (int i = 0; i < n.count; i++)
        if (!open(n.libs[i], cause, causesize)) return false;
  return true;
}

}  // namespace ty::image::codecs

namespace codecs = ty::image::codecs;

// One function of a codec library: `params` as declared in its header, `args`
// the same names passed on.
#define TY_CODEC(lib, ret, name, params, args)                                         \
  extern "C" ret name params {                                                         \
    static std::atomic<void *> found{nullptr};                                         \
    return reinterpret_cast<decltype(&name)>(codecs::resolve(codecs::lib, #name, found)) args; \
  }

// libjpeg
TY_CODEC(jpeg, struct jpeg_error_mgr *, jpeg_std_error, (struct jpeg_error_mgr * err), (err))
TY_CODEC(jpeg, void, jpeg_CreateDecompress,
         (j_decompress_ptr cinfo, int version, size_t structsize), (cinfo, version, structsize))
TY_CODEC(jpeg, void, jpeg_destroy_decompress, (j_decompress_ptr cinfo), (cinfo))
TY_CODEC(jpeg, void, jpeg_mem_src,
         (j_decompress_ptr cinfo, const unsigned char *inbuffer, unsigned long insize),
         (cinfo, inbuffer, insize))
TY_CODEC(jpeg, void, jpeg_save_markers,
         (j_decompress_ptr cinfo, int marker_code, unsigned int length_limit),
         (cinfo, marker_code, length_limit))
TY_CODEC(jpeg, int, jpeg_read_header, (j_decompress_ptr cinfo, boolean require_image),
         (cinfo, require_image))
TY_CODEC(jpeg, boolean, jpeg_start_decompress, (j_decompress_ptr cinfo), (cinfo))
TY_CODEC(jpeg, JDIMENSION, jpeg_read_scanlines,
         (j_decompress_ptr cinfo, JSAMPARRAY scanlines, JDIMENSION max_lines),
         (cinfo, scanlines, max_lines))
TY_CODEC(jpeg, boolean, jpeg_finish_decompress, (j_decompress_ptr cinfo), (cinfo))
TY_CODEC(jpeg, boolean, jpeg_read_icc_profile,
         (j_decompress_ptr cinfo, JOCTET **icc_data_ptr, unsigned int *icc_data_len),
         (cinfo, icc_data_ptr, icc_data_len))

// libexif: opened with the first EXIF block; without it there is no EXIF data.
extern "C" ExifData *exif_data_new_from_data(const unsigned char *data, unsigned int size) {
  static std::atomic<void *> found{nullptr};
  char why[512];
  if (!found.load(std::memory_order_acquire) && !codecs::open(codecs::exif, why, sizeof why))
    return nullptr;
  return reinterpret_cast<decltype(&exif_data_new_from_data)>(
      codecs::resolve(codecs::exif, "exif_data_new_from_data", found))(data, size);
}
TY_CODEC(exif, void, exif_data_unref, (ExifData * data), (data))
TY_CODEC(exif, ExifByteOrder, exif_data_get_byte_order, (ExifData * data), (data))
TY_CODEC(exif, ExifEntry *, exif_content_get_entry, (ExifContent * content, ExifTag tag),
         (content, tag))
TY_CODEC(exif, ExifShort, exif_get_short, (const unsigned char *b, ExifByteOrder order),
         (b, order))

// libspng
TY_CODEC(spng, spng_ctx *, spng_ctx_new, (int flags), (flags))
TY_CODEC(spng, void, spng_ctx_free, (spng_ctx * ctx), (ctx))
TY_CODEC(spng, int, spng_set_png_stream, (spng_ctx * ctx, spng_rw_fn *rw_func, void *user),
         (ctx, rw_func, user))
TY_CODEC(spng, int, spng_set_image_limits, (spng_ctx * ctx, uint32_t width, uint32_t height),
         (ctx, width, height))
TY_CODEC(spng, int, spng_set_chunk_limits, (spng_ctx * ctx, size_t chunk_size, size_t cache_size),
         (ctx, chunk_size, cache_size))
TY_CODEC(spng, int, spng_decoded_image_size, (spng_ctx * ctx, int fmt, size_t *len),
         (ctx, fmt, len))
TY_CODEC(spng, int, spng_decode_image, (spng_ctx * ctx, void *out, size_t len, int fmt, int flags),
         (ctx, out, len, fmt, flags))
TY_CODEC(spng, int, spng_decode_row, (spng_ctx * ctx, void *out, size_t len), (ctx, out, len))
TY_CODEC(spng, int, spng_get_row_info, (spng_ctx * ctx, struct spng_row_info *row_info),
         (ctx, row_info))
TY_CODEC(spng, int, spng_get_ihdr, (spng_ctx * ctx, struct spng_ihdr *ihdr), (ctx, ihdr))
TY_CODEC(spng, int, spng_get_trns, (spng_ctx * ctx, struct spng_trns *trns), (ctx, trns))
TY_CODEC(spng, int, spng_get_plte, (spng_ctx * ctx, struct spng_plte *plte), (ctx, plte))
TY_CODEC(spng, const char *, spng_strerror, (int err), (err))

// libdeflate
TY_CODEC(deflate, struct libdeflate_decompressor *, libdeflate_alloc_decompressor, (void), ())
TY_CODEC(deflate, void, libdeflate_free_decompressor,
         (struct libdeflate_decompressor * decompressor), (decompressor))
TY_CODEC(deflate, enum libdeflate_result, libdeflate_deflate_decompress,
         (struct libdeflate_decompressor * decompressor, const void *in, size_t in_nbytes,
          void *out, size_t out_nbytes_avail, size_t *actual_out_nbytes_ret),
         (decompressor, in, in_nbytes, out, out_nbytes_avail, actual_out_nbytes_ret))
TY_CODEC(deflate, uint32_t, libdeflate_crc32, (uint32_t crc, const void *buffer, size_t len),
         (crc, buffer, len))
TY_CODEC(deflate, enum libdeflate_result, libdeflate_zlib_decompress,
         (struct libdeflate_decompressor * decompressor, const void *in, size_t in_nbytes,
          void *out, size_t out_nbytes_avail, size_t *actual_out_nbytes_ret),
         (decompressor, in, in_nbytes, out, out_nbytes_avail, actual_out_nbytes_ret))

// libwebpdemux (which brings libwebp)
TY_CODEC(webpdemux, WebPDemuxer *, WebPDemuxInternal,
         (const WebPData *data, int partial, WebPDemuxState *state, int version),
         (data, partial, state, version))
TY_CODEC(webpdemux, void, WebPDemuxDelete, (WebPDemuxer * dmux), (dmux))
TY_CODEC(webpdemux, uint32_t, WebPDemuxGetI, (const WebPDemuxer *dmux, WebPFormatFeature feature),
         (dmux, feature))
TY_CODEC(webpdemux, int, WebPAnimDecoderOptionsInitInternal,
         (WebPAnimDecoderOptions * options, int version), (options, version))
TY_CODEC(webpdemux, WebPAnimDecoder *, WebPAnimDecoderNewInternal,
         (const WebPData *data, const WebPAnimDecoderOptions *options, int version),
         (data, options, version))
TY_CODEC(webpdemux, int, WebPAnimDecoderGetInfo, (const WebPAnimDecoder *dec, WebPAnimInfo *info),
         (dec, info))
TY_CODEC(webpdemux, int, WebPAnimDecoderGetNext, (WebPAnimDecoder * dec, uint8_t **buf, int *timestamp),
         (dec, buf, timestamp))
TY_CODEC(webpdemux, int, WebPAnimDecoderHasMoreFrames, (const WebPAnimDecoder *dec), (dec))
TY_CODEC(webpdemux, void, WebPAnimDecoderReset, (WebPAnimDecoder * dec), (dec))
TY_CODEC(webpdemux, void, WebPAnimDecoderDelete, (WebPAnimDecoder * dec), (dec))

// giflib
TY_CODEC(gif, GifFileType *, DGifOpen, (void *userPtr, InputFunc readFunc, int *Error),
         (userPtr, readFunc, Error))
TY_CODEC(gif, int, DGifCloseFile, (GifFileType * GifFile, int *ErrorCode), (GifFile, ErrorCode))
TY_CODEC(gif, int, DGifGetRecordType, (GifFileType * GifFile, GifRecordType *GifType),
         (GifFile, GifType))
TY_CODEC(gif, int, DGifGetImageHeader, (GifFileType * GifFile), (GifFile))
TY_CODEC(gif, int, DGifGetLine, (GifFileType * GifFile, GifPixelType *GifLine, int GifLineLen),
         (GifFile, GifLine, GifLineLen))
TY_CODEC(gif, int, DGifGetExtension,
         (GifFileType * GifFile, int *GifExtCode, GifByteType **GifExtension),
         (GifFile, GifExtCode, GifExtension))
TY_CODEC(gif, int, DGifGetExtensionNext, (GifFileType * GifFile, GifByteType **GifExtension),
         (GifFile, GifExtension))
TY_CODEC(gif, int, DGifGetCode, (GifFileType * GifFile, int *GifCodeSize, GifByteType **GifCodeBlock),
         (GifFile, GifCodeSize, GifCodeBlock))
TY_CODEC(gif, int, DGifGetCodeNext, (GifFileType * GifFile, GifByteType **GifCodeBlock),
         (GifFile, GifCodeBlock))
TY_CODEC(gif, int, DGifExtensionToGCB,
         (const size_t GifExtensionLength, const GifByteType *GifExtension,
          GraphicsControlBlock *GCB),
         (GifExtensionLength, GifExtension, GCB))
TY_CODEC(gif, const char *, GifErrorString, (int ErrorCode), (ErrorCode))

// LittleCMS
TY_CODEC(lcms, const cmsCIExyY *, cmsD50_xyY, (void), ())
TY_CODEC(lcms, cmsToneCurve *, cmsBuildParametricToneCurve,
         (cmsContext ContextID, cmsInt32Number Type, const cmsFloat64Number Params[]),
         (ContextID, Type, Params))
TY_CODEC(lcms, cmsToneCurve *, cmsBuildGamma, (cmsContext ContextID, cmsFloat64Number Gamma),
         (ContextID, Gamma))
TY_CODEC(lcms, cmsToneCurve *, cmsBuildTabulatedToneCurveFloat,
         (cmsContext ContextID, cmsUInt32Number nEntries, const cmsFloat32Number values[]),
         (ContextID, nEntries, values))
TY_CODEC(lcms, void, cmsFreeToneCurve, (cmsToneCurve * Curve), (Curve))
TY_CODEC(lcms, cmsHPROFILE, cmsOpenProfileFromMem, (const void *MemPtr, cmsUInt32Number dwSize),
         (MemPtr, dwSize))
TY_CODEC(lcms, cmsBool, cmsCloseProfile, (cmsHPROFILE hProfile), (hProfile))
TY_CODEC(lcms, cmsHPROFILE, cmsCreateRGBProfile,
         (const cmsCIExyY *WhitePoint, const cmsCIExyYTRIPLE *Primaries,
          cmsToneCurve *const TransferFunction[3]),
         (WhitePoint, Primaries, TransferFunction))
TY_CODEC(lcms, cmsHPROFILE, cmsCreateGrayProfile,
         (const cmsCIExyY *WhitePoint, const cmsToneCurve *TransferFunction),
         (WhitePoint, TransferFunction))
TY_CODEC(lcms, cmsHPROFILE, cmsCreate_sRGBProfile, (void), ())
TY_CODEC(lcms, cmsColorSpaceSignature, cmsGetColorSpace, (cmsHPROFILE hProfile), (hProfile))
TY_CODEC(lcms, cmsHTRANSFORM, cmsCreateTransform,
         (cmsHPROFILE Input, cmsUInt32Number InputFormat, cmsHPROFILE Output,
          cmsUInt32Number OutputFormat, cmsUInt32Number Intent, cmsUInt32Number dwFlags),
         (Input, InputFormat, Output, OutputFormat, Intent, dwFlags))
TY_CODEC(lcms, void, cmsDeleteTransform, (cmsHTRANSFORM hTransform), (hTransform))
TY_CODEC(lcms, void, cmsDoTransform,
         (cmsHTRANSFORM Transform, const void *InputBuffer, void *OutputBuffer,
          cmsUInt32Number Size),
         (Transform, InputBuffer, OutputBuffer, Size))
