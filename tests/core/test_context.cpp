// Opening a context: size negotiation, acceptance, defaults, resize, caches.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "fakes.h"
#include "tylib.h"

namespace {

// Checks what a context holds after it is opened, resized, given a new mask or font, and closed.
// The tests script the display driver through the globals in fake: they set what its init reports
// and which size it confirms, call ty_init, and compare the context's fields with the expected
// values. Those globals outlive a test, so a test that depends on them calls fake::reset() first.
// Size negotiation and the mask rules run from tables of caller, driver and expected values, and
// the last tests run ty_init in a child process because a nonsensical confirmed size ends the
// process.
struct Sizes {
  int width = 0, height = 0, recwidth = 0, recheight = 0;
  int minwidth = 0, minheight = 0, maxwidth = 0, maxheight = 0;
};

// Starts from a zeroed record, so the mask, font, multipliers and physical size stay unset and
// cannot influence the negotiation. It builds both the caller's request and the driver's report.
ty_displayparams make(const Sizes &s) {
  ty_displayparams p{};
  p.width = s.width;
  p.height = s.height;
  p.recwidth = s.recwidth;
  p.recheight = s.recheight;
  p.minwidth = s.minwidth;
  p.minheight = s.minheight;
  p.maxwidth = s.maxwidth;
  p.maxheight = s.maxheight;
  return p;
}

struct NegotiationCase {
  const char *what;
  Sizes caller;
  Sizes driver;
  int confirmw, confirmh;  // what getsize confirms (0: as asked)
  bool opens;
  // Expected size in cells, compared only when opens is true; refused rows just carry 0.
  int w, h;
};

// googletest finds this by argument-dependent lookup, so it must stay in the namespace of
// NegotiationCase. Without it a failure would print the raw bytes of the record.
void PrintTo(const NegotiationCase &k, std::ostream *os) { *os << k.what; }

class Negotiation : public ::testing::TestWithParam<NegotiationCase> {};

TEST_P(Negotiation, GivesTheSizeOrRefuses) {
  const NegotiationCase &k = GetParam();
  fake::reset();
  fake::reported = make(k.driver);
  // A 0 in the table means "as asked" and has to be translated, because the fake driver would take
  // a literal 0 as a confirmed size of zero. The axes are independent: "exact width not confirmed"
  // confirms 80 columns and leaves the height as asked.
  fake::confirmwidth = k.confirmw ? k.confirmw : fake::kAsAsked;
  fake::confirmheight = k.confirmh ? k.confirmh : fake::kAsAsked;
  ty_displayparams p = make(k.caller);
  ty_context *c = ty_init(&fake::display, &p, nullptr);
  // Leaves the test on a mismatch, so a null context below can only be an expected refusal.
  ASSERT_EQ(c != nullptr, k.opens);
  if (!c) {
    // A refused context was closed through the driver.
    EXPECT_EQ(fake::calls.back(), "uninit");
    return;
  }
  EXPECT_EQ(c->params.width, k.w);
  EXPECT_EQ(c->params.height, k.h);
  // The picture has 2 by 2 pixels per cell, so 80 by 25 cells give 160 by 50 pixels.
  EXPECT_EQ(c->imgwidth, 2 * k.w);
  EXPECT_EQ(c->imgheight, 2 * k.h);
  ty_close(c);
}

// The braces fill Sizes in field order: width, height, recwidth, recheight, then the minima and
// the maxima, so {0, 0, 0, 0, 0, 0, 60} is a maxwidth of 60. The confirmation rows show when a
// differing size is accepted: a bare width of 100 confirmed as 80 is refused, but with minwidth 50
// the same 80 passes, since only the limits are then checked.
INSTANTIATE_TEST_SUITE_P(
    Table, Negotiation,
    ::testing::Values(
        NegotiationCase{"defaults", {}, {}, 0, 0, true, 80, 25},
        NegotiationCase{"caller width", {100}, {}, 0, 0, true, 100, 25},
        NegotiationCase{"caller recwidth", {0, 0, 100}, {}, 0, 0, true, 100, 25},
        NegotiationCase{"caller maxwidth", {0, 0, 0, 0, 0, 0, 60}, {}, 0, 0, true, 60, 25},
        NegotiationCase{"caller minwidth", {0, 0, 0, 0, 120}, {}, 0, 0, true, 120, 25},
        NegotiationCase{"driver width beats caller recwidth", {0, 0, 100}, {90}, 0, 0, true,
                        90, 25},
        NegotiationCase{"caller width beats driver width", {70}, {90}, 0, 0, true, 70, 25},
        NegotiationCase{"driver recommendation", {}, {0, 0, 100, 40}, 0, 0, true, 100, 40},
        NegotiationCase{"caller max wins over driver min", {0, 0, 0, 0, 0, 0, 100},
                        {0, 0, 0, 0, 120}, 0, 0, true, 100, 25},
        NegotiationCase{"driver max caps caller width", {0, 0, 0, 0, 0, 0, 0, 0},
                        {0, 0, 0, 0, 0, 0, 50, 20}, 0, 0, true, 50, 20},
        NegotiationCase{"exact width not confirmed", {100}, {}, 80, 0, false, 0, 0},
        NegotiationCase{"exact width with minwidth checks limits only", {100, 0, 0, 0, 50},
                        {}, 80, 0, true, 80, 25},
        NegotiationCase{"exact width with maxwidth checks limits only",
                        {100, 0, 0, 0, 0, 0, 120}, {}, 80, 0, true, 80, 25},
        NegotiationCase{"exact height not confirmed", {0, 30}, {}, 80, 25, false, 0, 0},
        NegotiationCase{"maxheight 30 accepts 25", {0, 0, 0, 0, 0, 0, 0, 30}, {}, 80, 25,
                        true, 80, 25},
        NegotiationCase{"maxheight 20 refuses 25", {0, 0, 0, 0, 0, 0, 0, 20}, {}, 80, 25,
                        false, 0, 0},
        NegotiationCase{"minheight 30 refuses 25", {0, 0, 0, 0, 0, 30}, {}, 80, 25, false,
                        0, 0},
        NegotiationCase{"minwidth refuses a smaller confirmed width", {0, 0, 0, 0, 90}, {},
                        80, 25, false, 0, 0}),
    [](const auto &info) {
      // Test names may hold only letters, digits and underscores, so "caller width" becomes
      // "caller_width". Names must also be unique, so two rows whose descriptions differ only in
      // punctuation would clash.
      std::string s = info.param.what;
      for (char &ch : s)
        if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return s;
    });

// Zero means "not given" on both sides, so every value here comes from the core's own defaults.
TEST(Context, FreshContextFromAllZeroRecords) {
  fake::reset();
  ty_displayparams p{};
  ty_context *c = ty_init(&fake::display, &p, nullptr);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->display, &fake::display);
  EXPECT_EQ(c->keyboard, nullptr);
  EXPECT_EQ(c->mouse, nullptr);
  EXPECT_EQ(c->scalex, 2);
  EXPECT_EQ(c->scaley, 2);
  EXPECT_EQ(c->params.widthmm, 290);
  EXPECT_EQ(c->params.heightmm, 215);
  EXPECT_DOUBLE_EQ(c->params.dimmul, 5.3);
  EXPECT_DOUBLE_EQ(c->params.boldmul, 2.7);
  // With no limits from either side, minimum and maximum both settle on the resulting size, while
  // the recommended sizes stay 0.
  EXPECT_EQ(c->params.minwidth, 80);
  EXPECT_EQ(c->params.maxwidth, 80);
  EXPECT_EQ(c->params.minheight, 25);
  EXPECT_EQ(c->params.maxheight, 25);
  EXPECT_EQ(c->params.recwidth, 0);
  EXPECT_EQ(c->params.recheight, 0);
  for (int i = 0; i < 80 * 25; i++) {
    ASSERT_EQ(c->textbuffer[i], ' ');
    ASSERT_EQ(c->attrbuffer[i], TY_NORMAL);
  }
  for (int i = 0; i < 160 * 50; i++) ASSERT_EQ(c->imagebuffer[i], 0);
  EXPECT_EQ(c->cursorhide, 0);
  EXPECT_EQ(c->mousevisible, 0);
  EXPECT_EQ(c->table, nullptr);
  EXPECT_EQ(c->filltable, nullptr);
  EXPECT_EQ(c->glyphparams, nullptr);
  EXPECT_EQ(c->resizehandler, nullptr);
  ty_close(c);
}

// Limits resolve per axis: the driver's 40 to 200 is kept for the width, while the height, without
// limits, is pinned to 25 at both ends.
TEST(Context, DriverLimitsAndPhysicalSizeAreResolved) {
  fake::reset();
  fake::reported.minwidth = 40;
  fake::reported.maxwidth = 200;
  fake::reported.widthmm = 300;
  fake::reported.heightmm = 100;
  ty_displayparams p{};
  ty_context *c = ty_init(&fake::display, &p, nullptr);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->params.minwidth, 40);
  EXPECT_EQ(c->params.maxwidth, 200);
  EXPECT_EQ(c->params.minheight, 25);
  EXPECT_EQ(c->params.maxheight, 25);
  EXPECT_EQ(c->params.widthmm, 300);
  EXPECT_EQ(c->params.heightmm, 100);
  ty_close(c);
}

// A multiplier of 0.0 counts as unset and falls through to the next source: 1.71 beats the
// driver's 4.0, 0.0 gives way to 4.0, and two zeros end at 5.3. Only dimmul is varied, so boldmul
// must stay at its default in each round.
TEST(Context, MultipliersCallerOverDriverOverDefault) {
  struct {
    double caller, driver, expected;
  } cases[] = {{1.71, 4.0, 1.71}, {0.0, 4.0, 4.0}, {0.0, 0.0, 5.3}};
  for (auto k : cases) {
    fake::reset();
    fake::reported.dimmul = k.driver;
    ty_displayparams p{};
    p.dimmul = k.caller;
    ty_context *c = ty_init(&fake::display, &p, nullptr);
    ASSERT_NE(c, nullptr);
    EXPECT_DOUBLE_EQ(c->params.dimmul, k.expected);
    EXPECT_DOUBLE_EQ(c->params.boldmul, 2.7);
    ty_close(c);
  }
}

TEST(Context, SupportedMaskAndFont) {
  fake::reset();
  fake::reported.supported = 0x197;
  ty_displayparams p{};
  p.supported = TY_BOLDFONT_MASK;  // empty intersection: the driver's mask
  p.font = &ty_font8;
  ty_context *c = ty_init(&fake::display, &p, nullptr);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->params.supported, 0x197);
  EXPECT_EQ(c->params.font, &ty_font8);
  // The low three bits are all in 0x197, so the intersection is 7 itself.
  ty_setsupported(c, 7);
  EXPECT_EQ(c->params.supported, 7);
  // The full 0x197 returns although the mask in force was just 7, so the fallback uses the mask
  // the driver reported at init and not the current one.
  ty_setsupported(c, TY_BOLDFONT_MASK);
  EXPECT_EQ(c->params.supported, 0x197);
  ty_close(c);

  fake::reported.font = &ty_font14;  // a driver's font wins
  c = ty_init(&fake::display, &p, nullptr);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->params.font, &ty_font14);
  ty_close(c);
}

// Grey pairs come into force only when both sides allow them and the caller asks.
TEST(Context, GreyPairsInTheMaskRules) {
  // Each row is resolved twice, by ty_init and by ty_setsupported, and both must agree. For
  // example, kPlain with 7 | TY_GREYS keeps only 7, while kPlain with TY_GREYS alone leaves
  // nothing and falls back to the whole driver mask.
  constexpr int kPlain = 0x197, kGreys = kPlain | TY_GREYS;
  struct Case {
    int reported, asked, expected;
  } cases[] = {
      {kGreys, 7, 7},                           // not asked: classic
      {kGreys, 7 | TY_GREYS, 7 | TY_GREYS},     // asked and shown
      {kGreys, TY_BOLDFONT_MASK, kPlain},       // empty: the driver's mask without greys
      {kPlain, 7 | TY_GREYS, 7},                // asked, driver cannot: classic
      {kPlain, TY_GREYS, kPlain},               // nothing left: the driver's mask
      {kPlain, TY_GREYS | TY_EXTENDED, kPlain}, // no attribute left: the driver's mask
      {kGreys, TY_GREYS, TY_GREYS},             // pairs only
      {TY_GREYS | TY_EIGHT, 7, TY_GREYS | TY_EIGHT},  // a driver of pairs only
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(testing::Message() << k.reported << " " << k.asked);
    fake::reset();
    fake::reported.supported = k.reported;
    ty_displayparams p{};
    p.supported = k.asked;
    ty_context *c = ty_init(&fake::display, &p, nullptr);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->params.supported, k.expected);
    // Narrowing to 7 first makes the second call start from a different mask; it reaches the
    // expected value only if the core works from the driver's reported mask.
    ty_setsupported(c, 7);
    ty_setsupported(c, k.asked);
    EXPECT_EQ(c->params.supported, k.expected);
    ty_close(c);
  }
}

// Cell colours come into force only when both sides have them and the caller asks;
// quadrants are an ordinary bit; the 256-colour palette comes with colours from
// either side. The other bits follow the rule above, the colour bits aside.
TEST(Context, ColourBitsInTheMaskRules) {
  // kColours already includes the grey pairs, so a row that expects plain attributes also checks
  // that greys are not brought in unasked. In the k256 rows the palette bit appears without being
  // asked for once colours are in force, yet never without colours.
  constexpr int kPlain = 0x197, kColours = kPlain | TY_GREYS | TY_COLOURS | TY_QUADRANTS;
  constexpr int k256 = kColours | TY_PALETTE256;
  struct Case {
    int reported, asked, expected;
  } cases[] = {
      {kColours, 7, 7},                                         // not asked
      {kColours, 7 | TY_COLOURS, 7 | TY_COLOURS},               // asked, no quadrants
      {kColours, 7 | TY_COLOURS | TY_QUADRANTS, 7 | TY_COLOURS | TY_QUADRANTS},
      {kColours, 7 | TY_QUADRANTS, 7 | TY_QUADRANTS},           // an ordinary bit
      {kPlain, 7 | TY_COLOURS | TY_QUADRANTS, 7},               // the driver cannot
      {kColours, TY_COLOURS, kPlain | TY_COLOURS},              // colours only: the driver's rest
      {kColours, TY_BOLDFONT_MASK, kPlain},                     // nothing left: never imposed
      {kColours | TY_PALETTE256, TY_BOLDFONT_MASK, kPlain},
      {k256, 7, 7},                                             // 256 colours without colours
      {k256, 7 | TY_COLOURS, 7 | TY_COLOURS | TY_PALETTE256},   // imposed by the driver
      {kColours, 7 | TY_COLOURS | TY_PALETTE256, 7 | TY_COLOURS | TY_PALETTE256},  // asked
      {kPlain, 7 | TY_COLOURS | TY_PALETTE256, 7},              // no colours, no palette
      {kColours, 7 | TY_GREYS | TY_COLOURS, 7 | TY_GREYS | TY_COLOURS},
      {TY_COLOURS | TY_QUADRANTS, 7 | TY_COLOURS | TY_QUADRANTS, TY_COLOURS | TY_QUADRANTS},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(testing::Message() << k.reported << " " << k.asked);
    fake::reset();
    fake::reported.supported = k.reported;
    ty_displayparams p{};
    p.supported = k.asked;
    ty_context *c = ty_init(&fake::display, &p, nullptr);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->params.supported, k.expected);
    // The cell colour buffer must exist exactly when TY_COLOURS is in the resolved mask, whichever
    // call resolved it.
    EXPECT_EQ(ty_cellcolours(c) != nullptr, (k.expected & TY_COLOURS) != 0);
    ty_setsupported(c, 7);
    // A mask of 7 does not ask for colours, so the buffer goes in every row, even where the driver
    // offers nothing but colours and quadrants.
    EXPECT_EQ(ty_cellcolours(c), nullptr);
    ty_setsupported(c, k.asked);
    EXPECT_EQ(c->params.supported, k.expected);
    EXPECT_EQ(ty_cellcolours(c) != nullptr, (k.expected & TY_COLOURS) != 0);
    ty_close(c);
  }
}

// The colour buffers: cell colours with the other buffers, the colour picture on
// request; both zeroed at a new size, kept at the same size, dropped when colours
// leave the mask, never made without them.
TEST(Context, ColourBuffersFollowSizeAndMask) {
  // Cell colours take 6 bytes per cell and the picture 3 bytes per pixel: 80 * 25 * 6 = 12000 and
  // 160 * 50 * 3 = 24000 bytes at the default size.
  fake::reset();
  fake::reported.supported = 7 | TY_COLOURS;
  ty_displayparams p{};
  p.supported = 7 | TY_COLOURS;
  ty_context *c = ty_init(&fake::display, &p, nullptr);
  ASSERT_NE(c, nullptr);
  unsigned char *cells = ty_cellcolours(c);
  ASSERT_NE(cells, nullptr);
  for (int i = 0; i < 80 * 25 * 6; ++i) EXPECT_EQ(cells[i], 0);
  // With 0 the call only looks the picture up; with 1 it creates it if needed, and asking again
  // returns the same pointer.
  EXPECT_EQ(ty_colourimage(c, 0), nullptr);
  unsigned char *image = ty_colourimage(c, 1);
  ASSERT_NE(image, nullptr);
  for (int i = 0; i < 160 * 50 * 3; ++i) ASSERT_EQ(image[i], 0);
  EXPECT_EQ(ty_colourimage(c, 1), image);
  EXPECT_EQ(ty_colourimage(c, 0), image);
  // Marks in the last byte of each buffer show whether a resize kept the contents, and that the
  // buffers reach their full length.
  cells[80 * 25 * 6 - 1] = 7;
  image[160 * 50 * 3 - 1] = 9;

  ASSERT_EQ(ty_resize(c), 1);  // the same size: kept
  EXPECT_EQ(ty_cellcolours(c)[80 * 25 * 6 - 1], 7);
  EXPECT_EQ(ty_colourimage(c, 0)[160 * 50 * 3 - 1], 9);

  fake::confirmwidth = 30;
  fake::confirmheight = 4;
  ASSERT_EQ(ty_resize(c), 1);  // a new size: made again, zeroed
  // The old pointers are fetched again because a new size replaces the buffers. The picture is
  // looked up with 0, so it is there only if the resize itself made it again; 30 by 4 cells now
  // give 60 by 8 pixels.
  cells = ty_cellcolours(c);
  image = ty_colourimage(c, 0);
  ASSERT_NE(cells, nullptr);
  ASSERT_NE(image, nullptr);
  for (int i = 0; i < 30 * 4 * 6; ++i) EXPECT_EQ(cells[i], 0);
  for (int i = 0; i < 60 * 8 * 3; ++i) EXPECT_EQ(image[i], 0);
  cells[30 * 4 * 6 - 1] = 1;
  image[60 * 8 * 3 - 1] = 1;  // the ends are inside (the sanitizer build sees it)

  ty_dropcolourimage(c);
  EXPECT_EQ(ty_colourimage(c, 0), nullptr);
  // Dropping a picture that is already gone must be harmless.
  ty_dropcolourimage(c);
  // The height stays confirmed at 4; one more column is enough to count as a new size.
  fake::confirmwidth = 31;
  ASSERT_EQ(ty_resize(c), 1);  // no picture before, none after
  EXPECT_EQ(ty_colourimage(c, 0), nullptr);
  ASSERT_NE(ty_colourimage(c, 1), nullptr);

  ty_setfont(c, &ty_font8);  // colours stay in the mask: the buffers stay
  EXPECT_NE(ty_colourimage(c, 0), nullptr);
  EXPECT_NE(ty_cellcolours(c), nullptr);
  ty_setsupported(c, 7);
  EXPECT_EQ(ty_colourimage(c, 0), nullptr);
  EXPECT_EQ(ty_cellcolours(c), nullptr);
  // Even an explicit request gives null while colours are out of the mask.
  EXPECT_EQ(ty_colourimage(c, 1), nullptr);
  // Bringing colours back restores the cell buffer at once, but the picture has to be asked for
  // again.
  ty_setsupported(c, 7 | TY_COLOURS);
  EXPECT_NE(ty_cellcolours(c), nullptr);
  EXPECT_EQ(ty_colourimage(c, 0), nullptr);
  ty_close(c);
}

// A driver whose init fails is passed on to the caller as null; the process goes on, unlike with
// the invalid sizes tested at the end.
TEST(Context, FailingDriverGivesNull) {
  ty_displayparams p{};
  EXPECT_EQ(ty_init(&fake::failing, &p, nullptr), nullptr);
}

TEST(Context, ResizeKeepsBuffersUnlessTheSizeChanges) {
  fake::reset();
  ty_displayparams p{};
  ty_context *c = ty_init(&fake::display, &p, nullptr);
  ASSERT_NE(c, nullptr);
  // The marked positions lie inside both the old and the new size, so after the real resize they
  // can be read again to see that the buffers were refilled.
  c->imagebuffer[5] = 99;
  c->textbuffer[3] = 'x';
  c->attrbuffer[3] = TY_BOLD;
  c->cursorx = 70;
  ASSERT_EQ(ty_resize(c), 1);
  EXPECT_EQ(c->imagebuffer[5], 99);
  EXPECT_EQ(c->textbuffer[3], 'x');
  EXPECT_EQ(c->attrbuffer[3], TY_BOLD);

  // ty_resize takes its size from what the driver confirms, so changing these two globals plays
  // the part of a resized window.
  fake::confirmwidth = 40;
  fake::confirmheight = 10;
  ASSERT_EQ(ty_resize(c), 1);
  EXPECT_EQ(c->params.width, 40);
  EXPECT_EQ(c->params.height, 10);
  EXPECT_EQ(c->imgwidth, 80);
  EXPECT_EQ(c->imgheight, 20);
  EXPECT_EQ(c->imagebuffer[5], 0);
  EXPECT_EQ(c->textbuffer[3], ' ');
  EXPECT_EQ(c->attrbuffer[3], TY_NORMAL);
  EXPECT_EQ(c->cursorx, 70);  // not clamped
  ty_close(c);
}

// Setting the font already in use must still empty all three caches, so callers can use it to
// force a rebuild.
TEST(Context, SetFontDropsTheCachesEvenWhenUnchanged) {
  fake::reset();
  ty_displayparams p{};
  p.font = &ty_font16;
  ty_context *c = ty_init(&fake::display, &p, nullptr);
  ASSERT_NE(c, nullptr);
  // Small heap blocks stand in for built caches. Their contents are never used; only the pointers
  // going back to null matter.
  c->table = static_cast<unsigned short *>(std::malloc(16));
  c->filltable = static_cast<unsigned short *>(std::malloc(16));
  c->glyphparams = static_cast<ty_glyphparams *>(std::malloc(16));
  ty_setfont(c, &ty_font16);
  EXPECT_EQ(c->params.font, &ty_font16);
  EXPECT_EQ(c->table, nullptr);
  EXPECT_EQ(c->filltable, nullptr);
  EXPECT_EQ(c->glyphparams, nullptr);
  // One cache is filled again to show that a change of mask drops it too.
  c->table = static_cast<unsigned short *>(std::malloc(16));
  ty_setsupported(c, 7);
  EXPECT_EQ(c->table, nullptr);
  ty_close(c);
}

int handled;
void handler(ty_context *) { handled++; }

// Looks only at the stored pointer: passing null removes the handler, and no resize is triggered
// here.
TEST(Context, ResizeHandlerIsStoredAndRemoved) {
  fake::reset();
  ty_displayparams p{};
  ty_context *c = ty_init(&fake::display, &p, nullptr);
  ASSERT_NE(c, nullptr);
  ty_resizehandler(c, handler);
  EXPECT_EQ(c->resizehandler, handler);
  ty_resizehandler(c, nullptr);
  EXPECT_EQ(c->resizehandler, nullptr);
  ty_close(c);
}

TEST(Context, CloseShowsAHiddenCursorBeforeClosingDrivers) {
  fake::reset();
  ty_displayparams p{};
  ty_context *c = ty_init(&fake::display, &p, nullptr);
  ASSERT_NE(c, nullptr);
  ty_hidecursor(c);
  ASSERT_EQ(ty_initmouse(c, &fake::plainmouse, 0), 1);
  // Forgets the calls made while opening and hiding, so that only those of ty_close are compared.
  fake::calls.clear();
  ty_close(c);
  // The order matters: the cursor is shown while the display driver is still open, then the mouse
  // is detached, and the display is closed last.
  std::vector<std::string> expected = {"cursormode 1", "mouse uninit", "uninit"};
  EXPECT_EQ(fake::calls, expected);
}

using ContextDeath = ::testing::Test;

// The threadsafe style runs the statement in a freshly started child process, so the fakes are set
// up inside the statement and the parent's copies stay as they were. Zero and a negative width
// must both end it with status 255; the empty pattern accepts whatever it prints.
TEST(ContextDeath, DriverConfirmingNoSizeEndsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (int w : {0, -3}) {
    EXPECT_EXIT(
        {
          fake::reset();
          fake::confirmwidth = w;
          ty_displayparams p{};
          ty_init(&fake::display, &p, nullptr);
        },
        ::testing::ExitedWithCode(255), "")
        << w;
  }
}

// Makes only the height invalid, so the check must cover each axis and not just the width. The
// redirection happens in the child and leaves the test program's own output alone.
TEST(ContextDeath, InvalidSizeMessageOnStandardOutput) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The message goes to standard output: route it to stderr to match it.
  EXPECT_EXIT(
      {
        dup2(2, 1);
        fake::reset();
        fake::confirmheight = -1;
        ty_displayparams p{};
        ty_init(&fake::display, &p, nullptr);
      },
      ::testing::ExitedWithCode(255), "Invalid buffer sizes!");
}

}  // namespace
