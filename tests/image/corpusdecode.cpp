// Decodes pictures through libtyimage's public interface for the corpus
// test: the first frame of each file named, grey and in colour, written to
// a folder as N-grey.pnm and N-colour.pnm (N counting the files from 0), or
// N.error with the message. Usage: corpusdecode FOLDER FILE...
#include <cstdio>
#include <string>

#include "tyimage.h"

namespace {

void save(const std::string &path, const tyimage_frame &f) {
  FILE *out = std::fopen(path.c_str(), "wb");
  if (!out) return;
  std::fprintf(out, "P%c\n%d %d\n255\n", f.channels == 3 ? '6' : '5', f.width, f.height);
  for (int y = 0; y < f.height; y++)
    std::fwrite(f.pixels + static_cast<size_t>(y) * f.stride, 1,
                static_cast<size_t>(f.width) * f.channels, out);
  std::fclose(out);
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s FOLDER FILE...\n", argv[0]);
    return 2;
  }
  for (int i = 2; i < argc; i++) {
    std::string base = std::string(argv[1]) + "/" + std::to_string(i - 2);
    for (int colour : {0, 1}) {
      tyimage_options options = {};
      options.colour = colour;
      char error[1024] = "";
      tyimage *im = tyimage_open(argv[i], &options, error, sizeof error);
      tyimage_frame f;
      if (im && tyimage_read(im, &f) == 1) {
        save(base + (colour ? "-colour.pnm" : "-grey.pnm"), f);
      } else if (FILE *out = std::fopen((base + ".error").c_str(), "w")) {
        std::fprintf(out, "%s\n", im ? tyimage_error(im) : error);
        std::fclose(out);
      }
      if (im) tyimage_close(im);
    }
  }
  return 0;
}
