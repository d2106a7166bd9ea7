// The FFmpeg plugin: video files, and a YUV4MPEG2 stream on standard input.
// Grey comes straight from the luma plane where the format has one; colour
// is RGB from swscale, shrunk in linear light by a whole factor to the
// caller's size.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "image/plugin.h"
#include "image/reduce.h"

namespace {

struct State {
  AVFormatContext *format = nullptr;
  AVCodecContext *codec = nullptr;
  AVIOContext *io = nullptr;
  AVPacket *packet = nullptr;
  AVFrame *frame = nullptr;
  SwsContext *sws = nullptr;
  SwsContext *rgbsws = nullptr;  // to RGB at full size, for colour frames
  int rgbkey[6] = {};  // what rgbsws was set up for: size, format, matrix, range, bytes a pixel
  int stream = -1;
  bool colour = false;             // the caller asked for colour
  int minwidth = 0, minheight = 0;  // the caller's smallest useful size
  double aspect = 0;                // the caller's pixels' width / height, 0 square
  bool video = false;               // frames on a time line, not a still picture
  double rate = 25;        // frames per second
  bool draining = false;   // the input ended; the decoder gives what it holds
  // A stream: the bytes the loader already read, then descriptor `fd`.
  const unsigned char *prefix = nullptr;
  size_t prefixsize = 0, prefixpos = 0;
  int fd = -1;
  std::vector<unsigned char> grey, rgb, fullrgb;  // fullrgb: before the shrink
  std::vector<uint32_t> sums;                     // the shrink's scratch
};

// Gives FFmpeg the prefix first and then the descriptor. A short count is allowed, so one call
// never mixes the two: with 100 bytes of prefix left and room for 65536, it returns 100 and the
// next call reads from fd.
int readstream(void *opaque, uint8_t *buffer, int size) {
  auto *s = static_cast<State *>(opaque);
  if (s->prefixpos < s->prefixsize) {
    size_t n = s->prefixsize - s->prefixpos;
    if (n > static_cast<size_t>(size)) n = static_cast<size_t>(size);
    std::memcpy(buffer, s->prefix + s->prefixpos, n);
    s->prefixpos += n;
    return static_cast<int>(n);
  }
  while (s->fd >= 0) {
    ssize_t n = read(s->fd, buffer, static_cast<size_t>(size));
    if (n < 0 && errno == EINTR) continue;
    // A read error counts as the end of the input, so frames already received can still be shown.
    if (n <= 0) return AVERROR_EOF;
    return static_cast<int>(n);
  }
  return AVERROR_EOF;
}

void say(char *error, size_t errorsize, const char *what, int rc) {
  char text[AV_ERROR_MAX_STRING_SIZE] = "";
  av_strerror(rc, text, sizeof text);
  std::snprintf(error, errorsize, "%s (%s)", what, text);
}

void ffclose(void *state) {
  auto *s = static_cast<State *>(state);
  sws_freeContext(s->sws);
  sws_freeContext(s->rgbsws);
  av_frame_free(&s->frame);
  av_packet_free(&s->packet);
  avcodec_free_context(&s->codec);
  avformat_close_input(&s->format);
  if (s->io) {
    av_freep(&s->io->buffer);
    avio_context_free(&s->io);
  }
  delete s;
}

void *ffopen(const tyimage_input *in, tyimage_info *info, char *error, size_t errorsize) {
  av_log_set_level(AV_LOG_QUIET);
  auto *s = new (std::nothrow) State;
  if (!s) {
    std::snprintf(error, errorsize, "out of memory");
    return nullptr;
  }
  s->colour = in->options->colour != 0;
  s->minwidth = in->options->minwidth;
  s->minheight = in->options->minheight;
  s->aspect = in->options->pixelaspect > 0 ? in->options->pixelaspect : 0;
  const char *url = in->filename;
  if (in->fd >= 0 || !in->filename) {
    s->prefix = in->data;
    s->prefixsize = in->size;
    s->fd = in->fd;
    auto *buffer = static_cast<unsigned char *>(av_malloc(65536));
    s->io = buffer ? avio_alloc_context(buffer, 65536, 0, s, readstream, nullptr, nullptr) : nullptr;
    s->format = avformat_alloc_context();
    if (!s->io || !s->format) {
      if (!s->io) av_free(buffer);
      std::snprintf(error, errorsize, "out of memory");
      ffclose(s);
      return nullptr;
    }
    s->format->pb = s->io;
    url = "";
  }
  int rc = avformat_open_input(&s->format, url, nullptr, nullptr);
  if (rc < 0) {
    say(error, errorsize, "unknown or unsupported format", rc);
    ffclose(s);
    return nullptr;
  }
  rc = avformat_find_stream_info(s->format, nullptr);
  const AVCodec *codec = nullptr;
  if (rc >= 0) rc = av_find_best_stream(s->format, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
  if (rc < 0 || !codec) {
    say(error, errorsize, "no video in the file", rc < 0 ? rc : AVERROR_DECODER_NOT_FOUND);
    ffclose(s);
    return nullptr;
  }
  s->stream = rc;
  AVStream *st = s->format->streams[s->stream];
  s->codec = avcodec_alloc_context3(codec);
  s->packet = av_packet_alloc();
  s->frame = av_frame_alloc();
  rc = s->codec && s->packet && s->frame ? avcodec_parameters_to_context(s->codec, st->codecpar)
                                         : AVERROR(ENOMEM);
  if (rc >= 0) rc = avcodec_open2(s->codec, codec, nullptr);
  int w = st->codecpar->width, h = st->codecpar->height;
  if (rc < 0) {
    say(error, errorsize, "the video cannot be decoded", rc);
    ffclose(s);
    return nullptr;
  }
  if (ty::image::refusesize(w, h, error, errorsize)) {
    ffclose(s);
    return nullptr;
  }
  AVRational r = av_guess_frame_rate(s->format, st, nullptr);
  if (r.num > 0 && r.den > 0) s->rate = av_q2d(r);
  if (s->rate <= 0 || s->rate > 1000) s->rate = 25;
  info->width = w;
  info->height = h;
  // One frame of a still-picture codec is a picture, anything else a video.
  info->animated = !(st->nb_frames == 1 || st->codecpar->codec_id == AV_CODEC_ID_MJPEG ||
                     st->codecpar->codec_id == AV_CODEC_ID_BMP);
  info->video = info->animated;
  s->video = info->video != 0;
  // A stream, or a copy in memory, is read once.
  if (s->io) info->canseek = 0;
  return s;
}

// Whether a frame's values span the whole range (else video's 16-235).
bool fullrange(const AVFrame *f) {
  auto fmt = static_cast<AVPixelFormat>(f->format);
  return f->color_range == AVCOL_RANGE_JPEG || fmt == AV_PIX_FMT_YUVJ420P ||
         fmt == AV_PIX_FMT_YUVJ422P || fmt == AV_PIX_FMT_YUVJ444P || fmt == AV_PIX_FMT_GRAY8;
}

// Whether a frame of this format has colour: more than grey and alpha, or a palette.
bool hascolour(const AVPixFmtDescriptor *d) {
  return d && (d->nb_components >= 3 || (d->flags & AV_PIX_FMT_FLAG_PAL));
}

// The whole factors across and down that a frame of w x h shrinks by: the
// same both ways, keeping the caller's size; for a video whose caller gave
// its pixels' shape, the factor across that keeps its size in those pixels,
// and that over their aspect down (so each block is one of them).
void factors(const State *s, int w, int h, int *kx, int *ky) {
  *kx = *ky = ty::image::reduction(w, h, s->minwidth, s->minheight);
  if (!s->video || s->aspect <= 0 || s->minwidth <= 0 || s->minheight <= 0) return;
  size_t shown = static_cast<size_t>(h * s->aspect);
  *kx = ty::image::reduction(w, std::max<size_t>(shown, 1), s->minwidth, s->minheight);
  long down = std::lround(*kx / s->aspect);
  *ky = static_cast<int>(std::clamp<long>(down, 1, ty::image::kMaxReduction));
}

// The RGB picture of a decoded frame, in s->rgb: swscale converts it at
// full size with the matrix and range the stream gives (BT.601 when it
// gives none), which its direct converters do fast; then it is shrunk by
// whole factors that keep the caller's size, each block averaged in linear
// light as PNG's are (swscale's own shrinking averages encoded values, and
// with full chroma costs more than this). A video's frames that the wide
// shrinking takes come with a fourth byte to a pixel, unused, which swscale
// writes faster (the same red, green and blue). False when swscale cannot.
bool tocolour(State *s, const AVFrame *f, int *width, int *height, double *aspect) {
  int w = f->width, h = f->height, k, ky;
  factors(s, w, h, &k, &ky);
  auto fmt = static_cast<AVPixelFormat>(f->format);
  const AVPixFmtDescriptor *d = av_pix_fmt_desc_get(fmt);
  int space = f->colorspace;
  if (space < 0 || space == AVCOL_SPC_YCGCO || space > AVCOL_SPC_BT2020_CL)
    space = AVCOL_SPC_UNSPECIFIED;
  int full = fullrange(f) || (d->flags & AV_PIX_FMT_FLAG_RGB) ? 1 : 0;
  bool reduce = k > 1 || ky > 1;
  int bytes = s->video && reduce && ty::image::reducewide() ? 4 : 3;
  int key[6] = {w, h, fmt, space, full, bytes};
  if (!s->rgbsws || std::memcmp(key, s->rgbkey, sizeof key) != 0) {
    sws_freeContext(s->rgbsws);
    s->rgbsws = sws_getContext(w, h, fmt, w, h, bytes == 4 ? AV_PIX_FMT_RGB0 : AV_PIX_FMT_RGB24,
                               SWS_POINT, nullptr, nullptr, nullptr);
    if (!s->rgbsws) return false;
    sws_setColorspaceDetails(s->rgbsws, sws_getCoefficients(space), full,
                             sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16, 1 << 16);
    std::memcpy(s->rgbkey, key, sizeof key);
  }
  size_t rowbytes = static_cast<size_t>(w) * bytes;
  std::vector<unsigned char> &to = reduce ? s->fullrgb : s->rgb;
  to.resize(rowbytes * h);
  uint8_t *planes[4] = {to.data(), nullptr, nullptr, nullptr};
  int strides[4] = {static_cast<int>(rowbytes), 0, 0, 0};
  if (sws_scale(s->rgbsws, f->data, f->linesize, 0, h, planes, strides) != h) return false;
  size_t ow = ty::image::reduced(w, k), oh = ty::image::reduced(h, ky);
  *width = static_cast<int>(ow);
  *height = static_cast<int>(oh);
  *aspect = k == ky ? 0 : static_cast<double>(k) / ky;
  if (!reduce) return true;
  s->rgb.resize(ow * oh * 3);
  s->sums.resize(static_cast<size_t>(w) * 3);
  const unsigned char *rows[ty::image::kMaxReduction];
  for (size_t y = 0; y < oh; y++) {
    size_t count = std::min<size_t>(ky, h - y * ky);
    for (size_t j = 0; j < count; j++) rows[j] = &s->fullrgb[(y * ky + j) * rowbytes];
    ty::image::reducergbdown(rows, static_cast<int>(count), w, bytes, k, s->sums.data(),
                             &s->rgb[y * ow * 3]);
  }
  return true;
}

// The grey picture of a decoded frame, in s->grey.
bool togrey(State *s, const AVFrame *f) {
  int w = f->width, h = f->height;
  s->grey.resize(static_cast<size_t>(w) * h);
  auto fmt = static_cast<AVPixelFormat>(f->format);
  const AVPixFmtDescriptor *d = av_pix_fmt_desc_get(fmt);
  bool luma = d && !(d->flags & (AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL)) &&
              d->comp[0].plane == 0 && d->comp[0].depth == 8 && d->comp[0].step == 1;
  if (luma) {
    // Video luma is limited to 16-235 unless the stream says full range.
    bool full = fullrange(f);
    unsigned char map[256];
    for (int i = 0; i < 256; i++) {
      int v = full ? i : ((i - 16) * 255 + 109) / 219;
      map[i] = static_cast<unsigned char>(v < 0 ? 0 : v > 255 ? 255 : v);
    }
    for (int y = 0; y < h; y++) {
      const uint8_t *src = f->data[0] + static_cast<ptrdiff_t>(y) * f->linesize[0];
      unsigned char *dst = &s->grey[static_cast<size_t>(y) * w];
      for (int x = 0; x < w; x++) dst[x] = map[src[x]];
    }
    return true;
  }
  s->sws = sws_getCachedContext(s->sws, w, h, fmt, w, h, AV_PIX_FMT_GRAY8, SWS_POINT, nullptr,
                                nullptr, nullptr);
  if (!s->sws) return false;
  uint8_t *planes[4] = {s->grey.data(), nullptr, nullptr, nullptr};
  int strides[4] = {w, 0, 0, 0};
  return sws_scale(s->sws, f->data, f->linesize, 0, h, planes, strides) == h;
}

int ffread(void *state, tyimage_frame *frame, char *error, size_t errorsize) {
  auto *s = static_cast<State *>(state);
  for (;;) {
    int rc = avcodec_receive_frame(s->codec, s->frame);
    if (rc == 0) {
      bool ok, colour = s->colour && hascolour(av_pix_fmt_desc_get(
                                          static_cast<AVPixelFormat>(s->frame->format)));
      int width = s->frame->width, height = s->frame->height;
      double aspect = 0;
      try {
        ok = colour ? tocolour(s, s->frame, &width, &height, &aspect) : togrey(s, s->frame);
      } catch (const std::bad_alloc &) {
        av_frame_unref(s->frame);
        std::snprintf(error, errorsize, "out of memory");
        return -1;
      }
      av_frame_unref(s->frame);
      if (!ok) {
        std::snprintf(error, errorsize, "the video frame cannot be converted");
        return -1;
      }
      ty::image::setframe(frame, width, height, colour ? s->rgb.data() : s->grey.data(),
                          1.0 / s->rate, colour ? 3 : 1, aspect);
      return 1;
    }
    if (rc == AVERROR_EOF) return 0;
    if (rc != AVERROR(EAGAIN)) {
      say(error, errorsize, "corrupt video", rc);
      return -1;
    }
    if (s->draining) return 0;
    rc = av_read_frame(s->format, s->packet);
    if (rc < 0) {
      // End of the input (or a cut file): take what the decoder still holds.
      s->draining = true;
      avcodec_send_packet(s->codec, nullptr);
      continue;
    }
    if (s->packet->stream_index == s->stream) {
      rc = avcodec_send_packet(s->codec, s->packet);
      if (rc < 0 && rc != AVERROR(EAGAIN) && rc != AVERROR_INVALIDDATA) {
        av_packet_unref(s->packet);
        say(error, errorsize, "corrupt video", rc);
        return -1;
      }
    }
    av_packet_unref(s->packet);
  }
}

int ffseek(void *state, double seconds) {
  auto *s = static_cast<State *>(state);
  if (s->io) return 0;
  AVStream *st = s->format->streams[s->stream];
  int64_t ts = static_cast<int64_t>(seconds / av_q2d(st->time_base));
  if (st->start_time != AV_NOPTS_VALUE) ts += st->start_time;
  if (av_seek_frame(s->format, s->stream, ts, AVSEEK_FLAG_BACKWARD) < 0) return 0;
  avcodec_flush_buffers(s->codec);
  s->draining = false;
  return 1;
}

const tyimage_decoder decoder = {
    .version = TYIMAGE_DECODER_VERSION,
    .name = "FFmpeg",
    .extensions = "",
    .signatures = nullptr,
    .open = ffopen,
    .read = ffread,
    .seek = ffseek,
    .close = ffclose};

}  // namespace

// C linkage and default visibility let dlsym find the entry by its plain name.
extern "C" __attribute__((visibility("default"))) const tyimage_decoder *tyimage_plugin(void) {
  return &decoder;
}
