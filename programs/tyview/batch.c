/* batch.c - tyview without a terminal: each picture through the save driver,
   to standard output or to files named from a template; several at once on
   worker processes with -j (jobs.c). */
#define _POSIX_C_SOURCE 200809L
#include <errno.h>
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

/* Pixels from which a picture decodes long enough for the rendering table
   to be built beside it. */
#define BUILDBESIDE (1 << 20)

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

/* Where one picture's text and messages go: standard output and standard
   error, or a worker's buffers. */
typedef struct sink {
  FILE *out, *messages;
} sink;

/* A one-line message, below the progress bar if there is one. */
static void complain(const sink *k, const char *what, const char *cause) {
  if (barshown && k->messages == stderr) fputs("\r\033[K", stderr);
  if (cause)
    fprintf(k->messages, "tyview: %s: %s\n", what, cause);
  else
    fprintf(k->messages, "tyview: %s\n", what);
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
static int outputnames(const sink *k, const tyview_settings *s, tyview_names *names, int index,
                       const char *templ, const ty_format *format, int width, int height,
                       int claim) {
  char name[4096], cause[5000];
  int columns, rows, x, y, owner;
  pagesof(format, width, height, &columns, &rows);
  for (x = 0; x < columns; x++)
    for (y = 0; y < rows; y++) {
      if (!ty_savename(name, sizeof name, templ, format, x, y)) {
        complain(k, s->files[index], "the output name is too long");
        return 0;
      }
      if (claim) {
        if (!tyview_claim(names, name, index)) return 0;
        continue;
      }
      owner = tyview_owner(names, name);
      if (owner >= 0 && owner != index) {
        snprintf(cause, sizeof cause, "%s is the output of %s already", name, s->files[owner]);
        complain(k, s->files[index], cause);
        return 0;
      }
    }
  return 1;
}

/* One picture, its text to k->out; 1 on success, else a message. */
static int convert(tyview_settings *s, int index, const ty_format *format, tyview_names *names,
                   const sink *k) {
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
    complain(k, error, NULL);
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
      complain(k, file, "the output name is too long");
      tyimage_close(im);
      return 0;
    }
    if ((long long)width * height <= MAXCELLS &&
        !outputnames(k, s, names, index, templ, format, width, height, 0)) {
      tyimage_close(im);
      return 0;
    }
  }
  /* Written to standard output, the context needs nothing from the picture
     but its size, so its rendering table (a few milliseconds of work unless
     it comes ready-made) is built on a second thread while a large picture
     decodes; a small one decodes in less time than a thread takes to start.
     Colour cells need no table. */
  if (!s->output && (long long)width * height <= MAXCELLS &&
      (long long)tyimage_width(im) * tyimage_height(im) >= BUILDBESIDE) {
    early = tyview_savecontext(s, format, width, height, NULL, k->out);
    building = early && !(early->params.supported & TY_COLOURS) &&
               pthread_create(&builder, NULL, buildtable, early) == 0;
  }
  read = tyimage_read(im, &frame);
  if (building) pthread_join(builder, NULL);
  if (read != 1) {
    complain(k, tyimage_error(im)[0] ? tyimage_error(im) : file, tyimage_error(im)[0] ? NULL : "no picture");
    if (early) ty_close(early);
    tyimage_close(im);
    return 0;
  }
  if (tyimage_warning(im)[0]) complain(k, tyimage_warning(im), NULL);  /* shown in part */
  if ((long long)width * height > MAXCELLS) {
    snprintf(error, sizeof error, "%dx%d cells are too many (at most %d)", width, height,
             MAXCELLS);
    complain(k, file, error);
    tyimage_close(im);
    return 0;
  }
  if (early)
    ok = tyview_savedraw(early, &frame, s, width, height, k->out, error, sizeof error);
  else
    ok = tyview_save(&frame, s, format, width, height, s->output ? templ : NULL,
                     s->output ? NULL : k->out, error, sizeof error);
  tyimage_close(im);
  if (!ok) {
    /* A paged format's pages are named by the template, any other output by
       its one file. */
    if (!s->output)
      snprintf(shown, sizeof shown, "standard output");
    else if ((format->flags & TY_PAGED) || !ty_savename(shown, sizeof shown, templ, format, 0, 0))
      snprintf(shown, sizeof shown, "%s", templ);
    complain(k, shown, error);
    return 0;
  }
  if (s->output && !outputnames(k, s, names, index, templ, format, width, height, 1)) {
    complain(k, file, "out of memory");
    return 0;
  }
  return 1;
}

/* What the workers of a batch share. */
typedef struct batch {
  tyview_settings *s;
  const ty_format *format;
  int drawn;  /* the file the progress bar shows, or -1 when a message cleared it */
} batch;

/* A worker's conversion of one file (jobs.c). */
static int convertinto(void *data, int file, FILE *out, FILE *messages, tyview_names *names) {
  batch *b = data;
  sink k;
  k.out = out;
  k.messages = messages;
  return convert(b->s, file, b->format, names, &k);
}

/* The progress bar at `file`, unless it shows that already. */
static void barat(batch *b, int file) {
  if (!barshown || b->drawn == file) return;
  progress(file, b->s->nfiles, b->s->files[file]);
  b->drawn = file;
}

/* One file's result, in the batch's order: the bar at it, its messages, its
   text on standard output (as its own conversion would have written them). */
static int showresult(void *data, int file, int ok, const char *out, size_t outsize,
                      const char *messages, size_t msgsize) {
  batch *b = data;
  sink k;
  k.out = stdout;
  k.messages = stderr;
  barat(b, file);
  while (msgsize) {
    const char *nl = memchr(messages, '\n', msgsize);
    size_t line = nl ? (size_t)(nl - messages) + 1 : msgsize;
    if (barshown) fputs("\r\033[K", stderr);
    fwrite(messages, 1, line, stderr);
    messages += line;
    msgsize -= line;
    b->drawn = -1;
  }
  if (outsize && (fwrite(out, 1, outsize, stdout) != outsize || fflush(stdout) != 0)) {
    complain(&k, "standard output", strerror(errno ? errno : EIO));
    b->drawn = -1;
    ok = 0;
  }
  if (file + 1 < b->s->nfiles) barat(b, file + 1);
  return ok;
}

/* A key that two files' outputs share whenever they may have a name in
   common: their name (the page codes' digits and underscores left out for a
   paged format); "" when the file can be given to any worker. Standard input
   is read by one worker, in order. */
static int groupkey(const tyview_settings *s, const ty_format *format, int file, char *key,
                    size_t size) {
  char templ[4096];
  size_t i, o = 0;
  key[0] = 0;
  if (strcmp(s->files[file], "-") == 0) {
    snprintf(key, size, "-");
    return 1;
  }
  if (!s->output) return 1;
  if (!tyview_expand(s->output, s->files[file], templ, sizeof templ) ||
      !ty_savename(key, size, templ, format, 0, 0))
    return 0;  /* too long: the file fails alone */
  if (format->flags & TY_PAGED)
    for (i = 0; key[i]; i++)
      if (!(key[i] >= '0' && key[i] <= '9') && key[i] != '_') key[o++] = key[i];
  if (format->flags & TY_PAGED) key[o] = 0;
  return 1;
}

typedef struct keyed {
  char *key;
  int file;
} keyed;

static int bykey(const void *a, const void *b) {
  const keyed *x = a, *y = b;
  int c = strcmp(x->key, y->key);
  return c ? c : x->file - y->file;
}

static int byfirst(const void *a, const void *b) {
  const int *x = a, *y = b;
  return x[0] - y[0];
}

/* The batch on `processes` worker processes: tasks of the files that may
   share an output name (each alone otherwise), in the order of their first
   files. The number of files that failed, or -1 when memory ran out. */
static int inparallel(batch *b, int processes) {
  tyview_settings *s = b->s;
  int n = s->nfiles, i, t, tasks = 0, failed = -1;
  keyed *keys = calloc((size_t)n, sizeof *keys);
  int *spans = calloc(2 * (size_t)n, sizeof *spans);  /* first file, then start in keys */
  int *order = calloc((size_t)n, sizeof *order), *first = calloc((size_t)n + 1, sizeof *first);
  tyview_jobs j;
  for (i = 0; keys && spans && order && first && i < n; i++) {
    char key[4096];
    keys[i].file = i;
    keys[i].key = strdup(groupkey(s, b->format, i, key, sizeof key) ? key : "");
    if (!keys[i].key) break;
  }
  if (keys && spans && order && first && i == n) {
    qsort(keys, (size_t)n, sizeof *keys, bykey);
    for (i = 0; i < n; i++)
      if (i == 0 || !keys[i].key[0] || strcmp(keys[i].key, keys[i - 1].key) != 0) {
        spans[2 * tasks] = keys[i].file;
        spans[2 * tasks + 1] = i;
        tasks++;
      }
    qsort(spans, (size_t)tasks, 2 * sizeof *spans, byfirst);
    for (t = 0, i = 0; t < tasks; t++) {
      int at = spans[2 * t + 1];
      first[t] = i;
      do order[i++] = keys[at++].file;
      while (at < n && keys[at].key[0] && strcmp(keys[at].key, keys[at - 1].key) == 0);
    }
    first[tasks] = i;
    j.files = n;
    j.tasks = tasks;
    j.order = order;
    j.taskfirst = first;
    j.names = (const char *const *)s->files;
    j.convert = convertinto;
    j.show = showresult;
    j.data = b;
    barat(b, 0);
    failed = tyview_runjobs(&j, processes);
  }
  for (i = 0; keys && i < n; i++) free(keys[i].key);
  free(keys);
  free(spans);
  free(order);
  free(first);
  return failed;
}

int tyview_batch(tyview_settings *s) {
  const ty_format *format = s->format;
  int i, failed = 0, bar, jobs;
  tyview_names names;
  batch b;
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
  /* Noise continues from one picture to the next: with it the pictures go
     one after another, as their order gives it. */
  jobs = s->nfiles < 2 || s->render.randomval ? 1 : s->jobs > 0 ? s->jobs : tyimage_processors();
  b.s = s;
  b.format = format;
  b.drawn = -1;
  failed = jobs > 1 ? inparallel(&b, jobs) : -1;
  if (failed < 0) {
    sink k;
    k.out = stdout;
    k.messages = stderr;
    failed = 0;
    for (i = 0; i < s->nfiles; i++) {
      if (bar) progress(i, s->nfiles, s->files[i]);
      if (!convert(s, i, format, &names, &k)) failed++;
    }
  }
  if (bar) {
    progress(s->nfiles, s->nfiles, "");
    fputc('\n', stderr);
  }
  tyview_freenames(&names);
  return failed ? TYVIEW_FAILED : TYVIEW_OK;
}
