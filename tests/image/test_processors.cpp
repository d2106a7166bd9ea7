// The processors a process may use, which the loader's threads follow: the
// affinity mask (as taskset sets it) and the cgroup's CPU quota.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "fixtures.h"
#include "image/bands.h"
#include "image/processors.h"
#include "tyimage.h"

namespace {

// The first `count` processors of this process's mask, or fewer if it has fewer.
cpu_set_t firstof(int count) {
  cpu_set_t all, some;
  CPU_ZERO(&some);
  if (sched_getaffinity(0, sizeof all, &all) != 0) return some;
  for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < count; ++cpu)
    if (CPU_ISSET(cpu, &all)) {
      CPU_SET(cpu, &some);
      ++taken;
    }
  return some;
}

// In a child restricted to `count` processors: how many the library counts,
// and how many threads a large job's bands run on, as 10 * counted + threads.
int inchild(int count) {
  pid_t pid = fork();
  if (pid == 0) {
    cpu_set_t set = firstof(count);
    if (sched_setaffinity(0, sizeof set, &set) != 0) _exit(99);
    std::mutex lock;
    std::set<std::thread::id> threads;
    ty::image::inbands(64, size_t{1} << 24, [&](size_t, size_t) {
      std::lock_guard<std::mutex> hold(lock);
      threads.insert(std::this_thread::get_id());
    });
    _exit(std::min(tyimage_processors(), 9) * 10 + int(threads.size()));
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(Processors, AffinityBoundsTheThreads) {
  // One processor: counted as one, and no helper thread.
  EXPECT_EQ(inchild(1), 11);
  cpu_set_t two = firstof(2);
  if (CPU_COUNT(&two) < 2) GTEST_SKIP() << "one processor only";
  EXPECT_EQ(inchild(2), 22);
}

TEST(Processors, TheLeastQuotaAlongTheCgroupPath) {
  imagetest::Fixtures fx;
  ASSERT_TRUE(fx.make("mkdir -p a/b/c a/d e"));
  fx.write("cpu.max", "max 100000\n");
  fx.write("a/cpu.max", "250000 100000\n");
  fx.write("a/b/cpu.max", "150000 100000\n");
  fx.write("a/b/c/cpu.max", "max 100000\n");
  fx.write("e/cpu.max", "50000 100000\n");
  std::string root = fx.path("");
  root.pop_back();
  struct Case {
    const char *path;
    size_t allowed;
  } cases[] = {
      {"", 0},        // no quota at the root
      {"/a", 3},      // 2.5 processors' time: three may be busy
      {"/a/b", 2},    // the lesser of its own and its parent's
      {"/a/b/c", 2},  // none of its own: its parents'
      {"/a/d", 3},    // no file: its parent's
      {"/e", 1},      // half a processor
      {"/gone", 0},
  };
  for (const Case &c : cases)
    EXPECT_EQ(ty::image::quotaprocessors(root, c.path), c.allowed) << c.path;
}

}  // namespace
