// The loader's bounds: streams held to the largest picture, a stream read as
// it comes, a file that shrinks after it was opened, every call when memory
// runs out, and the flags that tell videos and what can seek.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "fixtures.h"
#include "tyimage.h"

using imagetest::Fixtures;

namespace {

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define LOADER_UNDER_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define LOADER_UNDER_ASAN 1
#endif

using imagetest::limitroom;

// Runs `body` in a child process and returns what it returned, or how the
// child ended otherwise ("signal 6"). With `room`, the child's address space
// may grow by at most that many bytes.
std::string inchild(size_t room, const std::function<std::string()> &body) {
  int out[2];
  if (pipe(out) != 0) return "no pipe";
  pid_t child = fork();
  if (child < 0) return "no fork";
  if (child == 0) {
    close(out[0]);
    if (room && !limitroom(room)) _exit(2);
    std::string said;
    try {
      said = body();
    } catch (...) {
      said = "an exception came out";  // and not into the test's own handler
    }
    if (write(out[1], said.data(), said.size()) != static_cast<ssize_t>(said.size())) _exit(3);
    _exit(0);
  }
  close(out[1]);
  std::string said;
  char chunk[4096];
  for (ssize_t n; (n = read(out[0], chunk, sizeof chunk)) > 0;) said.append(chunk, n);
  close(out[0]);
  int status = 0;
  waitpid(child, &status, 0);
  if (WIFSIGNALED(status)) return "signal " + std::to_string(WTERMSIG(status));
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return "exit " + std::to_string(WEXITSTATUS(status));
  return said;
}

// Opens and reads the first frame; "WxH" of the frame, or the message.
std::string openandread(const char *name, tyimage_options options = {}) {
  char error[1024];
  tyimage *im = tyimage_open(name, &options, error, sizeof error);
  if (!im) return error;
  tyimage_frame f;
  int rc = tyimage_read(im, &f);
  std::string said = rc == 1 ? std::to_string(f.width) + "x" + std::to_string(f.height)
                             : std::string(tyimage_error(im));
  tyimage_close(im);
  return said;
}

TEST(Loader, StreamsBeyondTheLargestPictureAreRefusedInBoundedMemory) {
  struct Case {
    const char *what, *device;
    bool asstdin;
    const char *says;
  } cases[] = {
      {"a device", "/dev/zero", false, "/dev/zero: too large for a picture (more than 612 MB)"},
      {"standard input", "/dev/urandom", true,
       "standard input: too large for a picture (more than 612 MB)"},
  };
  for (const Case &c : cases) {
    // The limit itself and a little more: the picture's own buffer is all.
    std::string said = inchild(size_t{700} << 20, [&] {
      if (c.asstdin) {
        int fd = open(c.device, O_RDONLY);
        if (fd < 0 || dup2(fd, 0) < 0) return std::string("no device");
      }
      return openandread(c.asstdin ? "-" : c.device);
    });
    EXPECT_EQ(said, c.says) << c.what;
  }
}

// A YUV4MPEG2 stream of 8 x 8 frames of one grey.
std::string y4mheader() { return "YUV4MPEG2 W8 H8 F25:1 Ip A1:1 C420jpeg\n"; }
std::string y4mframe(unsigned char grey) {
  return "FRAME\n" + std::string(64, static_cast<char>(grey)) + std::string(32, '\x80');
}

TEST(Loader, VideoStreamIsReadAsItComes) {
  constexpr int kFramesFirst = 200;
  // The writer keeps the pipe open until the reader has shown a frame; the
  // frames before are what FFmpeg looks at to tell the stream's format.
  int data[2], done[2];
  ASSERT_EQ(pipe(data), 0);
  ASSERT_EQ(pipe(done), 0);
  pid_t writer = fork();
  ASSERT_GE(writer, 0);
  if (writer == 0) {
    alarm(60);  // a reader that waits for the end would wait for ever
    close(data[0]);
    close(done[1]);
    std::string start = y4mheader();
    for (int i = 0; i < kFramesFirst; i++) start += y4mframe(200);
    if (write(data[1], start.data(), start.size()) != static_cast<ssize_t>(start.size()))
      _exit(1);
    char c;
    if (read(done[0], &c, 1) != 1) _exit(1);
    std::string last = y4mframe(200);
    if (write(data[1], last.data(), last.size()) != static_cast<ssize_t>(last.size())) _exit(1);
    _exit(0);
  }
  close(data[1]);
  close(done[0]);
  std::string name = "/dev/fd/" + std::to_string(data[0]);
  char error[1024];
  tyimage *im = tyimage_open(name.c_str(), nullptr, error, sizeof error);
  ASSERT_NE(im, nullptr) << error;
  EXPECT_STREQ(tyimage_format(im), "FFmpeg");
  EXPECT_EQ(tyimage_flags(im), TYIMAGE_ANIMATED | TYIMAGE_VIDEO);
  tyimage_frame f;
  ASSERT_EQ(tyimage_read(im, &f), 1) << tyimage_error(im);
  EXPECT_EQ(f.width, 8);
  EXPECT_EQ(tyimage_seek(im, 0), 0);
  ASSERT_EQ(write(done[1], "x", 1), 1);
  close(done[1]);
  int frames = 1;
  while (tyimage_read(im, &f) == 1) frames++;
  EXPECT_EQ(frames, kFramesFirst + 1);
  tyimage_close(im);
  close(data[0]);
  int status;
  waitpid(writer, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

class LoaderFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!imagetest::have("convert")) GTEST_SKIP() << "ImageMagick is not installed";
  }
  Fixtures fx;
};

TEST_F(LoaderFiles, FileThatShrinksAfterItWasOpenedGivesItsPictureNotASignal) {
  // Pictures of noise, so that each file spans many pages.
  for (const char *name : {"noise.jpg", "noise.png", "noise.ppm", "noise.gif", "noise.webp"})
    ASSERT_TRUE(fx.make(std::string("convert -size 300x200 xc: +noise Random ") + name)) << name;
  for (const char *name : {"noise.jpg", "noise.png", "noise.ppm", "noise.gif", "noise.webp"}) {
    std::string path = fx.path(name);
    std::string said = inchild(0, [&] {
      char error[1024];
      tyimage *im = tyimage_open(path.c_str(), nullptr, error, sizeof error);
      if (!im) return std::string(error);
      if (truncate(path.c_str(), 0) != 0) return std::string("cannot truncate");
      tyimage_frame f;
      int rc = tyimage_read(im, &f);
      std::string got = rc == 1 ? std::to_string(f.width) + "x" + std::to_string(f.height)
                                : std::string(tyimage_error(im));
      tyimage_close(im);
      return got;
    });
    EXPECT_EQ(said, "300x200") << name;
  }
}

// CRC-32 of PNG chunks.
uint32_t crc32(const std::string &bytes) {
  uint32_t c = 0xffffffff;
  for (unsigned char b : bytes) {
    c ^= b;
    for (int k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >> 1) : c >> 1;
  }
  return c ^ 0xffffffff;
}

std::string be32(uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
          static_cast<char>(v)};
}

std::string chunk(const std::string &type, const std::string &data) {
  return be32(static_cast<uint32_t>(data.size())) + type + data + be32(crc32(type + data));
}

// A 74-byte interlaced RGBA PNG of 8192 x 8192 pixels whose data is a few
// zero bytes: its decoder wants hundreds of megabytes before it sees that.
std::string interlacedpng() {
  std::string ihdr = be32(8192) + be32(8192) + std::string("\x08\x06\x00\x00\x01", 5);
  std::string z("\x78\xda\x63\x60\x18\x05\xa3\x60\x14\x0c\x77\x00\x00\x03\xe8\x00\x01", 17);
  return std::string("\x89PNG\r\n\x1a\n") + chunk("IHDR", ihdr) + chunk("IDAT", z) +
         chunk("IEND", "");
}

TEST_F(LoaderFiles, EveryCallEndsInItsFailureWhenMemoryRunsOut) {
#if defined(LOADER_UNDER_ASAN)
  GTEST_SKIP() << "the address space cannot be limited under AddressSanitizer";
#endif
  // A grey map of 64 MB, an animated GIF, and a frame 16 pixels wide and
  // 2^22 tall, whose shrinking needs a row of averages per source row.
  std::string big = fx.write("big.pgm", "P5 8192 8192 255\n" + std::string(size_t{1} << 26, 'x'));
  ASSERT_TRUE(fx.make("convert -size 512x512 xc:black xc:white xc:gray -loop 0 anim.gif"));
  std::string gif = fx.path("anim.gif");
  std::string png = interlacedpng();
  std::vector<unsigned char> tall(size_t{16} << 22, 128);
  struct Case {
    const char *call;
    size_t room;
    std::function<std::string()> body;
    const char *says;
  } cases[] = {
      {"tyimage_open", size_t{16} << 20, [&] { return openandread(big.c_str()); },
       ": out of memory"},
      {"tyimage_openmemory and tyimage_read", size_t{32} << 20,
       [&] {
         char error[1024];
         tyimage *im = tyimage_openmemory(png.data(), png.size(), "inter.png", nullptr, error,
                                          sizeof error);
         if (!im) return std::string(error);
         tyimage_frame f;
         std::string said = tyimage_read(im, &f) == -1 ? tyimage_error(im) : "a frame";
         tyimage_close(im);
         return said;
       },
       "inter.png: out of memory"},
      {"tyimage_draw", size_t{400} << 20,
       [&] {
         ty_displayparams p{};
         p.width = 80;
         p.height = 24;
         ty_context *c = ty_init(&mem_d, &p, nullptr);
         if (!c) return std::string("no context");
         tyimage_frame f = {.width = 16, .height = 1 << 22, .stride = 16, .pixels = tall.data(),
                            .delay = 0};
         int rc = tyimage_draw(c, &f, nullptr, 0, 0, 80, 24);
         ty_close(c);
         return std::string(rc == 0 ? "0" : "drawn");
       },
       "0"},
      {"tyimage_seek", 0,
       [&] {
         char error[1024];
         tyimage *im = tyimage_open(gif.c_str(), nullptr, error, sizeof error);
         if (!im) return std::string(error);
         tyimage_frame f;
         int rc = tyimage_read(im, &f);
         // With no more room, the replay of the frames answers 0 or 1.
         if (!limitroom(0)) return std::string("no limit");
         for (int i = 0; i < 3; i++) rc = tyimage_seek(im, 1e6);
         tyimage_close(im);
         return std::string(rc == 0 || rc == 1 ? "answered" : "neither");
       },
       "answered"},
  };
  for (const Case &c : cases) {
    std::string said = inchild(c.room, c.body);
    EXPECT_NE(said.find(c.says), std::string::npos) << c.call << ": " << said;
    EXPECT_EQ(said.find('\n'), std::string::npos) << c.call;
  }
}

TEST_F(LoaderFiles, FlagsTellVideosFromAnimationsAndWhatCanSeek) {
  ASSERT_TRUE(fx.make("convert -size 8x8 xc:gray still.png"));
  ASSERT_TRUE(fx.make("convert -size 8x8 xc:black xc:white -loop 0 anim.gif"));
  std::string anim = imagetest::readfile(fx.path("anim.gif"));
  struct Case {
    std::string name;
    const std::string *memory;
    int flags;
  };
  std::vector<Case> cases = {
      {fx.path("still.png"), nullptr, 0},
      {fx.path("anim.gif"), nullptr, TYIMAGE_ANIMATED | TYIMAGE_CANSEEK},
      {"anim.gif", &anim, TYIMAGE_ANIMATED | TYIMAGE_CANSEEK},
  };
  if (imagetest::have("ffmpeg")) {
    ASSERT_TRUE(fx.make("ffmpeg -f lavfi -i testsrc=size=32x24:rate=10 -t 1 clip.mkv"));
    cases.push_back({fx.path("clip.mkv"), nullptr,
                     TYIMAGE_ANIMATED | TYIMAGE_VIDEO | TYIMAGE_CANSEEK});
  }
  for (const Case &c : cases) {
    char error[1024];
    tyimage *im = c.memory ? tyimage_openmemory(c.memory->data(), c.memory->size(),
                                                c.name.c_str(), nullptr, error, sizeof error)
                           : tyimage_open(c.name.c_str(), nullptr, error, sizeof error);
    ASSERT_NE(im, nullptr) << error;
    EXPECT_EQ(tyimage_flags(im), c.flags) << c.name;
    EXPECT_EQ(tyimage_animated(im), (c.flags & TYIMAGE_ANIMATED) != 0) << c.name;
    tyimage_close(im);
  }
}

}  // namespace
