/* batch.c - tyview without a terminal: each picture through the save driver,
   to standard output or to files named from a template. */
#include <errno.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "tyview.h"

/* The name of the input without directory and extension. */
static void basename_of(const char *file, char *out, size_t size) {
  const char *slash = strrchr(file, '/');
  const char *base = slash ? slash + 1 : file;
  const char *dot = strrchr(base, '.');
  size_t n = dot && dot != base ? (size_t)(dot - base) : strlen(base);
  if (strcmp(file, "-") == 0) base = "stdin", n = 5;
  if (n >= size) n = size - 1;
  memcpy(out, base, n);
  out[n] = 0;
}

/* Expands %n (the input's name) in the template. For a paged format the other
   codes are left to the save driver, which numbers the pages; otherwise %e
   becomes the extension, %% a percent sign, and page codes nothing. A percent
   sign in the input's name is written as an underscore, so it cannot turn
   into a code. */
static void expand(const char *templ, const char *file, const ty_format *format, char *out,
                   size_t size) {
  char name[1024];
  size_t o = 0;
  int paged = format->flags & TY_PAGED;
  basename_of(file, name, sizeof name);
  for (; *templ && o + 1 < size; templ++) {
    const char *add = NULL;
    char one[2] = {0, 0};
    if (templ[0] == '%' && templ[1] == 'n') {
      char *p;
      for (p = name; *p; p++)
        if (*p == '%') *p = '_';
      add = name;
      templ++;
    } else if (!paged && templ[0] == '%' && templ[1]) {
      switch (templ[1]) {
        case 'e': add = format->extension; templ++; break;
        case '%': add = "%"; templ++; break;
        case 'c': case 'x': case 'y': add = ""; templ++; break;
        default: one[0] = '%'; add = one; break;
      }
    } else {
      one[0] = *templ;
      add = one;
    }
    while (*add && o + 1 < size) out[o++] = *add++;
  }
  out[o] = 0;
}

static void progress(int done, int total, const char *file) {
  char bar[31];
  int i, filled = total ? done * 30 / total : 30;
  for (i = 0; i < 30; i++) bar[i] = i < filled ? '#' : '.';
  bar[30] = 0;
  fprintf(stderr, "\r[%s] %d/%d %-40.40s", bar, done, total, file);
  fflush(stderr);
}

/* The most cells a written picture may have (its image buffer has four
   times as many pixels). */
#define MAXCELLS (1 << 24)

/* Set while the progress bar is on standard error. */
static int barshown;

/* A one-line message on standard error, below the progress bar if there is one. */
static void complain(const char *what, const char *cause) {
  if (barshown) fputs("\r\033[K", stderr);
  if (cause)
    fprintf(stderr, "tyview: %s: %s\n", what, cause);
  else
    fprintf(stderr, "tyview: %s\n", what);
}

/* Builds the context's rendering table; run beside the decoder. */
static void *buildtable(void *c) {
  ty_mktable(c);
  return NULL;
}

/* One picture; 1 on success, else a message on standard error. */
static int convert(tyview_settings *s, const char *file, const ty_format *format) {
  tyimage_options options;
  tyimage_frame frame;
  tyimage *im;
  char error[1024], name[4096];
  const ty_font *font;
  int width = ty_defparams.width > 0 ? ty_defparams.width : 80;
  int height = ty_defparams.height;
  int ok, read;
  FILE *out = NULL;
  ty_context *early = NULL;
  pthread_t builder;
  int building = 0;

  memset(&options, 0, sizeof options);
  /* A decoder may shrink the picture as it decodes, but to no less than
     twice the image pixels shown, so the final averaging has room. */
  options.minwidth = 4 * width;
  options.minheight = height > 0 ? 4 * height : 1;
  options.background = s->view.background;
  im = tyimage_open(file, &options, error, sizeof error);
  if (!im) {
    complain(error, NULL);
    return 0;
  }
  font = format->font && ty_defparams.font == &ty_font16 ? format->font : ty_defparams.font;
  if (height <= 0)
    height = tyimage_fitheight(tyimage_width(im), tyimage_height(im), width,
                               s->view.cellaspect, font);
  /* Written to standard output, the context needs nothing from the picture
     but its size, so its rendering table (a few milliseconds of work) is
     built on a second thread while the picture decodes. */
  if (!s->output && (long long)width * height <= MAXCELLS) {
    early = tyview_savecontext(s, format, width, height, NULL, stdout);
    building = early && pthread_create(&builder, NULL, buildtable, early) == 0;
  }
  read = tyimage_read(im, &frame);
  if (building) pthread_join(builder, NULL);
  if (read != 1) {
    complain(tyimage_error(im)[0] ? tyimage_error(im) : file, tyimage_error(im)[0] ? NULL : "no picture");
    if (early) ty_close(early);
    tyimage_close(im);
    return 0;
  }
  if ((long long)width * height > MAXCELLS) {
    snprintf(error, sizeof error, "%dx%d cells are too many (at most %d)", width, height,
             MAXCELLS);
    complain(file, error);
    tyimage_close(im);
    return 0;
  }
  if (s->output) {
    expand(s->output, file, format, name, sizeof name);
    if (!(format->flags & TY_PAGED)) {
      out = fopen(name, "w");
      if (!out) {
        complain(name, strerror(errno));
        tyimage_close(im);
        return 0;
      }
    }
  } else {
    out = stdout;
  }
  if (early)
    ok = tyview_savedraw(early, &frame, s, width, height, out, error, sizeof error);
  else
    ok = tyview_save(&frame, s, format, width, height, name, out, error, sizeof error);
  if (out && out != stdout && fclose(out) != 0 && ok) {
    snprintf(error, sizeof error, "%s", strerror(errno));
    ok = 0;
  }
  if (!ok) complain(s->output ? name : "standard output", error);
  tyimage_close(im);
  return ok;
}

int tyview_batch(tyview_settings *s) {
  const ty_format *format = s->format;
  int i, failed = 0, bar;
  if (!format) format = s->output ? tyview_formatof(s->output) : &ty_text_format;
  if (!format) {
    fprintf(stderr, "tyview: %s: no format has this extension; name one with -format\n",
            s->output);
    return TYVIEW_FAILED;
  }
  if (s->nfiles > 1 && s->output && !strstr(s->output, "%n")) {
    fprintf(stderr, "tyview: %s: several files need %%n in the output name\n", s->output);
    return TYVIEW_FAILED;
  }
  bar = barshown = s->nfiles > 1 && isatty(2);
  for (i = 0; i < s->nfiles; i++) {
    if (bar) progress(i, s->nfiles, s->files[i]);
    if (!convert(s, s->files[i], format)) failed++;
  }
  if (bar) {
    progress(s->nfiles, s->nfiles, "");
    fputc('\n', stderr);
  }
  return failed ? TYVIEW_FAILED : TYVIEW_OK;
}
