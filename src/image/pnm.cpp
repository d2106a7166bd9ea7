// PNM (P1 to P6) read by hand: bitmaps, grey maps and pixel maps (grey or in
// colour), plain or raw.
#include <cstdio>
#include <vector>

#include "image/formats.h"
#include "image/tone.h"

namespace ty::image {
namespace {

struct Parser {
  const unsigned char *p, *end;
  bool space() const { return *p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\v' || *p == '\f'; }
  // Passes over a comment: from '#' to the end of its line (a CR or LF, left
  // to be read).
  void comment() {
    while (p < end && *p != '\n' && *p != '\r') p++;
  }
  // Skips white space and comments; false at the end of the data.
  bool skip() {
    while (p < end) {
      if (*p == '#')
        comment();
      else if (space())
        p++;
      else
        return true;
    }
    return false;
  }
  // Passes over the one character that ends a raw header: white space, or a
  // comment with the end of its line, as netpbm reads it. False when the
  // header ends otherwise.
  bool endheader() {
    if (p < end && *p == '#') comment();
    if (p >= end || !space()) return false;
    p++;
    return true;
  }
  // A decimal number up to `limit`; -1 when there is none or it is too large.
  long number(long limit) {
    if (!skip() || *p < '0' || *p > '9') return -1;
    long v = 0;
    while (p < end && *p >= '0' && *p <= '9') {
      v = v * 10 + (*p++ - '0');
      if (v > limit) return -1;
    }
    return v;
  }
};

struct State {
  Parser parser{};
  int type = 0;  // 1 to 6
  long width = 0, height = 0, maxval = 1;
  bool colour = false;  // the caller asked for colour
  bool done = false;
  std::vector<unsigned char> pixels;
};

void *pnmopen(const tyimage_input *in, tyimage_info *out, char *error, size_t errorsize) {
  auto *s = new State;
  s->parser = {in->data + 2, in->data + in->size};
  s->type = in->data[1] - '0';
  s->colour = in->options->colour != 0;
  s->width = s->parser.number(1 << 24);
  s->height = s->parser.number(1 << 24);
  if (s->type != 1 && s->type != 4) s->maxval = s->parser.number(65535);
  bool raw = s->type >= 4;
  // A raw header ends in one white space character (or a comment) before the samples.
  if (s->width < 1 || s->height < 1 || s->maxval < 1 || (raw && !s->parser.endheader())) {
    std::snprintf(error, errorsize, "corrupt PNM file (bad header)");
    delete s;
    return nullptr;
  }
  if (refusesize(s->width, s->height, error, errorsize)) {
    delete s;
    return nullptr;
  }
  out->width = static_cast<int>(s->width);
  out->height = static_cast<int>(s->height);
  out->animated = 0;
  return s;
}

int pnmread(void *state, tyimage_frame *frame, char *error, size_t errorsize) {
  auto *s = static_cast<State *>(state);
  if (s->done) return 0;
  Parser &ps = s->parser;
  size_t n = static_cast<size_t>(s->width) * s->height;
  int channels = s->type == 3 || s->type == 6 ? 3 : 1;
  // Bytes per pixel handed out.
  int out = s->colour ? channels : 1;
  s->pixels.assign(n * out, 0);
  bool wide = s->maxval > 255;
  // One sample scaled to 0..255; -1 when the data ran out.
  auto sample = [&]() -> long {
    long v;
    if (s->type <= 3) {
      v = ps.number(s->maxval);
    } else if (wide) {
      if (ps.end - ps.p < 2) return -1;
      v = ps.p[0] << 8 | ps.p[1];
      ps.p += 2;
    } else {
      if (ps.p >= ps.end) return -1;
      v = *ps.p++;
    }
    if (v < 0 || v > s->maxval) return -1;
    return (v * 255 + s->maxval / 2) / s->maxval;
  };
  bool ok = true;
  if (s->type == 1 || s->type == 4) {  // bits, 1 is black
    for (long y = 0; y < s->height && ok; y++)
      for (long x = 0; x < s->width && ok; x++) {
        int bit;
        if (s->type == 1) {
          ok = ps.skip() && (*ps.p == '0' || *ps.p == '1');
          bit = ok ? *ps.p++ - '0' : 0;
        } else {
          size_t rowbytes = (s->width + 7) / 8;
          size_t at = y * rowbytes + x / 8;
          ok = at < static_cast<size_t>(ps.end - ps.p);
          bit = ok ? (ps.p[at] >> (7 - x % 8)) & 1 : 0;
        }
        s->pixels[y * s->width + x] = bit ? 0 : 255;
      }
  } else {
    for (size_t i = 0; i < n && ok; i++) {
      long v[3];
      for (int c = 0; c < channels && ok; c++) ok = (v[c] = sample()) >= 0;
      if (ok && out == 3)
        for (int c = 0; c < 3; c++) s->pixels[3 * i + c] = static_cast<uint8_t>(v[c]);
      else if (ok)
        s->pixels[i] = channels == 1 ? static_cast<uint8_t>(v[0])
                                     : greyof(static_cast<uint8_t>(v[0]), static_cast<uint8_t>(v[1]),
                                              static_cast<uint8_t>(v[2]));
    }
  }
  if (!ok) {
    std::snprintf(error, errorsize, "truncated or corrupt PNM file");
    return -1;
  }
  setframe(frame, static_cast<int>(s->width), static_cast<int>(s->height), s->pixels.data(), 0,
           out);
  s->done = true;
  return 1;
}

void pnmclose(void *state) { delete static_cast<State *>(state); }

}  // namespace

// The magic number and then white space or a comment.
constexpr const char *kPnmSpace = " \t\n\r#";
constexpr tyimage_signature pnmsignatures[] = {
    signature("P1", kPnmSpace), signature("P2", kPnmSpace), signature("P3", kPnmSpace),
    signature("P4", kPnmSpace), signature("P5", kPnmSpace), signature("P6", kPnmSpace),
    kEndOfSignatures};

const tyimage_decoder pnmdecoder = {
    .version = TYIMAGE_DECODER_VERSION,
    .name = "PNM",
    .extensions = "pbm pgm ppm pnm",
    .signatures = pnmsignatures,
    .open = pnmopen,
    .read = pnmread,
    .seek = nullptr,
    .close = pnmclose};

}  // namespace ty::image
