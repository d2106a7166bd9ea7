/* fire.h - the fire's heat field: grey palette, decay table and frame step,
   shared by tyfire and its benchmark. */
#ifndef TYFIRE_FIRE_H
#define TYFIRE_FIRE_H

#ifdef __cplusplus
extern "C" {
#endif

typedef struct fire_state {
  int grey[256];      /* heat -> brightness handed to ty_renderpalette */
  int decay[1280];    /* sum of five heats -> new heat */
  unsigned int frame; /* frames stepped so far */
  int (*random)(void); /* non-negative random numbers (rand in the program) */
} fire_state;

/* The fire colours, (red, green, blue) 0-63 per heat. */
extern const int fire_colours[256][3];

/* Fills palette and decay table for a heat field `imgheight` rows high. */
void fire_init(fire_state *f, int imgheight, int (*random)(void));

/* One frame: feed heat in near the bottom and let it rise and fade. */
void fire_step(fire_state *f, unsigned char *image, int w, int h);

#ifdef __cplusplus
}
#endif

#endif
