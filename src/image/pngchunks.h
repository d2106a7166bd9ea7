// A PNG file's chunks as both PNG decoders read them: the picture data found
// and its checksums checked, a file cut short noticed, the chunks that tell
// its colours, and the stream given to libspng, which leaves out every chunk
// that no decoder here uses.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include <spng.h>

namespace ty::image {

struct PngChunks {
  struct Piece {
    const unsigned char *data;
    size_t size;
  };
  // The contents of the IDAT chunks, in order; in a cut file the last one
  // holds what the file still has of it.
  std::vector<Piece> idat;
  size_t idatbytes = 0;
  // The file ends inside the picture data or right after it, before the
  // chunk that should follow: the picture may lack rows.
  bool cut = false;

  // The chunks that tell the picture's colours, the first of each kind
  // before the picture data whose checksum is right: iCCP's contents (its
  // name, method and compressed profile; inflateprofile reads it), whether
  // there is an sRGB chunk, gAMA's value (0 for none), cHRM's eight values
  // and cICP's four bytes.
  Piece iccp{nullptr, 0};
  bool srgb = false;
  uint32_t gama = 0;
  bool haschrm = false;
  uint32_t chrm[8] = {};
  bool hascicp = false;
  unsigned char cicp[4] = {};

  // What libspng reads, in order: the signature, IHDR, PLTE, tRNS and any
  // unknown critical chunk (which libspng refuses) up to the picture data,
  // the IDAT chunks, and an IEND. Text, profile and other ancillary chunks
  // are never handed over, so libspng inflates none of them; only the ICC
  // profile is inflated, by inflateprofile, to at most kMaxProfile bytes.
  std::vector<Piece> stream;
  size_t piece = 0, offset = 0;  // libspng's read position in `stream`
  // A cut IDAT chunk's length and type, then its checksum, then an IEND
  // chunk: the bytes of `stream` that are not the file's own.
  unsigned char made[8 + 4 + 12] = {};
};

// Walks the chunks of `file` into `out`, which must stay where it is while
// libspng reads it. False with the cause in `error` when a complete IDAT
// chunk's checksum is wrong: libspng stops reading the last such chunk once
// its rows are done, so its checksum would otherwise never be checked.
bool walkchunks(const unsigned char *file, size_t size, PngChunks &out, char *error,
                size_t errorsize);

// The header of a file whose picture needs nothing of libspng, into `ihdr`:
// IHDR whole and sound and the only critical chunk before the picture data, no
// tRNS, eight bits per sample of grey, grey and alpha, RGB or RGBA, not
// interlaced, at most 65536 pixels a side. False for any other file, whose
// header libspng then reads (and whose faults it names).
bool plainheader(const unsigned char *file, size_t size, spng_ihdr &ihdr);

// The ICC profile of an iCCP chunk's contents, inflated into `profile`: at
// most kMaxProfile bytes (profile.h), so a chunk built to inflate to far
// more costs no more than that. False when it is not a good profile chunk
// or inflates to more.
bool inflateprofile(const PngChunks::Piece &iccp, std::vector<unsigned char> &profile);

// The reader for spng_set_png_stream, with the PngChunks as `user`.
int readchunks(spng_ctx *ctx, void *user, void *dest, size_t length);

}  // namespace ty::image
