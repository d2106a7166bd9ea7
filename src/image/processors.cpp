// The processors a process may use: its affinity mask (taskset, a container's
// cpuset) and its cgroup's CPU quota (cpu.max of cgroup v2, as a container's
// --cpus sets it), rather than the processors the machine has.
#include "image/processors.h"

#include <sched.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "tyimage.h"

namespace ty::image {
namespace {

// The processors of the affinity mask, or 0 when it cannot be read.
size_t affinity() {
  for (size_t n = 1024; n <= 65536; n *= 2) {
    cpu_set_t *set = CPU_ALLOC(n);
    if (!set) return 0;
    size_t size = CPU_ALLOC_SIZE(n);
    CPU_ZERO_S(size, set);
    int rc = sched_getaffinity(0, size, set);
    size_t count = rc == 0 ? size_t(CPU_COUNT_S(size, set)) : 0;
    CPU_FREE(set);
    if (rc == 0) return count;
    if (errno != EINVAL) return 0;  // EINVAL: more processors than the mask holds
  }
  return 0;
}

// One line of a small file, without its newline; "" when it cannot be read.
std::string firstline(const std::string &file) {
  std::FILE *f = std::fopen(file.c_str(), "re");
  if (!f) return "";
  char line[4096];
  std::string s = std::fgets(line, sizeof line, f) ? line : "";
  std::fclose(f);
  if (!s.empty() && s.back() == '\n') s.pop_back();
  return s;
}

// Where the cgroup v2 hierarchy is mounted, from the mount table; "" when it is not.
std::string cgroup2root() {
  std::FILE *f = std::fopen("/proc/self/mountinfo", "re");
  if (!f) return "";
  std::string root;
  char line[4096];
  while (root.empty() && std::fgets(line, sizeof line, f)) {
    // id parent major:minor root mountpoint options ... - fstype source ...
    char point[4096], type[64];
    const char *dash = std::strstr(line, " - ");
    if (dash && std::sscanf(line, "%*s %*s %*s %*s %4095s", point) == 1 &&
        std::sscanf(dash + 3, "%63s", type) == 1 && std::strcmp(type, "cgroup2") == 0)
      root = point;
  }
  std::fclose(f);
  return root;
}

// This process's cgroup v2 path ("0::/path" in /proc/self/cgroup).
std::string cgroup2path() {
  std::FILE *f = std::fopen("/proc/self/cgroup", "re");
  if (!f) return "";
  std::string path;
  char line[4096];
  while (path.empty() && std::fgets(line, sizeof line, f))
    if (std::strncmp(line, "0::", 3) == 0) {
      path = line + 3;
      if (!path.empty() && path.back() == '\n') path.pop_back();
    }
  std::fclose(f);
  return path;
}

// Counted once: 0 until then.
std::atomic<size_t> counted{0};

}  // namespace

size_t quotaprocessors(const std::string &root, const std::string &path) {
  size_t least = 0;
  std::string at = path;
  for (;;) {
    long long quota, period;
    std::string max = firstline(root + at + "/cpu.max");
    if (std::sscanf(max.c_str(), "%lld %lld", &quota, &period) == 2 && quota > 0 && period > 0) {
      size_t allowed = size_t((quota + period - 1) / period);
      if (!least || allowed < least) least = allowed;
    }
    size_t slash = at.rfind('/');
    if (at.empty() || slash == std::string::npos) break;
    at.erase(slash);
  }
  return least;
}

size_t processors() {
  if (size_t n = counted.load(std::memory_order_relaxed)) return n;
  size_t n = affinity();
  if (!n) n = 1;
  try {
    std::string root = cgroup2root();
    if (!root.empty()) {
      size_t quota = quotaprocessors(root, cgroup2path());
      if (quota && quota < n) n = quota;
    }
  } catch (...) {  // no memory for the paths: the affinity alone
  }
  counted.store(n, std::memory_order_relaxed);
  return n;
}

}  // namespace ty::image

int tyimage_processors(void) {
  size_t n = ty::image::processors();
  return n < 65536 ? int(n) : 65536;
}
