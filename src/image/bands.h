// Sharing row-independent work out in bands over a few threads.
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
  std::vector<std::thread> threads;
  for (size_t i = 0; i < helpers; i++) {
    try {
      threads.emplace_back(drain);
    } catch (const std::exception &) {  // no thread, or no memory to list it
      break;
    }
  }
  produce(report);
  report(items);
  drain();
  for (std::thread &t : threads) t.join();
}

}  // namespace ty::image
