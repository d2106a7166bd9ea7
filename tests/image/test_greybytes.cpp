// Grey keeps its bytes: the grey frames of pictures written here (every PNG
// kind, PNM, GIF, WebP) and grey drawings through every way of scaling, each
// against the checksum recorded before colour came, so that no change to
// colour (or anything else) moves a grey byte unnoticed.
#include <gtest/gtest.h>

#include <webp/encode.h>

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "fixtures.h"
#include "tyimage.h"

namespace {

// FNV-1a over bytes, chained.
uint64_t fnv(const unsigned char *p, size_t n, uint64_t h = 1469598103934665603ull) {
  // The multiplication wraps modulo 2 to the 64th, which unsigned arithmetic defines. Passing one
  // call's result as the next call's h gives the same sum as one call over the joined bytes.
  for (size_t i = 0; i < n; i++) h = (h ^ p[i]) * 1099511628211ull;
  return h;
}

// Bytes of a fixed generator, so that every build writes the same pictures.
std::string noise(size_t n, unsigned seed) {
  // The standard fixes the output of mt19937 for a given seed, but not that of its distributions,
  // so the low byte of each draw is taken directly. Changing a seed or the number of draws per
  // byte changes the recorded checksums.
  std::mt19937 rng(seed);
  std::string s(n, 0);
  for (char &c : s) c = static_cast<char>(rng() & 255);
  return s;
}

// Most significant byte first, as PNG wants its lengths, sizes and checksums: 61 becomes 00 00 00
// 3d.
std::string be32(uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
          static_cast<char>(v)};
}

// The CRC covers the kind and the data, while the length counts the data alone. A chunk without
// data, such as IEND, is therefore still 12 bytes long.
std::string chunk(const std::string &kind, const std::string &data) {
  std::string body = kind + data;
  uint32_t crc = 0xffffffff;
  for (unsigned char c : body) {
    crc ^= c;
    // CRC-32 one bit at a time, lowest bit first. It starts from all ones and is complemented at
    // the end, and both are part of the value a PNG reader expects.
    for (int bit = 0; bit < 8; bit++) crc = crc >> 1 ^ (crc & 1 ? 0xedb88320 : 0);
  }
  return be32(static_cast<uint32_t>(data.size())) + body + be32(~crc);
}

// A zlib stream of stored blocks.
std::string stored(const std::string &raw) {
  // The two header bytes name deflate with a 32K window. Read as one big-endian number they must
  // divide by 31: 0x7801 is 30721, or 31 times 991.
  std::string z = "\x78\x01";
  uint32_t a = 1, b = 0;
  // The Adler-32 sums of the uncompressed bytes. Here b adds the a just updated, so the order of
  // the two assignments matters.
  for (unsigned char c : raw) a = (a + c) % 65521, b = (b + a) % 65521;
  // A stored block's length has 16 bits, so longer data is split: the 280400 raw bytes of
  // big-g8.png take four blocks of 65535 and one of 18260. The test for zero gives empty data its
  // one block too.
  for (size_t at = 0; at == 0 || at < raw.size(); at += 65535) {
    size_t n = std::min<size_t>(65535, raw.size() - at);
    // The lowest bit marks the last block, and the two type bits above it stay 0 for stored.
    // Without that mark a reader would take the checksum for another block.
    z += static_cast<char>(at + n >= raw.size() ? 1 : 0);
    // The length and its complement go low byte first, unlike the big-endian checksum that ends
    // the stream. A full block writes ff ff 00 00.
    z += {static_cast<char>(n & 0xff), static_cast<char>(n >> 8),
          static_cast<char>(~n & 0xff), static_cast<char>(~n >> 8 & 0xff)};
    z += raw.substr(at, n);
  }
  return z + be32(b << 16 | a);
}

// A PNG of w x h pixels of `type` and `depth` from `pixels` packed row after
// row (below eight bits only grey), with a palette and a tRNS chunk when
// given; Adam7 when `interlaced` (whole bytes a pixel only), each row of
// filter type 0.
std::string png(int w, int h, int type, int depth, const std::string &pixels,
                const std::string &plte = "", const std::string &trns = "",
                bool interlaced = false) {
  // Samples per pixel for PNG's colour types: grey and palette have one, grey with alpha two, RGB
  // three, and type 6, RGB with alpha, four.
  int channels = type == 0 || type == 3 ? 1 : type == 4 ? 2 : type == 2 ? 3 : 4;
  // Rows begin on whole bytes, so the bits are rounded up: 61 pixels of one bit take 8 bytes with
  // 3 bits unused.
  size_t rowbytes = (static_cast<size_t>(w) * channels * depth + 7) / 8;
  // Comes out as 0 for a single channel below eight bits, which is why the interlaced branch
  // cannot pack such pixels.
  size_t pixel = static_cast<size_t>(channels * depth / 8);
  std::string raw;
  if (!interlaced) {
    // Each row gets a leading zero byte, its filter type, which means that the samples are stored
    // as they are.
    for (int y = 0; y < h; y++) raw += '\0' + pixels.substr(y * rowbytes, rowbytes);
  } else {
    // First column and row of the seven Adam7 passes, then their steps. In a picture of 61x37, the
    // first pass takes columns 0, 8, up to 56 and rows 0, 8, up to 32: 8 by 5 pixels.
    const int x0[7] = {0, 4, 0, 2, 0, 1, 0}, y0[7] = {0, 0, 4, 0, 2, 0, 1};
    const int dx[7] = {8, 8, 4, 4, 2, 2, 1}, dy[7] = {8, 8, 8, 4, 4, 2, 2};
    for (int p = 0; p < 7; p++)
      for (int y = y0[p]; y < h; y += dy[p]) {
        // A pass without columns must leave nothing in the data, not even filter bytes, or the
        // passes after it would be read from the wrong place.
        if (x0[p] >= w) continue;
        raw += '\0';
        for (int x = x0[p]; x < w; x += dx[p])
          raw += pixels.substr(y * rowbytes + x * pixel, pixel);
      }
  }
  // Thirteen bytes: width, height, depth, colour type, then zeros for the compression and filter
  // methods, and the interlace flag.
  std::string ihdr = be32(w) + be32(h) + static_cast<char>(depth) + static_cast<char>(type) +
                     '\0' + '\0' + static_cast<char>(interlaced ? 1 : 0);
  std::string file = "\x89PNG\r\n\x1a\n" + chunk("IHDR", ihdr);
  // The order counts: PNG wants the palette before tRNS, and both before the image data.
  if (!plte.empty()) file += chunk("PLTE", plte);
  if (!trns.empty()) file += chunk("tRNS", trns);
  return file + chunk("IDAT", stored(raw)) + chunk("IEND", "");
}

// Big-endian 16-bit samples below `maxval` + 1.
std::string samples16(size_t count, int maxval, unsigned seed) {
  std::mt19937 rng(seed);
  std::string s;
  for (size_t i = 0; i < count; i++) {
    // The range includes maxval itself. For 1000 the largest sample is written as 03 e8, high byte
    // first as PNM has it.
    unsigned v = rng() % (maxval + 1);
    s += {static_cast<char>(v >> 8), static_cast<char>(v & 0xff)};
  }
  return s;
}

// The comment line makes the reader skip one inside the header. A maxval of 0 leaves that line
// out, since P1 and P4 have none. Exactly one newline stands before the body, because a further
// one would count as a pixel byte in the binary kinds.
std::string pnm(const std::string &magic, int w, int h, int maxval, const std::string &body) {
  std::string head = magic + "\n# written here\n" + std::to_string(w) + " " + std::to_string(h);
  if (maxval) head += "\n" + std::to_string(maxval);
  return head + "\n" + body;
}

// Plain PNM samples: numbers below `maxval` + 1, a few to a line.
std::string plain(size_t count, int maxval, unsigned seed) {
  std::mt19937 rng(seed);
  std::string s;
  // Twelve numbers to a line, each followed by one separator, so samples up to 255 give lines of
  // at most 48 characters.
  for (size_t i = 0; i < count; i++)
    s += std::to_string(rng() % (maxval + 1)) + (i % 12 == 11 ? "\n" : " ");
  return s;
}

std::string webp(int w, int h, const std::string &rgba) {
  uint8_t *out = nullptr;
  // Lossless, so the checksums rest on the pixels given and not on how well the encoder packs
  // them. The last row argument is the stride in bytes, four to a pixel.
  size_t n = WebPEncodeLosslessRGBA(reinterpret_cast<const uint8_t *>(rgba.data()), w, h, 4 * w,
                                    &out);
  std::string s(reinterpret_cast<char *>(out), n);
  // The buffer belongs to libwebp, so it is copied into the string first and then released with
  // the library's own function.
  WebPFree(out);
  return s;
}

// The name also steers the test: a "big-" prefix raises the minimum width asked for in decodes.
struct File {
  std::string name, bytes;
  bool alpha;  // read on two backgrounds
};

// The order of the files is part of the record, because checksums are matched to kDecodes by
// position. A file put in the middle shifts every sum after it.
std::vector<File> files() {
  // An odd width leaves unused bits at the row ends below eight bits, and neither side is a
  // multiple of 8, so the Adam7 grid is cut at the edges.
  const int w = 61, h = 37;
  const size_t n = static_cast<size_t>(w) * h;
  std::vector<File> f;
  std::string rgb = noise(3 * n, 1), rgba = noise(4 * n, 2), grey = noise(n, 3);
  std::string ga = noise(2 * n, 4), wide = noise(6 * n, 5), widea = noise(8 * n, 6);
  std::string index = noise(n, 7), palette = noise(768, 8), alphas = noise(256, 9);
  // tRNS of RGB and grey name one value: that of the first pixel, so it appears.
  f.push_back({"g8.png", png(w, h, 0, 8, grey), false});
  f.push_back({"ga8.png", png(w, h, 4, 8, ga), true});
  f.push_back({"rgb8.png", png(w, h, 2, 8, rgb), false});
  f.push_back({"rgba8.png", png(w, h, 6, 8, rgba), true});
  // The palette has 768 bytes, 256 entries of three, so whatever byte the noise gives is a valid
  // index.
  f.push_back({"pal.png", png(w, h, 3, 8, index, palette), false});
  f.push_back({"paltrns.png", png(w, h, 3, 8, index, palette, alphas), true});
  f.push_back({"rgbtrns.png",
               png(w, h, 2, 8, rgb, "",
                   std::string{'\0', rgb[0], '\0', rgb[1], '\0', rgb[2]}),
               true});
  // A tRNS value takes two bytes even at depth 8, hence the zero before the sample.
  f.push_back({"gtrns.png", png(w, h, 0, 8, grey, "", std::string{'\0', grey[0]}), true});
  f.push_back({"g16.png", png(w, h, 0, 16, noise(2 * n, 10)), false});
  f.push_back({"ga16.png", png(w, h, 4, 16, noise(4 * n, 11)), true});
  f.push_back({"rgb16.png", png(w, h, 2, 16, wide), false});
  f.push_back({"rgba16.png", png(w, h, 6, 16, widea), true});
  // The seeds become 13, 14 and 16. The noise also fills the unused bits at each row's end, so a
  // decoder that reads them as pixels would change the sum.
  for (int bits : {1, 2, 4})
    f.push_back({"g" + std::to_string(bits) + ".png",
                 png(w, h, 0, bits, noise(h * ((w * bits + 7) / 8), 12 + bits)), false});
  // The same pixels as rgb8.png in another order, so read whole both have the same checksum in
  // kDecodes. The alpha pictures below pair with rgba8.png and ga8.png in the same way.
  f.push_back({"rgblaced.png", png(w, h, 2, 8, rgb, "", "", true), false});
  f.push_back({"rgbalaced.png", png(w, h, 6, 8, rgba, "", "", true), true});
  f.push_back({"galaced.png", png(w, h, 4, 8, ga, "", "", true), true});
  // Large enough for the direct path to share its rows among threads.
  f.push_back({"big-g8.png", png(700, 400, 0, 8, noise(700 * 400, 20)), false});
  f.push_back({"big-rgb8.png", png(700, 400, 2, 8, noise(3 * 700 * 400, 21)), false});
  f.push_back({"big-rgba8.png", png(700, 400, 6, 8, noise(4 * 700 * 400, 22)), true});
  f.push_back({"p5.pgm", pnm("P5", w, h, 255, grey), false});
  // A maxval above 255 makes each sample two bytes.
  f.push_back({"p5-16.pgm", pnm("P5", w, h, 1000, samples16(n, 1000, 30)), false});
  f.push_back({"p6.ppm", pnm("P6", w, h, 255, rgb), false});
  f.push_back({"p6-16.ppm", pnm("P6", w, h, 65535, wide), false});
  f.push_back({"p2.pgm", pnm("P2", w, h, 77, plain(n, 77, 31)), false});
  f.push_back({"p3.ppm", pnm("P3", w, h, 255, plain(3 * n, 255, 32)), false});
  f.push_back({"p1.pbm", pnm("P1", w, h, 0, plain(n, 1, 33)), false});
  f.push_back({"p4.pbm", pnm("P4", w, h, 0, noise(h * ((w + 7) / 8), 34)), false});
  // Two frames: the second, transparent where its index is 0, over a part.
  std::vector<int> first(n), second(20 * 10);
  // Through unsigned char, since plain char may be signed and a byte from 128 up would turn into a
  // negative index.
  for (size_t i = 0; i < n; i++) first[i] = static_cast<unsigned char>(index[i]);
  // The remainder keeps the indices from 0 to 6, so that index 0, the transparent one, comes up
  // often enough to let the first frame show through.
  for (size_t i = 0; i < second.size(); i++) second[i] = static_cast<unsigned char>(rgb[i]) % 7;
  f.push_back({"anim.gif",
               imagetest::gifscreen(w, h, 8, palette) +
                   imagetest::gifframe(0, 0, w, h, first, 1, -1, 8) +
                   imagetest::gifframe(13, 9, 20, 10, second, 2, 0, 8) + ";",
               true});
  f.push_back({"rgba.webp", webp(w, h, rgba), true});
  return f;
}

// Checksums of the grey frames (sizes and bytes) of every file, read whole
// and reduced, on the backgrounds alpha needs.
std::vector<uint64_t> decodes(std::vector<std::string> &names) {
  // Each file gives three sums, or six with alpha. The 31 files, 12 of them with alpha, make the
  // 129 entries of kDecodes.
  std::vector<uint64_t> sums;
  for (const File &f : files()) {
    for (int background : {0, 200}) {
      if (background && !f.alpha) continue;
      for (int min : {0, 20, 8}) {
        tyimage_options o{};
        o.minwidth = min * (f.name.rfind("big-", 0) == 0 ? 10 : 1);
        // Integer division: the sizes asked for are 0x0, 20x12 and 8x4, and for the big files 0x0,
        // 200x12 and 80x4.
        o.minheight = min * 3 / 5;
        o.background = background;
        char error[512];
        tyimage *im = tyimage_openmemory(f.bytes.data(), f.bytes.size(), f.name.c_str(), &o,
                                         error, sizeof error);
        // Stays 0 when the file does not open. No recorded sum is 0, so the comparison fails as
        // well.
        uint64_t h = 0;
        if (im) {
          tyimage_frame fr;
          while (tyimage_read(im, &fr) == 1) {
            // The sizes go in ahead of the pixels, so that the same bytes shaped as another width
            // and height give another sum.
            int size[2] = {fr.width, fr.height};
            h = fnv(reinterpret_cast<const unsigned char *>(size), sizeof size, h);
            // Row by row over the width only: bytes between the width and the stride are not part
            // of the picture and must not count.
            for (int y = 0; y < fr.height; y++)
              h = fnv(fr.pixels + static_cast<size_t>(y) * fr.stride, fr.width, h);
          }
          tyimage_close(im);
        }
        // A failed open adds a colon and the error to the name. The decoder test looks for that
        // colon, so names of files must not contain one.
        names.push_back(f.name + " on " + std::to_string(background) + " at " +
                        std::to_string(o.minwidth) + "x" + std::to_string(o.minheight) +
                        (im ? "" : std::string(": ") + error));
        sums.push_back(h);
      }
    }
  }
  return sums;
}

// Checksums of grey drawings of noise: shrinking, enlarging, one axis
// growing, fill, zoom, pan, both value kinds, a part of a context and a
// whole one.
std::vector<uint64_t> drawings(std::vector<std::string> &names) {
  // The views are filled by position, so they depend on the order of the fields in tyimage_view.
  struct Way {
    const char *what;
    int w, h;
    tyimage_view view;
  } ways[] = {
      {"shrink", 200, 100, {}},
      {"shrink far", 1280, 800, {}},
      {"background", 200, 100, {0, 0, 1, 0, 0, 0, 40}},
      {"fill", 200, 100, {0, 1, 1, 0, 0, 0, 90}},
      {"zoomed out, panned", 1280, 800, {0, 0, 0.6, 0.13, -0.21, 0, 0}},
      {"zoomed in, panned", 300, 200, {0, 0, 2.2, 0.47, 0, 0, 0}},
      {"enlarge", 7, 5, {0, 0, 1, 0, 0, 0, 200}},
      {"enlarge, zoomed in", 9, 6, {0, 0, 2.2, 0.47, 0, 0, 0}},
      {"one axis grows", 3, 300, {0.02, 0, 1, 0, 0, 0, 0}},
      {"the other grows", 300, 3, {50, 0, 1, 0, 0, 0, 0}},
      {"square cells", 61, 37, {1, 0, 1, 0, 0, 0, 0}},
  };
  std::vector<uint64_t> sums;
  for (const Way &w : ways) {
    // The seed is the number of pixels, so pictures of equal size get equal noise: the three ways
    // of 200x100 differ in their view alone, and 3x300 and 300x3 hold the same bytes in another
    // shape.
    std::string pixels = noise(static_cast<size_t>(w.w) * w.h, static_cast<unsigned>(w.w * w.h));
    tyimage_frame f{};
    f.width = w.w;
    f.height = w.h;
    f.stride = w.w;
    f.pixels = reinterpret_cast<const unsigned char *>(pixels.data());
    // Four drawings for each way, with encoded as the outer loop: part, whole, then both again
    // encoded. The 11 ways give 44 sums.
    for (int encoded : {0, 1}) {
      for (bool whole : {false, true}) {
        ty_displayparams p{};
        p.width = whole ? 80 : 30;
        p.height = whole ? 25 : 11;
        p.font = whole ? &ty_font8 : &ty_font16;
        ty_context *c = ty_init(&mem_d, &p, nullptr);
        // Gives the buffer a known value before drawing. As the sum covers the entire buffer, a
        // pixel written outside the part drawn shows up too.
        std::fill_n(c->imagebuffer, c->imgwidth * c->imgheight, 7);
        tyimage_view v = w.view;
        v.encoded = encoded;
        int ok = whole ? tyimage_draw(c, &f, &v, 0, 0, 80, 25)
                       : tyimage_draw(c, &f, &v, 2, 1, 29, 10);
        size_t bytes = static_cast<size_t>(c->imgwidth) * c->imgheight;
        // A drawing that is refused counts as 0, a value kDrawings does not hold, so it fails the
        // comparison. The sum is taken before ty_close, while the context still exists.
        sums.push_back(ok ? fnv(c->imagebuffer, bytes) : 0);
        names.push_back(std::string(w.what) + (encoded ? ", encoded" : "") +
                        (whole ? ", whole 80x25" : ", part of 30x11"));
        ty_close(c);
      }
    }
  }
  return sums;
}

// Recorded with the library as it was before colour frames and drawing;
// those of ga16.png and rgba16.png since their translucent pixels are
// composited at 16 bits (they were at 8, up to 8 levels off).
const uint64_t kDecodes[] = {
    0x7ba02b0580fe1b0dull, 0x70aa90d64f5c6a74ull, 0x59233c7a10d8572bull,
    0x833a6dcb9c9c1702ull, 0x89e0c92182cc185dull, 0xae5337480d90d953ull,
    0xbcea6d753886c244ull, 0xe128a4ca7a0f3c13ull, 0x4adc2bc03fe459c4ull,
    0xced800b60bab0886ull, 0xdd5bee2c06493849ull, 0xc1e35f85c45398b1ull,
    0x5202c4dfdab7d5e7ull, 0x29fadcfa90957e29ull, 0xee49ccfc3d2b9f4bull,
    0x02cfebd2ef10b35dull, 0x839f049f6249f531ull, 0xd7f06040eda4ee80ull,
    0x7b8bfb7d35656180ull, 0x37ff1beed5e67494ull, 0x23beb17f20ecb6f1ull,
    0xe12642a87f347b91ull, 0x33762640f2a27affull, 0x0549386c670fa154ull,
    0x375589e161cfeb80ull, 0xa425b9c300321ec1ull, 0xf53ba034675829baull,
    0xb6309a8c3d3da7d8ull, 0x34534eabe1f021e3ull, 0x45b19d61a5987199ull,
    0x63fc84208e122e30ull, 0xe1aa1d960619e26eull, 0x58d7bf244abaa164ull,
    0x299e4f66aa52fb35ull, 0x4b04245a3d168e48ull, 0x589ddf43b76417e0ull,
    0xdf0e614225e55985ull, 0x23f94e0334827e20ull, 0xf17d2db9a2e5296cull,
    0x76adbcc3d28dbffbull, 0x6ca285b796422108ull, 0xd46b94316a567965ull,
    0xe05ca2af271f3a5dull, 0x50888564ce184d8cull, 0xa39e143d5a45e129ull,
    0x946e6f81305563afull, 0x3f98a86867f0c884ull, 0x4df8ae226a7dfddcull,
    0xac14700c849693cfull, 0x6fd0449f1f886c64ull, 0x86167ff1de113707ull,
    0x74a5c6e328dfe86aull, 0x0d49a18629eaa31aull, 0xf08a161bc559983bull,
    0x7af53f0139647027ull, 0x2970e6806d34125aull, 0x0635c379862409feull,
    0x12d0e1ead53a7886ull, 0xb2ca5c27e16dad11ull, 0x60336657005a5a76ull,
    0x6b456551aca26718ull, 0x3ac56e7107d20eeeull, 0x84645fffc84fc203ull,
    0x20a65a48a20d8807ull, 0xd0e21a13e4e63ca7ull, 0x8d98d0a8eca9887bull,
    0xced800b60bab0886ull, 0xc4ade6aee2f4a779ull, 0x58d7bf244abaa164ull,
    0x5202c4dfdab7d5e7ull, 0xb8c3ac23f0d4d339ull, 0xcc9f185dd49178f6ull,
    0x02cfebd2ef10b35dull, 0xa342179d498a73e9ull, 0x35d3c82d8db47812ull,
    0x833a6dcb9c9c1702ull, 0x9c468ff2199fc66eull, 0x9d0aae0ad1cd54d5ull,
    0xbcea6d753886c244ull, 0xbf2e5c10e28b14fcull, 0x4adc2bc03fe459c4ull,
    0x20d3275a71ef09f9ull, 0xc6cfd93ebd746ce7ull, 0xd37e11b38351f63bull,
    0xe3658ffb9565a8bdull, 0xc2b74a41afe682aeull, 0x555f772d0877fb5bull,
    0x0b8f0a1d16d43009ull, 0xf6122d8181cea571ull, 0xb3e51509138cbb39ull,
    0x37b6e03a7d534e16ull, 0xe6da42ea2171411full, 0xe11f27dbfa2ec75cull,
    0x7ba02b0580fe1b0dull, 0x7ba02b0580fe1b0dull, 0x7ba02b0580fe1b0dull,
    0xcaa90a4bef2a7b62ull, 0xcaa90a4bef2a7b62ull, 0xcaa90a4bef2a7b62ull,
    0xced800b60bab0886ull, 0xced800b60bab0886ull, 0xced800b60bab0886ull,
    0x04d1900b132d7c39ull, 0x04d1900b132d7c39ull, 0x04d1900b132d7c39ull,
    0xeaef71a03fb56f9aull, 0xeaef71a03fb56f9aull, 0xeaef71a03fb56f9aull,
    0x7ed84066d0c09adeull, 0x7ed84066d0c09adeull, 0x7ed84066d0c09adeull,
    0xcac523b6ae2c2968ull, 0xcac523b6ae2c2968ull, 0xcac523b6ae2c2968ull,
    0xcc1a156ec9ad5eb4ull, 0xcc1a156ec9ad5eb4ull, 0xcc1a156ec9ad5eb4ull,
    0x8a25c51502068b83ull, 0x8a25c51502068b83ull, 0x8a25c51502068b83ull,
    0x8a25c51502068b83ull, 0x8a25c51502068b83ull, 0x8a25c51502068b83ull,
    0x5202c4dfdab7d5e7ull, 0x5202c4dfdab7d5e7ull, 0x5202c4dfdab7d5e7ull,
    0x02cfebd2ef10b35dull, 0x02cfebd2ef10b35dull, 0x02cfebd2ef10b35dull,
};
// In the order of the loops in drawings: way times 4, plus 2 if encoded, plus 1 if whole. Entry 5,
// counted from 0, is therefore "shrink far, whole 80x25", not encoded.
const uint64_t kDrawings[] = {
    0x15071a63ffff845bull, 0xaee40fbe2bf821f2ull, 0xf59e494a3ca1ae9aull,
    0xe25f03d2a99dabb5ull, 0x3655ebe1eb42cca5ull, 0xd2dbe716dc1311b3ull,
    0xbc9c3714b81c234dull, 0x37a1c3c6cc20e816ull, 0xb2c54956e3db50dbull,
    0x574178c485e044e2ull, 0x49d323d538c8b1aaull, 0xf041813ebf8ec5d5ull,
    0x8e74533c58510819ull, 0xb30b5de6644d9c82ull, 0xca47af43c54cd211ull,
    0xf51eb76753887fe6ull, 0x1a34e599de9980d1ull, 0x8d4d1951ecd2245bull,
    0x668b4486050e7507ull, 0xf56899d2cba9bf64ull, 0x31644062b3afeca0ull,
    0xc898ff112d291e32ull, 0xebf51e402409ac45ull, 0xe1e7993fdfec45f2ull,
    0xfa222d4311aa5544ull, 0x00b5111086eea4a5ull, 0xaab1e57dd65241daull,
    0x58e2822e1b788b66ull, 0x8400a3feca834cacull, 0x400f92d283ec050bull,
    0x4497c4d7186cd873ull, 0x6da084feed40e114ull, 0x34a549dcabf7b757ull,
    0x8faa2cfc5fda92ffull, 0x5f760fba736c4ad1ull, 0xab1d0c87f458d1afull,
    0x50c4e660a7cb5c6full, 0xa36ae19a737b82c3ull, 0x50260f8d74de0c58ull,
    0x2c37d3ca9fbf2d18ull, 0x83276b0216ef35d6ull, 0x94dafcdb3002bcbaull,
    0xc456a4b21ee3b075ull, 0xb293cc147151da3bull,
};

// N comes from the recorded table itself, so a table with too few or too many entries fails
// without a count kept by hand.
template <size_t N>
void compare(const std::vector<uint64_t> &sums, const std::vector<std::string> &names,
             const uint64_t (&want)[N]) {
  // Does not stop the test, so the loop still runs and the complete new table can be printed.
  EXPECT_EQ(sums.size(), N);
  std::string table;
  for (size_t i = 0; i < sums.size(); i++) {
    char line[32];
    std::snprintf(line, sizeof line, "0x%016llxull,", static_cast<unsigned long long>(sums[i]));
    // Laid out three to a line like the tables above, so that a printed table can be set beside
    // the recorded one.
    table += std::string(line) + (i % 3 == 2 ? "\n" : " ");
    // Sums beyond the recorded table are printed but not compared, as reading want there would run
    // past its end.
    if (i < N) {
      EXPECT_EQ(sums[i], want[i]) << names[i];
    }
  }
  // True for failures earlier in the same test as well, so a file that did not open also brings
  // out the table.
  if (::testing::Test::HasFailure()) std::printf("the checksums now:\n%s\n", table.c_str());
}

TEST(GreyBytes, DecodersGiveTheGreyFramesTheyGaveBefore) {
  std::vector<std::string> names;
  std::vector<uint64_t> sums = decodes(names);
  // Shows the error text of each file that did not open, which its checksum of 0 alone would not
  // explain.
  for (const std::string &name : names) EXPECT_EQ(name.find(':'), std::string::npos) << name;
  compare(sums, names, kDecodes);
}

TEST(GreyBytes, DrawingsAreTheOnesTheyWereBefore) {
  std::vector<std::string> names;
  std::vector<uint64_t> sums = drawings(names);
  compare(sums, names, kDrawings);
}

}  // namespace
