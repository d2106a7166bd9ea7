// Pictures for the image tests, made at test time by real encoders
// (ImageMagick, FFmpeg) in a directory that is removed afterwards.
#pragma once
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace imagetest {

class Fixtures {
 public:
  Fixtures();
  ~Fixtures();
  Fixtures(const Fixtures &) = delete;
  Fixtures &operator=(const Fixtures &) = delete;
  std::string path(const std::string &name) const { return dir_ + "/" + name; }
  // Runs a shell command in the directory; true when it succeeded.
  bool make(const std::string &command) const;
  // Writes bytes to a file of the directory and returns its path.
  std::string write(const std::string &name, const std::string &bytes) const;

 private:
  std::string dir_;
};

std::string readfile(const std::string &path);

// GIF pieces written by hand, for pictures whose every byte a test chooses.
// A screen of w x h with a global colour map of 2^bits colours (3 * 2^bits
// bytes of red, green, blue).
std::string gifscreen(int w, int h, int bits, const std::string &map);
// A frame of w x h at (x, y) whose pixels are indices below 2^bits, with a
// graphic control block (disposal, a delay of a tenth of a second,
// transparent index or -1) and, when `map` is not empty, a local colour map
// of 2^bits colours.
// The data is LZW with a clear code before every second pixel, so the code
// size never grows.
std::string gifframe(int x, int y, int w, int h, const std::vector<int> &pixels, int disposal,
                     int transparent, int bits, const std::string &map = "");
// A PAM file (P7) of `depth` samples a pixel, each of one or two bytes as
// `maxval` asks.
std::string pam(int w, int h, int depth, int maxval, const char *tupletype,
                const std::vector<int> &samples);
// Samples of a w x h picture of colour and alpha ramps at `maxval`, as a PAM
// file of `depth` 2 (grey, alpha) or 4 (RGBA) stores them.
std::vector<int> alpharamps(int w, int h, int depth, int maxval);
// What such samples show composited onto the sRGB grey `background` in
// linear light, alpha a fraction of `maxval`: grey (the linear luminance) or,
// with `rgb`, red, green and blue; 0..255 each, unrounded.
std::vector<double> composited(const std::vector<int> &samples, int depth, int maxval,
                               int background, bool rgb);
// Whether a program is on PATH.
bool have(const std::string &program);

// Set when built with AddressSanitizer, whose shadow memory fills the address
// space that the memory tests would limit or measure.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define IMAGETEST_UNDER_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define IMAGETEST_UNDER_ASAN 1
#endif

// Lets this process's address space grow by at most `room` bytes from now on;
// false when it cannot. Under AddressSanitizer, whose shadow memory fills the
// address space, nothing is limited (and the answer is true).
bool limitroom(size_t room);
// Runs `work` in a child process limited by limitroom(room); true when the
// child ran to the end and `work` returned true.
bool within(size_t room, const std::function<bool()> &work);

}  // namespace imagetest
