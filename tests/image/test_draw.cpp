// Drawing into a context: placement (aspect, fit, fill, zoom, centre) and the
// tones of shrinking against a plain area-average reference in linear light.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "tyimage.h"

namespace {

// Draws small generated pictures into a memory context with tyimage_draw and checks where they
// land and which tones result. Sizes passed to Context are in cells, and each cell holds 2 x 2
// image pixels, so 8 x 4 cells give 16 x 8 pixels. Picture owns the grey values while its frame
// only points at them, so the Picture must stay alive and unchanged in size until the drawing is
// done. The expected tones come from the sRGB curve, its inverse and a slow reference average.
double tolinear(double v) {
  v /= 255;
  return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}
// Inverse of tolinear: takes light from 0 to 1 and returns 0 to 255. The two branches meet because
// 0.0031308 * 12.92 is about 0.04045.
double toencoded(double v) {
  return 255 * (v <= 0.0031308 ? v * 12.92 : 1.055 * std::pow(v, 1 / 2.4) - 0.055);
}

struct Context {
  ty_context *c;
  unsigned char *colour = nullptr;  // the colour picture, when asked for
  Context(int width, int height, const ty_font *font = &ty_font16, bool colours = false) {
    ty_displayparams p{};
    p.width = width;
    p.height = height;
    p.font = font;
    p.supported = colours ? TY_COLOURS | 0x1f : 0;
    c = ty_init(&mem_d, &p, nullptr);
    if (colours) colour = ty_colourimage(c, 1);
  }
  ~Context() { ty_close(c); }
  Context(const Context &) = delete;
  Context &operator=(const Context &) = delete;
  int at(int x, int y) const { return c->imagebuffer[y * c->imgwidth + x]; }
  int at(int x, int y, int channel) const { return colour[(y * c->imgwidth + x) * 3 + channel]; }
};

struct Picture {
  int width, height;
  std::vector<unsigned char> pixels;
  tyimage_frame frame() const {
    return {.width = width, .height = height, .stride = width, .pixels = pixels.data(), .delay = 0};
  }
};

// A colour picture: red, green, blue bytes per pixel.
struct Colours {
  int width, height;
  std::vector<unsigned char> pixels;
  tyimage_frame frame() const {
    return {.width = width, .height = height, .stride = 3 * width, .pixels = pixels.data(),
            .delay = 0, .channels = 3};
  }
  int at(int x, int y, int c) const { return pixels[(y * width + x) * 3 + c]; }
};

Colours colournoise(int w, int h, unsigned seed) {
  std::mt19937 rng(seed);
  Colours p{w, h, std::vector<unsigned char>(3 * w * h)};
  for (auto &v : p.pixels) v = static_cast<unsigned char>(rng() & 255);
  return p;
}

Colours flatcolour(int w, int h, int r, int g, int b) {
  Colours p{w, h, {}};
  for (int i = 0; i < w * h; i++)
    p.pixels.insert(p.pixels.end(), {static_cast<unsigned char>(r), static_cast<unsigned char>(g),
                                     static_cast<unsigned char>(b)});
  return p;
}

Picture flat(int w, int h, unsigned char v) { return {w, h, std::vector<unsigned char>(w * h, v)}; }

// The generator gives the same sequence for the same seed, so a failing case can be repeated.
Picture noise(int w, int h, unsigned seed) {
  std::mt19937 rng(seed);
  Picture p{w, h, std::vector<unsigned char>(w * h)};
  for (auto &v : p.pixels) v = static_cast<unsigned char>(rng() & 255);
  return p;
}

// Rows and columns of the image buffer that hold the picture (value 255 on a
// background of 0): first row, row count, first column, column count.
std::array<int, 4> extent(const Context &k) {
  // Only the middle column and the middle row are scanned, so the picture has to cross both. A
  // first row or column of -1 means that no 255 was found.
  int r0 = -1, rows = 0, c0 = -1, cols = 0;
  for (int y = 0; y < k.c->imgheight; y++)
    if (k.at(k.c->imgwidth / 2, y) == 255) r0 = r0 < 0 ? y : r0, rows++;
  for (int x = 0; x < k.c->imgwidth; x++)
    if (k.at(x, k.c->imgheight / 2) == 255) c0 = c0 < 0 ? x : c0, cols++;
  return {r0, rows, c0, cols};
}

TEST(Draw, PlacesThePictureByAspectFitFillZoomAndCentre) {
  struct Case {
    const char *what;
    int w, h;
    tyimage_view view;
    std::array<int, 4> rows_cols;
    // tyimage_place: the whole picture in cells, the part shown in its pixels.
    std::array<double, 8> placed;
  } cases[] = {
      // 40 x 25 cells are 80 x 50 pixels; an 8x16 font makes a pixel half as wide as tall.
      // Edges inside the rectangle are moved to whole cells (two pixels).
      {"fit, wide picture", 200, 100, {}, {16, 20, 0, 80}, {0, 8, 40, 10, 0, 0, 200, 100}},
      {"fit, tall picture", 100, 400, {}, {0, 50, 28, 26}, {14, 0, 13, 25, 0, 0, 100, 400}},
      {"fill", 200, 100, {.fill = 1}, {0, 50, 0, 80}, {-30, 0, 100, 25, 60, 0, 80, 100}},
      {"square cells", 200, 100, {.cellaspect = 1}, {6, 40, 0, 80}, {0, 3, 40, 20, 0, 0, 200, 100}},
      {"half zoom", 200, 100, {.zoom = 0.5}, {20, 10, 20, 40}, {10, 10, 20, 5, 0, 0, 200, 100}},
      {"centre on the left edge", 200, 100, {.zoom = 0.5, .panx = -0.5},
       {20, 10, 40, 40}, {20, 10, 20, 5, 0, 0, 200, 100}},
      {"zoomed in towards the top right", 200, 100, {.zoom = 4, .panx = 0.25, .pany = -0.25},
       {6, 44, 0, 80}, {-100, 3, 160, 40, 125, 0, 50, 55}},
  };
  for (const Case &c : cases) {
    Context k(40, 25);
    Picture p = flat(c.w, c.h, 255);
    tyimage_frame f = p.frame();
    ASSERT_EQ(tyimage_draw(k.c, &f, &c.view, 0, 0, 40, 25), 1);
    auto e = extent(k);
    if (e[1] == 50) e[0] = 0;
    EXPECT_EQ(e, c.rows_cols) << c.what;
    tyimage_placement at;
    ASSERT_EQ(tyimage_place(k.c, c.w, c.h, &c.view, 0, 0, 40, 25, &at), 1);
    std::array<double, 8> placed = {at.x, at.y, at.width, at.height,
                                    at.sourcex, at.sourcey, at.sourcewidth, at.sourceheight};
    for (size_t i = 0; i < placed.size(); i++)
      EXPECT_NEAR(placed[i], c.placed[i], 1e-9) << c.what << ", field " << i;
  }
  // Nothing to place: an empty rectangle, or no pixels.
  Context k(40, 25);
  tyimage_placement at;
  EXPECT_EQ(tyimage_place(k.c, 200, 100, nullptr, 10, 0, 10, 25, &at), 0);
  EXPECT_EQ(at.width, 0);
  EXPECT_EQ(tyimage_place(k.c, 0, 100, nullptr, 0, 0, 40, 25, &at), 0);
}

TEST(Draw, EdgesThatShowFallOnCellBoundaries) {
  // A cell (2 x 2 image pixels) is all picture or all background: an edge
  // inside a cell is drawn as a half-lit glyph beside the picture.
  struct Case {
    const char *what;
    int w, h;
    tyimage_view view;
  } cases[] = {
      {"16:10 in 80 x 23", 1280, 800, {}},      {"4:3 in 80 x 23", 640, 480, {}},
      {"wide, short", 1920, 1080, {}},          {"zoomed out", 1280, 800, {.zoom = 0.8}},
      {"enlarged, zoomed out", 40, 25, {.zoom = 0.7}},
      {"panned", 1280, 800, {.zoom = 0.6, .panx = 0.13, .pany = -0.21}},
      {"zoomed in, panned to an edge", 300, 200, {.zoom = 2.2, .panx = 0.47}},
  };
  for (const Case &c : cases) {
    Context k(80, 23);
    Picture p = flat(c.w, c.h, 255);
    tyimage_frame f = p.frame();
    ASSERT_EQ(tyimage_draw(k.c, &f, &c.view, 0, 0, 80, 23), 1);
    int picture = 0, partial = 0;
    for (int y = 0; y < 46; y += 2)
      for (int x = 0; x < 160; x += 2) {
        int sum = k.at(x, y) + k.at(x + 1, y) + k.at(x, y + 1) + k.at(x + 1, y + 1);
        picture += sum == 4 * 255;
        partial += sum != 0 && sum != 4 * 255;
      }
    EXPECT_GT(picture, 80) << c.what;
    EXPECT_EQ(partial, 0) << c.what;
  }
}

TEST(Draw, WritesOnlyItsRectangleAndClipsItToTheContext) {
  Context k(10, 6);
  // Neither the picture's 255 nor the default background 0 equals 7, so each untouched pixel can
  // be told apart.
  std::fill_n(k.c->imagebuffer, k.c->imgwidth * k.c->imgheight, 7);
  Picture p = flat(4, 4, 255);
  tyimage_frame f = p.frame();
  tyimage_view v{.fill = 1};
  // The rectangle is left, top, right, bottom in cells, the last two exclusive. Cells 2 and 1
  // become pixels 4 and 2, bottom 3 becomes 6, and 99 is cut to the 10 columns there are.
  ASSERT_EQ(tyimage_draw(k.c, &f, &v, 2, 1, 99, 3), 1);
  for (int y = 0; y < k.c->imgheight; y++)
    for (int x = 0; x < k.c->imgwidth; x++)
      EXPECT_EQ(k.at(x, y), x >= 4 && y >= 2 && y < 6 ? 255 : 7) << x << "," << y;
  ASSERT_EQ(tyimage_draw(k.c, &f, &v, 5, 5, 5, 9), 1);  // empty: nothing
  EXPECT_EQ(k.at(10, 10), 7);
}

// The plain reference: each output pixel the area-weighted mean, in linear
// light, of the source pixels under it, summed pixel by pixel.
double reference(const Picture &p, double x0, double y0, double sx, double sy) {
  double sum = 0;
  for (int y = 0; y < p.height; y++)
    for (int x = 0; x < p.width; x++) {
      // Length shared by the output pixel's span and source column x, or 0 when they do not meet.
      // With sx = 17 / 16, output pixel 0 takes all of column 0 and 0.0625 of column 1.
      double ox = std::max(0.0, std::min(x0 + sx, x + 1.0) - std::max(x0, double(x)));
      double oy = std::max(0.0, std::min(y0 + sy, y + 1.0) - std::max(y0, double(y)));
      sum += ox * oy * tolinear(p.pixels[y * p.width + x]);
    }
  return sum / (sx * sy);
}

TEST(Draw, ShrinkingAveragesTheAreaInLinearLight) {
  struct Case {
    int w, h;
    // Width / height / aspect has to be 16 / 8 = 2: 64 / 16 / 2.0 and 35 / 14 / 1.25 both are.
    double aspect;  // chosen so that the picture fills the 16 x 8 pixels exactly
  } cases[] = {{64, 16, 2.0}, {35, 14, 1.25}, {17, 9, 17.0 / 18}, {16, 8, 1.0}};
  for (const Case &c : cases) {
    for (int encoded : {0, 1}) {
      Context k(8, 4);
      Picture p = noise(c.w, c.h, static_cast<unsigned>(c.w * 31 + encoded));
      tyimage_frame f = p.frame();
      tyimage_view v{.cellaspect = c.aspect, .encoded = encoded};
      ASSERT_EQ(tyimage_draw(k.c, &f, &v, 0, 0, 8, 4), 1);
      // Source pixels per output pixel; 64 x 16 gives 4 across and 2 down.
      double sx = c.w / 16.0, sy = c.h / 8.0;
      for (int y = 0; y < 8; y++)
        for (int x = 0; x < 16; x++) {
          double lin = reference(p, x * sx, y * sy, sx, sy);
          // The mean is taken in linear light either way; the flag only decides whether the result
          // is stored sRGB encoded or as linear light scaled to 255.
          double want = encoded ? toencoded(lin) : lin * 255;
          // Rounding to a whole value can cost 0.5, which leaves 0.25 for the drawing's own
          // arithmetic.
          EXPECT_NEAR(k.at(x, y), want, 0.75) << c.w << "x" << c.h << " enc " << encoded
                                               << " at " << x << "," << y;
        }
    }
  }
}

TEST(Draw, EnlargingKeepsFlatTonesAndEdges) {
  for (int encoded : {0, 1}) {
    Context k(8, 4);
    Picture p = flat(3, 3, 100);
    tyimage_frame f = p.frame();
    tyimage_view v{.encoded = encoded};  // 3x3 at the font's aspect: 16 x 8 pixels exactly
    ASSERT_EQ(tyimage_draw(k.c, &f, &v, 0, 0, 8, 4), 1);
    // Encoded output must give back 100 itself; as linear light the same grey is about 32.
    double want = encoded ? 100 : tolinear(100) * 255;
    for (int y = 0; y < 8; y++)
      for (int x = 0; x < 16; x++) EXPECT_NEAR(k.at(x, y), want, 1) << encoded << " " << x << "," << y;

    Picture edge{2, 1, {0, 255}};
    tyimage_frame g = edge.frame();
    tyimage_view square{.cellaspect = 1, .encoded = encoded};  // 2x1 fills 16 x 8 pixels
    ASSERT_EQ(tyimage_draw(k.c, &g, &square, 0, 0, 8, 4), 1);
    for (int y = 0; y < 8; y++) {
      // Each source pixel covers eight columns, so columns 1 and 14 lie near the outer ends, away
      // from the blend in the middle.
      EXPECT_LT(k.at(1, y), 20) << y;
      EXPECT_GT(k.at(14, y), 235) << y;
      // Tones must rise from left to right; the 2 leaves room for small rounding steps.
      for (int x = 1; x < 16; x++) EXPECT_GE(k.at(x, y) + 2, k.at(x - 1, y)) << x << "," << y;
    }
  }
}

TEST(Draw, OneAxisGrowingWhileTheOtherShrinks) {
  // 2 x 400, black column then white column: across it grows to 16 pixels,
  // down it shrinks to 8; and the same turned, 400 x 2.
  Picture tall{2, 400, {}}, wide{400, 2, {}};
  for (int y = 0; y < 400; y++) tall.pixels.insert(tall.pixels.end(), {0, 255});
  wide.pixels.assign(400, 0);
  wide.pixels.insert(wide.pixels.end(), 400, 255);
  for (int encoded : {0, 1}) {
    Context k(8, 4);
    tyimage_frame f = tall.frame();
    // 2 / 400 / 0.0025 = 2, the shape of 16 x 8; the turned picture gets there with 400 / 2 / 100.
    tyimage_view v{.cellaspect = 0.0025, .encoded = encoded};  // fills 16 x 8
    ASSERT_EQ(tyimage_draw(k.c, &f, &v, 0, 0, 8, 4), 1);
    for (int y = 0; y < 8; y++) {
      EXPECT_LT(k.at(1, y), 20) << y;
      EXPECT_GT(k.at(14, y), 235) << y;
      // All source rows are alike, so averaging them must give the same blend in each output row.
      // Column 5 lies in the transition, where a difference would show.
      EXPECT_EQ(k.at(5, y), k.at(5, 0)) << y;
    }
    tyimage_frame g = wide.frame();
    tyimage_view u{.cellaspect = 100, .encoded = encoded};
    ASSERT_EQ(tyimage_draw(k.c, &g, &u, 0, 0, 8, 4), 1);
    for (int x = 0; x < 16; x++) {
      EXPECT_LT(k.at(x, 0), 20) << x;
      EXPECT_GT(k.at(x, 7), 235) << x;
      EXPECT_EQ(k.at(x, 3), k.at(0, 3)) << x;
    }
  }
}

TEST(Draw, BackgroundWhereThePictureDoesNotReach) {
  Context k(8, 4);
  Picture p = flat(100, 50, 255);  // rows 2 to 5 of the 8
  tyimage_frame f = p.frame();
  for (int encoded : {0, 1}) {
    tyimage_view v{.encoded = encoded, .background = 40};
    ASSERT_EQ(tyimage_draw(k.c, &f, &v, 0, 0, 8, 4), 1);
    // The background is stored as given, 40 with either encoding, and is not converted like the
    // picture's tones.
    EXPECT_EQ(k.at(3, 0), 40);
    EXPECT_EQ(k.at(3, 7), 40);
    EXPECT_EQ(k.at(3, 4), 255);
    // Without a frame the whole rectangle becomes background, including the pixels just drawn at
    // 255.
    ASSERT_EQ(tyimage_draw(k.c, nullptr, &v, 0, 0, 8, 4), 1);
    EXPECT_EQ(k.at(3, 4), 40);
  }
}

// The same reference for one channel of a colour picture, in linear light.
double reference(const Colours &p, int channel, double x0, double y0, double sx, double sy) {
  double sum = 0;
  for (int y = 0; y < p.height; y++)
    for (int x = 0; x < p.width; x++) {
      double ox = std::max(0.0, std::min(x0 + sx, x + 1.0) - std::max(x0, double(x)));
      double oy = std::max(0.0, std::min(y0 + sy, y + 1.0) - std::max(y0, double(y)));
      sum += ox * oy * tolinear(p.at(x, y, channel));
    }
  return sum / (sx * sy);
}

// Pictures that fill 16 x 8 image pixels exactly at these cell aspects.
struct Fill {
  int w, h;
  double aspect;
} const kFills[] = {{64, 16, 2.0}, {35, 14, 1.25}, {17, 9, 17.0 / 18}, {16, 8, 1.0}};

TEST(DrawColour, ShrinkingAveragesEachChannelInLinearLight) {
  // Into the colour picture, as sRGB values whatever the view says; the
  // image buffer is left alone.
  for (const Fill &c : kFills) {
    for (int encoded : {0, 1}) {
      Context k(8, 4, &ty_font16, true);
      ASSERT_NE(k.colour, nullptr);
      std::fill_n(k.c->imagebuffer, k.c->imgwidth * k.c->imgheight, 7);
      Colours p = colournoise(c.w, c.h, static_cast<unsigned>(c.w * 17 + encoded));
      tyimage_frame f = p.frame();
      tyimage_view v{.cellaspect = c.aspect, .encoded = encoded};
      ASSERT_EQ(tyimage_draw(k.c, &f, &v, 0, 0, 8, 4), 1);
      double sx = c.w / 16.0, sy = c.h / 8.0;
      for (int y = 0; y < 8; y++)
        for (int x = 0; x < 16; x++) {
          EXPECT_EQ(k.at(x, y), 7);
          for (int ch = 0; ch < 3; ch++)
            EXPECT_NEAR(k.at(x, y, ch), toencoded(reference(p, ch, x * sx, y * sy, sx, sy)), 0.75)
                << c.w << "x" << c.h << " at " << x << "," << y << " channel " << ch;
        }
    }
  }
}

TEST(DrawColour, WithoutAColourPictureAColourFrameBecomesItsLuminance) {
  // Also in a context with colour cells whose colour picture was not made.
  for (bool colours : {false, true}) {
    for (const Fill &c : kFills) {
      for (int encoded : {0, 1}) {
        Context k(8, 4, &ty_font16, colours);
        if (colours) ty_dropcolourimage(k.c);
        Colours p = colournoise(c.w, c.h, static_cast<unsigned>(c.h * 7 + encoded));
        tyimage_frame f = p.frame();
        tyimage_view v{.cellaspect = c.aspect, .encoded = encoded};
        ASSERT_EQ(tyimage_draw(k.c, &f, &v, 0, 0, 8, 4), 1);
        double sx = c.w / 16.0, sy = c.h / 8.0;
        for (int y = 0; y < 8; y++)
          for (int x = 0; x < 16; x++) {
            double lin = 0.2126 * reference(p, 0, x * sx, y * sy, sx, sy) +
                         0.7152 * reference(p, 1, x * sx, y * sy, sx, sy) +
                         0.0722 * reference(p, 2, x * sx, y * sy, sx, sy);
            EXPECT_NEAR(k.at(x, y), encoded ? toencoded(lin) : lin * 255, 0.75)
                << c.w << "x" << c.h << " enc " << encoded << " at " << x << "," << y;
          }
      }
    }
  }
}

// Views that shrink, enlarge, grow one axis only, fill, zoom and pan.
struct Way {
  const char *what;
  int w, h;
  tyimage_view view;
} const kWays[] = {
    {"shrink", 200, 100, {}},
    {"shrink, background", 200, 100, {.background = 40}},
    {"fill", 200, 100, {.fill = 1, .background = 90}},
    {"zoomed out, panned", 1280, 800,
     {.zoom = 0.6, .panx = 0.13, .pany = -0.21, .background = 70}},  // corners beside both axes
    {"enlarge", 7, 5, {.background = 200}},
    {"enlarge, zoomed in", 9, 6, {.zoom = 2.2, .panx = 0.47}},
    {"one axis grows", 3, 300, {.cellaspect = 0.02}},
    {"the other grows", 300, 3, {.cellaspect = 50}},
};

TEST(DrawColour, GreyFramesFillTheThreeChannelsAsTheGreyDrawingWould) {
  // Into the colour picture a grey frame gives, in every channel, the bytes
  // it gives in the image buffer as sRGB values: the same placement, edges,
  // background and tones.
  for (const Way &w : kWays) {
    Picture p = noise(w.w, w.h, static_cast<unsigned>(w.w + w.h));
    tyimage_frame f = p.frame();
    Context grey(30, 11), colour(30, 11, &ty_font16, true);
    tyimage_view v = w.view;
    v.encoded = 1;
    ASSERT_EQ(tyimage_draw(grey.c, &f, &v, 2, 1, 29, 10), 1) << w.what;
    v.encoded = 0;  // the colour picture holds sRGB values whatever the view says
    ASSERT_EQ(tyimage_draw(colour.c, &f, &v, 2, 1, 29, 10), 1) << w.what;
    int differ = 0;
    for (int y = 0; y < 22; y++)
      for (int x = 0; x < 60; x++)
        for (int ch = 0; ch < 3; ch++) differ += colour.at(x, y, ch) != grey.at(x, y);
    EXPECT_EQ(differ, 0) << w.what;
    ASSERT_EQ(tyimage_draw(colour.c, nullptr, &v, 0, 0, 30, 11), 1);
    EXPECT_EQ(colour.at(59, 21, 1), w.view.background) << w.what;
  }
}

TEST(DrawColour, ColourFramesLandWhereGreyOnesDo) {
  // A flat colour frame covers the pixels a white grey frame covers, in its
  // colour, with the background around it; flat tones stay through every
  // way of scaling. Without a colour picture it lands there as its
  // luminance, in the view's values.
  double lin = 0.2126 * tolinear(250) + 0.7152 * tolinear(120) + 0.0722 * tolinear(10);
  for (const Way &w : kWays) {
    for (int encoded : {0, 1}) {
      Picture white = flat(w.w, w.h, 255);
      Colours c = flatcolour(w.w, w.h, 250, 120, 10);
      tyimage_frame g = white.frame(), f = c.frame();
      Context grey(30, 11), colour(30, 11, &ty_font16, true), luminance(30, 11);
      tyimage_view v = w.view;
      v.encoded = encoded;
      ASSERT_EQ(tyimage_draw(grey.c, &g, &v, 2, 1, 29, 10), 1) << w.what;
      ASSERT_EQ(tyimage_draw(colour.c, &f, &v, 2, 1, 29, 10), 1) << w.what;
      ASSERT_EQ(tyimage_draw(luminance.c, &f, &v, 2, 1, 29, 10), 1) << w.what;
      int background = w.view.background, wrong = 0;
      for (int y = 0; y < 22; y++)
        for (int x = 0; x < 60; x++) {
          int shown = grey.at(x, y);
          if (shown == 255) {
            wrong += std::abs(colour.at(x, y, 0) - 250) > 1 ||
                     std::abs(colour.at(x, y, 1) - 120) > 1 ||
                     std::abs(colour.at(x, y, 2) - 10) > 1;
            wrong += std::abs(luminance.at(x, y) - (encoded ? toencoded(lin) : 255 * lin)) > 1;
          } else if (shown == background) {
            wrong += luminance.at(x, y) != background || colour.at(x, y, 0) != background ||
                     colour.at(x, y, 2) != background;
          }
        }
      EXPECT_EQ(wrong, 0) << w.what << " encoded " << encoded;
    }
  }
}

TEST(DrawColour, PixelsTallerThanWideStandForAsTallAPicture) {
  // A frame of pixels half as wide as tall lands as the frame with each row
  // twice over does: shrunk, it averages the same areas (within a level of
  // rounding); at its own size each pixel is its own value, and the doubled
  // rows shrunk give the same.
  Colours half = colournoise(60, 20, 7), twice{60, 40, {}};
  for (int y = 0; y < 40; y++) {
    auto row = half.pixels.begin() + (y / 2) * 180;
    twice.pixels.insert(twice.pixels.end(), row, row + 180);
  }
  const tyimage_view views[] = {{}, {.zoom = 0.5, .panx = 0.3}, {.cellaspect = 0.2},
                                {.zoom = 0.3, .background = 90}};
  for (size_t i = 0; i < std::size(views); i++) {
    Context a(30, 11, &ty_font16, true), b(30, 11, &ty_font16, true);
    tyimage_frame f = half.frame(), g = twice.frame();
    f.pixelaspect = 0.5;
    ASSERT_EQ(tyimage_draw(a.c, &f, &views[i], 0, 0, 30, 11), 1) << i;
    ASSERT_EQ(tyimage_draw(b.c, &g, &views[i], 0, 0, 30, 11), 1) << i;
    int most = 0;
    for (int y = 0; y < 22; y++)
      for (int x = 0; x < 60; x++)
        for (int c = 0; c < 3; c++) most = std::max(most, std::abs(a.at(x, y, c) - b.at(x, y, c)));
    EXPECT_LE(most, i == 0 ? 0 : 1) << i;
    if (i != 0) continue;
    // 60 x 20 pixels in 60 x 22, from a cell's edge: row 2.
    for (int y = 0; y < 20; y++)
      for (int x = 0; x < 60; x++)
        for (int c = 0; c < 3; c++) ASSERT_EQ(a.at(x, y + 2, c), half.at(x, y, c)) << x << y;
  }
}

TEST(DrawColour, EnlargingKeepsColourEdges) {
  // Red beside blue, grown across and down, and grown across while shrunk
  // down: red stays on the left, blue on the right, without spilling over.
  Colours edge{2, 1, {255, 0, 0, 0, 0, 255}};
  Colours tall{2, 400, {}};
  for (int y = 0; y < 400; y++) tall.pixels.insert(tall.pixels.end(), {255, 0, 0, 0, 0, 255});
  for (auto [picture, aspect] : {std::pair{&edge, 1.0}, std::pair{&tall, 0.0025}}) {
    Context k(8, 4, &ty_font16, true);
    tyimage_frame f = picture->frame();
    tyimage_view v{.cellaspect = aspect};
    ASSERT_EQ(tyimage_draw(k.c, &f, &v, 0, 0, 8, 4), 1);
    for (int y = 0; y < 8; y++) {
      EXPECT_GT(k.at(1, y, 0), 235) << y;
      EXPECT_LT(k.at(1, y, 2), 20) << y;
      EXPECT_LT(k.at(14, y, 0), 20) << y;
      EXPECT_GT(k.at(14, y, 2), 235) << y;
      EXPECT_LT(k.at(5, y, 1), 3) << y;
    }
  }
}

TEST(Draw, FitHeightFollowsThePictureAndTheFont) {
  struct Case {
    // Rows are columns * h / w * aspect, at least 1. For 1920 x 1080 in 80 columns with the 8x16
    // font that is 80 * 0.5625 * 0.5 = 22.5, giving 23. Aspect 0 takes the shape from the font, a
    // null font counts like the 8x16 one, and a width of 0 gives 1.
    int w, h, columns;
    double aspect;
    const ty_font *font;
    int rows;
  } cases[] = {
      {1920, 1080, 80, 0, &ty_font16, 23}, {1920, 1080, 160, 0, &ty_font16, 45},
      {100, 100, 80, 0, &ty_font16, 40},   {100, 100, 80, 1.0, &ty_font16, 80},
      {100, 100, 80, 0, &ty_font8, 80},    {100, 100, 80, 0, nullptr, 40},
      {1000, 1, 80, 0, &ty_font16, 1},     {0, 5, 80, 0, &ty_font16, 1},
  };
  for (const Case &c : cases)
    EXPECT_EQ(tyimage_fitheight(c.w, c.h, c.columns, c.aspect, c.font), c.rows)
        << c.w << "x" << c.h << " in " << c.columns;
}

}  // namespace
