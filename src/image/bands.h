// Sharing row-independent work out in bands over a few threads, also behind
// a sequential producer, and through a ring of buffers it fills.
#pragma once
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <thread>
#include <vector>

#include "image/processors.h"

namespace ty::image {

// Threads worth using, the calling one included, for `work` units (pixels,
// say): one per quarter million, at most four, and no more than the
// processors the process may run on, so small jobs stay on the calling thread
// (and never ask how many there are).
inline size_t threadsfor(size_t work) {
  size_t wanted = std::min<size_t>(4, std::max<size_t>(1, work >> 18));
  return wanted > 1 ? std::min(wanted, processors()) : 1;
}

// Up to `count` threads that each run `work`, as many as can be had (none
// when no thread, or no memory to list one, can be).
template <class Work>
std::vector<std::thread> startthreads(size_t count, Work &work) {
  std::vector<std::thread> threads;
  for (size_t i = 0; i < count; i++) {
    try {
      threads.emplace_back(work);
    } catch (const std::exception &) {
      break;
    }
  }
  return threads;
}

// Calls band(from, to) over 0..rows in bands at once, as many as threadsfor
// gives. A band for which no thread can be had runs here.
template <class Band>
void inbands(size_t rows, size_t work, Band &&band) {
  size_t bands = std::min(rows, threadsfor(work));
  if (bands <= 1) {
    band(size_t{0}, rows);
    return;
  }
  std::vector<std::thread> helpers;
  for (size_t b = 1; b < bands; b++) {
    try {
      helpers.emplace_back(band, rows * b / bands, rows * (b + 1) / bands);
    } catch (const std::exception &) {  // no thread, or no memory to list it
      band(rows * b / bands, rows * (b + 1) / bands);
    }
  }
  band(size_t{0}, rows / bands);
  for (std::thread &t : helpers) t.join();
}

// Work that follows a sequential producer: produce(report) runs on this
// thread and calls report(n) once items 0..n-1 are ready (n rising, below
// 2^32, the last call with `items`); meanwhile helpers (the threads
// threadsfor(work) gives beyond this one), and this thread once produce
// returns, call consume(g) for each of `groups` groups, group g only after
// `needs(g)` items are ready.
template <class Produce, class Needs, class Consume>
void following(size_t items, size_t groups, size_t work, Produce &&produce, Needs &&needs,
               Consume &&consume) {
  // A 32-bit count, which waits and wakes through the system's futex.
  std::atomic<uint32_t> ready{0};
  std::atomic<size_t> next{0};
  auto report = [&](size_t n) {
    ready.store(static_cast<uint32_t>(n), std::memory_order_release);
    ready.notify_all();
  };
  auto drain = [&] {
    for (size_t g; (g = next.fetch_add(1, std::memory_order_relaxed)) < groups;) {
      size_t need = std::min(needs(g), items);
      for (uint32_t have; (have = ready.load(std::memory_order_acquire)) < need;)
        ready.wait(have, std::memory_order_acquire);
      consume(g);
    }
  };
  size_t helpers = std::min(groups, threadsfor(work) - 1);
  std::vector<std::thread> threads = startthreads(helpers, drain);
  produce(report);
  report(items);
  drain();
  for (std::thread &t : threads) t.join();
}

// Slots a ring needs beside `helpers` threads that consume from it: enough
// that the producer rarely waits for them.
inline size_t ringslots(size_t helpers) { return 2 * (helpers + 1); }

// Work that follows a sequential producer through a ring of `slots` buffers:
// produce(g) fills group g (of `groups`, in order) into slot g % slots and
// returns false when it cannot (then no group after it is made, and none
// after the first failure is consumed); consume(g) uses a group once it is
// made, on the helpers (the threads threadsfor(work) gives beyond this one)
// or, with none, here right after it is made. A slot is filled again only
// once its last group was consumed. True when every group was made.
template <class Produce, class Consume>
bool throughring(size_t groups, size_t slots, size_t work, Produce &&produce,
                 Consume &&consume) {
  auto alone = [&] {
    for (size_t g = 0; g < groups; g++) {
      if (!produce(g)) return false;
      consume(g);
    }
    return true;
  };
  size_t helpers = std::min(groups, threadsfor(work) - 1);
  if (helpers == 0) return alone();
  // Per slot, the groups made into it and consumed from it (32-bit counts,
  // which wait and wake through the futex): a helper waits on its group's
  // slot alone, so each group made wakes one thread.
  std::vector<std::atomic<uint32_t>> made(slots), used(slots);
  std::atomic<size_t> next{0};
  std::atomic<bool> failed{false};
  auto drain = [&] {
    for (size_t g; (g = next.fetch_add(1, std::memory_order_relaxed)) < groups;) {
      auto &m = made[g % slots];
      auto turn = static_cast<uint32_t>(g / slots);
      for (uint32_t have; (have = m.load(std::memory_order_acquire)) <= turn;)
        m.wait(have, std::memory_order_acquire);
      if (!failed.load(std::memory_order_acquire)) consume(g);
      used[g % slots].store(turn + 1, std::memory_order_release);
      used[g % slots].notify_all();
    }
  };
  std::vector<std::thread> threads = startthreads(helpers, drain);
  if (threads.empty()) return alone();
  bool good = true;
  for (size_t g = 0; g < groups && good; g++) {
    // The slot's earlier groups, g / slots of them, are consumed.
    auto turn = static_cast<uint32_t>(g / slots);
    auto &u = used[g % slots];
    for (uint32_t have; (have = u.load(std::memory_order_acquire)) < turn;)
      u.wait(have, std::memory_order_acquire);
    good = produce(g);
    if (good) {
      made[g % slots].store(turn + 1, std::memory_order_release);
      made[g % slots].notify_all();
    }
  }
  if (!good) {
    // Every group is released, and the helpers skip them.
    failed.store(true, std::memory_order_release);
    for (auto &m : made) {
      m.store(UINT32_MAX, std::memory_order_release);
      m.notify_all();
    }
  }
  drain();
  for (std::thread &t : threads) t.join();
  return good;
}

}  // namespace ty::image
