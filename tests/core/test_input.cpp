// Attaching keyboard and mouse, and the merged event stream, with fake drivers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "inputfakes.h"
#include "tylib.h"

namespace {

using fakes::Mouse;
using fakes::Script;

// Drives the core's input calls against fake keyboard and mouse drivers and checks both the events
// returned and the exact order in which the drivers were polled. Each test fills the script s with
// the results the drivers are to give, attaches them to a context on the memory driver, and calls
// ty_getevent, ty_getkey or ty_getmouse. The drivers reach s through the global fakes::script and
// log a word per call into s.trace, which attach() clears so that a trace starts at the first
// poll.
class Input : public ::testing::Test {
 protected:
  void SetUp() override {
    ty_displayparams p = {};
    c = ty_init(&mem_d, &p, nullptr);
    ASSERT_NE(c, nullptr);
    fakes::script = &s;
  }
  // Closes the context before clearing the script pointer, because detaching drivers still log
  // through it. The null check covers a failed SetUp and tests that close the context themselves.
  void TearDown() override {
    if (c) ty_close(c);
    fakes::script = nullptr;
  }
  // A failed assertion here leaves only this helper, not the calling test.
  void attach(bool kbd, bool mouse) {
    if (kbd) {
      ASSERT_EQ(ty_initkbd(c, &fakes::keyboard, 0), 1);
    }
    if (mouse) {
      ASSERT_EQ(ty_initmouse(c, &fakes::mouse, 0), 1);
    }
    s.trace.clear();
  }
  ty_context *c = nullptr;
  // fakes::script points at this object, so tests refill it in place with s = Script{}.
  Script s;
};

// Global because the handler is a plain function without user data; tests that read the count
// reset it first.
int resizecalls = 0;
void countresize(ty_context *) { ++resizecalls; }

struct EventCase {
  const char *what;
  bool kbd, mouse;
  std::vector<int> keys;
  std::vector<Mouse> mice;
  // Passed to every ty_getevent call of the row; the keyboard driver receives it too, which shows
  // as k0 or k1 in the trace.
  int wait;
  std::vector<int> results;  // of successive ty_getevent calls
  const char *trace;         // driver calls made by them
  int resizes;
};

// The traces show that the mouse is read before the keyboard on every round. In "mouse moves while
// waiting" the first call reads an unmoved mouse, gets TY_NONE, reads the mouse again and returns
// TY_MOUSE (m k1 m); the second finds it still and takes the key (m k1). A TY_MOUSE from the
// keyboard driver causes one extra mouse read, and without a change the round starts over.
const EventCase kEventCases[] = {
    {"nothing attached", false, false, {}, {}, 0, {TY_UNKNOWN}, "", 0},
    {"nothing attached, waiting", false, false, {}, {}, 1, {TY_UNKNOWN, TY_UNKNOWN}, "", 0},
    {"mouse only, at rest", false, true, {}, {{0, 0, 0}}, 1, {TY_UNKNOWN}, "m", 0},
    {"mouse only, moved then still", false, true, {}, {{3, 4, 0}}, 1,
     {TY_MOUSE, TY_UNKNOWN}, "m m", 0},
    {"mouse only, button", false, true, {}, {{0, 0, TY_BUTTON2}}, 0, {TY_MOUSE}, "m", 0},
    {"key without mouse", true, false, {'a'}, {}, 0, {'a'}, "k0", 0},
    {"key with a mouse at rest", true, true, {'a'}, {}, 1, {'a'}, "m k1", 0},
    {"nothing pending", true, true, {TY_NONE}, {}, 0, {TY_NONE}, "m k0", 0},
    {"waiting through empty polls", true, true, {TY_NONE, TY_NONE, 'x'}, {}, 1, {'x'},
     "m k1 m k1 m k1", 0},
    {"waiting without a mouse", true, false, {TY_NONE, 'x'}, {}, 1, {'x'}, "k1 k1", 0},
    {"mouse moves while waiting", true, true, {TY_NONE, 'x'}, {{0, 0, 0}, {1, 0, 0}}, 1,
     {TY_MOUSE, 'x'}, "m k1 m m k1", 0},
    {"mouse change first", true, true, {'a'}, {{5, 5, 0}}, 0, {TY_MOUSE, 'a'}, "m m k0", 0},
    {"mouse keeps changing", true, true, {'a'},
     {{1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {3, 0, 0}}, 0, {TY_MOUSE, TY_MOUSE, TY_MOUSE, 'a'},
     "m m m m k0", 0},
    {"mouse report without change starts over", true, true, {TY_MOUSE, 'b'}, {}, 1, {'b'},
     "m k1 m m k1", 0},
    {"mouse report with change", true, true, {TY_MOUSE}, {{0, 0, 0}, {7, 1, 1}}, 0,
     {TY_MOUSE}, "m k0 m", 0},
    {"mouse report without a mouse", true, false, {TY_MOUSE}, {}, 1, {TY_UNKNOWN}, "k1", 0},
    {"resize notice", true, false, {TY_RESIZE, 'q'}, {}, 1, {TY_RESIZE, 'q'}, "k1 k1", 1},
    {"unknown key", true, false, {TY_UNKNOWN}, {}, 1, {TY_UNKNOWN}, "k1", 0},
};

TEST_F(Input, GetEventCases) {
  for (const EventCase &e : kEventCases) {
    SCOPED_TRACE(e.what);
    s = Script{};
    s.keys = e.keys;
    s.mice = e.mice;
    if (c->keyboard) ty_uninitkbd(c);
    // Needed for rows with only a mouse, where the keyboard branch above is skipped.
    ty_uninitmouse(c);
    // Detaching keeps the last mouse state, so without this a position left by one row would make
    // a mouse resting at 0,0 look moved in the next.
    c->mousex = c->mousey = c->mousebuttons = 0;
    resizecalls = 0;
    ty_resizehandler(c, countresize);
    attach(e.kbd, e.mouse);
    std::vector<int> got;
    for (std::size_t i = 0; i < e.results.size(); ++i) got.push_back(ty_getevent(c, e.wait));
    EXPECT_EQ(got, e.results);
    EXPECT_EQ(s.trace, e.trace);
    EXPECT_EQ(resizecalls, e.resizes);
  }
}

// The first sample equals the zeroed state of a new context and gives no event; the second
// differs, and its position and buttons are stored along with the report.
TEST_F(Input, MouseChangeUpdatesStoredState) {
  s.mice = {{0, 0, 0}, {12, 7, TY_BUTTON1 | TY_BUTTON3}};
  attach(false, true);
  EXPECT_EQ(ty_getevent(c, 0), TY_UNKNOWN);
  EXPECT_EQ(ty_getevent(c, 0), TY_MOUSE);
  EXPECT_EQ(c->mousex, 12);
  EXPECT_EQ(c->mousey, 7);
  EXPECT_EQ(c->mousebuttons, TY_BUTTON1 | TY_BUTTON3);
}

// The notice must still be returned when no handler is set.
TEST_F(Input, ResizeWithoutHandler) {
  s.keys = {TY_RESIZE};
  attach(true, false);
  EXPECT_EQ(ty_getevent(c, 0), TY_RESIZE);
}

// Each skipped event costs a full round: both resize notices run the handler, the third mouse
// sample updates the stored state, and 70000 is passed over as too large for a key.
TEST_F(Input, GetKeySkipsResizeMouseAndLargeCodes) {
  s.keys = {TY_RESIZE, TY_MOUSE, 70000, TY_RESIZE, 'k'};
  s.mice = {{0, 0, 0}, {0, 0, 0}, {2, 3, 1}};
  resizecalls = 0;
  ty_resizehandler(c, countresize);
  attach(true, true);
  EXPECT_EQ(ty_getkey(c, 1), 'k');
  EXPECT_EQ(resizecalls, 2);
  EXPECT_EQ(c->mousex, 2);
  EXPECT_EQ(c->mousey, 3);
  EXPECT_EQ(c->mousebuttons, 1);
  EXPECT_EQ(s.trace, "m k1 m k1 m m k1 m k1 m k1");
}

// TY_NONE is returned only when not waiting, and 65535 still counts as a key.
TEST_F(Input, GetKeyResults) {
  struct Case {
    bool kbd;
    std::vector<int> keys;
    int wait, result;
  };
  const Case cases[] = {
      {false, {}, 1, TY_UNKNOWN},
      {false, {}, 0, TY_UNKNOWN},
      {true, {TY_UNKNOWN}, 1, TY_UNKNOWN},  // unknown keys are not skipped
      {true, {TY_NONE}, 0, TY_NONE},
      {true, {65535}, 0, 65535},
      {true, {TY_ESC}, 1, TY_ESC},
  };
  for (const Case &k : cases) {
    s = Script{};
    s.keys = k.keys;
    ty_uninitkbd(c);
    attach(k.kbd, false);
    EXPECT_EQ(ty_getkey(c, k.wait), k.result);
  }
}

// The movement is consumed and stored but not returned; with no keyboard to wait for, the call
// then gives up even though wait is 1.
TEST_F(Input, GetKeyWithOnlyAMouse) {
  s.mice = {{4, 4, 0}};
  attach(false, true);
  EXPECT_EQ(ty_getkey(c, 1), TY_UNKNOWN);
  EXPECT_EQ(c->mousex, 4);
}

// The different modes 3 and 4 show that each is handed to its driver unchanged, and a failed init
// is not followed by an uninit.
TEST_F(Input, FailedInitAttachesNothing) {
  s.kbdinit = s.mouseinit = false;
  EXPECT_EQ(ty_initkbd(c, &fakes::keyboard, 3), 0);
  EXPECT_EQ(ty_initmouse(c, &fakes::mouse, 4), 0);
  EXPECT_EQ(c->keyboard, nullptr);
  EXPECT_EQ(c->mouse, nullptr);
  EXPECT_EQ(c->mousevisible, 0);
  EXPECT_EQ(s.trace, "kinit3 minit4");
}

TEST_F(Input, InitMouseShowsPointerKeepsState) {
  c->mousex = 9;
  c->mousey = 8;
  c->mousebuttons = 1;
  ASSERT_EQ(ty_initkbd(c, &fakes::keyboard, 0), 1);
  ASSERT_EQ(ty_initmouse(c, &fakes::mouse, 0), 1);
  EXPECT_EQ(c->keyboard, &fakes::keyboard);
  EXPECT_EQ(c->mouse, &fakes::mouse);
  EXPECT_EQ(c->mousevisible, 1);
  EXPECT_EQ(c->mousex, 9);
  EXPECT_EQ(c->mousey, 8);
  EXPECT_EQ(c->mousebuttons, 1);
}

// The trace says "kuninit" and not "kuninit+mouse", so the mouse is already gone from the context
// when the keyboard driver closes.
TEST_F(Input, UninitKeyboardDetachesMouseFirst) {
  attach(true, true);
  c->mousex = 5;
  ty_uninitkbd(c);
  EXPECT_EQ(s.trace, "muninit kuninit");
  EXPECT_EQ(c->keyboard, nullptr);
  EXPECT_EQ(c->mouse, nullptr);
  EXPECT_EQ(c->kbddata, nullptr);
  EXPECT_EQ(c->mousedata, nullptr);
  EXPECT_EQ(c->mousevisible, 0);
  EXPECT_EQ(c->mousex, 5);  // not reset
}

TEST_F(Input, UninitMouseAlone) {
  attach(true, true);
  ty_uninitmouse(c);
  EXPECT_EQ(s.trace, "muninit");
  EXPECT_EQ(c->mouse, nullptr);
  EXPECT_EQ(c->mousedata, nullptr);
  EXPECT_EQ(c->mousevisible, 0);
  EXPECT_EQ(c->keyboard, &fakes::keyboard);
}

TEST_F(Input, UninitWithNothingAttached) {
  ty_uninitmouse(c);
  ty_uninitkbd(c);
  EXPECT_EQ(s.trace, "");
  EXPECT_EQ(c->keyboard, nullptr);
}

TEST_F(Input, CloseDetachesBoth) {
  attach(true, true);
  ty_close(c);
  // Keeps TearDown from closing the context a second time.
  c = nullptr;
  EXPECT_EQ(s.trace, "muninit kuninit");
}

TEST_F(Input, GetMouse) {
  // Starting from -1 shows that the call writes zeros when no mouse is attached.
  int x = -1, y = -1, b = -1;
  ty_getmouse(c, &x, &y, &b);
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, 0);
  EXPECT_EQ(b, 0);

  s.mice = {{6, 2, TY_BUTTON1}};
  attach(false, true);
  ty_getmouse(c, &x, &y, &b);
  EXPECT_EQ(x, 6);
  EXPECT_EQ(y, 2);
  EXPECT_EQ(b, TY_BUTTON1);
  // ty_getmouse asks the driver directly and leaves the stored state alone, which ty_getevent
  // compares against to detect changes.
  EXPECT_EQ(c->mousex, 0);
  EXPECT_EQ(c->mousebuttons, 0);
}

}  // namespace
