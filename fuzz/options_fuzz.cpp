// Fuzzes ty_parseoptions with random argument vectors and TYOPTS values.
// Input: one flag byte, then zero-separated strings: the TYOPTS value, then
// the arguments after the program name.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tylib.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

void drain(ty_namenode **list) {
  while (char *n = ty_getfirst(list)) std::free(n);
}

const ty_displayparams kDefaults = ty_defparams;
const ty_renderparams kRenderDefaults = ty_defrenderparams;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  const unsigned flags = data[0];
  std::vector<std::string> parts(1);
  for (size_t i = 1; i < size && parts.size() <= 64; ++i) {
    if (data[i] == 0)
      parts.emplace_back();
    else
      parts.back() += static_cast<char>(data[i]);
  }
  if (parts.size() > 64) parts.pop_back();

  if (parts[0].empty() && (flags & 8))
    unsetenv("TYOPTS");
  else
    setenv("TYOPTS", parts[0].c_str(), 1);

  std::vector<std::string> store(parts.begin(), parts.end());
  store[0] = "prog";
  std::vector<char *> argv;
  for (std::string &s : store) argv.push_back(s.data());
  argv.push_back(nullptr);
  const std::vector<char *> original = argv;
  int argc = static_cast<int>(store.size());
  const int before = argc;

  ty_displayparams d = kDefaults;
  ty_renderparams r = kRenderDefaults;
  ty_defparams = kDefaults;
  ty_defrenderparams = kRenderDefaults;
  int result = ty_parseoptions((flags & 1) ? nullptr : &d, (flags & 2) ? nullptr : &r,
                               (flags & 4) ? nullptr : &argc, (flags & 4) ? nullptr : argv.data());
  check(result == 0 || result == 1);

  // The remaining arguments are the original ones, in order; vacated places are null.
  check(argc >= 1 && argc <= before);
  check(argv[0] == original[0]);
  size_t from = 1;
  for (int i = 1; i < argc; ++i) {
    while (from < original.size() && original[from] != argv[static_cast<size_t>(i)]) ++from;
    check(from < original.size() - 1);
    ++from;
  }
  for (int i = argc; i <= before; ++i) check(argv[static_cast<size_t>(i)] == nullptr);
  check((d.supported & ~0x19f) == 0 || (kDefaults.supported & ~0x19f) != 0);

  drain(&ty_displayrecommended);
  drain(&ty_kbdrecommended);
  drain(&ty_mouserecommended);
  return 0;
}
