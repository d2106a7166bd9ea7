// Opens one file with libtyimage and prints what came of it, one line each:
// the format or the error, then every read's result with its warning. With
// "-C folder" first, it changes to that folder before it opens the file.
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "tyimage.h"

int main(int argc, char **argv) {
  int first = 1;
  if (argc > 3 && std::strcmp(argv[1], "-C") == 0) {
    if (chdir(argv[2]) != 0) return 2;
    first = 3;
  }
  if (argc != first + 1) return 2;
  char error[1024];
  tyimage *im = tyimage_open(argv[first], nullptr, error, sizeof error);
  if (!im) {
    std::printf("error %s\n", error);
    return 1;
  }
  std::printf("format %s\n", tyimage_format(im));
  tyimage_frame frame;
  for (int i = 0; i < 5; i++) {
    int rc = tyimage_read(im, &frame);
    std::printf("read %d warning \"%s\"\n", rc, tyimage_warning(im));
    if (rc != 1) break;
  }
  tyimage_close(im);
  return 0;
}
