// Fuzzes ty_parseoptions with random argument vectors and TYOPTS values.
// Input: one flag byte, then zero-separated strings: the TYOPTS value, then
// the arguments after the program name.
#include <algorithm>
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

// TYOPTS lives in this buffer (putenv), so that changing it allocates nothing.
char envbuffer[8200] = "TYOPTS=";
bool inenvironment = false;

void settyopts(const std::string &value, bool unset) {
  if (unset) {
    unsetenv("TYOPTS");
    inenvironment = false;
    return;
  }
  size_t n = std::min(value.size(), sizeof envbuffer - 8);
  std::memcpy(envbuffer + 7, value.data(), n);
  envbuffer[7 + n] = '\0';
  if (!inenvironment) putenv(envbuffer);
  inenvironment = true;
}

const ty_displayparams kDefaults = ty_defparams;
const ty_renderparams kRenderDefaults = ty_defrenderparams;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  const unsigned flags = data[0];
  std::vector<std::string> parts;
  const char *p = reinterpret_cast<const char *>(data) + 1, *end = p + (size - 1);
  while (parts.size() < 64) {
    const char *z = static_cast<const char *>(std::memchr(p, 0, static_cast<size_t>(end - p)));
    parts.emplace_back(p, z ? z : end);
    if (!z) break;
    p = z + 1;
  }

  settyopts(parts[0], parts[0].empty() && (flags & 8));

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
  // Options set only attribute bits, TY_EXTENDED, TY_EIGHT and TY_GREYS.
  check((d.supported & ~0x39f) == 0 || (kDefaults.supported & ~0x39f) != 0);

  drain(&ty_displayrecommended);
  drain(&ty_kbdrecommended);
  drain(&ty_mouserecommended);
  return 0;
}
