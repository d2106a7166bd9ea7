// Pictures for the image tests, made at test time by real encoders
// (ImageMagick, FFmpeg) in a directory that is removed afterwards.
#pragma once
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
// Whether a program is on PATH.
bool have(const std::string &program);

}  // namespace imagetest
