// The console keyboard and mouse drivers against the recording console: key
// translation, the waiting loop, the button rule, open, close and pointer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "os2fake.h"
#include "tylib.h"

namespace {

using ty::detail::fakeconsole;
using ty::detail::fakekey;
using ty::detail::installfake;
using ty::detail::mouevent;

// Tests the keyboard and mouse records kbd_os2_d and mouse_os2_d with a scripted console in place
// of real devices. A test queues keys, events or failures in the fake, calls a driver through its
// record, then compares the result and the traced console calls. The two drivers share the globals
// hMou, the mouse handle, and but, the button mask: a waiting getkey can set but, and a later
// getmouse reports it. The fake has to be installed before a driver is called, and the fixture
// clears both globals around every test.
mouevent event(std::uint16_t flags, std::uint16_t row, std::uint16_t col) {
  mouevent e{};
  e.flags = flags;
  e.row = row;
  e.col = col;
  return e;
}

// Both globals outlive a test, so a handle or mask left behind would change what the next test's
// getkey polls and what its getmouse reports. They are cleared at both ends for that reason.
class ConsoleInput : public ::testing::Test {
 protected:
  void SetUp() override {
    but = 0;
    hMou = 0;
  }
  void TearDown() override {
    ty::detail::setos2platform(nullptr);
    but = 0;
    hMou = 0;
  }
};

TEST_F(ConsoleInput, Records) {
  EXPECT_STREQ(kbd_os2_d.shortname, "os2");
  EXPECT_STREQ(kbd_os2_d.name, "OS/2 Keyboard driver 0.1");
  EXPECT_EQ(kbd_os2_d.flags, 0);
  EXPECT_STREQ(mouse_os2_d.shortname, "os2");
  EXPECT_STREQ(mouse_os2_d.name, "OS/2 Mouse driver 0.1");
  EXPECT_EQ(mouse_os2_d.flags, 15);
  EXPECT_NE(mouse_os2_d.cursormode, nullptr);
}

TEST_F(ConsoleInput, KeyTranslation) {
  // The extended flag decides whether the scan code counts: scan 0x48 gives TY_UP when extended,
  // but a plain 'H' with the same scan stays 'H'. Extended keys without a mapping, such as 0x3B,
  // give TY_UNKNOWN. Plain characters pass through except 8, which becomes TY_BACKSPACE; 127 stays
  // 127.
  struct {
    std::uint8_t chr, scan;
    bool extended;
    int code;
  } cases[] = {
      {0, 0x48, true, TY_UP},         {0xE0, 0x50, true, TY_DOWN},  {0, 0x4B, true, TY_LEFT},
      {0, 0x4D, true, TY_RIGHT},      {0, 0x47, true, TY_UNKNOWN},  {0, 0x3B, true, TY_UNKNOWN},
      {8, 0x0E, false, TY_BACKSPACE}, {27, 0x01, false, TY_ESC},    {127, 0, false, 127},
      {13, 0x1C, false, 13},          {'a', 0x1E, false, 'a'},      {'H', 0x48, false, 'H'},
      {0xE9, 0, false, 0xE9},         {255, 0, false, 255},
  };
  fakeconsole &f = installfake();
  for (const auto &k : cases) {
    f.keys.push_back(fakekey(k.chr, k.scan, k.extended));
    EXPECT_EQ(kbd_os2_d.getkey(nullptr, 0), k.code) << int(k.chr) << " " << int(k.scan);
  }
}

TEST_F(ConsoleInput, InitFailsWithoutKeyboard) {
  fakeconsole &f = installfake();
  EXPECT_EQ(kbd_os2_d.init(nullptr, 5), 1);
  f.keyboard = false;
  EXPECT_EQ(kbd_os2_d.init(nullptr, 0), 0);
}

TEST_F(ConsoleInput, NoWaitReadsOnlyTheKeyboard) {
  fakeconsole &f = installfake();
  // Setting the handle directly makes the mouse count as open without running init, so the trace
  // holds only what getkey does.
  hMou = 7;
  f.events.push_back(event(ty::detail::kButton1, 1, 1));
  EXPECT_EQ(kbd_os2_d.getkey(nullptr, 0), TY_NONE);
  EXPECT_EQ(f.trace, std::vector<std::string>{"readkey"});
  EXPECT_EQ(but, 0);
}

TEST_F(ConsoleInput, WaitPollsKeyboardMouseAndYields) {
  fakeconsole &f = installfake();
  // The hook changes the console in the middle of a wait. The key appears at the second yield, so
  // the first two reads find nothing and the third returns 'x'.
  f.onyield = [](fakeconsole &c) {
    if (c.yields == 2) c.keys.push_back(fakekey('x', 0x2D, false));
  };
  EXPECT_EQ(kbd_os2_d.getkey(nullptr, 1), 'x');
  // No mouse open: the event read counts as empty and is not made.
  std::vector<std::string> want = {"readkey", "yield", "readkey", "yield", "readkey"};
  EXPECT_EQ(f.trace, want);
}

TEST_F(ConsoleInput, WaitWithMouseTakesEventsAndReturnsNone) {
  fakeconsole &f = installfake();
  hMou = 7;
  // The event arrives after one empty round. The second round reads the keyboard first, then takes
  // the event, and the wait ends with TY_NONE because a button is not a key.
  f.onyield = [](fakeconsole &c) {
    if (c.yields == 1) c.events.push_back(event(ty::detail::kButton3, 3, 4));
  };
  EXPECT_EQ(kbd_os2_d.getkey(nullptr, 1), TY_NONE);
  std::vector<std::string> want = {"readkey", "moureadevent 7", "yield", "readkey",
                                   "moureadevent 7"};
  EXPECT_EQ(f.trace, want);
  EXPECT_EQ(but, TY_BUTTON2);
  // A following getmouse reports that mask.
  f.position = {3, 4};
  int x = -1, y = -1, b = -1;
  mouse_os2_d.getmouse(nullptr, &x, &y, &b);
  EXPECT_EQ(x, 4);
  EXPECT_EQ(y, 3);
  EXPECT_EQ(b, TY_BUTTON2);
}

TEST_F(ConsoleInput, ButtonRule) {
  using namespace ty::detail;
  // Console buttons 2 and 3 swap numbers on the way to the TY_ masks. Buttons 1 and 3 together
  // give 7, whereas 2 and 3 together are just joined. kMoveNoButton clears the mask even if a
  // button bit is set beside it. An event with no flags clears the mask only if its position is
  // not 0,0.
  struct {
    int before;
    mouevent e;
    int after;
  } cases[] = {
      {0, event(kButton1, 1, 1), TY_BUTTON1},
      {0, event(kMoveButton1, 1, 1), TY_BUTTON1},
      {0, event(kButton3, 1, 1), TY_BUTTON2},
      {0, event(kMoveButton3, 1, 1), TY_BUTTON2},
      {0, event(kButton2, 1, 1), TY_BUTTON3},
      {0, event(kMoveButton2, 1, 1), TY_BUTTON3},
      {0, event(kButton1 | kButton3, 1, 1), 7},
      {0, event(kMoveButton1 | kMoveButton3, 1, 1), 7},
      {0, event(kButton2 | kButton3, 1, 1), TY_BUTTON2 | TY_BUTTON3},
      {7, event(kMoveNoButton, 1, 1), 0},
      {7, event(kMoveNoButton | kButton1, 1, 1), 0},
      {7, event(0, 0, 5), 0},               // all released
      {5, event(0, 0, 0), 5},               // an empty queue
      {TY_BUTTON3, event(kButton1, 9, 9), TY_BUTTON1},
  };
  for (const auto &k : cases) {
    fakeconsole &f = installfake();
    hMou = 7;
    // The starting mask goes straight into the global, since an event that is all zero must leave
    // it as it was: 5 stays 5.
    but = k.before;
    f.events.push_back(k.e);
    int x, y, b;
    mouse_os2_d.getmouse(nullptr, &x, &y, &b);
    EXPECT_EQ(b, k.after) << k.e.flags << " from " << k.before;
    EXPECT_EQ(but, k.after);
  }
}

TEST_F(ConsoleInput, MouseOpenAndClose) {
  fakeconsole &f = installfake();
  ASSERT_EQ(mouse_os2_d.init(nullptr, 7), 1);
  // The handle comes from the fake, not from the init argument, which happens to be 7 too.
  EXPECT_EQ(hMou, 7);
  std::vector<std::string> want = {"mouopen (none)", "moudrawptr 7", "mousetstatus 0x0 7",
                                   "mousetmask 0x7f 7"};
  EXPECT_EQ(f.trace, want);

  f.trace.clear();
  mouse_os2_d.cursormode(nullptr, 0);
  mouse_os2_d.cursormode(nullptr, 1);
  want = {"mousetstatus 0x100 7", "moudrawptr 7", "mousetstatus 0x0 7"};
  EXPECT_EQ(f.trace, want);

  f.trace.clear();
  mouse_os2_d.uninit(nullptr);
  // The status call needs a valid handle, so it has to come before the close.
  want = {"mousetstatus 0x0 7", "mouclose 7"};
  EXPECT_EQ(f.trace, want);
  // A closed mouse is not read by a waiting getkey.
  f.trace.clear();
  f.keys.push_back(fakekey('k', 0, false));
  f.events.push_back(event(ty::detail::kButton1, 1, 1));
  EXPECT_EQ(kbd_os2_d.getkey(nullptr, 1), 'k');
  EXPECT_EQ(f.trace, std::vector<std::string>{"readkey"});
}

TEST_F(ConsoleInput, MouseOpenFallsBackToPointerDriver) {
  fakeconsole &f = installfake();
  // One result per open: the unnamed open fails with 1, then the one naming POINTER$ succeeds with
  // 0.
  f.openresults = {1, 0};
  f.handle = 3;
  ASSERT_EQ(mouse_os2_d.init(nullptr, 0), 1);
  EXPECT_EQ(hMou, 3);
  std::vector<std::string> want = {"mouopen (none)", "mouopen POINTER$", "moudrawptr 3",
                                   "mousetstatus 0x0 3", "mousetmask 0x7f 3"};
  EXPECT_EQ(f.trace, want);
}

TEST_F(ConsoleInput, MouseOpenFails) {
  fakeconsole &f = installfake();
  f.openresults = {1, 2};
  EXPECT_EQ(mouse_os2_d.init(nullptr, 0), 0);
  // After two failed opens the handle is 0xFFFF, and no pointer, status or mask call is made with
  // it.
  EXPECT_EQ(hMou, 0xFFFF);
  std::vector<std::string> want = {"mouopen (none)", "mouopen POINTER$"};
  EXPECT_EQ(f.trace, want);
}

// Through the core: a button pressed while ty_getevent waits is a TY_MOUSE.
TEST_F(ConsoleInput, EventsThroughTheCore) {
  fakeconsole &f = installfake();
  ty_displayparams p{};
  ty_context *c = ty_init(&mem_d, &p, nullptr);
  ASSERT_NE(c, nullptr);
  ASSERT_EQ(ty_initkbd(c, &kbd_os2_d, 0), 1);
  ASSERT_EQ(ty_initmouse(c, &mouse_os2_d, 0), 1);
  f.onyield = [](fakeconsole &k) {
    if (k.yields == 3) {
      // Both buttons go down at the third yield. Buttons 1 and 3 together become 7, and row 6,
      // column 12 becomes mousey 6 and mousex 12.
      k.events.push_back(event(ty::detail::kButton1 | ty::detail::kButton3, 6, 12));
      k.position = {6, 12};
    }
  };
  EXPECT_EQ(ty_getevent(c, 1), TY_MOUSE);
  EXPECT_EQ(c->mousex, 12);
  EXPECT_EQ(c->mousey, 6);
  EXPECT_EQ(c->mousebuttons, 7);
  f.keys.push_back(fakekey(0, 0x4B, true));
  EXPECT_EQ(ty_getkey(c, 1), TY_LEFT);
  ty_close(c);
  EXPECT_EQ(f.trace.back(), "mouclose 7");
}

}  // namespace
