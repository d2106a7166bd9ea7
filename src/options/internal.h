// Internals of the option parser shared with its environment step and tests.
#pragma once
#include <cstddef>

#include "tylib.h"

namespace ty::detail {

// Makes a zero-terminated copy of length bytes at start; null when out of memory.
using wordcopier = char *(*)(const char *start, std::size_t length);

// The copier ty_parseoptions uses: malloc.
char *copyword(const char *start, std::size_t length);

// Splits text into blank-separated, optionally double-quoted words, at most
// max of them, stored in words[0..]. A word whose copy fails is skipped.
// Returns the number of words stored.
int splitwords(const char *text, char **words, int max, wordcopier copy);

// Applies the words of TYOPTS to the records, copying them with copy; does
// nothing when called while the words are being applied.
void applyenvironment(ty_displayparams *params, ty_renderparams *rparams, wordcopier copy);

// ty_parseoptions, with the environment's words copied by copy.
int parseoptions(ty_displayparams *params, ty_renderparams *rparams, int *argc, char **argv,
                 wordcopier copy);

}  // namespace ty::detail
