/* batch.c - tyview without a terminal: each picture through the save driver,
   to standard output or to files named from a template. */
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "tyview.h"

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
static volatile sig_atomic_t barshown;

void tyview_interrupted(int signal) {
  static const char clear[] = "\r\033[K";
  if (barshown) {
    ssize_t ignored = write(2, clear, sizeof clear - 1);
    (void)ignored;
  }
  breakfunc(signal);
}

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

/* Pages of a width x height picture in `format`, across and down. */
static void pagesof(const ty_format *format, int width, int height, int *columns, int *rows) {
  *columns = *rows = 1;
  if (!(format->flags & TY_PAGED) || format->pagewidth < 1 || format->pageheight < 1) return;
  *columns = (width + format->pagewidth - 1) / format->pagewidth;
  *rows = (height + format->pageheight - 1) / format->pageheight;
}

/* The files that the template `templ` names for the pages of a width x height
   picture: with `claim` 0, a message and 0 when one is the output of another
   file of the batch already; with `claim` 1 they are noted as file `index`'s. */
static int outputnames(const tyview_settings *s, tyview_names *names, int index,
                       const char *templ, const ty_format *format, int width, int height,
                       int claim) {
  char name[4096], cause[5000];
  int columns, rows, x, y, owner;
  pagesof(format, width, height, &columns, &rows);
  for (x = 0; x < columns; x++)
    for (y = 0; y < rows; y++) {
      if (!ty_savename(name, sizeof name, templ, format, x, y)) {
        complain(s->files[index], "the output name is too long");
        return 0;
      }
      if (claim) {
        if (!tyview_claim(names, name, index)) return 0;
        continue;
      }
      owner = tyview_owner(names, name);
      if (owner >= 0 && owner != index) {
        snprintf(cause, sizeof cause, "%s is the output of %s already", name, s->files[owner]);
        complain(s->files[index], cause);
        return 0;
      }
    }
  return 1;
}

/* One picture; 1 on success, else a message on standard error. */
static int convert(tyview_settings *s, int index, const ty_format *format, tyview_names *names) {
  const char *file = s->files[index];
  tyimage_options options;
  tyimage_frame frame;
  tyimage *im;
  char error[1024], templ[4096], shown[4096];
  const ty_font *font;
  int width = ty_defparams.width > 0 ? ty_defparams.width : 80;
  int height = ty_defparams.height;
  int ok, read;
  ty_context *early = NULL;
  pthread_t builder;
  int building = 0;

  memset(&options, 0, sizeof options);
  /* A decoder may shrink the picture as it decodes, but to no less than
     twice the image pixels shown, so the final averaging has room. */
  options.minwidth = 4 * width;
  options.minheight = height > 0 ? 4 * height : 1;
  options.background = s->view.background;
  options.colour = tyview_formatincolour(s, format);
  im = tyimage_open(file, &options, error, sizeof error);
  if (!im) {
    complain(error, NULL);
    return 0;
  }
  font = format->font && ty_defparams.font == &ty_font16 ? format->font : ty_defparams.font;
  if (height <= 0)
    height = tyimage_fitheight(tyimage_width(im), tyimage_height(im), width,
                               s->view.cellaspect, font);
  if (s->output) {
    /* The files are named before the picture is read, so that one whose
       output another file of the batch has written is not read at all. */
    if (!tyview_expand(s->output, file, templ, sizeof templ)) {
      complain(file, "the output name is too long");
      tyimage_close(im);
      return 0;
    }
    if ((long long)width * height <= MAXCELLS &&
        !outputnames(s, names, index, templ, format, width, height, 0)) {
      tyimage_close(im);
      return 0;
    }
  }
  /* Written to standard output, the context needs nothing from the picture
     but its size, so its rendering table (a few milliseconds of work) is
     built on a second thread while the picture decodes. Colour cells need
     no table. */
  if (!s->output && (long long)width * height <= MAXCELLS) {
    early = tyview_savecontext(s, format, width, height, NULL, stdout);
    building = early && !(early->params.supported & TY_COLOURS) &&
               pthread_create(&builder, NULL, buildtable, early) == 0;
  }
  read = tyimage_read(im, &frame);
  if (building) pthread_join(builder, NULL);
  if (read != 1) {
    complain(tyimage_error(im)[0] ? tyimage_error(im) : file, tyimage_error(im)[0] ? NULL : "no picture");
    if (early) ty_close(early);
    tyimage_close(im);
    return 0;
  }
  if (tyimage_warning(im)[0]) complain(tyimage_warning(im), NULL);  /* shown in part */
  if ((long long)width * height > MAXCELLS) {
    snprintf(error, sizeof error, "%dx%d cells are too many (at most %d)", width, height,
             MAXCELLS);
    complain(file, error);
    tyimage_close(im);
    return 0;
  }
  if (early)
    ok = tyview_savedraw(early, &frame, s, width, height, stdout, error, sizeof error);
  else
    ok = tyview_save(&frame, s, format, width, height, s->output ? templ : NULL,
                     s->output ? NULL : stdout, error, sizeof error);
  tyimage_close(im);
  if (!ok) {
    /* A paged format's pages are named by the template, any other output by
       its one file. */
    if (!s->output)
      snprintf(shown, sizeof shown, "standard output");
    else if ((format->flags & TY_PAGED) || !ty_savename(shown, sizeof shown, templ, format, 0, 0))
      snprintf(shown, sizeof shown, "%s", templ);
    complain(shown, error);
    return 0;
  }
  if (s->output && !outputnames(s, names, index, templ, format, width, height, 1)) {
    complain(file, "out of memory");
    return 0;
  }
  return 1;
}

int tyview_batch(tyview_settings *s) {
  const ty_format *format = s->format;
  int i, failed = 0, bar;
  tyview_names names;
  memset(&names, 0, sizeof names);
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
  if (tyview_formatusesfont(format) && !tyview_loadfont(s, 0)) return TYVIEW_FAILED;
  bar = barshown = s->nfiles > 1 && isatty(2);
  for (i = 0; i < s->nfiles; i++) {
    if (bar) progress(i, s->nfiles, s->files[i]);
    if (!convert(s, i, format, &names)) failed++;
  }
  if (bar) {
    progress(s->nfiles, s->nfiles, "");
    fputc('\n', stderr);
  }
  tyview_freenames(&names);
  return failed ? TYVIEW_FAILED : TYVIEW_OK;
}
