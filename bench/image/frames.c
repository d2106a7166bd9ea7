/* Decodes a picture and draws its frames into a memory context through
   libtyimage's public interface: prints a checksum of every frame and every
   drawing (to compare two builds byte for byte), or repeats the work for
   timing. Built with FRAMES_COLOUR defined (for a header that has colour
   frames) it takes the colour options too.

   Usage: frames hash|time FILE [key=value...]
     count=N       times the whole work is done (time; default 1)
     frames=N      frames read at most (default 1000)
     min=WxH       the loader's minimum size; bg=N background; noorient=1
     colour=1      colour frames; picture=1 draws into the context's colour
                   picture (a context with colour cells)
     cells=WxH     the context (default 160x50); font=8 the 8-pixel font
     encoded=1 fill=1 zoom=Z panx=X pany=Y viewbg=N   the view
     render=1      renders each drawing too */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "tyimage.h"

static uint64_t fnv(const unsigned char *p, size_t n, uint64_t h) {
  for (size_t i = 0; i < n; i++) h = (h ^ p[i]) * 1099511628211ull;
  return h;
}

struct settings {
  int hash, count, frames, colour, picture, cols, rows, font8, render;
  tyimage_options options;
  tyimage_view view;
};

static int parse(struct settings *s, const char *a) {
  const char *eq = strchr(a, '=');
  if (!eq) return 0;
  size_t n = (size_t)(eq - a);
  const char *v = eq + 1;
#define KEY(k) (n == strlen(k) && strncmp(a, k, n) == 0)
  if (KEY("count")) s->count = atoi(v);
  else if (KEY("frames")) s->frames = atoi(v);
  else if (KEY("min")) return sscanf(v, "%dx%d", &s->options.minwidth, &s->options.minheight) == 2;
  else if (KEY("bg")) s->options.background = atoi(v);
  else if (KEY("noorient")) s->options.noorientation = atoi(v);
  else if (KEY("colour")) s->colour = atoi(v);
  else if (KEY("picture")) s->picture = atoi(v);
  else if (KEY("cells")) return sscanf(v, "%dx%d", &s->cols, &s->rows) == 2;
  else if (KEY("font")) s->font8 = atoi(v) == 8;
  else if (KEY("encoded")) s->view.encoded = atoi(v);
  else if (KEY("fill")) s->view.fill = atoi(v);
  else if (KEY("zoom")) s->view.zoom = atof(v);
  else if (KEY("panx")) s->view.panx = atof(v);
  else if (KEY("pany")) s->view.pany = atof(v);
  else if (KEY("viewbg")) s->view.background = atoi(v);
  else if (KEY("render")) s->render = atoi(v);
  else return 0;
#undef KEY
  return 1;
}

int main(int argc, char **argv) {
  struct settings s;
  memset(&s, 0, sizeof s);
  s.count = 1;
  s.frames = 1000;
  s.cols = 160;
  s.rows = 50;
  if (argc < 3 || (strcmp(argv[1], "hash") != 0 && strcmp(argv[1], "time") != 0)) {
    fprintf(stderr, "usage: %s hash|time FILE [key=value...]\n", argv[0]);
    return 2;
  }
  s.hash = strcmp(argv[1], "hash") == 0;
  for (int i = 3; i < argc; i++)
    if (!parse(&s, argv[i])) {
      fprintf(stderr, "%s: bad setting %s\n", argv[0], argv[i]);
      return 2;
    }
  ty_displayparams params;
  memset(&params, 0, sizeof params);
  params.width = s.cols;
  params.height = s.rows;
  params.font = s.font8 ? &ty_font8 : &ty_font16;
#ifdef FRAMES_COLOUR
  s.options.colour = s.colour;
  if (s.picture) params.supported = TY_COLOURS | TY_EIGHT | TY_QUADRANTS | 0x1f;
#else
  if (s.colour || s.picture) {
    fprintf(stderr, "%s: built without colour\n", argv[0]);
    return 2;
  }
#endif
  ty_context *c = ty_init(&mem_d, &params, NULL);
  if (!c) return 1;
  unsigned char *picture = NULL;
#ifdef FRAMES_COLOUR
  if (s.picture) picture = ty_colourimage(c, 1);
#endif
  ty_renderparams render = ty_defrenderparams;
  char error[512];
  for (int round = 0; round < s.count; round++) {
    tyimage *im = tyimage_open(argv[2], &s.options, error, sizeof error);
    if (!im) {
      printf("open: %s\n", error);
      return s.hash ? 0 : 1;
    }
    tyimage_frame f;
    int rc = 0;
    for (int i = 0; i < s.frames && (rc = tyimage_read(im, &f)) == 1; i++) {
      memset(c->imagebuffer, 7, (size_t)c->imgwidth * c->imgheight);
      int drew = tyimage_draw(c, &f, &s.view, 0, 0, s.cols, s.rows);
      if (s.render) ty_render(c, &render, 0, 0, s.cols, s.rows);
      if (!s.hash) continue;
      int channels = 1;
#ifdef FRAMES_COLOUR
      channels = f.channels;
#endif
      uint64_t h = 1469598103934665603ull;
      for (int y = 0; y < f.height; y++)
        h = fnv(f.pixels + (size_t)y * f.stride, (size_t)f.width * channels, h);
      uint64_t d = fnv(c->imagebuffer, (size_t)c->imgwidth * c->imgheight, 1469598103934665603ull);
      if (picture) d = fnv(picture, (size_t)c->imgwidth * c->imgheight * 3, d);
      printf("frame %d: %dx%dx%d delay %.4f %016llx drawn %d %016llx warning '%s'\n", i, f.width,
             f.height, channels, f.delay, (unsigned long long)h, drew, (unsigned long long)d,
             tyimage_warning(im));
    }
    if (s.hash && rc < 0) printf("read: %s\n", tyimage_error(im));
    tyimage_close(im);
  }
  ty_close(c);
  return 0;
}
