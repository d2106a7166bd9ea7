// A recording stand-in for the console services, for tests of the drivers'
// exact calls: every call is kept as one line of text, answers are set up
// beforehand.
#pragma once
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "drivers/os2/platform.h"

namespace ty::detail {

struct fakeconsole {
  std::vector<std::string> trace;
  bool echo = false;  // also write each line to standard error (death tests)

  // Video answers and what was set.
  int getmoderesult = 0;
  viomode mode{};  // reported by getmode (its length field is kept)
  int setmoderesult = 0;
  std::vector<viomode> modes;  // every mode set
  viocursor cursor{};          // reported by getcursor
  std::vector<viocursor> cursors;
  std::map<int, std::vector<unsigned char>> rows;  // cells last written per row

  // Input answers.
  bool keyboard = true;
  std::deque<keyinfo> keys;
  std::deque<mouevent> events;
  moupos position{};
  std::deque<int> openresults;  // results of mouopen in turn; 0 when empty
  std::uint16_t handle = 7;     // given by a successful mouopen
  int yields = 0;
  std::function<void(fakeconsole &)> onyield;  // called by every yield

  // The trace from the first line that starts with `prefix`, or all of it.
  std::vector<std::string> from(const std::string &prefix) const;
};

// A fresh fake, put in force; the terminal table comes back with setos2platform(nullptr).
fakeconsole &installfake();
fakeconsole &fake();

keyinfo fakekey(std::uint8_t chr, std::uint8_t scan, bool extended);

}  // namespace ty::detail
