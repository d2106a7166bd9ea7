/* tyfire: an animated fire, rendered through a palette of its own until the
   process is stopped (or, on a terminal, until 'q' or Escape). */
#define _POSIX_C_SOURCE 200809L
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "fire.h"
#include "tylib.h"

static fire_state fire;

/* Frames on a terminal are at least this far apart (60 per second). */
#define FRAME_NS (1000000000L / 60)

/* Keys taken in one frame at most, so that frames keep coming whatever
   floods the keyboard. */
#define MAX_KEYS 65536

/* A new terminal size: fresh buffers, and the fire grows again in them. */
static void resized(ty_context *c) {
  if (ty_resize(c)) fire_init(&fire, c->imgheight, rand);
}

static long long nowns(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (long long)t.tv_sec * 1000000000LL + t.tv_nsec;
}

/* Sleeps what is left of the frame that began at `start`. */
static void pace(long long start) {
  long long left = start + FRAME_NS - nowns();
  if (left > 0) {
    struct timespec t;
    t.tv_sec = (time_t)(left / 1000000000LL);
    t.tv_nsec = (long)(left % 1000000000LL);
    nanosleep(&t, NULL);
  }
}

/* Takes the keys that came since the last frame, so that a paste does not
   hold up the q after it; 1 when one of them ends the program. The standard
   input keyboard gives Enter on every call once its input has ended, so it
   gives one key a frame. */
static int quitkey(ty_context *c) {
  int n = c->keyboard == &kbd_stdin_d ? 1 : MAX_KEYS;
  while (n-- > 0) {
    int key = ty_getkey(c, 0);
    if (key == TY_NONE) return 0;
    if (key == 'q' || key == TY_ESC) return 1;
  }
  return 0;
}

int main(int argc, char **argv) {
  ty_context *c;
  ty_renderparams *params;
  int terminal, keyboard = 0;

  if (!ty_parseoptions(NULL, NULL, &argc, argv) || argc != 1) {
    printf("%s", ty_help);
    return 1;
  }
  c = ty_autoinit(&ty_defparams);
  if (!c) {
    printf("Failed to initialize tylib\n");
    return 1;
  }
  params = ty_getrenderparams();
  if (!params) {
    ty_close(c);
    printf("out of memory\n");
    return 1;
  }
  /* On a terminal the keyboard brings resizes and the keys that end it. */
  terminal = c->display == &tty_d || c->display == &os2vio_d;
  if (terminal) {
    keyboard = ty_autoinitkbd(c, 0);
    ty_resizehandler(c, resized);
  }
  fire_init(&fire, c->imgheight, rand);
  ty_hidecursor(c);
  for (;;) {
    long long start = terminal ? nowns() : 0;
    fire_step(&fire, c->imagebuffer, c->imgwidth, c->imgheight);
    ty_renderpalette(c, fire.grey, params, 0, 0, c->params.width, c->params.height);
    ty_flush(c);
    /* A display that cannot be written (a closed pipe, a full disk) ends it. */
    if (ty_displayerror(c)) {
      fprintf(stderr, "tyfire: writing to the %s display failed: %s\n", c->display->shortname,
              strerror(ty_displayerror(c)));
      ty_close(c);
      free(params);
      return 1;
    }
    if (keyboard && quitkey(c)) break;
    if (terminal) pace(start);
  }
  ty_close(c);
  free(params);
  return 0;
}
