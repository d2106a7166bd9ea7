// PNM (P1 to P6) and PAM (P7) read by hand: bitmaps, grey maps and pixel
// maps (grey or in colour), plain or raw, and PAM's grey, RGB and their
// alpha kinds at any maximum value, alpha composited at its own scale.
#include <algorithm>
#include <cstdio>
#include <string>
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
  // A word of a PAM header line: the characters up to white space.
  std::string word() {
    std::string w;
    while (p < end && !space()) w += static_cast<char>(*p++);
    return w;
  }
  // The rest of a PAM header line, its ends' white space left out.
  std::string line() {
    while (p < end && (*p == ' ' || *p == '\t')) p++;
    const unsigned char *from = p;
    while (p < end && *p != '\n') p++;
    const unsigned char *to = p;
    while (to > from && (to[-1] == ' ' || to[-1] == '\t' || to[-1] == '\r')) to--;
    return {reinterpret_cast<const char *>(from), static_cast<size_t>(to - from)};
  }
};

struct State {
  Parser parser{};
  int type = 0;  // 1 to 7
  long width = 0, height = 0, maxval = 1;
  int depth = 1;  // samples a pixel: 1 grey, 2 grey and alpha, 3 RGB, 4 RGBA
  bool colour = false;  // the caller asked for colour
  uint32_t background = 0;  // linear 0..65535
  bool done = false;
  std::vector<unsigned char> pixels;
};

// The samples of each PAM tuple type that this reader shows.
struct Tupletype {
  const char *name;
  int depth;
};
constexpr Tupletype kTupletypes[] = {
    {"BLACKANDWHITE", 1}, {"GRAYSCALE", 1},       {"BLACKANDWHITE_ALPHA", 2},
    {"GRAYSCALE_ALPHA", 2}, {"RGB", 3},           {"RGB_ALPHA", 4},
};

// A PAM header after its magic number: WIDTH, HEIGHT, DEPTH and MAXVAL
// lines, any TUPLTYPE lines (joined by spaces, as netpbm does) and ENDHDR at
// the end of its line; comments and blank lines between them. Without a
// tuple type the depth tells the kind. False with the cause otherwise.
bool pamheader(State *s, const char *&cause) {
  Parser &ps = s->parser;
  long depth = -1;
  s->width = s->height = s->maxval = -1;
  std::string tupletype;
  cause = "corrupt PAM file (bad header)";
  for (;;) {
    if (!ps.skip()) return false;
    std::string key = ps.word();
    if (key == "ENDHDR") {
      if (ps.p >= ps.end || *ps.p != '\n') return false;
      ps.p++;
      break;
    }
    long *number = key == "WIDTH"    ? &s->width
                   : key == "HEIGHT" ? &s->height
                   : key == "DEPTH"  ? &depth
                   : key == "MAXVAL" ? &s->maxval
                                     : nullptr;
    if (number) {
      *number = ps.number(key == "MAXVAL" ? 65535 : 1 << 24);
      if (*number < 1) return false;
      continue;
    }
    if (key != "TUPLTYPE") return false;
    std::string t = ps.line();
    tupletype += (tupletype.empty() || t.empty() ? "" : " ") + t;
  }
  if (s->width < 1 || s->height < 1 || s->maxval < 1 || depth < 1) return false;
  cause = "unsupported PAM file (a tuple type other than grey or RGB, with or without alpha)";
  if (tupletype.empty()) {
    if (depth > 4) return false;
  } else {
    const Tupletype *t = std::find_if(std::begin(kTupletypes), std::end(kTupletypes),
                                      [&](const Tupletype &k) { return tupletype == k.name; });
    if (t == std::end(kTupletypes) || t->depth != depth) return false;
  }
  s->depth = static_cast<int>(depth);
  return true;
}

void *pnmopen(const tyimage_input *in, tyimage_info *out, char *error, size_t errorsize) {
  auto *s = new State;
  s->parser = {in->data + 2, in->data + in->size};
  s->type = in->data[1] - '0';
  s->colour = in->options->colour != 0;
  s->background = srgbtolinear16[std::clamp(in->options->background, 0, 255)];
  bool ok;
  const char *cause = "corrupt PNM file (bad header)";
  if (s->type == 7) {
    ok = pamheader(s, cause);
  } else {
    s->depth = s->type == 3 || s->type == 6 ? 3 : 1;
    s->width = s->parser.number(1 << 24);
    s->height = s->parser.number(1 << 24);
    if (s->type != 1 && s->type != 4) s->maxval = s->parser.number(65535);
    bool raw = s->type >= 4;
    // A raw header ends in one white space character (or a comment) before the samples.
    ok = s->width >= 1 && s->height >= 1 && s->maxval >= 1 && (!raw || s->parser.endheader());
  }
  if (!ok) {
    std::snprintf(error, errorsize, "%s", cause);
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
  bool alpha = s->depth == 2 || s->depth == 4;
  int channels = s->depth - (alpha ? 1 : 0);
  // Bytes per pixel handed out.
  int out = s->colour ? channels : 1;
  s->pixels.assign(n * out, 0);
  bool wide = s->maxval > 255;
  // One sample as stored, 0..maxval; -1 when the data ran out or it is too large.
  auto value = [&]() -> long {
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
    return v <= s->maxval ? v : -1;
  };
  // One sample scaled to 0..255.
  auto sample = [&]() -> long {
    long v = value();
    return v < 0 ? -1 : (v * 255 + s->maxval / 2) / s->maxval;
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
  } else if (alpha) {
    // Each channel's linear light times alpha (of maxval) plus the
    // background's times the rest; grey from the linear luminance, as
    // greyover makes it of eight-bit samples.
    std::vector<uint32_t> linear = lineartable(s->maxval);
    uint64_t max = static_cast<uint64_t>(s->maxval);
    auto over = [&](uint32_t l, uint64_t a) {
      return linear16tosrgb[linearover(l, a, max, s->background)];
    };
    for (size_t i = 0; i < n && ok; i++) {
      long v[4];
      for (int c = 0; c < s->depth && ok; c++) ok = (v[c] = value()) >= 0;
      if (!ok) break;
      uint64_t a = static_cast<uint64_t>(v[channels]);
      if (channels == 1) {
        s->pixels[i] = over(linear[v[0]], a);
      } else if (out == 3) {
        for (int c = 0; c < 3; c++) s->pixels[3 * i + c] = over(linear[v[c]], a);
      } else {
        s->pixels[i] = over(luminance(linear[v[0]], linear[v[1]], linear[v[2]]), a);
      }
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
    std::snprintf(error, errorsize, "truncated or corrupt %s file", s->type == 7 ? "PAM" : "PNM");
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
    signature("P7", kPnmSpace), kEndOfSignatures};

const tyimage_decoder pnmdecoder = {
    .version = TYIMAGE_DECODER_VERSION,
    .name = "PNM",
    .extensions = "pbm pgm ppm pnm pam",
    .signatures = pnmsignatures,
    .open = pnmopen,
    .read = pnmread,
    .seek = nullptr,
    .close = pnmclose};

}  // namespace ty::image
