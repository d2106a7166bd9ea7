// GIF through giflib: every frame of an animation composed on a canvas, with
// its delay, transparency and disposal.
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <vector>

#include <gif_lib.h>

#include "image/decoders.h"
#include "image/tone.h"

namespace ty::image {
namespace {

struct Reader {
  const unsigned char *data;
  size_t size, pos;
};

int readbytes(GifFileType *gif, GifByteType *buffer, int count) {
  auto *r = static_cast<Reader *>(gif->UserData);
  size_t n = r->size - r->pos < static_cast<size_t>(count) ? r->size - r->pos
                                                           : static_cast<size_t>(count);
  std::memcpy(buffer, r->data + r->pos, n);
  r->pos += n;
  return static_cast<int>(n);
}

struct State {
  GifFileType *gif = nullptr;
  Reader reader{};
  int next = 0;      // index of the next frame
  int dispose = DISPOSAL_UNSPECIFIED;  // disposal of the frame shown last
  GifImageDesc last{};                 // and its rectangle
  uint8_t background = 0;
  std::vector<unsigned char> canvas, saved;
};

void gifclose(void *state) {
  auto *s = static_cast<State *>(state);
  int err;
  if (s->gif) DGifCloseFile(s->gif, &err);
  delete s;
}

void *gifopen(const tyimage_input *in, tyimage_info *out, char *error, size_t errorsize) {
  auto *s = new State;
  s->reader = {in->data, in->size, 0};
  int err = 0;
  s->gif = DGifOpen(&s->reader, readbytes, &err);
  if (s->gif && DGifSlurp(s->gif) != GIF_OK) err = s->gif->Error;
  if (!s->gif || err || s->gif->ImageCount < 1 || s->gif->SWidth < 1 || s->gif->SHeight < 1) {
    const char *why = err ? GifErrorString(err) : "no image in the file";
    std::snprintf(error, errorsize, "corrupt GIF file (%s)", why ? why : "unknown error");
    gifclose(s);
    return nullptr;
  }
  if (refusesize(s->gif->SWidth, s->gif->SHeight, error, errorsize)) {
    gifclose(s);
    return nullptr;
  }
  int bg = in->options->background;
  s->background = static_cast<uint8_t>(bg < 0 ? 0 : bg > 255 ? 255 : bg);
  s->canvas.assign(static_cast<size_t>(s->gif->SWidth) * s->gif->SHeight, s->background);
  out->width = s->gif->SWidth;
  out->height = s->gif->SHeight;
  out->animated = s->gif->ImageCount > 1;
  return s;
}

int gifread(void *state, tyimage_frame *frame, char *, size_t) {
  auto *s = static_cast<State *>(state);
  GifFileType *g = s->gif;
  if (s->next >= g->ImageCount) return 0;
  const SavedImage &img = g->SavedImages[s->next];
  GraphicsControlBlock gcb{};
  gcb.TransparentColor = NO_TRANSPARENT_COLOR;
  DGifSavedExtensionToGCB(g, s->next, &gcb);
  int sw = g->SWidth, sh = g->SHeight;
  // The disposal of the frame shown last applies before this one is drawn.
  if (s->dispose == DISPOSE_BACKGROUND) {
    for (int y = s->last.Top; y < s->last.Top + s->last.Height; y++)
      for (int x = s->last.Left; x < s->last.Left + s->last.Width; x++)
        if (y >= 0 && y < sh && x >= 0 && x < sw)
          s->canvas[static_cast<size_t>(y) * sw + x] = s->background;
  } else if (s->dispose == DISPOSE_PREVIOUS && s->saved.size() == s->canvas.size()) {
    s->canvas = s->saved;
  }
  if (gcb.DisposalMode == DISPOSE_PREVIOUS) s->saved = s->canvas;
  s->dispose = gcb.DisposalMode;
  s->last = img.ImageDesc;

  const ColorMapObject *map = img.ImageDesc.ColorMap ? img.ImageDesc.ColorMap : g->SColorMap;
  uint8_t greys[256];
  for (int i = 0; i < 256; i++)
    greys[i] = map && i < map->ColorCount
                   ? greyof(map->Colors[i].Red, map->Colors[i].Green, map->Colors[i].Blue)
                   : 0;
  const GifImageDesc &d = img.ImageDesc;
  // A frame without pixels (giflib keeps none for an empty or oversized
  // one) leaves the canvas as it is.
  for (int y = 0; img.RasterBits && y < d.Height; y++) {
    int cy = d.Top + y;
    if (cy < 0 || cy >= sh) continue;
    for (int x = 0; x < d.Width; x++) {
      int cx = d.Left + x;
      if (cx < 0 || cx >= sw) continue;
      int index = img.RasterBits[static_cast<size_t>(y) * d.Width + x];
      if (index == gcb.TransparentColor) continue;
      s->canvas[static_cast<size_t>(cy) * sw + cx] = greys[index];
    }
  }
  double delay = 0;
  if (g->ImageCount > 1)  // browsers show delays below 2/100 s as 1/10 s
    delay = gcb.DelayTime < 2 ? 0.1 : gcb.DelayTime / 100.0;
  setframe(frame, sw, sh, s->canvas.data(), delay);
  s->next++;
  return 1;
}

// Restarts the animation; frames are held in memory, so any time is reachable.
int gifseek(void *state, double seconds) {
  auto *s = static_cast<State *>(state);
  std::fill(s->canvas.begin(), s->canvas.end(), s->background);
  s->next = 0;
  s->dispose = DISPOSAL_UNSPECIFIED;
  double t = 0;
  tyimage_frame f;
  char none[1];
  while (s->next < s->gif->ImageCount - 1 && t < seconds && gifread(s, &f, none, 0) == 1)
    t += f.delay;
  return 1;
}

}  // namespace

const tyimage_decoder gifdecoder = {
    .name = "GIF", .open = gifopen, .read = gifread, .seek = gifseek, .close = gifclose};

}  // namespace ty::image
