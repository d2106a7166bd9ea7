// Fuzzer of the terminal input decoder: any bytes, fed in pieces at growing
// times, with some key sequences of a terminal's own, must decode without
// faults into keys and mouse reports that are never empty.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "terminal/decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  using namespace ty::detail;
  inputdecoder d;
  d.addsequence("\033[[A", termkey{0, scan::kF1, true});
  d.addsequence("\033[[B", termkey{0, scan::kF1 + 1, true});
  d.addsequence("\033OH", termkey{0, scan::kHome, true});
  d.addsequence("\177", termkey{8, scan::kBackspace, false});
  long now = 0;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= size; ++i) {
    if (i < size && data[i] != 0xFE) continue;  // 0xFE splits the input into reads
    d.feed(data + start, i - start, now);
    now += 7;
    d.expire(now);
    start = i + 1;
  }
  d.expire(now + inputdecoder::kSequenceTimeoutMs);
  if (d.expiresin(now + inputdecoder::kSequenceTimeoutMs) > 0) std::abort();
  termkey k;
  while (d.popkey(&k)) {
  }
  termmouse m;
  while (d.popevent(&m))
    if (m.flags == 0 && m.row == 0 && m.col == 0) std::abort();
  return 0;
}
