// Pictures for the image tests, made by real encoders in a temporary directory.
#include "fixtures.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace imagetest {

// Gives a test a temporary directory that lasts as long as the object, in which shell commands can
// make pictures and raw bytes can be stored.
Fixtures::Fixtures() {
  std::string templ = (std::filesystem::temp_directory_path() / "tyimage.XXXXXX").string();
  std::vector<char> name(templ.begin(), templ.end());
  name.push_back(0);
  // mkdtemp fills in the X characters in place, hence the writable, terminated copy. On failure
  // dir_ stays empty, and the destructor then removes nothing.
  dir_ = mkdtemp(name.data()) ? name.data() : "";
}

Fixtures::~Fixtures() {
  std::error_code ec;
  if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
}

bool Fixtures::make(const std::string &command) const {
  std::string full = "cd '" + dir_ + "' && " + command + " >/dev/null 2>&1";
  return std::system(full.c_str()) == 0;
}

std::string Fixtures::write(const std::string &name, const std::string &bytes) const {
  // The unnamed stream is closed at the end of this statement, so the file is complete before its
  // path is returned.
  std::ofstream(path(name), std::ios::binary) << bytes;
  return path(name);
}

std::string readfile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

bool have(const std::string &program) {
  std::string command = "command -v " + program + " >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

}  // namespace imagetest
