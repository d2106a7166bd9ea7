/* tyimage.h - the companion library of tylib: load a picture or video, in grey
   or in colour, scale it and draw it into a context's image buffer or colour
   picture. */
#ifndef TYIMAGE_H
#define TYIMAGE_H

#include <stddef.h>

#include "tylib.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Pictures -------------------------------------------------------------- */

/* One decoded frame: grey values, or red, green and blue values, encoded as
   sRGB (0 black, 255 white), row after row, `stride` bytes apart. It stays
   valid until the next read or the close of its picture. */
typedef struct tyimage_frame {
  int width, height;
  int stride;
  const unsigned char *pixels;
  double delay; /* seconds until the next frame; 0 for a still picture */
  /* Bytes per pixel: 1 grey, 3 red, green, blue. The decoders fill it on
     every read; a frame a caller makes with 0 here is grey. */
  int channels;
  /* Width / height of one pixel as the picture shows it: a video decoder
     asked to (tyimage_options' pixelaspect) may shrink more down than
     across. 0 (or 1): square, as every still picture's. */
  double pixelaspect;
} tyimage_frame;

/* What the caller wants from the loader. Zero in every field is a good default. */
typedef struct tyimage_options {
  /* The caller shows the picture at most this many pixels wide and high; a
     decoder may then decode it reduced, to no less than this (JPEG's DCT
     scaling; PNG averages whole blocks of pixels in linear light). 0 means
     full size. */
  int minwidth, minheight;
  /* Grey (sRGB, 0-255) that transparent pixels are composited onto. */
  int background;
  /* Nonzero: ignore the orientation a JPEG file records (EXIF). */
  int noorientation;
  /* Nonzero: colour frames (3 channels) where the picture has colour; a grey
     picture still gives grey frames. Transparent pixels are composited onto
     the background in linear light, channel by channel. 0: grey frames. */
  int colour;
  /* Width / height of the caller's pixels as shown (half a cell each way:
     0.5 for a cell of 8 x 16). Nonzero: a video decoder may shrink its
     frames by a whole factor across and that over this down, to no less than
     minwidth x minheight of these pixels; the frames say so in their
     pixelaspect. 0: square pixels, and the minimum counts square pixels. */
  double pixelaspect;
} tyimage_options;

/* An open picture, animation or video. */
typedef struct tyimage tyimage;

/* Opens a file ("-" is standard input) and reads its header. A pipe or device
   that carries a YUV4MPEG2 stream is read as it comes; a video file is read
   by its decoder as it goes; anything else is read whole into memory, so a
   file that changes afterwards does not change the picture. What is read
   whole may hold at most 612 MB: the largest picture allowed (2^26 pixels)
   stored plainly (16-bit RGBA and a filter byte per pixel, as PNG and PNM
   can), and a sixteenth more for its container. On failure (out of memory
   included) returns null and writes a one-line message naming the file and
   the cause into `error` (`errorsize` bytes, may be 0). */
TY_API tyimage *tyimage_open(const char *filename, const tyimage_options *options,
                             char *error, size_t errorsize);
/* The same for a picture in memory, which must stay there until the close;
   `name` is used in messages. */
TY_API tyimage *tyimage_openmemory(const void *data, size_t size, const char *name,
                                   const tyimage_options *options, char *error,
                                   size_t errorsize);
/* Decodes the next frame: 1 with a frame, 0 at the end of the picture, -1 on
   a decoding error or when memory runs out (then tyimage_error says why). A
   still picture has one frame. A frame of which only a part decoded (a file
   that ends early, say) is still 1, its missing part filled with the
   background; tyimage_warning then says what is missing. */
TY_API int tyimage_read(tyimage *image, tyimage_frame *frame);
/* Restarts an animation or video at the frame nearest `seconds` from the
   start (0 rewinds). 1 on success, 0 when it cannot: a stream, or a still
   picture (whose one frame stays valid). */
TY_API int tyimage_seek(tyimage *image, double seconds);
/* The last error, a one-line message naming the file; "" when none. */
TY_API const char *tyimage_error(const tyimage *image);
/* The warning of the last tyimage_read, a one-line message naming the file
   and what did not decode; "" when that read had none. */
TY_API const char *tyimage_warning(const tyimage *image);
/* Size of the picture as stored (before any reduced decode), its format name
   ("JPEG", "PNG", ...), and whether it has more than one frame. */
TY_API int tyimage_width(const tyimage *image);
TY_API int tyimage_height(const tyimage *image);
TY_API const char *tyimage_format(const tyimage *image);
TY_API int tyimage_animated(const tyimage *image);
/* What the picture is, as TYIMAGE_ flags. */
#define TYIMAGE_ANIMATED 1 /* more than one frame (as tyimage_animated) */
#define TYIMAGE_VIDEO 2    /* a video: frames on a time line, to seek through */
#define TYIMAGE_CANSEEK 4  /* tyimage_seek can move it to another time */
TY_API int tyimage_flags(const tyimage *image);
/* Current position in seconds from the start. */
TY_API double tyimage_position(const tyimage *image);
TY_API void tyimage_close(tyimage *image);

/* ---- Drawing ----------------------------------------------------------------- */

/* Rectangles are in cells of the context: columns x1..x2-1 and rows
   y1..y2-1, clipped to the context's size. Each cell is 2 x 2 pixels of its
   image buffer. */

/* How a frame is placed into a rectangle. */
typedef struct tyimage_view {
  /* Width / height of one text cell as shown; 0 takes it from the context's
     font (8 pixels wide, font height tall). */
  double cellaspect;
  int fill;          /* 0: fit inside the rectangle, 1: fill it (cropping) */
  double zoom;       /* 1 (or 0) is the fit or fill size; 2 shows it twice as large */
  double panx;       /* point of the picture shown at the rectangle's centre, */
  double pany;       /* from the picture's centre in fractions of its size:
                        0, 0 centres it; -0.5, -0.5 is its top left corner */
  int encoded;       /* 0: write linear light (the renderers' model), 1: sRGB values
                        (the colour picture always takes sRGB values) */
  int background;    /* image value (0-255) where the picture does not reach */
} tyimage_view;

/* Where a picture lands in a rectangle. */
typedef struct tyimage_placement {
  /* The whole picture, in cells (with fractions) from the context's top
     left corner; zoomed in or filling, it reaches beyond the rectangle. */
  double x, y, width, height;
  /* The part of the picture the rectangle shows, in the picture's pixels
     from its top left corner. */
  double sourcex, sourcey, sourcewidth, sourceheight;
} tyimage_placement;

/* Places a picture of width x height pixels with `view` (null: the
   defaults) into the rectangle, as tyimage_draw does. 1 with the placement
   (whose part shown is empty when the picture lies outside); 0 and a
   placement of zeros when the rectangle is empty or the picture has no
   pixels. */
TY_API int tyimage_place(const ty_context *c, int width, int height, const tyimage_view *view,
                         int x1, int y1, int x2, int y2, tyimage_placement *placement);
/* Scales the frame into the rectangle of the context's image buffer (a null
   frame or view: the background, or the defaults): area averaging in linear
   light when shrinking, a cubic filter when enlarging. When the context has a
   colour picture (ty_colourimage(c, 0) is not null) the frame goes there
   instead, channel by channel in linear light, as sRGB values whatever
   `encoded` says (the background is then an sRGB grey), and imagebuffer is
   left alone; a grey frame fills the three channels alike. Without one, a
   colour frame is made grey by its linear luminance (0.2126 R + 0.7152 G +
   0.0722 B). 1 on success, 0 when memory ran out. */
TY_API int tyimage_draw(ty_context *c, const tyimage_frame *frame, const tyimage_view *view,
                        int x1, int y1, int x2, int y2);
/* Height in cells that shows a picture of width x height pixels `columns`
   cells wide at its own aspect (at least 1). */
TY_API int tyimage_fitheight(int width, int height, int columns, double cellaspect,
                             const ty_font *font);

/* The processors this process may run on: its affinity mask, no more than
   its cgroup's CPU quota allows (at least 1). The loader's threads follow it;
   a program sharing work out may too. */
TY_API int tyimage_processors(void);

#ifdef __cplusplus
}
#endif

#endif /* TYIMAGE_H */
