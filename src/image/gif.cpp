// GIF through giflib's record interface: one frame at a time composed on a
// canvas, with its delay, transparency and disposal. Memory held is the
// canvas, one saved frame's area and one row, whatever the frames claim. A
// frame cut short shows the rows it has, with a warning. In colour the canvas
// stays grey until a frame's colours are not all grey.
#include <cstdio>
#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

#include <gif_lib.h>

#include "image/formats.h"
#include "image/tone.h"

namespace ty::image {
namespace {

struct Reader {
  const unsigned char *data;
  size_t size, pos;
};

int readbytes(GifFileType *gif, GifByteType *buffer, int count) {
  auto *r = static_cast<Reader *>(gif->UserData);
  size_t n = std::min(r->size - r->pos, static_cast<size_t>(count));
  std::memcpy(buffer, r->data + r->pos, n);
  r->pos += n;
  return static_cast<int>(n);
}

// A giflib stream over the bytes from their start; null with giflib's error.
GifFileType *openbytes(Reader &reader, const tyimage_input &in, int *err) {
  reader = {in.data, in.size, 0};
  *err = 0;
  return DGifOpen(&reader, readbytes, err);
}

void closebytes(GifFileType *&gif) {
  int err;
  if (gif) DGifCloseFile(gif, &err);
  gif = nullptr;
}

void sayerror(char *error, size_t errorsize, const char *why) {
  std::snprintf(error, errorsize, "corrupt GIF file (%s)", why ? why : "unknown error");
}

// Whether the frame just described claims an area no picture may have;
// `why` then says what it claims.
bool absurdframe(const GifImageDesc &d, char *why, size_t whysize) {
  bool empty = d.Width < 1 || d.Height < 1;
  if (d.Width <= 65535 && d.Height <= 65535 && (empty || !toolarge(d.Width, d.Height)))
    return false;
  std::snprintf(why, whysize, "frame of %d x %d pixels", d.Width, d.Height);
  return true;
}

// Passes over the rest of the image data of the current frame.
bool skipdata(GifFileType *gif) {
  int codesize;
  GifByteType *block = nullptr;
  if (DGifGetCode(gif, &codesize, &block) == GIF_ERROR) return false;
  while (block)
    if (DGifGetCodeNext(gif, &block) == GIF_ERROR) return false;
  return true;
}

// Reads the records up to the next frame's descriptor, collecting its
// graphic control block. 1 there, 0 at the end of the file, -1 on error.
int nextframe(GifFileType *gif, GraphicsControlBlock *gcb) {
  *gcb = {};
  gcb->TransparentColor = NO_TRANSPARENT_COLOR;
  bool havegcb = false;  // the first control block before a frame is its own
  for (;;) {
    GifRecordType type;
    if (DGifGetRecordType(gif, &type) == GIF_ERROR) return -1;
    if (type == TERMINATE_RECORD_TYPE) return 0;
    if (type == IMAGE_DESC_RECORD_TYPE) return DGifGetImageHeader(gif) == GIF_ERROR ? -1 : 1;
    if (type != EXTENSION_RECORD_TYPE) continue;
    int code;
    GifByteType *block = nullptr;
    if (DGifGetExtension(gif, &code, &block) == GIF_ERROR) return -1;
    if (code == GRAPHICS_EXT_FUNC_CODE && block && !havegcb) {
      havegcb = true;
      DGifExtensionToGCB(block[0], block + 1, gcb);
    }
    while (block)
      if (DGifGetExtensionNext(gif, &block) == GIF_ERROR) return -1;
  }
}

// The number of frames of the file, up to `limit`, found without decoding:
// those whose data ends before the file's end or damage. `begun` tells
// whether the damage is inside a frame's data, which may still give rows.
// With no frame and none begun, the message says why.
int countframes(const tyimage_input &in, int limit, bool *begun, char *error, size_t errorsize) {
  Reader reader;
  int err, count = 0;
  GifFileType *gif = openbytes(reader, in, &err);
  const char *why = gif ? nullptr : GifErrorString(err);
  char claim[64];
  GraphicsControlBlock gcb;
  *begun = false;
  while (gif && count < limit) {
    int rc = nextframe(gif, &gcb);
    if (rc > 0 && absurdframe(gif->Image, claim, sizeof claim)) {
      why = claim;
      break;
    }
    if (rc > 0 && skipdata(gif)) {
      count++;
      continue;
    }
    *begun = rc > 0;
    why = rc == 0 ? "no image in the file" : GifErrorString(gif->Error);
    break;
  }
  if (count == 0 && !*begun) sayerror(error, errorsize, why);
  closebytes(gif);
  return count;
}

// The part of a frame's rectangle that lies on the canvas (maybe empty).
struct Area {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  size_t size() const { return static_cast<size_t>(x1 - x0) * (y1 - y0); }
};

Area onscreen(const GifImageDesc &d, int width, int height) {
  Area a{std::max(0, d.Left), std::max(0, d.Top), std::min(width, d.Left + d.Width),
         std::min(height, d.Top + d.Height)};
  a.x1 = std::max(a.x0, a.x1);
  a.y1 = std::max(a.y0, a.y1);
  return a;
}

struct State {
  tyimage_input input{};
  Reader reader{};
  GifFileType *gif = nullptr;
  int width = 0, height = 0;
  bool animated = false;
  int frames = -1;     // complete frames of the file, counted when a seek needs it
  int next = 0;        // index of the next frame
  bool ended = false;  // the end, or damage after which nothing more is read
  bool replaying = false;  // putting the canvas back after damage
  int dispose = DISPOSAL_UNSPECIFIED;  // disposal of the frame shown last
  Area last;                           // and its area on the canvas
  uint8_t background = 0;
  bool colour = false;  // the caller asked for colour
  int channels = 1;     // of the canvas and `saved`: 1 grey, 3 RGB
  std::vector<unsigned char> canvas, row;
  std::vector<unsigned char> saved;  // the canvas under `last`, to restore it
};

// Copies an area of the canvas to `saved`, or back.
void keeparea(State *s, const Area &a) {
  size_t n = static_cast<size_t>(s->channels), line = (a.x1 - a.x0) * n;
  s->saved.resize(a.size() * n);
  if (a.size() == 0) return;
  unsigned char *to = s->saved.data();
  for (int y = a.y0; y < a.y1; y++, to += line)
    std::memcpy(to, &s->canvas[(static_cast<size_t>(y) * s->width + a.x0) * n], line);
}

void restorearea(State *s, const Area &a) {
  if (a.size() == 0) return;
  size_t n = static_cast<size_t>(s->channels), line = (a.x1 - a.x0) * n;
  const unsigned char *from = s->saved.data();
  for (int y = a.y0; y < a.y1; y++, from += line)
    std::memcpy(&s->canvas[(static_cast<size_t>(y) * s->width + a.x0) * n], from, line);
}

// Whether a colour map holds a colour that is not grey.
bool hascolour(const ColorMapObject *map) {
  for (int i = 0; map && i < map->ColorCount; i++) {
    const GifColorType &c = map->Colors[i];
    if (c.Red != c.Green || c.Red != c.Blue) return true;
  }
  return false;
}

// Makes the grey canvas and saved area RGB, each grey in all three channels.
void widen(State *s) {
  for (std::vector<unsigned char> *v : {&s->canvas, &s->saved}) {
    std::vector<unsigned char> rgb(v->size() * 3);
    for (size_t i = 0; i < v->size(); i++)
      rgb[3 * i] = rgb[3 * i + 1] = rgb[3 * i + 2] = (*v)[i];
    v->swap(rgb);
  }
  s->channels = 3;
}

void gifclose(void *state) {
  auto *s = static_cast<State *>(state);
  closebytes(s->gif);
  delete s;
}

// Back to before the first frame, on a fresh stream over the bytes; false
// with giflib's error in `err`.
bool restart(State *s, int *err) {
  closebytes(s->gif);
  s->gif = openbytes(s->reader, s->input, err);
  std::fill(s->canvas.begin(), s->canvas.end(), s->background);
  s->next = 0;
  s->ended = false;
  s->dispose = DISPOSAL_UNSPECIFIED;
  return s->gif != nullptr;
}

void *gifopen(const tyimage_input *in, tyimage_info *out, char *error, size_t errorsize) {
  auto *s = new State;
  s->input = *in;
  int err;
  if (!restart(s, &err) || s->gif->SWidth < 1 || s->gif->SHeight < 1) {
    sayerror(error, errorsize, err ? GifErrorString(err) : "no image in the file");
    gifclose(s);
    return nullptr;
  }
  s->width = s->gif->SWidth;
  s->height = s->gif->SHeight;
  int frames = 0;
  bool begun = false;  // a frame cut short counts: it may show rows
  if (refusesize(s->width, s->height, error, errorsize) ||
      ((frames = countframes(*in, 2, &begun, error, errorsize)) < 1 && !begun)) {
    gifclose(s);
    return nullptr;
  }
  s->animated = frames + begun > 1;
  int bg = in->options->background;
  s->background = static_cast<uint8_t>(bg < 0 ? 0 : bg > 255 ? 255 : bg);
  s->colour = in->options->colour != 0;
  s->canvas.assign(static_cast<size_t>(s->width) * s->height, s->background);
  out->width = s->width;
  out->height = s->height;
  out->animated = s->animated;
  return s;
}

// Decodes the current frame's rows (in the four passes of an interlaced
// frame) onto the canvas; rows after the last one on the canvas are skipped.
// `rows` counts the rows read, also when the data fails.
bool drawframe(State *s, const GraphicsControlBlock &gcb, int *rows) {
  GifFileType *g = s->gif;
  const GifImageDesc &d = g->Image;
  int sw = s->width, sh = s->height;
  const ColorMapObject *map = d.ColorMap ? d.ColorMap : g->SColorMap;
  if (s->colour && s->channels == 1 && hascolour(map)) widen(s);
  // Each index's grey, or its red, green and blue.
  size_t n = static_cast<size_t>(s->channels);
  uint8_t colours[256 * 3] = {};
  for (int i = 0; map && i < std::min(map->ColorCount, 256); i++) {
    const GifColorType &c = map->Colors[i];
    if (n == 1) {
      colours[i] = greyof(c.Red, c.Green, c.Blue);
    } else {
      colours[3 * i] = c.Red;
      colours[3 * i + 1] = c.Green;
      colours[3 * i + 2] = c.Blue;
    }
  }
  int shown = std::clamp(sh - d.Top, 0, d.Height) - std::clamp(-d.Top, 0, d.Height);
  if (d.Width < 1 || d.Left >= sw || d.Left + d.Width <= 0) shown = 0;
  if (shown <= 0) return skipdata(g);
  int x0 = std::max(0, -d.Left), x1 = std::min(d.Width, sw - d.Left);
  s->row.resize(static_cast<size_t>(d.Width));
  static constexpr int kStart[4] = {0, 4, 2, 1}, kStep[4] = {8, 8, 4, 2};
  int passes = d.Interlace ? 4 : 1;
  for (int p = 0; p < passes; p++) {
    for (int y = d.Interlace ? kStart[p] : 0; y < d.Height; y += d.Interlace ? kStep[p] : 1) {
      if (DGifGetLine(g, s->row.data(), d.Width) == GIF_ERROR) return false;
      ++*rows;
      int cy = d.Top + y;
      if (cy < 0 || cy >= sh) continue;
      if (n == 1) {
        unsigned char *out = s->canvas.data() + static_cast<size_t>(cy) * sw + d.Left;
        for (int x = x0; x < x1; x++) {
          int index = s->row[x];
          if (index != gcb.TransparentColor) out[x] = colours[index];
        }
      } else {
        unsigned char *out = s->canvas.data() + (static_cast<ptrdiff_t>(cy) * sw + d.Left) * 3;
        for (int x = x0; x < x1; x++) {
          int index = s->row[x];
          if (index != gcb.TransparentColor) std::memcpy(out + 3 * x, colours + 3 * index, 3);
        }
      }
      // giflib passes over the end of the data itself after the last row.
      if (--shown == 0) return *rows == d.Height || skipdata(g);
    }
  }
  return true;
}

int gifread(void *state, tyimage_frame *frame, char *error, size_t errorsize);

// The warning for the current frame cut after `rows` of its rows.
void saypartial(const State *s, int rows, char *error, size_t errorsize) {
  int height = s->gif->Image.Height, index = s->next + 1;
  if (s->reader.pos >= s->reader.size && s->animated)
    std::snprintf(error, errorsize, "file ends early: frame %d has %d of %d rows", index, rows,
                  height);
  else if (s->reader.pos >= s->reader.size)
    std::snprintf(error, errorsize, "file ends early: %d of %d rows", rows, height);
  else if (s->animated)
    std::snprintf(error, errorsize, "corrupt GIF data after row %d of frame %d (%s)", rows, index,
                  GifErrorString(s->gif->Error));
  else
    std::snprintf(error, errorsize, "corrupt GIF data after row %d (%s)", rows,
                  GifErrorString(s->gif->Error));
}

// Damage ends the animation after the frames read before it, which stay
// shown; in the first frame it is an error. With `redraw` the damaged frame
// has already changed the canvas, which the caller may still show: the good
// frames are replayed to put it back.
int damaged(State *s, bool redraw, const char *why, char *error, size_t errorsize) {
  int good = s->next;
  if (good == 0) {
    s->ended = true;
    sayerror(error, errorsize, why);
    return -1;
  }
  s->frames = good;
  int err;
  if (redraw && !s->replaying && restart(s, &err)) {
    s->replaying = true;
    tyimage_frame f;
    char ignored[128];  // the frames replayed decoded before
    while (s->next < good && gifread(s, &f, ignored, sizeof ignored) == 1) {
    }
    s->replaying = false;
  }
  s->ended = true;
  return 0;
}

int gifread(void *state, tyimage_frame *frame, char *error, size_t errorsize) {
  auto *s = static_cast<State *>(state);
  if (s->ended || !s->gif) return 0;
  auto fail = [&](bool redraw, const char *why) {
    return damaged(s, redraw, why, error, errorsize);
  };
  GraphicsControlBlock gcb;
  int rc = nextframe(s->gif, &gcb);
  if (rc < 0) return fail(false, GifErrorString(s->gif->Error));
  if (rc == 0) {
    s->ended = true;
    return 0;
  }
  const GifImageDesc &d = s->gif->Image;
  char claim[64];
  if (absurdframe(d, claim, sizeof claim)) return fail(false, claim);
  int sw = s->width, sh = s->height;
  // The disposal of the frame shown last applies before this one is drawn;
  // a frame only ever changes its own area.
  const Area &last = s->last;
  size_t n = static_cast<size_t>(s->channels);
  if (s->dispose == DISPOSE_BACKGROUND) {
    for (int y = last.y0; y < last.y1; y++)
      std::fill_n(&s->canvas[(static_cast<size_t>(y) * sw + last.x0) * n],
                  (last.x1 - last.x0) * n, s->background);
  } else if (s->dispose == DISPOSE_PREVIOUS) {
    restorearea(s, last);
  }
  s->last = onscreen(d, sw, sh);
  if (gcb.DisposalMode == DISPOSE_PREVIOUS) keeparea(s, s->last);
  s->dispose = gcb.DisposalMode;
  int rows = 0;
  bool whole = drawframe(s, gcb, &rows);
  if (!whole && rows == 0) return fail(true, GifErrorString(s->gif->Error));
  double delay = 0;
  if (s->animated)  // browsers show delays below 2/100 s as 1/10 s
    delay = gcb.DelayTime < 2 ? 0.1 : gcb.DelayTime / 100.0;
  setframe(frame, sw, sh, s->canvas.data(), delay, s->channels);
  if (!whole) {
    // The rows read stay shown, and the animation ends with them.
    saypartial(s, rows, error, errorsize);
    s->frames = s->next;
    s->ended = true;
  }
  s->next++;
  return 1;
}

// Restarts the animation and replays it up to `seconds`; the last frame is
// always left to be read.
int gifseek(void *state, double seconds) {
  auto *s = static_cast<State *>(state);
  int err;
  if (!restart(s, &err)) return 0;
  if (seconds <= 0) return 1;
  if (s->frames < 0) {
    char ignored[128];  // a bad frame just ends the count
    bool begun;
    s->frames = countframes(s->input, INT_MAX, &begun, ignored, sizeof ignored);
  }
  double t = 0;
  tyimage_frame f;
  char ignored[128];  // a seek reports no errors; the next read does
  while (s->next < s->frames - 1 && t < seconds && gifread(s, &f, ignored, sizeof ignored) == 1)
    t += f.delay;
  return 1;
}

}  // namespace

constexpr tyimage_signature gifsignatures[] = {signature("GIF87a"), signature("GIF89a"),
                                               kEndOfSignatures};

const tyimage_decoder gifdecoder = {
    .version = TYIMAGE_DECODER_VERSION,
    .name = "GIF",
    .extensions = "gif",
    .signatures = gifsignatures,
    .open = gifopen,
    .read = gifread,
    .seek = gifseek,
    .close = gifclose};

}  // namespace ty::image
