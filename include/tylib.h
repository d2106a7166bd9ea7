/* tylib.h - the public interface of tylib: grey-scale pictures shown as text. */
#ifndef TYLIB_H
#define TYLIB_H

#include <stdio.h>

#if defined(_WIN32)
#define TY_API
#else
#define TY_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Library version. */
#define TY_VERSION_MAJOR 1
#define TY_VERSION_MINOR 2
#define TY_VERSION_PATCH 0
/* The version as one number, as ty_version() reports it at run time. */
#define TY_VERSION (TY_VERSION_MAJOR * 10000 + TY_VERSION_MINOR * 100 + TY_VERSION_PATCH)

/* ---- Attributes: the byte stored per cell in attrbuffer ------------------ */
#define TY_NORMAL 0   /* normal text */
#define TY_DIM 1      /* dim (half bright) */
#define TY_BOLD 2     /* bold (double bright) */
#define TY_BOLDFONT 3 /* text in a bold font */
#define TY_REVERSE 4  /* reverse video */
#define TY_SPECIAL 5  /* program text; never produced by the renderers */

/* ---- Supported mask: attribute masks plus two character-range flags ------ */
#define TY_NORMAL_MASK (1 << TY_NORMAL)
#define TY_DIM_MASK (1 << TY_DIM)
#define TY_BOLD_MASK (1 << TY_BOLD)
#define TY_BOLDFONT_MASK (1 << TY_BOLDFONT)
#define TY_REVERSE_MASK (1 << TY_REVERSE)
#define TY_EXTENDED 128 /* every character code except 0 may be used */
#define TY_EIGHT 256    /* character codes above 160 may be used */
#define TY_GREYS 512    /* grey pairs: a foreground and a background grey per cell */

/* ---- Grey pairs: attribute values 16 to 31 --------------------------------
   A pair is a foreground grey f and a background grey b, each one of the four
   standard greys 0, 85, 170 and 255 (sRGB), numbered 0 to 3. The renderers
   model them in linear light, so pictures whose values are linear light get
   the truest tones. */
#define TY_GREY(f, b) (16 + 4 * (f) + (b))

/* ---- Colour cells: supported-mask bits and attribute values ---------------
   With TY_COLOURS in force the renderers give every cell its own foreground
   and background colour (ty_cellcolours) beside its character, chosen freely;
   image values are then sRGB-encoded (0 black, 255 white). Text written by
   programs (attributes 0 to 5) keeps its classic look. */
#define TY_COLOURS 1024    /* cells with their own colours; asked for, never imposed */
#define TY_QUADRANTS 2048  /* the display draws the quadrant blocks U+2596-U+259F */
#define TY_PALETTE256 4096 /* colours from the xterm 256-colour cube and grey ramp;
                              in force with TY_COLOURS when either side has it */
#define TY_COLOUR 32   /* the byte is a code page 437 character in the cell's colours */
#define TY_QUADRANT 33 /* the byte is a quadrant mask 0-15 (1 upper left, 2 upper
                          right, 4 lower left, 8 lower right) in the cell's colours */

/* ---- Event and key codes (1 to 255 are characters; Enter gives 13) ------- */
#define TY_NONE 0
#define TY_RESIZE 258
#define TY_MOUSE 259
#define TY_UP 300
#define TY_DOWN 301
#define TY_LEFT 302
#define TY_RIGHT 303
#define TY_BACKSPACE 304
#define TY_ESC 305
#define TY_UNKNOWN 400

/* ---- Mouse buttons and mouse driver flags -------------------------------- */
#define TY_BUTTON1 1
#define TY_BUTTON2 2
#define TY_BUTTON3 4
#define TY_HIDECURSOR 8 /* the pointer must be hidden while the display is written */

/* ---- Save format flags --------------------------------------------------- */
#define TY_PAGED 1       /* cut the picture into pages, one document each */
#define TY_PLAINSPACES 8 /* spaces other than reverse ones are written normal */

/* ---- Records -------------------------------------------------------------- */

typedef struct ty_context ty_context;

/* One 8-pixel-wide bitmap font: 256 glyphs of `height` bytes, bit 7 leftmost. */
typedef struct ty_font {
  const unsigned char *data;
  int height;
  const char *name;
  const char *shortname;
} ty_font;

/* What a caller asks for, what a driver reports, what a context uses.
   Zero in a field means no value. */
typedef struct ty_displayparams {
  const ty_font *font;
  int supported;
  int minwidth, minheight;
  int maxwidth, maxheight;
  int recwidth, recheight;
  int widthmm, heightmm;
  int width, height;
  double dimmul, boldmul;
} ty_displayparams;

/* Display driver. shortname, name, init, uninit, getsize and gotoxy must
   exist. setattr and print are optional as a pair: with print, ty_flush
   writes the text buffer as runs of one attribute, each after a setattr.
   flush (shows the whole buffers itself) and cursormode are optional; a null
   optional slot means the operation is absent and is never called. */
typedef struct ty_driver {
  const char *shortname;
  const char *name;
  int (*init)(ty_displayparams *params, void *driverdata,
              ty_displayparams *reported, void **displaydata);
  void (*uninit)(ty_context *c);
  void (*getsize)(ty_context *c, int *width, int *height);
  void (*setattr)(ty_context *c, int attr);
  void (*print)(ty_context *c, const char *text);
  void (*gotoxy)(ty_context *c, int x, int y);
  void (*flush)(ty_context *c);
  void (*cursormode)(ty_context *c, int visible);
} ty_driver;

/* Keyboard driver; every slot must exist. */
typedef struct ty_kbddriver {
  const char *shortname;
  const char *name;
  int flags;
  int (*init)(ty_context *c, int mode);
  void (*uninit)(ty_context *c);
  int (*getkey)(ty_context *c, int wait);
} ty_kbddriver;

/* Mouse driver; only TY_HIDECURSOR of `flags` is read by the library. Every
   slot must exist except cursormode, which may be null (the pointer is then
   never shown or hidden). */
typedef struct ty_mousedriver {
  const char *shortname;
  const char *name;
  int flags;
  int (*init)(ty_context *c, int mode);
  void (*uninit)(ty_context *c);
  void (*getmouse)(ty_context *c, int *x, int *y, int *buttons);
  void (*cursormode)(ty_context *c, int visible);
} ty_mousedriver;

/* Brightness of the four quarters and the whole of one character-attribute
   code (attribute * 256 + character). */
typedef struct ty_glyphparams {
  int upperright;
  int upperleft;
  int lowerright;
  int lowerleft;
  int total;
} ty_glyphparams;

/* One open display. Fields are public in this order; programs read them. */
struct ty_context {
  const ty_driver *display;
  const ty_kbddriver *keyboard;
  const ty_mousedriver *mouse;
  ty_displayparams params;    /* resolved parameters in force */
  ty_displayparams drvparams; /* as the display driver reported them */
  int scalex, scaley;         /* always 2 */
  int imgwidth, imgheight;    /* image size in pixels */
  unsigned char *imagebuffer; /* imgwidth * imgheight brightness bytes */
  unsigned char *textbuffer;  /* width * height character codes */
  unsigned char *attrbuffer;  /* width * height attribute numbers */
  unsigned short *table;      /* rendering table, 65536 codes, or null */
  unsigned short *filltable;  /* fill table, 256 codes, or null */
  ty_glyphparams *glyphparams; /* records the table was built from: 1280 codes,
                                  or 8192 (attributes to 31) with TY_GREYS */
  int cursorx, cursory;
  int cursorhide;             /* visible while >= 0 */
  int mousex, mousey, mousebuttons;
  int mousevisible;
  void (*resizehandler)(ty_context *c);
  void *displaydata;
  void *kbddata;
  void *mousedata;
};

/* Node of a circular, doubly linked recommendation list. */
typedef struct ty_namenode {
  char *name;
  struct ty_namenode *next;
  struct ty_namenode *prev;
} ty_namenode;

/* Rendering settings. */
typedef struct ty_renderparams {
  int bright;
  int contrast;
  float gamma;
  int dither; /* 0 none, 1 error distribution, 2 Floyd-Steinberg */
  int inverse;
  int randomval;
} ty_renderparams;

/* Line editor record; belongs to the caller, released with free(). */
typedef struct ty_editline {
  int maxsize;
  char *text;
  int cursor;
  int clearflag;
  int printpos;
  int x, y;
  int size;
  ty_context *context;
} ty_editline;

/* One pair of a replacement list; a null source (or replacement) ends it. */
typedef struct ty_replacement {
  const char *source;
  const char *replacement;
} ty_replacement;

/* A save format: everything that differs between kinds of document. */
typedef struct ty_format {
  int width, height;
  int pagewidth, pageheight;
  int flags;
  int supported;
  const ty_font *font;
  const char *name;
  const char *extension;
  const char *head;
  const char *tail;
  const char *newline;
  const char *charformat[5];
  const char *attrbegin[5];
  const char *attrend[5];
  const ty_replacement *replacements;
} ty_format;

/* Destination of the save driver, passed to ty_init as driverdata. */
typedef struct ty_savetarget {
  const char *filename; /* name template, or null to write to `file` */
  const ty_format *format;
  FILE *file;
} ty_savetarget;

/* ---- Exported data --------------------------------------------------------- */

TY_API extern ty_displayparams ty_defparams;

/* Terminal drivers: the display fills the terminal of standard output (a
   caller's size is clamped to it), follows its resizes, survives suspend,
   draws in greys that follow dimmul and boldmul; keyboard and mouse read the
   same terminal and work with the terminal display only. A key typed with
   Alt, and any string the terminal sends, is TY_UNKNOWN. The mouse's getmouse
   takes the terminal's reports one at a time, so each TY_MOUSE holds the
   state of its own report. A terminal that hangs up (its input ends or
   fails) ends the process as SIGHUP does, also when SIGHUP is ignored. */
TY_API extern const ty_driver tty_d;
TY_API extern const ty_kbddriver kbd_tty_d;
TY_API extern const ty_mousedriver mouse_tty_d;

TY_API extern const ty_driver os2vio_d, stdout_d, stderr_d, mem_d;
/* Save driver; driverdata is a ty_savetarget. Formats have strings for the
   attributes 0 to 4 only: a TY_SPECIAL cell is written as TY_REVERSE, so that
   program text stays marked, and any other value as TY_NORMAL, except grey
   pairs: ty_ansi_format writes them as 24-bit SGR colours, ty_html_format and
   ty_nhtml_format as coloured SPANs, every other format as the nearest of
   normal, dim and bold to the pair's foreground. Those three formats report
   TY_COLOURS and TY_QUADRANTS, so callers may ask for coloured cells: ansi
   writes them as SGR colours (24-bit, or palette indices with TY_PALETTE256),
   changing only the colours that change and show; html and nhtml as a SPAN per
   run of colours; a format of the caller's own that reports TY_COLOURS as the
   nearest of normal, dim and bold to the luminance of the foreground (cells
   without colours in force are normal). Quadrants are written as their block
   elements U+2596-U+259F (or space, U+2580, U+2584, U+258C, U+2590, U+2588).
   Cell bytes outside printable ASCII are written as their code page 437
   glyphs in UTF-8 (byte 0 as a space). Template names longer than 4090 bytes
   and pages of more than 16777216 cells are refused. */
TY_API extern const ty_driver save_d;
TY_API extern const ty_kbddriver kbd_os2_d;
/* Keys from descriptor 0. At end of input (or when it cannot be read) getkey
   returns 13, the Enter key, on every call, waiting or not, so no wait hangs. */
TY_API extern const ty_kbddriver kbd_stdin_d;
TY_API extern const ty_mousedriver mouse_os2_d;
TY_API extern int but;              /* console mouse button mask */
TY_API extern unsigned short hMou;  /* console mouse handle */

/* The built-in drivers in the order automatic initialisation tries them;
   each list ends with a null pointer. */
TY_API extern const ty_driver *const ty_drivers[];
TY_API extern const ty_kbddriver *const ty_kbddrivers[];
TY_API extern const ty_mousedriver *const ty_mousedrivers[];
TY_API extern ty_namenode *ty_displayrecommended;
TY_API extern ty_namenode *ty_kbdrecommended;
TY_API extern ty_namenode *ty_mouserecommended;

TY_API extern const ty_font *ty_fonts[247];
TY_API extern const ty_font ty_font8, ty_font9, ty_font14, ty_font16;
TY_API extern const ty_font ty_fontX13, ty_fontX13B, ty_fontX16;
TY_API extern const ty_font ty_fontline, ty_fontgl, ty_fontcourier;
TY_API extern const unsigned char font8data[], font9data[];
TY_API extern const unsigned char fontX13data[], fontX13Bdata[], fontX16data[];
TY_API extern const unsigned char fontlinedata[], fontgldata[];

TY_API extern const int priority[5];
TY_API extern ty_renderparams ty_defrenderparams;
TY_API extern const char *const ty_dithernames[4];
TY_API extern const char *ty_help;

TY_API extern const ty_format ty_text_format, ty_html_format, ty_nhtml_format;
TY_API extern const ty_format ty_html_alt_format, ty_more_format, ty_ansi_format;
TY_API extern const ty_format ty_hp_format, ty_hp2_format, ty_irc_format;
TY_API extern const ty_format ty_zephyr_format, ty_roff_format;
TY_API extern const ty_format *const ty_formats[12];
/* The built-in format with this short name: text, html, nhtml, htmlalt, more,
   ansi, hp, hp2, irc, zephyr or roff (case-sensitive); null for any other. */
TY_API const ty_format *ty_findformat(const char *name);
/* The name of the file that save_d writes page (column, row) of `format` to,
   built from the template `templ` as the driver builds it, into `name` of
   `size` bytes. 1, or 0 and an empty name when the name does not fit or is
   longer than the driver takes. */
TY_API int ty_savename(char *name, size_t size, const char *templ, const ty_format *format,
                       int column, int row);

/* ---- Version --------------------------------------------------------------- */

/* The version of the library in use: TY_VERSION of the header it was built with. */
TY_API int ty_version(void);

/* ---- Context --------------------------------------------------------------- */

/* Open a context on `driver`; null when the driver fails or the size is refused.
   Ends the process with status -1 when the driver confirms a size below 1. */
TY_API ty_context *ty_init(const ty_driver *driver, ty_displayparams *params,
                           void *driverdata);
/* Ask the driver for its size; fresh buffers when it changed. 0: out of memory. */
TY_API int ty_resize(ty_context *c);
/* Show the cursor, close mouse, keyboard and display, free everything. */
TY_API void ty_close(ty_context *c);
/* Hand text and attribute buffers to the display driver. */
TY_API void ty_flush(ty_context *c);
/* errno of the display driver's first failed write since ty_init, or 0. The
   stream and save drivers record failed opens, short writes, flushes and
   closes. */
TY_API int ty_displayerror(const ty_context *c);
/* Change font or supported mask; drops the rendering caches. */
TY_API void ty_setfont(ty_context *c, const ty_font *font);
TY_API void ty_setsupported(ty_context *c, int mask);
/* Mouse pointer visibility (not counted). */
TY_API void ty_hidemouse(ty_context *c);
TY_API void ty_showmouse(ty_context *c);
/* Handler that ty_getevent calls on TY_RESIZE; null removes it. */
TY_API void ty_resizehandler(ty_context *c, void (*handler)(ty_context *c));

/* ---- Text output and cursor ---------------------------------------------- */

/* Store text at (x, y) in one attribute, wrapping to the next row. */
TY_API void ty_puts(ty_context *c, int x, int y, int attr, const char *text);
/* printf into a 1028-byte buffer (longer text is cut), then ty_puts.
   Returns the number of characters handed to ty_puts. */
TY_API int ty_printf(ty_context *c, int x, int y, int attr, const char *format,
                     ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 5, 6)))
#endif
    ;
TY_API void ty_gotoxy(ty_context *c, int x, int y);
TY_API void ty_hidecursor(ty_context *c);
TY_API void ty_showcursor(ty_context *c);

/* ---- Input ----------------------------------------------------------------- */

TY_API int ty_initkbd(ty_context *c, const ty_kbddriver *driver, int mode);
TY_API int ty_initmouse(ty_context *c, const ty_mousedriver *driver, int mode);
TY_API void ty_uninitkbd(ty_context *c);
TY_API void ty_uninitmouse(ty_context *c);
/* Read the mouse directly; 0, 0, 0 without a mouse. */
TY_API void ty_getmouse(ty_context *c, int *x, int *y, int *buttons);
/* Next key, mouse change or resize notice; TY_UNKNOWN without a keyboard. */
TY_API int ty_getevent(ty_context *c, int wait);
/* Next key only. */
TY_API int ty_getkey(ty_context *c, int wait);

/* ---- Driver choice --------------------------------------------------------- */

TY_API void ty_recommendhi(ty_namenode **list, const char *name);
TY_API void ty_recommendlow(ty_namenode **list, const char *name);
/* Take the first name off the list; the caller frees it. Null when empty. */
TY_API char *ty_getfirst(ty_namenode **list);
TY_API ty_context *ty_autoinit(ty_displayparams *params);
TY_API int ty_autoinitkbd(ty_context *c, int mode);
TY_API int ty_autoinitmouse(ty_context *c, int mode);

/* ---- Fonts ----------------------------------------------------------------- */

/* Append a font to ty_fonts; 0 when the table is full. */
TY_API int ty_registerfont(const ty_font *font);

/* ---- Rendering ------------------------------------------------------------- */

/* Fill 1280 records from a font, mask and multipliers. */
TY_API void ty_calcparams(const ty_font *font, ty_glyphparams *records,
                          int supported, double dimmul, double boldmul);
/* Build table, fill table and records for a context that has none. */
TY_API unsigned short *ty_mktable(ty_context *c);
/* Heap copy of ty_defrenderparams (free() it), or null. */
TY_API ty_renderparams *ty_getrenderparams(void);
/* Render columns x1..x2-1, rows y1..y2-1 of the image through a palette. */
TY_API void ty_renderpalette(ty_context *c, const int *palette,
                             ty_renderparams *params, int x1, int y1, int x2,
                             int y2);
TY_API void ty_render(ty_context *c, ty_renderparams *params, int x1, int y1,
                      int x2, int y2);
/* Raw table look-up of every cell of the rectangle. */
TY_API void ty_fastrender(ty_context *c, int x1, int y1, int x2, int y2);

/* ---- Colour cells ---------------------------------------------------------- */

/* With TY_COLOURS the renderers choose per cell the glyph (ASCII; the code page
   437 blocks and shades with TY_EIGHT; quadrants with TY_QUADRANTS) and the
   colours nearest to the picture in linear light, and the dithering of
   ty_renderparams carries half of what TY_PALETTE256 cannot show (whose
   entries are chosen with the luminance's difference weighted ten times);
   ty_fastrender uses the raw values without dithering. */
/* width x height records of 6 bytes (foreground red, green, blue, background
   red, green, blue; sRGB), row after row, for the cells whose attribute is
   TY_COLOUR or TY_QUADRANT; null without TY_COLOURS or when memory ran out. */
TY_API unsigned char *ty_cellcolours(ty_context *c);
/* The colour picture, imgwidth x imgheight pixels of red, green, blue (sRGB),
   row after row; `make` nonzero makes it black when missing. Null without
   TY_COLOURS, when missing and not made, or when memory ran out. While it
   exists the renderers read it instead of imagebuffer. */
TY_API unsigned char *ty_colourimage(ty_context *c, int make);
/* Free the colour picture: the renderers read imagebuffer again. */
TY_API void ty_dropcolourimage(ty_context *c);

/* ---- Glyph models from outside -------------------------------------------
   A display that draws a font of its own (a terminal's antialiased face) is
   modelled best by that font's looks. A glyph model says how each code page
   437 character the face has looks; with one set on a context, the grey pairs
   and the colour cells take coverage and texture from it and leave out the
   characters it lacks, and the classic attributes use its 1-bit font under
   their own model. Block elements that displays draw themselves (the halves,
   the full block, the quadrants) stay exact quarters in colour cells. */
typedef struct ty_glyphlook {
  int code;           /* code page 437 character, 1 to 255 */
  double coverage[4]; /* share of each quarter covered, in linear light, 0 to 1,
                         ordered as ty_glyphparams (upper right, upper left,
                         lower right, lower left): the quarter's mean in
                         foreground f over background b is b + (f - b) * coverage */
  double texture;     /* blurred energy of the pattern beyond the quarter means,
                         per quarter pixel, white 1 (see ty_measureglyphs) */
  /* With the model's `pairs` set: the quarter means (same order, linear
     light, 0 to 1) that each grey pair TY_GREY(f, b), index 4 * f + b, shows
     on the display, where it mixes other than in linear light (a terminal
     blends an antialiased glyph in sRGB values). The grey pairs take these
     instead of b + (f - b) * coverage, and the texture of what each pair
     shows (as ty_measureglyphs measures it) instead of (f - b)^2 * texture. */
  double pairs[16][4];
  double pairtextures[16];
} ty_glyphlook;

typedef struct ty_glyphmodel {
  const ty_glyphlook *looks; /* in increasing code order, each code once */
  int count;
  const ty_font *font;       /* the looks made 1-bit, for the classic attributes;
                                null keeps the context's font */
  const char *family;        /* the face's family, for documents that name it, or null */
  int pixelsize;             /* the face's size in pixels, 0 when not known */
  int cellwidth, cellheight; /* the cell that was modelled, in pixels */
  int pairs;                 /* nonzero: the looks' pairs hold the grey pairs' quarters */
  /* A grey-pair table made before for this model under the mask `tablemask`
     (c->table and c->filltable as ty_mktable left them), or null: ty_mktable
     then copies it instead of building one when the context's mask is that. */
  int tablemask;
  const unsigned short *table;     /* 65536 codes */
  const unsigned short *filltable; /* 256 codes */
} ty_glyphmodel;

/* Renders the context with `model`, or with its font's own looks again when
   null; its font, when not null, becomes the context's. The model and what it
   points to stay the caller's and must outlive their use. Drops the rendering
   caches as ty_setfont does; ty_setfont drops the model. */
TY_API void ty_setglyphmodel(ty_context *c, const ty_glyphmodel *model);
/* The model in force, or null. */
TY_API const ty_glyphmodel *ty_getglyphmodel(const ty_context *c);
/* Measures `count` glyphs, each drawn as width x height pixels of coverage in
   linear light (0 to 1, row after row, one glyph after another): the quarter
   means into looks[i].coverage (the upper quarters are the rows above
   height / 2, the left ones the columns left of width / 2) and the texture
   into looks[i].texture, the energy that a Gaussian blur of half a cell
   (deviations width / 2 across and height / 4 down) leaves of the glyph less
   its quarter means, per quarter pixel. The codes are left alone. 0 when the
   size is below 2 x 2 or memory ran out. */
TY_API int ty_measureglyphs(const double *pixels, int count, int width, int height,
                            ty_glyphlook *looks);
/* The character cell of the terminal of standard output in pixels: from the
   kernel's window size, else asked of the terminal (CSI 16 t) with a wait of
   at most a tenth of a second, before full-screen use. 0 when not known. */
TY_API int ty_cellpixels(int *width, int *height);

/* ---- Options --------------------------------------------------------------- */

/* Apply TYOPTS and the command line; recognised arguments are removed.
   Null records mean the defaults. 0 when an option lacked its argument. */
TY_API int ty_parseoptions(ty_displayparams *params, ty_renderparams *rparams,
                           int *argc, char **argv);

/* ---- Line editor ----------------------------------------------------------- */

/* A field for editing `text` (the caller's buffer of maxsize bytes, a
   zero-terminated string) in place: every key changes that buffer at once.
   The record belongs to the caller (free() it); null when out of memory. */
TY_API ty_editline *ty_createedit(ty_context *c, int x, int y, int width,
                                  char *text, int maxsize);
TY_API void ty_editkey(ty_editline *e, int key);
/* Edit `text` in place until Enter; needs a keyboard. */
TY_API void ty_edit(ty_context *c, int x, int y, int width, char *text,
                    int maxsize);

/* ---- Console signal handler ---------------------------------------------- */

/* Restore the console, name the signal on stderr, exit with status 99. */
TY_API void breakfunc(int signal);

#ifdef __cplusplus
}
#endif

#endif /* TYLIB_H */
