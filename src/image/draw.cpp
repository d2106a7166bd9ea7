// Places a frame, grey or colour, into a rectangle of a context's image buffer
// or colour picture: aspect, fit or fill, zoom and centre; area averaging in
// linear light (channel by channel) when shrinking, a cubic filter
// (stb_image_resize) when enlarging.
#include <algorithm>
#include <cmath>
#include <vector>

#define STB_IMAGE_RESIZE_IMPLEMENTATION
#define STB_IMAGE_RESIZE_STATIC
// The resizer's internal checks include one that every filter weight is
// non-zero, which an interpolating cubic breaks at exact pixel positions, where
// a zero weight is right; they are consistency checks of its own, so they are off.
#define STBIR_ASSERT(x) ((void)0)
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#endif
#include <stb/stb_image_resize.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

#include "image/bands.h"
#include "image/heldsignals.h"
#include "image/tone.h"
#include "tyimage.h"

using namespace ty::image;

namespace {

// Width / height of one image pixel: half a cell each way, so a cell's ratio.
double pixelaspect(double cellaspect, const ty_font *font) {
  if (cellaspect > 0) return cellaspect;
  int h = font && font->height > 0 ? font->height : 16;
  return 8.0 / h;
}

// One output pixel of an axis: the source pixels it covers and their shares.
struct Span {
  int first, count;  // source pixels first .. first + count - 1
  size_t weights;    // offset of their shares in the weight list
  float outside;     // share of the background beyond the picture
};

// Area shares of source pixels 0..size-1 for output pixels 0..out-1 whose
// left edges sit at origin + d * step in source coordinates.
void spans(int size, int out, double origin, double step, std::vector<Span> &s,
           std::vector<float> &w) {
  s.resize(static_cast<size_t>(out));
  w.clear();
  for (int d = 0; d < out; d++) {
    double a = origin + d * step, b = a + step;
    double lo = std::max(a, 0.0), hi = std::min(b, static_cast<double>(size));
    Span &sp = s[static_cast<size_t>(d)];
    sp.weights = w.size();
    sp.first = 0;
    sp.count = 0;
    float inside = 0;
    if (hi > lo) {
      int i0 = static_cast<int>(std::floor(lo)), i1 = static_cast<int>(std::ceil(hi));
      sp.first = i0;
      sp.count = i1 - i0;
      for (int i = i0; i < i1; i++) {
        float share = static_cast<float>((std::min(hi, i + 1.0) - std::max(lo, static_cast<double>(i))) / step);
        w.push_back(share);
        inside += share;
      }
    }
    sp.outside = std::max(0.0f, 1.0f - inside);
  }
}

// Rows r0..r1-1 of the source (pixels of W channels) averaged across into
// the output columns that `sx` describes, in linear light, each channel on
// its own: (r1 - r0) rows of sx.size() pixels of W values.
template <int W>
void averageacross(const tyimage_frame *f, const std::vector<Span> &sx,
                   const std::vector<float> &wx, float background, int r0, int r1, float *out) {
  size_t width = sx.size();
  for (int r = r0; r < r1; r++) {
    const unsigned char *src = f->pixels + static_cast<size_t>(r) * f->stride;
    float *dst = out + static_cast<size_t>(r - r0) * width * W;
    for (size_t d = 0; d < width; d++) {
      const Span &s = sx[d];
      const float *w = wx.data() + s.weights;
      const unsigned char *from = src + static_cast<size_t>(s.first) * W;
      float sum[W];
      for (int c = 0; c < W; c++) sum[c] = s.outside * background;
      for (int i = 0; i < s.count; i++)
        for (int c = 0; c < W; c++) sum[c] += w[i] * srgbtolinearf[from[i * W + c]];
      for (int c = 0; c < W; c++) dst[d * W + c] = sum[c];
    }
  }
}

// Every source column averaged down into the output rows that `sy`
// describes, in linear light: sy.size() rows of f->width pixels of W values.
template <int W>
void averagedown(const tyimage_frame *f, const std::vector<Span> &sy,
                 const std::vector<float> &wy, float background, float *out) {
  size_t values = static_cast<size_t>(f->width) * W;
  for (size_t e = 0; e < sy.size(); e++) {
    const Span &s = sy[e];
    float *dst = out + e * values;
    std::fill_n(dst, values, s.outside * background);
    for (int j = 0; j < s.count; j++) {
      const unsigned char *src = f->pixels + static_cast<size_t>(s.first + j) * f->stride;
      float w = wy[s.weights + static_cast<size_t>(j)];
      for (size_t i = 0; i < values; i++) dst[i] += w * srgbtolinearf[src[i]];
    }
  }
}

// Linear luminance of red, green and blue in linear light.
inline float luminance(const float *v) {
  return 0.2126f * v[0] + 0.7152f * v[1] + 0.0722f * v[2];
}

struct Target {
  unsigned char *pixels;  // top left of the rectangle in the image buffer or colour picture
  int stride, width, height;
  int channels;           // 1: the image buffer; 3: the colour picture (always encoded)
  bool encoded;
  unsigned char background;
  float backgroundlinear;
  unsigned char out(float linear) const {
    linear = std::clamp(linear, 0.0f, 1.0f);
    return encoded ? linear16tosrgb[static_cast<int>(linear * 65535 + 0.5f)]
                   : static_cast<unsigned char>(linear * 255 + 0.5f);
  }
  unsigned char *row(int e) const { return pixels + static_cast<size_t>(e) * stride; }
  // Writes the pixel of W linear values at `dst`: a grey (grey frames are
  // drawn into a grey target only), or the channels, or their luminance into
  // a grey target.
  template <int W>
  void put(unsigned char *dst, const float *v) const {
    if constexpr (W == 1) {
      dst[0] = out(v[0]);
    } else if (channels == 3) {
      for (int c = 0; c < 3; c++) dst[c] = out(v[c]);
    } else {
      dst[0] = out(luminance(v));
    }
  }
  void fill() const {
    for (int e = 0; e < height; e++)
      std::fill_n(row(e), static_cast<size_t>(width) * channels, background);
  }
};

// M source rows of values v0..v1-1, weighted by w, added to `down` in
// linear light: a few rows at a time, so each sum is read and written once
// for them.
template <int M>
void addrows(float *down, const unsigned char *const *src, const float *w, size_t v0, size_t v1) {
  for (size_t i = v0; i < v1; i++) {
    float sum = down[i];
    for (int k = 0; k < M; k++) sum += w[k] * srgbtolinearf[src[k][i]];
    down[i] = sum;
  }
}

// Colour shrinks down first: each output row gathers its source rows into
// one row of sums in a flat loop over the channels, then averages across;
// every source value is read once where it is needed.
void shrinkcolour(const tyimage_frame *f, const Target &t, double ox, double oy, double stepx,
                  double stepy) {
  constexpr int W = 3;
  std::vector<Span> sx, sy;
  std::vector<float> wx, wy;
  spans(f->width, t.width, ox, stepx, sx, wx);
  spans(f->height, t.height, oy, stepy, sy, wy);
  int col0 = f->width, col1 = 0;
  for (const Span &s : sx)
    if (s.count) col0 = std::min(col0, s.first), col1 = std::max(col1, s.first + s.count);
  size_t v0 = static_cast<size_t>(col0) * W, v1 = static_cast<size_t>(std::max(col0, col1)) * W;
  size_t work = 0;
  for (const Span &s : sy) work += static_cast<size_t>(s.count) * (v1 - v0);
  inbands(static_cast<size_t>(t.height), work, [&](size_t from, size_t to) {
    std::vector<float> down(v1);
    for (size_t e = from; e < to; e++) {
      const Span &s = sy[e];
      float insidey = 0;
      std::fill(down.begin() + static_cast<ptrdiff_t>(v0), down.end(), 0.0f);
      for (int j = 0; j < s.count; j += 4) {
        const unsigned char *src[4];
        float w[4];
        int m = std::min(4, s.count - j);
        for (int k = 0; k < m; k++) {
          src[k] = f->pixels + static_cast<size_t>(s.first + j + k) * f->stride;
          w[k] = wy[s.weights + static_cast<size_t>(j + k)];
          insidey += w[k];
        }
        switch (m) {
          case 4: addrows<4>(down.data(), src, w, v0, v1); break;
          case 3: addrows<3>(down.data(), src, w, v0, v1); break;
          case 2: addrows<2>(down.data(), src, w, v0, v1); break;
          default: addrows<1>(down.data(), src, w, v0, v1); break;
        }
      }
      unsigned char *dst = t.row(static_cast<int>(e));
      for (int d = 0; d < t.width; d++) {
        const Span &r = sx[static_cast<size_t>(d)];
        const float *w = wx.data() + r.weights;
        const float *from = down.data() + static_cast<size_t>(r.first) * W;
        float outside = (r.outside * insidey + s.outside) * t.backgroundlinear;
        float sum[W] = {outside, outside, outside};
        for (int i = 0; i < r.count; i++)
          for (int c = 0; c < W; c++) sum[c] += w[i] * from[i * W + c];
        t.put<W>(dst + static_cast<size_t>(d) * t.channels, sum);
      }
    }
  });
}

// Grey shrinks across first: each source row needed is averaged into the
// output columns, then those rows down.
void shrinkgrey(const tyimage_frame *f, const Target &t, double ox, double oy, double stepx,
                double stepy) {
  std::vector<Span> sx, sy;
  std::vector<float> wx, wy;
  spans(f->width, t.width, ox, stepx, sx, wx);
  spans(f->height, t.height, oy, stepy, sy, wy);
  int row0 = f->height, row1 = 0;
  for (const Span &s : sy)
    if (s.count) row0 = std::min(row0, s.first), row1 = std::max(row1, s.first + s.count);
  // Each source row needed, averaged across into the output columns.
  std::vector<float> across(static_cast<size_t>(std::max(row1 - row0, 0)) * t.width);
  // Rows are independent, so large pictures are shared out in bands.
  size_t rows = static_cast<size_t>(std::max(row1 - row0, 0));
  inbands(rows, rows * static_cast<size_t>(f->width), [&](size_t from, size_t to) {
    averageacross<1>(f, sx, wx, t.backgroundlinear, row0 + static_cast<int>(from),
                     row0 + static_cast<int>(to), across.data() + from * t.width);
  });
  for (int e = 0; e < t.height; e++) {
    const Span &s = sy[static_cast<size_t>(e)];
    const float *w = wy.data() + s.weights;
    unsigned char *dst = t.row(e);
    for (int d = 0; d < t.width; d++) {
      float sum = s.outside * t.backgroundlinear;
      for (int j = 0; j < s.count; j++)
        sum += w[j] * across[static_cast<size_t>(s.first + j - row0) * t.width + d];
      dst[d] = t.out(sum);
    }
  }
}

// The output pixels lo..hi-1 of an axis whose source coordinates lie inside.
void inside(int size, int out, double origin, double step, int *lo, int *hi) {
  *lo = std::clamp(static_cast<int>(std::ceil(-origin / step - 1e-9)), 0, out);
  *hi = std::clamp(static_cast<int>(std::floor((size - origin) / step + 1e-9)), *lo, out);
}

// The cubic resize of the part s0..s1, t0..t1 of the source (fractions of
// its size) into `dst` (w x h pixels of W bytes, `stride` apart), in sRGB
// values as the resizer takes them.
template <int W>
bool resizeencoded(const tyimage_frame *f, unsigned char *dst, int w, int h, int stride, double s0,
                   double t0, double s1, double t1) {
  return stbir_resize_region(f->pixels, f->width, f->height, f->stride, dst, w, h, stride,
                             STBIR_TYPE_UINT8, W, STBIR_ALPHA_CHANNEL_NONE, 0, STBIR_EDGE_CLAMP,
                             STBIR_EDGE_CLAMP, STBIR_FILTER_CATMULLROM, STBIR_FILTER_CATMULLROM,
                             STBIR_COLORSPACE_SRGB, nullptr, s0, t0, s1, t1) != 0;
}

template <int W>
bool enlarge(const tyimage_frame *f, const Target &t, double ox, double oy, double stepx,
             double stepy) {
  t.fill();
  int x0, x1, y0, y1;
  inside(f->width, t.width, ox, stepx, &x0, &x1);
  inside(f->height, t.height, oy, stepy, &y0, &y1);
  if (x1 <= x0 || y1 <= y0) return true;
  double s0 = (ox + x0 * stepx) / f->width, s1 = (ox + x1 * stepx) / f->width;
  double t0 = (oy + y0 * stepy) / f->height, t1 = (oy + y1 * stepy) / f->height;
  int w = x1 - x0, h = y1 - y0;
  if constexpr (W == 3) {
    if (t.channels == 1) {
      // Colour into the image buffer: resized as it is, then each pixel's
      // luminance written.
      std::vector<unsigned char> mid(static_cast<size_t>(w) * h * W);
      if (!resizeencoded<W>(f, mid.data(), w, h, w * W, s0, t0, s1, t1)) return false;
      for (int e = 0; e < h; e++) {
        unsigned char *p = t.row(y0 + e) + x0;
        const unsigned char *q = mid.data() + static_cast<size_t>(e) * w * W;
        for (int d = 0; d < w; d++, q += W) {
          float v[W] = {srgbtolinearf[q[0]], srgbtolinearf[q[1]], srgbtolinearf[q[2]]};
          t.put<W>(p + d, v);
        }
      }
      return true;
    }
  }
  // Grey into the image buffer, or colour into the colour picture (which
  // holds sRGB values, as the resizer gives them).
  unsigned char *dst = t.row(y0) + static_cast<size_t>(x0) * W;
  if (!resizeencoded<W>(f, dst, w, h, t.stride, s0, t0, s1, t1)) return false;
  if (!t.encoded)
    for (int e = y0; e < y1; e++) {
      unsigned char *p = t.row(e);
      for (int d = x0; d < x1; d++) p[d] = t.out(srgbtolinearf[p[d]]);
    }
  return true;
}

// One axis grows and the other shrinks: the shrinking axis is averaged first
// (area in linear light, as when both shrink), then the cubic enlarges the
// other one. Left to the resizer alone, a steep shrink costs it time in
// proportion to the ratio for every output pixel.
template <int W>
bool mixed(const tyimage_frame *f, const Target &t, double ox, double oy, double stepx,
           double stepy) {
  t.fill();
  std::vector<Span> spans1;
  std::vector<float> weights, mid, out;
  bool growx = stepx < 1;
  int lo, hi, midw, midh, outw, outh;
  double s0 = 0, s1 = 1, t0 = 0, t1 = 1;
  if (growx) {
    spans(f->height, t.height, oy, stepy, spans1, weights);
    inside(f->width, t.width, ox, stepx, &lo, &hi);
    midw = f->width, midh = t.height, outw = hi - lo, outh = t.height;
    s0 = (ox + lo * stepx) / f->width, s1 = (ox + hi * stepx) / f->width;
    mid.resize(static_cast<size_t>(midw) * midh * W);
    averagedown<W>(f, spans1, weights, t.backgroundlinear, mid.data());
  } else {
    spans(f->width, t.width, ox, stepx, spans1, weights);
    inside(f->height, t.height, oy, stepy, &lo, &hi);
    midw = t.width, midh = f->height, outw = t.width, outh = hi - lo;
    t0 = (oy + lo * stepy) / f->height, t1 = (oy + hi * stepy) / f->height;
    mid.resize(static_cast<size_t>(midw) * midh * W);
    averageacross<W>(f, spans1, weights, t.backgroundlinear, 0, f->height, mid.data());
  }
  if (outw <= 0 || outh <= 0) return true;
  out.resize(static_cast<size_t>(outw) * outh * W);
  stbir_filter fx = growx ? STBIR_FILTER_CATMULLROM : STBIR_FILTER_BOX;
  stbir_filter fy = growx ? STBIR_FILTER_BOX : STBIR_FILTER_CATMULLROM;
  int bytes = static_cast<int>(sizeof(float)) * W;
  if (!stbir_resize_region(mid.data(), midw, midh, midw * bytes, out.data(), outw, outh,
                           outw * bytes, STBIR_TYPE_FLOAT, W, STBIR_ALPHA_CHANNEL_NONE, 0,
                           STBIR_EDGE_CLAMP, STBIR_EDGE_CLAMP, fx, fy, STBIR_COLORSPACE_LINEAR,
                           nullptr, s0, t0, s1, t1))
    return false;
  int x0 = growx ? lo : 0, y0 = growx ? 0 : lo;
  for (int e = 0; e < outh; e++) {
    unsigned char *p = t.row(y0 + e) + static_cast<size_t>(x0) * t.channels;
    const float *q = out.data() + static_cast<size_t>(e) * outw * W;
    for (int d = 0; d < outw; d++) t.put<W>(p + static_cast<size_t>(d) * t.channels, q + d * W);
  }
  return true;
}

// Where an edge of the picture shows inside the rectangle and falls inside a
// cell (two image pixels), that cell would draw a half-lit glyph, a frame of
// stray characters along the edge: the picture's extent and position on this
// axis are then rounded to whole cells, a change of at most one cell. `out` is
// the rectangle's size, `extent` the picture's and `lead` its first edge, in
// image pixels; `size` is the picture's in its own pixels.
void snaptocells(int out, double size, double extent, double lead, double &step,
                 double &origin) {
  const double tiny = 1e-9;
  if (lead <= tiny && lead + extent >= out - tiny) return;  // no edge shows
  double e = std::max(2.0, 2 * std::round(extent / 2));
  double l = 2 * std::round((lead + (extent - e) / 2) / 2);  // the centre stays within a cell
  if (std::fabs(e - extent) < tiny && std::fabs(l - lead) < tiny) return;
  step = size / e;
  origin = -l * step;
}

}  // namespace

namespace {

// Where a frame of w x h pixels lands in a target of tw x th image pixels:
// the whole picture's size there (image pixels), the source pixels per image
// pixel, and the source point at the target's top left corner.
struct Geometry {
  double X, Y, stepx, stepy, ox, oy;
};

Geometry geometry(double w, double h, const tyimage_view *v, double pa, int tw, int th) {
  Geometry g;
  // Output size of the whole picture in image pixels, at zoom 1.
  g.X = tw;
  g.Y = g.X * pa * h / w;
  if (v->fill ? g.Y < th : g.Y > th) {
    g.Y = th;
    g.X = g.Y * w / (pa * h);
  }
  double zoom = v->zoom > 0 ? v->zoom : 1;
  g.X *= zoom;
  g.Y *= zoom;
  double cx = (0.5 + v->panx) * w, cy = (0.5 + v->pany) * h;
  g.stepx = w / g.X;
  g.stepy = h / g.Y;
  g.ox = cx - tw / 2.0 * g.stepx;
  g.oy = cy - th / 2.0 * g.stepy;
  snaptocells(tw, w, g.X, tw / 2.0 - (0.5 + v->panx) * g.X, g.stepx, g.ox);
  snaptocells(th, h, g.Y, th / 2.0 - (0.5 + v->pany) * g.Y, g.stepy, g.oy);
  g.X = w / g.stepx;
  g.Y = h / g.stepy;
  return g;
}

// The rectangle clipped to the context; false when nothing is left.
bool clip(const ty_context *c, int *x1, int *y1, int *x2, int *y2) {
  *x1 = std::max(*x1, 0);
  *y1 = std::max(*y1, 0);
  *x2 = std::min(*x2, c->params.width);
  *y2 = std::min(*y2, c->params.height);
  return *x2 > *x1 && *y2 > *y1;
}

// A colour frame at its own size on whole pixels: each pixel copied (the
// average of one pixel in linear light gives back its sRGB value, for every
// value), the background where the picture does not reach.
bool copied(const tyimage_frame *f, const Target &t, const Geometry &g) {
  if (t.channels != 3 || g.stepx != 1 || g.stepy != 1 || g.ox != std::floor(g.ox) ||
      g.oy != std::floor(g.oy) || std::fabs(g.ox) > f->width || std::fabs(g.oy) > f->height)
    return false;
  int ox = static_cast<int>(g.ox), oy = static_cast<int>(g.oy);
  int x0 = std::clamp(-ox, 0, t.width), x1 = std::clamp(f->width - ox, x0, t.width);
  for (int e = 0; e < t.height; e++) {
    unsigned char *dst = t.row(e);
    int y = oy + e;
    if (y < 0 || y >= f->height) {
      std::fill_n(dst, static_cast<size_t>(t.width) * 3, t.background);
      continue;
    }
    std::fill_n(dst, static_cast<size_t>(x0) * 3, t.background);
    std::copy_n(f->pixels + static_cast<size_t>(y) * f->stride + static_cast<size_t>(ox + x0) * 3,
                static_cast<size_t>(x1 - x0) * 3, dst + static_cast<size_t>(x0) * 3);
    std::fill_n(dst + static_cast<size_t>(x1) * 3, static_cast<size_t>(t.width - x1) * 3,
                t.background);
  }
  return true;
}

template <int W>
int scale(const tyimage_frame *f, const Target &t, const Geometry &g) {
  if constexpr (W == 3)
    if (copied(f, t, g)) return 1;
  if (g.stepx >= 1 && g.stepy >= 1) {
    if constexpr (W == 3)
      shrinkcolour(f, t, g.ox, g.oy, g.stepx, g.stepy);
    else
      shrinkgrey(f, t, g.ox, g.oy, g.stepx, g.stepy);
    return 1;
  }
  if (g.stepx >= 1 || g.stepy >= 1) return mixed<W>(f, t, g.ox, g.oy, g.stepx, g.stepy) ? 1 : 0;
  return enlarge<W>(f, t, g.ox, g.oy, g.stepx, g.stepy) ? 1 : 0;
}

int draw(ty_context *c, const tyimage_frame *f, const tyimage_view *v, int x1, int y1, int x2,
         int y2) {
  if (!clip(c, &x1, &y1, &x2, &y2)) return 1;
  tyimage_view none{};
  if (!v) v = &none;
  Target t;
  // The colour picture, where the context has one, takes the frame as sRGB
  // values; else the image buffer, in the view's values.
  unsigned char *colour = ty_colourimage(c, 0);
  t.channels = colour ? 3 : 1;
  t.pixels = (colour ? colour : c->imagebuffer) +
             (static_cast<size_t>(2 * y1) * c->imgwidth + 2 * x1) * t.channels;
  t.stride = c->imgwidth * t.channels;
  t.width = 2 * (x2 - x1);
  t.height = 2 * (y2 - y1);
  t.encoded = colour || v->encoded != 0;
  t.background = static_cast<unsigned char>(std::clamp(v->background, 0, 255));
  t.backgroundlinear = t.encoded ? srgbtolinearf[t.background] : t.background / 255.0f;
  if (!f || f->width < 1 || f->height < 1 || !f->pixels) {
    t.fill();
    return 1;
  }
  // A frame of pixels taller than wide stands for a picture as much taller.
  double pa = pixelaspect(v->cellaspect, c->params.font);
  if (f->pixelaspect > 0) pa /= f->pixelaspect;
  Geometry g = geometry(f->width, f->height, v, pa, t.width, t.height);
  if (f->channels == 3) return scale<3>(f, t, g);
  if (t.channels == 1) return scale<1>(f, t, g);
  // A grey frame for the colour picture: drawn as grey sRGB values, as the
  // image buffer would take them, then copied into the three channels.
  std::vector<unsigned char> grey(static_cast<size_t>(t.width) * t.height);
  Target one = t;
  one.pixels = grey.data();
  one.stride = t.width;
  one.channels = 1;
  int rc = scale<1>(f, one, g);
  for (int e = 0; e < t.height; e++) {
    const unsigned char *from = grey.data() + static_cast<size_t>(e) * t.width;
    unsigned char *to = t.row(e);
    for (int d = 0; d < t.width; d++, to += 3) to[0] = to[1] = to[2] = from[d];
  }
  return rc;
}

}  // namespace

int tyimage_fitheight(int width, int height, int columns, double cellaspect,
                      const ty_font *font) {
  if (width < 1 || height < 1 || columns < 1) return 1;
  double rows = columns * pixelaspect(cellaspect, font) * height / width;
  return std::max(1, static_cast<int>(std::lround(std::min(rows, 1e6))));
}

int tyimage_place(const ty_context *c, int width, int height, const tyimage_view *v, int x1,
                  int y1, int x2, int y2, tyimage_placement *p) {
  *p = {};
  if (!clip(c, &x1, &y1, &x2, &y2) || width < 1 || height < 1) return 0;
  tyimage_view none{};
  if (!v) v = &none;
  int tw = 2 * (x2 - x1), th = 2 * (y2 - y1);
  Geometry g = geometry(width, height, v, pixelaspect(v->cellaspect, c->params.font), tw, th);
  double left = std::max(g.ox, 0.0), right = std::min(g.ox + tw * g.stepx, double(width));
  double top = std::max(g.oy, 0.0), bottom = std::min(g.oy + th * g.stepy, double(height));
  if (right < left) right = left;
  if (bottom < top) bottom = top;
  // Image pixels are half a cell each way.
  *p = {.x = x1 - g.ox / g.stepx / 2,
        .y = y1 - g.oy / g.stepy / 2,
        .width = g.X / 2,
        .height = g.Y / 2,
        .sourcex = left,
        .sourcey = top,
        .sourcewidth = right - left,
        .sourceheight = bottom - top};
  return 1;
}

int tyimage_draw(ty_context *c, const tyimage_frame *f, const tyimage_view *v, int x1, int y1,
                 int x2, int y2) {
  heldsignals held;  // the bands' helper threads take no signal of the program
  // Memory for the averages may run out; that is the failure, not an exception.
  try {
    return draw(c, f, v, x1, y1, x2, y2);
  } catch (...) {
    return 0;
  }
}
