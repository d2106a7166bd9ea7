// The TYOPTS step of option parsing: splitting the variable into words.
#include <cstdlib>
#include <cstring>

#include "options/internal.h"

namespace {

constexpr int kMaxWords = 254;

// Set while the words of TYOPTS are applied, so they are applied only once.
bool envguard = false;

}  // namespace

namespace ty::detail {

char *copyword(const char *start, std::size_t length) {
  char *w = static_cast<char *>(std::malloc(length + 1));
  if (!w) return nullptr;
  std::memcpy(w, start, length);
  w[length] = '\0';
  return w;
}

int splitwords(const char *text, char **words, int max, wordcopier copy) {
  int count = 0;
  const char *p = text;
  while (*p && count < max) {
    while (*p == ' ') ++p;
    if (!*p) break;
    char end = ' ';
    if (*p == '"') {
      end = '"';
      ++p;
    }
    const char *start = p;
    while (*p && *p != end) ++p;
    if (p > start) {
      if (char *w = copy(start, static_cast<std::size_t>(p - start))) words[count++] = w;
    }
    if (*p) ++p;  // the blank or closing quote that ended the word
  }
  return count;
}

void applyenvironment(ty_displayparams *params, ty_renderparams *rparams, wordcopier copy) {
  if (envguard) return;
  envguard = true;
  const char *value = std::getenv("TYOPTS");
  if (value && *value) {
    // Place 0 stands for the program name and the last place ends the vector;
    // owned keeps every word for freeing, however the parser reorders argv.
    char *argv[kMaxWords + 2] = {};
    char *owned[kMaxWords] = {};
    int words = splitwords(value, argv + 1, kMaxWords, copy);
    std::memcpy(owned, argv + 1, sizeof(owned));
    if (words > 0) {
      int argc = words + 1;
      parseoptions(params, rparams, &argc, argv, copy);
    }
    for (char *w : owned) std::free(w);
  }
  envguard = false;
}

}  // namespace ty::detail
