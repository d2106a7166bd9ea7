// The cache of glyph models on disk: files under $XDG_CACHE_HOME/tylib/fonts
// (default ~/.cache), each with a magic, a version, its length, the key it
// answers and a checksum, so that a damaged or foreign file is never trusted.
#pragma once
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "font/model.h"

namespace ty::font {

// A font file as the file system has it now: a changed file has another key.
struct fileid {
  uint64_t device, inode, size;
  int64_t seconds, nanoseconds;  // modification time
};
bool identify(const char *path, fileid &id);

// What a model answers: the font file, its face, the sizes asked for.
struct modelkey {
  std::string file;  // absolute
  int index = 0;
  fileid id{};
  int pixelsize = 0, cellwidth = 0, cellheight = 0;
};

// The folder of the cache (made when missing), or "" when there is none.
std::string cachefolder();

// The model for `key` from the cache, false when it has none that is whole
// and answers the key.
bool readmodel(const std::string &folder, const modelkey &key, modeldata &m);
// Writes the model (without its table) for `key`; false when it cannot.
bool writemodel(const std::string &folder, const modelkey &key, const modeldata &m);

// The table made before under `mask` for the model of `key`, into `into`.
bool readtable(const std::string &folder, const modelkey &key, int mask, modeldata &into);
bool writetable(const std::string &folder, const modelkey &key, const modeldata &m);

// fontconfig's match for "monospace" as it was when the configuration and the
// font folders looked as they do now, or false.
bool readmatch(const std::string &folder, std::string &file, int &index);
bool writematch(const std::string &folder, const std::string &file, int index);

// The checksum of the cache files.
uint64_t checksum(const unsigned char *data, std::size_t n);

// The names of the cache files, for the tests.
std::string modelpath(const std::string &folder, const modelkey &key);
std::string tablepath(const std::string &folder, const modelkey &key, int mask);
std::string matchpath(const std::string &folder);

}  // namespace ty::font
