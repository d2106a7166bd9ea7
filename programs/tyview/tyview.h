/* tyview.h - what the parts of tyview share: its settings and the drawing of
   one frame into a context. */
#ifndef TYVIEW_H
#define TYVIEW_H

#include "tyfont.h"
#include "tyimage.h"
#include "tylib.h"

/* Exit statuses; breakfunc's 99 after Ctrl-C. */
enum { TYVIEW_OK = 0, TYVIEW_FAILED = 1 };

/* How pictures are drawn: the best the output holds (colour cells, else grey
   pairs, else the classic attributes), free grey levels (-grey; grey pairs
   where the output has no colour cells), grey pairs (-greys), or the classic
   attributes (-nogreys). */
enum { TYVIEW_BEST, TYVIEW_FREEGREY, TYVIEW_PAIRS, TYVIEW_CLASSIC };

typedef struct tyview_settings {
  char **files;          /* the pictures, as given */
  int nfiles;
  const char *output;    /* -o template, or null */
  const ty_format *format; /* -format, or null for the output's extension */
  tyimage_view view;     /* aspect, fill, zoom, centre, tone, background */
  ty_renderparams render;
  int look;              /* TYVIEW_BEST, TYVIEW_FREEGREY, TYVIEW_PAIRS or TYVIEW_CLASSIC */
  const char *fontfile;  /* -fontfile, or null */
  int fontsize;          /* -fontsize in pixels, or 0 */
  int builtinfont;       /* -font NAME was given: that built-in font, no face modelled */
  tyfont *font;          /* the face modelled (font.c), or null for the built-in font */
  int jobs;              /* -j: worker processes of a batch, 0 for the processors */
} tyview_settings;

/* The face tyview models (font.c): -fontfile and -fontsize; else on a
   terminal (`terminal` nonzero) whose cell size in pixels can be learnt,
   fontconfig's "monospace" in that cell, and for the ansi and html exports in
   an 8x16 cell; else none, and the built-in font is used. Asks the terminal
   before full-screen use. 0 and a message on standard error when a face the
   user named cannot be loaded. */
int tyview_loadfont(tyview_settings *s, int terminal);
/* The mask bits the face brings: the code page 437 glyphs (TY_EXTENDED and
   TY_EIGHT) when it has them; 0 without a face. */
int tyview_fontmask(const tyview_settings *s);
/* Gives the context the face's model (with the table kept for its mask, if
   any). Nothing without a face. */
void tyview_usefont(const tyview_settings *s, ty_context *c);
/* Keeps the table the context has built with the face's model, for the next
   start. */
void tyview_keepfont(const tyview_settings *s, const ty_context *c);
/* Whether a save format shows the face: ansi and html. */
int tyview_formatusesfont(const ty_format *format);

/* The supported mask to ask a display for: `supported` with the bits of the
   look (TY_COLOURS and TY_QUADRANTS, TY_GREYS) set or cleared. */
int tyview_mask(const tyview_settings *s, int supported);
/* Whether pictures are decoded and drawn in colour on a context whose mask
   in force is `supported`: the best look where TY_COLOURS is in force. */
int tyview_incolour(const tyview_settings *s, int supported);
/* Whether a save format shows the pictures in colour. */
int tyview_formatincolour(const tyview_settings *s, const ty_format *format);
/* Settles a new context's mask: grey pairs dropped where colour cells or the
   classic attributes are in force; and a context that shows colour gets its
   colour picture, which the drawing then fills. */
void tyview_settle(const tyview_settings *s, ty_context *c);

/* Scales the frame into the cells x1..x2-1, y1..y2-1 and renders them: into
   the context's colour picture when it has one, else into its image buffer,
   as sRGB values when the context has TY_COLOURS in force (free grey levels),
   else as the view says. 0 when memory ran out. */
int tyview_draw(ty_context *c, const tyimage_frame *frame, const tyimage_view *view,
                ty_renderparams *render, int x1, int y1, int x2, int y2);

/* The format an output name's extension calls for, or null. */
const ty_format *tyview_formatof(const char *filename);

/* Writes `frame` as a width x height picture in `format` to `out` (a stream),
   or to files named by the save driver's template `templ` when `out` is null.
   Returns 0 and writes a message into `error` when the output cannot be
   written. */
int tyview_save(const tyimage_frame *frame, const tyview_settings *s,
                const ty_format *format, int width, int height, const char *templ,
                FILE *out, char *error, size_t errorsize);

/* The two halves of tyview_save: the save context (null when it cannot be
   made), then the picture drawn, written and the context closed. */
ty_context *tyview_savecontext(const tyview_settings *s, const ty_format *format, int width,
                              int height, const char *templ, FILE *out);
int tyview_savedraw(ty_context *c, const tyimage_frame *frame, const tyview_settings *s,
                    int width, int height, FILE *out, char *error, size_t errorsize);

/* The output template with %n replaced by the name of `file` without folder
   and extension ("stdin" for -); every other code is left to the save driver
   (ty_savename), %% as a pair. 0 when it does not fit in `size` bytes. */
int tyview_expand(const char *templ, const char *file, char *out, size_t size);

/* The output names a batch has written, each with the file it came from. */
typedef struct tyview_names {
  struct tyview_nameslot *slots;
  size_t capacity, count;
} tyview_names;
/* The file (its index) whose output `name` is, or -1. */
int tyview_owner(const tyview_names *names, const char *name);
/* Notes `name` as the output of file `owner`; 0 when memory ran out. */
int tyview_claim(tyview_names *names, const char *name, int owner);
void tyview_freenames(tyview_names *names);

/* A batch shared among worker processes (jobs.c): `tasks` runs of files,
   task t being order[taskfirst[t]] to order[taskfirst[t + 1] - 1], each run
   converted in turn by one process with names of its own; every file's
   result is shown in the order of the files. */
typedef struct tyview_jobs {
  int files, tasks;
  const int *order, *taskfirst;
  const char *const *names;  /* the files, for messages */
  /* In a worker: one file, its text to `out`, messages to `messages`; 1 on
     success. */
  int (*convert)(void *data, int file, FILE *out, FILE *messages, tyview_names *names);
  /* In the parent, file by file in order: shows a result; 1 when it holds. */
  int (*show)(void *data, int file, int ok, const char *out, size_t outsize,
              const char *messages, size_t msgsize);
  void *data;
} tyview_jobs;
/* Runs the batch on up to `processes` workers (what cannot be started or
   given back is converted here); the number of files that failed. */
int tyview_runjobs(const tyview_jobs *j, int processes);

/* Non-interactive: every file through the save driver. Exit status. */
int tyview_batch(tyview_settings *s);
/* Interactive, full screen. Exit status. */
int tyview_interactive(tyview_settings *s);
/* The handler of Ctrl-C: the progress bar's line cleared, then breakfunc
   (the display given back, "Interrupt (Ctrl-C)", status 99). */
void tyview_interrupted(int signal);

#endif
