// Pictures for the image tests, made by real encoders in a temporary directory.
#include "fixtures.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace imagetest {

// Makes test pictures in a temporary directory through shell commands, builds GIF and PAM bytes by
// hand, computes the values such samples should show, and runs work under an address space limit.
// The directory lives as long as its Fixtures object. A GIF is a gifscreen followed by gifframe
// pieces, with the closing semicolon left to the caller. Samples from alpharamps suit both pam and
// composited, given the same depth and maxval.
Fixtures::Fixtures() {
  std::string templ = (std::filesystem::temp_directory_path() / "tyimage.XXXXXX").string();
  std::vector<char> name(templ.begin(), templ.end());
  name.push_back(0);
  dir_ = mkdtemp(name.data()) ? name.data() : "";
}

Fixtures::~Fixtures() {
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ec;
  if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
}

bool Fixtures::make(const std::string &command) const {
  std::string full = "cd '" + dir_ + "' && " + command + " >/dev/null 2>&1";
  return std::system(full.c_str()) == 0;
}

std::string Fixtures::write(const std::string &name, const std::string &bytes) const {
  // The temporary stream is destroyed at the end of this statement, so the file is closed before
  // its path is returned.
  std::ofstream(path(name), std::ios::binary) << bytes;
  return path(name);
}

std::string readfile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

namespace {

std::string le16(int v) { return {static_cast<char>(v & 0xff), static_cast<char>(v >> 8 & 0xff)}; }

}  // namespace

// The flag byte holds 0x80 for a global map and bits - 1 below it: 2 bits give 0x81 and need a map
// of 12 bytes.
std::string gifscreen(int w, int h, int bits, const std::string &map) {
  return "GIF89a" + le16(w) + le16(h) + static_cast<char>(0x80 | (bits - 1)) + '\0' + '\0' + map;
}

std::string gifframe(int x, int y, int w, int h, const std::vector<int> &pixels, int disposal,
                     int transparent, int bits, const std::string &map) {
  std::string s = "\x21\xf9\x04";
  s += static_cast<char>(disposal << 2 | (transparent >= 0 ? 1 : 0));
  s += le16(10) + static_cast<char>(transparent >= 0 ? transparent : 0) + '\0';
  s += "\x2c" + le16(x) + le16(y) + le16(w) + le16(h);
  s += static_cast<char>(map.empty() ? 0 : 0x80 | (bits - 1));
  s += map;
  // LZW data starts from at least 2 bits, even for a two-colour map. The clear code follows the
  // pixel values and the end code follows it: 4 and 5 for size 2.
  int size = std::max(bits, 2), clear = 1 << size;
  std::vector<int> codes;
  for (size_t i = 0; i < pixels.size(); i++) {
    if (i % 2 == 0) codes.push_back(clear);
    codes.push_back(pixels[i]);
  }
  codes.push_back(clear + 1);  // the end
  std::string data;
  unsigned long acc = 0;
  int count = 0;
  for (int c : codes) {
    // Codes are packed from the lowest bit up. With size 2, the codes 4, 1, 1 make 4 + 8 + 64 =
    // 76, so the first byte is 0x4c and one bit is carried over.
    acc |= static_cast<unsigned long>(c) << count;
    for (count += size + 1; count >= 8; count -= 8, acc >>= 8)
      data += static_cast<char>(acc & 0xff);
  }
  if (count) data += static_cast<char>(acc & 0xff);
  s += static_cast<char>(size);
  // A block's length is one byte, so 600 bytes go out as 255, 255 and 90; the zero appended at the
  // end closes the data.
  for (size_t at = 0; at < data.size(); at += 255) {
    std::string block = data.substr(at, 255);
    s += static_cast<char>(block.size()) + block;
  }
  return s + '\0';
}

std::string pam(int w, int h, int depth, int maxval, const char *tupletype,
                const std::vector<int> &samples) {
  std::string s = "P7\nWIDTH " + std::to_string(w) + "\nHEIGHT " + std::to_string(h) +
                  "\nDEPTH " + std::to_string(depth) + "\nMAXVAL " + std::to_string(maxval) +
                  "\nTUPLTYPE " + tupletype + "\nENDHDR\n";
  for (int v : samples) {
    // Wide samples go high byte first: 300 becomes 1, 44.
    if (maxval > 255) s += static_cast<char>(v >> 8);
    s += static_cast<char>(v & 255);
  }
  return s;
}

// Colour ramps run across, down and diagonally, and alpha falls from maxval in the top row to 0 in
// the bottom one. Both sides must be at least 2, since w - 1 and h - 1 are divisors.
std::vector<int> alpharamps(int w, int h, int depth, int maxval) {
  std::vector<int> samples;
  auto q = [&](double v) { return static_cast<int>(std::lround(v * maxval)); };
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      int colour[3] = {q(x / (w - 1.0)), q(y / (h - 1.0)), q((x + y) / (w + h - 2.0))};
      samples.insert(samples.end(), colour, colour + depth - 1);
      samples.push_back(q(1 - y / (h - 1.0)));
    }
  return samples;
}

namespace {

double tolinear(double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); }
double toencoded(double l) {
  return l <= 0.0031308 ? l * 12.92 : 1.055 * std::pow(l, 1 / 2.4) - 0.055;
}

}  // namespace

// Blends in linear light and encodes last: white at alpha 128 of 255 on black gives about 188, not
// 128. An incomplete last pixel is ignored.
std::vector<double> composited(const std::vector<int> &samples, int depth, int maxval,
                               int background, bool rgb) {
  std::vector<double> out;
  double bg = tolinear(background / 255.0), max = maxval;
  for (size_t i = 0; i + depth <= samples.size(); i += depth) {
    double a = samples[i + depth - 1] / max, lin[3];
    for (int c = 0; c < 3; c++) lin[c] = tolinear(samples[i + (depth == 2 ? 0 : c)] / max);
    double y = 0.2126 * lin[0] + 0.7152 * lin[1] + 0.0722 * lin[2];
    if (rgb)
      for (int c = 0; c < 3; c++) out.push_back(255 * toencoded(lin[c] * a + bg * (1 - a)));
    else
      out.push_back(255 * toencoded((depth == 2 ? lin[0] : y) * a + bg * (1 - a)));
  }
  return out;
}

bool have(const std::string &program) {
  std::string command = "command -v " + program + " >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

bool limitroom(size_t room) {
#if defined(IMAGETEST_UNDER_ASAN)
  (void)room;
  return true;
#else
  long pages = 0;
  if (std::FILE *f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld", &pages) != 1) pages = 0;
    std::fclose(f);
  }
  rlim_t limit = static_cast<rlim_t>(pages) * sysconf(_SC_PAGESIZE) + room;
  // The hard limit is lowered too, which an unprivileged process cannot undo, so within calls this
  // in a child.
  rlimit r = {limit, limit};
  return pages > 0 && setrlimit(RLIMIT_AS, &r) == 0;
#endif
}

bool within(size_t room, const std::function<bool()> &work) {
  pid_t child = fork();
  if (child < 0) return false;
  if (child == 0) {
    if (!limitroom(room)) _exit(2);
    _exit(work() ? 0 : 1);
  }
  int status = 0;
  if (waitpid(child, &status, 0) != child) return false;
  // A child killed by a signal counts as failed, as does exit status 2, given when the limit could
  // not be set.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace imagetest
