// Runs a program as a child process with piped standard streams.
#pragma once
#include <string>
#include <utility>
#include <vector>

namespace proc {

struct Outcome {
  std::string out, err;
  int status = -1;  // as waitpid reports it
  bool exited() const;
  int code() const;    // exit status, or -1 when not exited
  int signal() const;  // terminating signal, or 0
};

struct Command {
  std::string path;
  std::vector<std::string> args;  // after argv[0], which is the path
  // Environment changes; TYOPTS is always removed first.
  using Env = std::vector<std::pair<std::string, std::string>>;
  Env env;
};

// Writes `input` to the child's standard input and closes it, collects both
// output streams until the child ends. With stopafter > 0 the child gets
// SIGTERM once that many bytes of standard output have arrived. A child that
// runs longer than `seconds` is killed (SIGKILL) and the outcome says so.
Outcome run(const Command &cmd, const std::string &input = "", size_t stopafter = 0,
            int seconds = 120);

// Environment that preloads a shim module into the child (also when the
// child runs under AddressSanitizer, which would refuse by default).
std::vector<std::pair<std::string, std::string>> preload(const std::string &module);

// The pages that the standard-output driver prints for a width x height text.
std::vector<std::string> pages(const std::string &out, int width, int height);

}  // namespace proc
