/* interactive.c - tyview full screen: pan, zoom, adjust, save, step through
   the files, and play animations and videos at their own rate. */
#define _POSIX_C_SOURCE 200809L
#include <math.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <fcntl.h>
#include <poll.h>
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
  int failed;           /* a file could not be read: the exit status is 1 */
  int keyfrom;          /* the first key that `?` shows next */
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

/* Waits for the next frame, due in `seconds`, or for a key, whichever comes
   first: on a terminal its descriptor is watched (at most 50 ms at a time, so
   a lone Escape's wait for more bytes ends in time), elsewhere the wait goes
   in steps of 5 ms. Waking once a frame rather than every few milliseconds
   keeps a playing video's cost down. */
static void waitframe(double seconds) {
  struct pollfd p;
  if (seconds <= 0) return;
  if (!isatty(0)) {
    pause_for(seconds > 0.005 ? 0.005 : seconds);
    return;
  }
  p.fd = 0;
  p.events = POLLIN;
  p.revents = 0;
  poll(&p, 1, seconds > 0.05 ? 50 : (int)ceil(seconds * 1000));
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
  options.colour = tyview_incolour(v->s, v->c->params.supported);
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
    v->failed = 1;
    return;
  }
  /* A video file is opened again to be decoded at the size it is shown at
     (before any zoom): each frame is drawn once, and its shrinking in colour
     (every pixel in linear light) is most of what playing costs beside the
     decoding. The decoder is told the image pixels' shape, so that a colour
     frame comes at one of its pixels to each of them. */
  if ((tyimage_flags(v->im) & TYIMAGE_VIDEO) && !isstream(v->s->files[v->index])) {
    tyimage *smaller;
    tyimage_placement p;
    const ty_font *font = v->c->params.font;
    options.minwidth /= 2;
    options.minheight /= 2;
    if (tyimage_place(v->c, tyimage_width(v->im), tyimage_height(v->im), &v->view, 0, 0,
                      v->c->params.width, pictureheight(v), &p)) {
      options.minwidth = (int)ceil(2 * p.width - 1e-6);
      options.minheight = (int)ceil(2 * p.height - 1e-6);
      options.pixelaspect = v->view.cellaspect > 0 ? v->view.cellaspect
                            : font && font->height > 0 ? 8.0 / font->height
                                                       : 0.5;
    }
    smaller = tyimage_open(v->s->files[v->index], &options, error, sizeof error);
    if (smaller) {
      tyimage_close(v->im);
      v->im = smaller;
    }
  }
  if (tyimage_read(v->im, &v->frame) == 1) {
    v->haveframe = 1;
    v->playing = tyimage_animated(v->im);
    v->due = now() + v->frame.delay;
    snprintf(v->message, sizeof v->message, "%s", tyimage_warning(v->im));  /* shown in part */
  } else {
    snprintf(v->message, sizeof v->message, "%s", tyimage_error(v->im));
    v->failed = 1;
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
      v->failed = 1;
      v->playing = 0;
      v->haveframe = 0;
      return 1;
    }
    if (tyimage_warning(v->im)[0])
      snprintf(v->message, sizeof v->message, "%s", tyimage_warning(v->im));
    if (v->due < t - 1) v->due = t;  /* far behind (a pause, a stop): restart the clock */
    v->due += v->frame.delay > 0 ? v->frame.delay : 0.04;
    if (t >= v->due) v->dropped++;
    shown = 1;
  }
  return shown;
}

/* Appends printf-style text to a line of `size` bytes, whose length is *n,
   cut where the line ends. */
static void add(char *line, size_t size, int *n, const char *format, ...) {
  va_list args;
  int k;
  if ((size_t)*n + 1 >= size) return;
  va_start(args, format);
  k = vsnprintf(line + *n, size - (size_t)*n, format, args);
  va_end(args);
  if (k > 0) *n = (size_t)(*n + k) < size ? *n + k : (int)size - 1;
}

/* The keys, for `?`: as many as the status line holds, the rest on the next
   press. */
static const char *const keys[] = {
    "arrows or drag pan", "+ - zoom",    "f fit/fill", "b B bright", "c C contrast",
    "g G gamma",          "d dither",    "i invert",   "n noise",    "s save",
    "> < next/previous",  "space pause", "left right seek (video)",  "q quit",
};
#define NKEYS (int)(sizeof keys / sizeof keys[0])

/* Puts the page of keys that starts at v->keyfrom into the message, and
   notes where the next one starts. */
static void showkeys(viewer *v) {
  int w = v->c->params.width, n = 0, i = v->keyfrom;
  if (i >= NKEYS) i = 0;
  add(v->message, sizeof v->message, &n, "keys:");
  do {
    if (n > 5 && n + 2 + (int)strlen(keys[i]) > w) break;
    add(v->message, sizeof v->message, &n, "%s%s", n > 5 ? "  " : " ", keys[i]);
  } while (++i < NKEYS);
  v->keyfrom = i;
}

/* The status line: the settings, an animation's clock, and the file. Where
   the whole does not fit, the settings are shortened and then left out, and
   then the clock, so that the file's name stays in view; a name longer than
   the line keeps its end. */
static void status(viewer *v) {
  ty_context *c = v->c;
  char line[1200], settings[2][200], clock[2][100] = {"", ""}, kind[200] = "", count[40];
  const char *name = v->s->files[v->index];
  int w = c->params.width < (int)sizeof line ? c->params.width : (int)sizeof line - 1;
  int n = 0, level;
  const ty_renderparams *r = &v->s->render;
  static const char *const dithers[] = {"nodither", "errdist", "floyd"};
  const char *dither = r->dither >= 0 && r->dither <= 2 ? dithers[r->dither] : "?";
  if (c->params.height < 2) return;
  line[0] = 0;
  if (v->message[0]) {
    add(line, sizeof line, &n, "%s", v->message);
  } else {
    snprintf(settings[0], sizeof settings[0],
             "zoom %.2f %s  bright %d contrast %d gamma %.2f %s%s%s |", v->view.zoom,
             v->view.fill ? "fill" : "fit", r->bright, r->contrast, (double)r->gamma, dither,
             r->inverse ? " inverse" : "", r->randomval ? " noise" : "");
    snprintf(settings[1], sizeof settings[1], "zoom %.2f %s b%d c%d g%.2f %s%s%s |",
             v->view.zoom, v->view.fill ? "fill" : "fit", r->bright, r->contrast,
             (double)r->gamma, dither, r->inverse ? " inverse" : "",
             r->randomval ? " noise" : "");
    if (v->im && tyimage_animated(v->im)) {
      snprintf(clock[0], sizeof clock[0], "%.1fs%s dropped %ld |", tyimage_position(v->im),
               v->playing ? "" : " paused", v->dropped);
      snprintf(clock[1], sizeof clock[1], "%.1fs%s |", tyimage_position(v->im),
               v->playing ? "" : " paused");
    }
    if (v->im)
      snprintf(kind, sizeof kind, "%dx%d %s ", tyimage_width(v->im), tyimage_height(v->im),
               tyimage_format(v->im));
    snprintf(count, sizeof count, " %d/%d", v->index + 1, v->s->nfiles);
    for (level = 0; level < 4; level++) {
      n = 0;
      if (level < 2) add(line, sizeof line, &n, "%s ", settings[level]);
      if (level < 3 && clock[0][0]) add(line, sizeof line, &n, "%s ", clock[level > 0]);
      add(line, sizeof line, &n, "%s%s%s", kind, name, count);
      if (n <= w) break;
    }
    if (n > w) {
      /* The size and format, then as much of the name's end as fits. */
      int room = w - (int)strlen(kind) - (int)strlen(count) - 3;
      n = 0;
      if (room > 0)
        add(line, sizeof line, &n, "%s...%s%s", kind, name + strlen(name) - room, count);
      else
        add(line, sizeof line, &n, "%s", name + (strlen(name) > (size_t)w ? strlen(name) - w : 0));
    }
  }
  if (n > w) n = w;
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
  /* A frame of pixels taller than wide stands for a picture as much taller. */
  int height = v->frame.pixelaspect > 0 ? (int)lround(v->frame.height / v->frame.pixelaspect)
                                        : v->frame.height;
  if (!tyimage_place(v->c, v->frame.width, height, &v->view, 0, 0,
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

/* Draws a prompt on the status line and the editor's field after it, as the
   editor draws the field. */
static void drawprompt(viewer *v, const char *label, ty_editline *e) {
  ty_context *c = v->c;
  char line[1000];
  int w = c->params.width < (int)sizeof line ? c->params.width : (int)sizeof line - 1;
  int n;
  memset(line, ' ', (size_t)w);
  line[w] = 0;
  ty_puts(c, 0, c->params.height - 1, TY_SPECIAL, line);
  ty_puts(c, 0, c->params.height - 1, TY_SPECIAL, label);
  e->x = (int)strlen(label) + 1;
  if (e->x > w - 2) e->x = w > 2 ? w - 2 : 0;
  e->y = c->params.height - 1;
  e->size = w - e->x - 1 > 0 ? w - e->x - 1 : 1;  /* the last column keeps the cursor */
  if (e->printpos > e->cursor) e->printpos = e->cursor;
  if (e->cursor >= e->printpos + e->size) e->printpos = e->cursor - e->size;
  n = (int)strlen(e->text + e->printpos);
  if (n > e->size) n = e->size;
  memcpy(line, e->text + e->printpos, (size_t)n);
  memset(line + n, ' ', (size_t)(e->size - n));
  line[e->size] = 0;
  ty_puts(c, e->x, e->y, e->clearflag ? TY_REVERSE : TY_SPECIAL, line);
  ty_gotoxy(c, e->x + e->cursor - e->printpos, e->y);
}

/* Asks for a line of text on the status line: 1 when Enter takes it, 0 when
   Escape cancels. The editor keeps the fields it places off the last row, so
   the record is filled in here, on the status line, and fed the keys. */
static int ask(viewer *v, const char *label, char *text, int size) {
  ty_context *c = v->c;
  ty_editline e;
  int taken = -1;
  memset(&e, 0, sizeof e);
  e.maxsize = size;
  e.text = text;
  e.cursor = (int)strlen(text);
  e.clearflag = 1;
  e.context = c;
  ty_showcursor(c);  /* first: a hidden cursor is not moved */
  drawprompt(v, label, &e);
  ty_flush(c);
  while (taken < 0) {
    int ev = ty_getevent(c, 1);
    if (ev == 13 || ev == 10) {
      taken = 1;
    } else if (ev == 27 || ev == TY_ESC || resized < 0) {
      taken = 0;
    } else if (ev == TY_RESIZE) {
      resized = 0;
      redraw(v);
      drawprompt(v, label, &e);
      ty_flush(c);
    } else if (ev != TY_MOUSE && ev != TY_NONE) {
      ty_editkey(&e, ev);
    }
  }
  ty_hidecursor(c);
  return taken;
}

/* Saves the view under a name asked for, a template as -o's: the save driver
   opens the files, for paged formats and the others alike. */
static void save(viewer *v) {
  char name[1024], templ[4096], file[4096];
  const char *input = v->s->files[v->index];
  const char *slash = strrchr(input, '/');
  const ty_format *format;
  tyview_settings copy = *v->s;
  char error[512], *p;
  int ok;
  if (!v->haveframe || v->c->params.height < 2) return;
  snprintf(name, sizeof name, "%s.html", slash ? slash + 1 : input);
  for (p = name; *p; p++)
    if (*p == '%') *p = '_';  /* the name offered is the file's as it stands */
  if (!ask(v, "Save as:", name, (int)sizeof name)) return;
  format = v->s->format ? v->s->format : tyview_formatof(name);
  if (!name[0]) return;
  if (!format) {
    snprintf(v->message, sizeof v->message, "%s: no format has this extension", name);
    return;
  }
  if (!tyview_expand(name, input, templ, sizeof templ) ||
      !ty_savename(file, sizeof file, templ, format, 0, 0)) {
    snprintf(v->message, sizeof v->message, "%s: the name is too long", name);
    return;
  }
  copy.view = v->view;
  /* As the screen shows it, where the format holds that. */
  if (!(v->c->params.supported & TY_COLOURS))
    copy.look = v->c->params.supported & TY_GREYS ? TYVIEW_PAIRS : TYVIEW_CLASSIC;
  ok = tyview_save(&v->frame, &copy, format, v->c->params.width, pictureheight(v), templ, NULL,
                   error, sizeof error);
  /* Pages are named by the template, any other output by its one file. */
  if (!ok)
    snprintf(v->message, sizeof v->message, "%.1500s: %s",
             format->flags & TY_PAGED ? name : file, error);
  else if (format->flags & TY_PAGED)
    snprintf(v->message, sizeof v->message, "saved as %s", name);
  else
    snprintf(v->message, sizeof v->message, "saved as %.1500s (%s)", file, format->name);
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
  if (ev != '?') v->keyfrom = 0;
  switch (ev) {
    case '?': showkeys(v); break;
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
  /* The face is chosen before full-screen use, when the terminal can still
     be asked for its cell. */
  if (!tyview_loadfont(s, 1)) return TYVIEW_FAILED;

  params.supported = tyview_mask(s, params.supported) | tyview_fontmask(s);
  memset(&v, 0, sizeof v);
  v.s = s;
  v.c = ty_autoinit(&params);
  if (!v.c) {
    fprintf(stderr, "tyview: no display can be opened\n");
    return TYVIEW_FAILED;
  }
  tyview_settle(s, v.c);
  tyview_usefont(s, v.c);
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
      int first = !v.c->table;
      resized = 0;
      if (!redraw(&v)) {
        snprintf(v.message, sizeof v.message, "out of memory");
      }
      if (first) tyview_keepfont(s, v.c);
      dirty = 0;
    }
    ev = ty_getevent(v.c, !v.playing);
    if (ev == TY_NONE) {
      waitframe(v.due - now());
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
  return v.failed ? TYVIEW_FAILED : TYVIEW_OK;
}
