// The standard-input keyboard driver, read through a real pipe or terminal on descriptor 0.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "tylib.h"

namespace {

// Puts a descriptor on 0 for the lifetime of the object and restores the old one.
class OnStdin {
 public:
  // Takes ownership of fd: once descriptor 0 refers to the same file, the extra descriptor is
  // closed. The old input must be duplicated first, because dup2 closes what was on 0.
  explicit OnStdin(int fd) : saved_(dup(0)) {
    dup2(fd, 0);
    close(fd);
  }
  ~OnStdin() {
    // Works even if the test closed descriptor 0 itself, since dup2 does not need its target to be
    // open.
    dup2(saved_, 0);
    close(saved_);
  }

 private:
  int saved_;
};

// A pipe whose read end is descriptor 0; the test writes to `writer`.
class PipeStdin : public ::testing::Test {
 protected:
  void SetUp() override {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    writer = fds[1];
    stdin_ = new OnStdin(fds[0]);
  }
  void TearDown() override {
    closewriter();
    delete stdin_;
  }
  void send(const std::string &bytes) {
    ASSERT_EQ(write(writer, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  // May be called twice. A test closes the writer early to produce the end of input, and the -1
  // stops TearDown from closing that number again.
  void closewriter() {
    if (writer >= 0) close(writer);
    writer = -1;
  }
  int key(int wait) { return kbd_stdin_d.getkey(nullptr, wait); }

  int writer = -1;
  OnStdin *stdin_ = nullptr;
};

TEST(StdinDriver, Record) {
  EXPECT_STREQ(kbd_stdin_d.shortname, "stdin");
  EXPECT_STREQ(kbd_stdin_d.name, "Standard input keyboard driver 1.0");
  EXPECT_EQ(kbd_stdin_d.flags, 0);
}

TEST_F(PipeStdin, TranslationTable) {
  struct Case {
    unsigned char byte;
    int key;
  };
  // Line feed and return both become 13. Byte 127 is the backspace key while 8 passes as it is; 0
  // and the tested bytes from 128 up give TY_UNKNOWN.
  const Case cases[] = {
      {27, TY_ESC},  {10, 13},        {13, 13},         {127, TY_BACKSPACE},
      {8, 8},        {1, 1},          {'a', 'a'},       {126, 126},
      {0, TY_UNKNOWN}, {128, TY_UNKNOWN}, {200, TY_UNKNOWN}, {255, TY_UNKNOWN},
  };
  for (int wait : {0, 1}) {
    for (const Case &k : cases) {
      send(std::string(1, static_cast<char>(k.byte)));
      EXPECT_EQ(key(wait), k.key) << "byte " << int(k.byte) << " wait " << wait;
    }
  }
}

TEST_F(PipeStdin, PollWithNothingPendingReadsNothing) {
  // The writer is still open, so a plain read here would block; the time limit checks that the
  // poll returns at once.
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(key(0), TY_NONE);
  EXPECT_EQ(key(0), TY_NONE);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
  send("xy");
  EXPECT_EQ(key(0), 'x');
  EXPECT_EQ(key(0), 'y');  // pending bytes stay visible to the poll
  EXPECT_EQ(key(0), TY_NONE);
}

TEST_F(PipeStdin, EndOfInputIsEnterOnEveryCall) {
  send("q");
  closewriter();
  EXPECT_EQ(key(1), 'q');
  // Polling and waiting alternate to show that the end of input is reported every time and not
  // used up by the first call. The pending 'q' still came first.
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(key(1), 13);
    EXPECT_EQ(key(0), 13);
  }
}

TEST_F(PipeStdin, ThroughTheEventCalls) {
  ty_displayparams p = {};
  ty_context *c = ty_init(&mem_d, &p, nullptr);
  ASSERT_NE(c, nullptr);
  ASSERT_EQ(ty_initkbd(c, &kbd_stdin_d, 0), 1);
  EXPECT_EQ(c->kbddata, nullptr);
  EXPECT_EQ(ty_getkey(c, 0), TY_NONE);
  // The literal is split because a hex escape takes all the hex digits that follow, so "\x1b5"
  // would not be ESC and '5'.
  send("\x7f\x1b" "5\n");
  EXPECT_EQ(ty_getevent(c, 1), TY_BACKSPACE);
  EXPECT_EQ(ty_getkey(c, 1), TY_ESC);
  EXPECT_EQ(ty_getkey(c, 0), '5');
  EXPECT_EQ(ty_getkey(c, 1), 13);
  closewriter();
  EXPECT_EQ(ty_getkey(c, 1), 13);
  EXPECT_EQ(ty_getevent(c, 0), 13);
  ty_close(c);
}

TEST(StdinDriver, ClosedDescriptorEndsWaits) {
  int devnull = open("/dev/null", O_RDONLY);
  ASSERT_GE(devnull, 0);
  OnStdin guard(devnull);
  // The guard still holds the old input and puts it back at the end. Both calls must return 13, so
  // a program waiting for Enter does not loop forever.
  close(0);
  EXPECT_EQ(kbd_stdin_d.getkey(nullptr, 0), 13);
  EXPECT_EQ(kbd_stdin_d.getkey(nullptr, 1), 13);
}

TEST(StdinDriver, DevNull) {
  int devnull = open("/dev/null", O_RDONLY);
  ASSERT_GE(devnull, 0);
  OnStdin guard(devnull);
  EXPECT_EQ(kbd_stdin_d.getkey(nullptr, 0), 13);
  EXPECT_EQ(kbd_stdin_d.getkey(nullptr, 1), 13);
}

TEST(StdinDriver, PseudoTerminal) {
  // O_NOCTTY keeps the new terminal from becoming the controlling terminal of the test process.
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
  ASSERT_GE(slave, 0);
  {
    OnStdin guard(slave);
    EXPECT_EQ(kbd_stdin_d.getkey(nullptr, 0), TY_NONE);
    // A terminal in its default line mode hands over input only when the line ends, so 'z' needs
    // the return behind it to become readable.
    ASSERT_EQ(write(master, "z\r", 2), 2);  // the terminal turns the return into a line feed
    EXPECT_EQ(kbd_stdin_d.getkey(nullptr, 1), 'z');
    EXPECT_EQ(kbd_stdin_d.getkey(nullptr, 1), 13);
    EXPECT_EQ(kbd_stdin_d.getkey(nullptr, 0), TY_NONE);
  }
  close(master);
}

}  // namespace
