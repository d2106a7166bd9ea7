/* interactive.c - tyview full screen: pan, zoom, adjust, save, step through
   the files, and play animations and videos at their own rate. */
#define _POSIX_C_SOURCE 200809L
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tyview.h"

/* A picture read from a pipe, kept open while other files are shown: its
   bytes cannot be read a second time. */
typedef struct kept {
  tyimage *im;
  tyimage_frame frame;
  int haveframe;
} kept;

typedef struct viewer {
  tyview_settings *s;
  ty_context *c;
  int index;            /* current file */
  int openindex;        /* the file `im` was opened from */
  tyimage *im;          /* null when the file could not be opened */
  tyimage_frame frame;
  int haveframe;
  kept *streams;        /* per file; null when memory ran out */
  tyimage_view view;    /* the settings' view with this file's zoom and centre */
  int playing;          /* an animation or video that is not paused */
  double due;           /* monotonic time at which the next frame is due */
  long dropped;         /* frames skipped because rendering fell behind */
  int dragx, dragy, dragging;
  char message[2600];   /* shown in the status line until the next key */
} viewer;

/* Set by the resize handler: 1 resized, -1 out of memory. */
static int resized;

static void onresize(ty_context *c) { resized = ty_resize(c) ? 1 : -1; }

static double now(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec + t.tv_nsec / 1e9;
}

static void pause_for(double seconds) {
  struct timespec t;
  if (seconds <= 0) return;
  t.tv_sec = (time_t)seconds;
  t.tv_nsec = (long)((seconds - (double)t.tv_sec) * 1e9);
  nanosleep(&t, NULL);
}

static int pictureheight(const viewer *v) {
  int h = v->c->params.height;
  return h > 1 ? h - 1 : h;
}

/* Whether a file is a stream (pipe, socket, device): anything but a
   regular file or folder. */
static int isstream(const char *file) {
  struct stat st;
  if (strcmp(file, "-") == 0) return 1;
  return stat(file, &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode);
}

/* Puts the current picture away: closed, or kept when it came from a stream. */
static void closefile(viewer *v) {
  if (v->im && v->streams && isstream(v->s->files[v->openindex])) {
    kept *k = &v->streams[v->openindex];
    k->im = v->im;
    k->frame = v->frame;
    k->haveframe = v->haveframe;
  } else {
    tyimage_close(v->im);
  }
  v->im = NULL;
  v->haveframe = 0;
  v->playing = 0;
}

static void openfile(viewer *v) {
  tyimage_options options;
  char error[1024];
  closefile(v);
  memset(&options, 0, sizeof options);
  /* Room to zoom in twice before the picture needs more detail. */
  options.minwidth = 4 * v->c->params.width;
  options.minheight = 4 * pictureheight(v);
  options.background = v->s->view.background;
  v->view = v->s->view;
  v->view.zoom = 1;
  v->view.panx = v->view.pany = 0;
  v->dropped = 0;
  v->openindex = v->index;
  if (v->streams && v->streams[v->index].im) {
    kept *k = &v->streams[v->index];
    v->im = k->im;
    v->frame = k->frame;
    v->haveframe = k->haveframe;
    v->playing = v->haveframe && tyimage_animated(v->im);
    v->due = now();
    k->im = NULL;
    return;
  }
  v->im = tyimage_open(v->s->files[v->index], &options, error, sizeof error);
  if (!v->im) {
    snprintf(v->message, sizeof v->message, "%s", error);
    return;
  }
  if (tyimage_read(v->im, &v->frame) == 1) {
    v->haveframe = 1;
    v->playing = tyimage_animated(v->im);
    v->due = now() + v->frame.delay;
  } else {
    snprintf(v->message, sizeof v->message, "%s", tyimage_error(v->im));
  }
}

/* Reads frames until the one due now; frames already late are skipped. */
static int advance(viewer *v) {
  double t = now();
  int shown = 0;
  while (v->playing && t >= v->due) {
    int rc = tyimage_read(v->im, &v->frame);
    if (rc == 0) {  /* the end: start again where possible */
      if (!tyimage_seek(v->im, 0) || tyimage_read(v->im, &v->frame) != 1) {
        v->playing = 0;
        return shown;
      }
    } else if (rc < 0) {
      snprintf(v->message, sizeof v->message, "%s", tyimage_error(v->im));
      v->playing = 0;
      v->haveframe = 0;
      return 1;
    }
    if (v->due < t - 1) v->due = t;  /* far behind (a pause, a stop): restart the clock */
    v->due += v->frame.delay > 0 ? v->frame.delay : 0.04;
    if (t >= v->due) v->dropped++;
    shown = 1;
  }
  return shown;
}

static void status(viewer *v) {
  ty_context *c = v->c;
  char line[1024];
  int w = c->params.width, n;
  const ty_renderparams *r = &v->s->render;
  if (c->params.height < 2) return;
  static const char *const dithers[] = {"nodither", "errdist", "floyd"};
  if (v->message[0]) {
    n = snprintf(line, sizeof line, "%s", v->message);
  } else {
    /* Settings first, so that a narrow terminal cuts the file name. */
    n = snprintf(line, sizeof line, "zoom %.2f %s  bright %d contrast %d gamma %.2f %s%s%s |",
                 v->view.zoom, v->view.fill ? "fill" : "fit", r->bright, r->contrast,
                 (double)r->gamma, r->dither >= 0 && r->dither <= 2 ? dithers[r->dither] : "?",
                 r->inverse ? " inverse" : "", r->randomval ? " noise" : "");
    if (v->im && tyimage_animated(v->im))
      n += snprintf(line + n, sizeof line - (size_t)n, " %.1fs%s dropped %ld |",
                    tyimage_position(v->im), v->playing ? "" : " paused", v->dropped);
    if (v->im)
      n += snprintf(line + n, sizeof line - (size_t)n, " %dx%d %s", tyimage_width(v->im),
                    tyimage_height(v->im), tyimage_format(v->im));
    n += snprintf(line + n, sizeof line - (size_t)n, " %s %d/%d", v->s->files[v->index],
                  v->index + 1, v->s->nfiles);
  }
  if (n > w) n = w;
  if (n < 0) n = 0;
  memset(line + n, ' ', (size_t)(w - n));
  line[w] = 0;
  ty_puts(c, 0, c->params.height - 1, TY_SPECIAL, line);
}

static int redraw(viewer *v) {
  ty_context *c = v->c;
  int ok = tyview_draw(c, v->haveframe ? &v->frame : NULL, &v->view, &v->s->render, 0, 0,
                       c->params.width, pictureheight(v));
  status(v);
  ty_flush(c);
  return ok;
}

/* Size of the whole picture on the screen, in cells, at the present zoom;
   0 when it has none. */
static int shownsize(const viewer *v, double *cw, double *ch) {
  tyimage_placement p;
  if (!tyimage_place(v->c, v->frame.width, v->frame.height, &v->view, 0, 0,
                     v->c->params.width, pictureheight(v), &p))
    return 0;
  *cw = p.width;
  *ch = p.height;
  return 1;
}

static void pan(viewer *v, double dx, double dy) {
  v->view.panx = fmin(0.5, fmax(-0.5, v->view.panx + dx));
  v->view.pany = fmin(0.5, fmax(-0.5, v->view.pany + dy));
}

static void save(viewer *v) {
  char name[1024];
  const char *slash = strrchr(v->s->files[v->index], '/');
  const char *base = slash ? slash + 1 : v->s->files[v->index];
  const ty_format *format;
  tyview_settings copy = *v->s;
  char error[512];
  int h = v->c->params.height;
  if (!v->haveframe || h < 2) return;
  snprintf(name, sizeof name, "%s.html", base);
  {
    char blank[1024];
    int w = v->c->params.width < (int)sizeof blank ? v->c->params.width : (int)sizeof blank - 1;
    memset(blank, ' ', (size_t)w);
    blank[w] = 0;
    ty_puts(v->c, 0, h - 1, TY_SPECIAL, blank);
  }
  ty_puts(v->c, 0, h - 1, TY_SPECIAL, "Save as:");
  ty_edit(v->c, 9, h - 1, v->c->params.width - 9, name, (int)sizeof name);
  format = v->s->format ? v->s->format : tyview_formatof(name);
  if (!name[0]) return;
  if (!format) {
    snprintf(v->message, sizeof v->message, "%s: no format has this extension", name);
    return;
  }
  copy.view = v->view;
  copy.greys = (v->c->params.supported & TY_GREYS) != 0;  /* as the screen shows it */
  if (format->flags & TY_PAGED) {
    if (tyview_save(&v->frame, &copy, format, v->c->params.width, pictureheight(v), name, NULL,
                    error, sizeof error))
      snprintf(v->message, sizeof v->message, "saved as %s", name);
    else
      snprintf(v->message, sizeof v->message, "%s: %s", name, error);
    return;
  }
  {
    FILE *out = fopen(name, "w");
    int ok;
    if (!out) {
      snprintf(v->message, sizeof v->message, "%s: cannot be written", name);
      return;
    }
    ok = tyview_save(&v->frame, &copy, format, v->c->params.width, pictureheight(v), NULL, out,
                     error, sizeof error);
    if (fclose(out) != 0) ok = 0;
    if (ok)
      snprintf(v->message, sizeof v->message, "saved as %s (%s)", name, format->name);
    else
      snprintf(v->message, sizeof v->message, "%s: %s", name, error);
  }
}

static void seek(viewer *v, double by) {
  double to = tyimage_position(v->im) + by;
  if (!tyimage_seek(v->im, to < 0 ? 0 : to)) return;
  if (tyimage_read(v->im, &v->frame) == 1) v->haveframe = 1;
  v->due = now() + v->frame.delay;
}

/* Handles one event; 0 to quit. */
static int handle(viewer *v, int ev) {
  ty_renderparams *r = &v->s->render;
  int video = v->im && (tyimage_flags(v->im) & TYIMAGE_VIDEO);
  v->message[0] = 0;
  switch (ev) {
    case 'q': case 'Q': case 27: case TY_ESC: return 0;
    case TY_LEFT: if (video) seek(v, -5); else pan(v, -0.1 / v->view.zoom, 0); break;
    case TY_RIGHT: if (video) seek(v, 5); else pan(v, 0.1 / v->view.zoom, 0); break;
    case TY_UP: pan(v, 0, -0.1 / v->view.zoom); break;
    case TY_DOWN: pan(v, 0, 0.1 / v->view.zoom); break;
    case '+': case '=': v->view.zoom = fmin(v->view.zoom * 1.25, 64); break;
    case '-': v->view.zoom = fmax(v->view.zoom / 1.25, 1 / 64.0); break;
    case 'f': v->view.fill = !v->view.fill; break;
    case 'b': r->bright -= 8; break;
    case 'B': r->bright += 8; break;
    case 'c': r->contrast = r->contrast > 8 ? r->contrast - 8 : 0; break;
    case 'C': r->contrast = r->contrast < 120 ? r->contrast + 8 : 127; break;
    case 'g': r->gamma = (float)(r->gamma / 1.1); break;
    case 'G': r->gamma = (float)(r->gamma * 1.1); break;
    case 'd': r->dither = r->dither >= 0 && r->dither < 2 ? r->dither + 1 : 0; break;
    case 'i': r->inverse = !r->inverse; break;
    case 'n': r->randomval = r->randomval ? 0 : 24; break;
    case 's': save(v); break;
    case ' ':
      if (v->im && tyimage_animated(v->im)) {
        v->playing = !v->playing;
        v->due = now() + v->frame.delay;
      }
      break;
    case '>': v->index = (v->index + 1) % v->s->nfiles; openfile(v); break;
    case '<': v->index = (v->index + v->s->nfiles - 1) % v->s->nfiles; openfile(v); break;
    case TY_MOUSE: {
      int x = v->c->mousex, y = v->c->mousey;
      if ((v->c->mousebuttons & TY_BUTTON1) && v->dragging && v->haveframe) {
        double cw, ch;
        if (shownsize(v, &cw, &ch)) pan(v, (v->dragx - x) / cw, (v->dragy - y) / ch);
      }
      v->dragging = (v->c->mousebuttons & TY_BUTTON1) != 0;
      v->dragx = x;
      v->dragy = y;
      break;
    }
    default: break;
  }
  return 1;
}

/* A video piped to standard input is read from a copy of that descriptor,
   and the terminal takes its place, so that the keyboard works. */
static void freestdin(tyview_settings *s, char *name, size_t size) {
  int i, video, tty;
  if (isatty(0)) return;
  for (i = 0; i < s->nfiles; i++) {
    if (strcmp(s->files[i], "-") != 0) continue;
    video = dup(0);
    tty = open("/dev/tty", O_RDWR | O_CLOEXEC);
    if (video < 0 || tty < 0) {
      if (video >= 0) close(video);
      if (tty >= 0) close(tty);
      return;
    }
    dup2(tty, 0);
    close(tty);
    snprintf(name, size, "/dev/fd/%d", video);
    s->files[i] = name;
    return;
  }
}

int tyview_interactive(tyview_settings *s) {
  ty_displayparams params = ty_defparams;
  viewer v;
  int running = 1, dirty = 1;
  char stdinname[32];

  freestdin(s, stdinname, sizeof stdinname);

  if (s->greys != 0) params.supported |= TY_GREYS;
  memset(&v, 0, sizeof v);
  v.s = s;
  v.c = ty_autoinit(&params);
  if (!v.c) {
    fprintf(stderr, "tyview: no display can be opened\n");
    return TYVIEW_FAILED;
  }
  if (s->greys == 0 && (v.c->params.supported & TY_GREYS))
    ty_setsupported(v.c, v.c->params.supported & ~TY_GREYS);
  if (!ty_autoinitkbd(v.c, 0)) {
    ty_close(v.c);
    fprintf(stderr, "tyview: no keyboard can be opened\n");
    return TYVIEW_FAILED;
  }
  v.streams = calloc((size_t)s->nfiles, sizeof *v.streams);
  ty_autoinitmouse(v.c, 0);
  ty_resizehandler(v.c, onresize);
  ty_hidecursor(v.c);
  openfile(&v);
  while (running) {
    int ev;
    if (resized < 0) break;
    if (v.playing && advance(&v)) dirty = 1;
    if (dirty || resized) {
      resized = 0;
      if (!redraw(&v)) {
        snprintf(v.message, sizeof v.message, "out of memory");
      }
      dirty = 0;
    }
    ev = ty_getevent(v.c, !v.playing);
    if (ev == TY_NONE) {
      double wait = v.due - now();
      pause_for(wait > 0.005 ? 0.005 : wait);
      continue;
    }
    if (ev == TY_RESIZE) {
      dirty = 1;
      continue;
    }
    running = handle(&v, ev);
    dirty = 1;
  }
  tyimage_close(v.im);
  if (v.streams) {
    int i;
    for (i = 0; i < s->nfiles; i++) tyimage_close(v.streams[i].im);
    free(v.streams);
  }
  ty_close(v.c);
  if (resized < 0) {
    fprintf(stderr, "tyview: out of memory\n");
    return TYVIEW_FAILED;
  }
  return TYVIEW_OK;
}
