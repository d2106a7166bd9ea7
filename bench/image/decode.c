/* Decodes one picture COUNT times through libtyimage's public interface, at
   full size or reduced for a minimum size, for timing a decoder.
   Usage: decode FILE COUNT [MINWIDTH MINHEIGHT] */
#include <stdio.h>
#include <stdlib.h>

#include "tyimage.h"

int main(int argc, char **argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: %s FILE COUNT [MINWIDTH MINHEIGHT]\n", argv[0]);
    return 2;
  }
  tyimage_options options = {0};
  options.minwidth = argc > 4 ? atoi(argv[3]) : 0;
  options.minheight = argc > 4 ? atoi(argv[4]) : 0;
  int count = atoi(argv[2]);
  char error[512];
  for (int i = 0; i < count; i++) {
    tyimage *im = tyimage_open(argv[1], &options, error, sizeof error);
    tyimage_frame frame;
    if (!im || tyimage_read(im, &frame) != 1) {
      fprintf(stderr, "%s\n", im ? tyimage_error(im) : error);
      return 1;
    }
    tyimage_close(im);
  }
  return 0;
}
