// How many processors this process may run on, for the number of threads.
#pragma once
#include <cstddef>
#include <string>

namespace ty::image {

// The processors of the process's affinity, no more than its cgroup's CPU
// quota allows; at least 1. Counted on first use, then kept.
size_t processors();

// The processors a cgroup v2 tree's quotas allow a cgroup: the least of
// ceil(quota / period) over the cpu.max files of `root` + `path` and each
// folder above it up to `root`; 0 when none sets a quota.
size_t quotaprocessors(const std::string &root, const std::string &path);

}  // namespace ty::image
