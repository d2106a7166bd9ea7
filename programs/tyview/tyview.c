/* tyview: shows pictures and videos as text, full screen on a terminal, or
   writes them in any of the save formats. */
#define _POSIX_C_SOURCE 200809L
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "tyview.h"

/* Turns the command line and TYOPTS into one settings record, then hands it to the full-screen
   viewer or the batch converter, whose return value becomes the exit status. The order in main
   matters: the look and -font are searched for while the arguments are still whole, then the
   common options are parsed, and only then can the default mask tell what TYOPTS asked for. What
   the parser leaves over is read as tyview's own options and file names. The settings hold
   pointers into argv rather than copies, so argv must stay untouched until the chosen mode
   returns. */
static const char usage[] =
    "Usage: tyview [options] FILE...\n"
    "Shows pictures and videos as text; FILE - is standard input.\n"
    "On a terminal it runs full screen; with -o, or when standard output is not\n"
    "a terminal, it writes each picture in a save format.\n"
    "\n"
    "  -o NAME        output file; %n is the input's name, %e the extension\n"
    "  -format NAME   text html nhtml htmlalt more ansi hp hp2 irc zephyr roff\n"
    "                 (default: from the output's extension, else text)\n"
    "  -aspect A      width / height of one character cell (default: the font's)\n"
    "  -fill          fill the area, cropping, instead of fitting inside\n"
    "  -encoded       grey pairs and attributes: the sRGB values instead of\n"
    "                 linear light (colour and free greys always take sRGB)\n"
    "  -background V  grey (0-255) behind transparent pictures and borders\n"
    "  -grey          free grey levels: each cell a glyph and two greys of its\n"
    "                 own (where colour can be shown, else the default look)\n"
    "  -greys         grey pairs: a glyph in one of four greys on another\n"
    "  -nogreys       the classic attributes: normal, dim and bold text\n"
    "                 Default: colour on terminals with 256 colours or more\n"
    "                 and in ansi, html and nhtml; grey pairs on terminals with\n"
    "                 16 colours; the classic attributes in the other formats\n"
    "  -width N, -height N  size in cells (default 80 columns, height from the\n"
    "                 picture's aspect)\n"
    "  -fontfile PATH, -fontsize PX  the face the terminal draws, modelled for\n"
    "                 the picture (default: fontconfig's monospace in the\n"
    "                 terminal's cell, where the terminal tells it; ansi and\n"
    "                 html in an 8x16 cell); -font NAME a built-in font instead\n"
    "  -j N           convert a batch on N processes (default: the processors\n"
    "                 tyview may use); messages and output keep the files' order\n"
    "\n"
    "Keys: arrows or mouse drag pan, + - zoom, f fit/fill, b B c C g G bright,\n"
    "contrast and gamma, d dithering, i invert, n noise, s save, > < next and\n"
    "previous file, space pause, ? the keys, q or Esc quit.\n"
    "\n"
    "Exit status: 0 when every file was shown or written; 1 when any could not\n"
    "be read or written, and after a usage error; 99 after Ctrl-C.\n"
    "\n"
    "Common options:\n";

/* Returns the failure status so that main can return the call directly. It releases nothing: once
   s.files exists, the caller frees it first. */
static int usagefail(void) {
  fprintf(stderr, "%s%s\n", usage, ty_help);
  return TYVIEW_FAILED;
}

/* The look the last of -grey, -greys and -nogreys among the arguments asks
   for, or -1. (The parser takes -greys and -nogreys away: they are common
   options.) */
static int argumentlook(int argc, char **argv) {
  /* Runs parallel to looks: the index of a word is the index of its look. */
  static const char *const words[] = {"-grey", "-greys", "-nogreys"};
  static const int looks[] = {TYVIEW_FREEGREY, TYVIEW_PAIRS, TYVIEW_CLASSIC};
  int i, k, look = -1;
  /* No early exit, so a later word replaces an earlier one: "-greys -nogreys" gives
     TYVIEW_CLASSIC. */
  for (i = 1; i < argc; i++)
    for (k = 0; k < 3; k++)
      if (strcmp(argv[i], words[k]) == 0) look = looks[k];
  return look;
}

/* The look TYOPTS leaves, once parsed: its -greys and -nogreys, applied in
   order, leave TY_GREYS in the default mask or take it out. */
static int environmentlook(void) {
  const char *env = getenv("TYOPTS"), *at = env;
  /* A set bit settles it, whatever else TYOPTS says. A clear bit is ambiguous, since the default
     mask starts without TY_GREYS: either nothing was asked or -nogreys came last. Only the text of
     TYOPTS tells these apart, hence the search below. */
  if (ty_defparams.supported & TY_GREYS) return TYVIEW_PAIRS;
  while (at && (at = strstr(at, "-nogreys")) != NULL) {
    /* Counts only as a whole word, bounded by a space, a quote or an end of the string;
       "x-nogreys" is passed over. The test at == env must come first, as at[-1] would otherwise
       read before the string. */
    if ((at == env || at[-1] == ' ' || at[-1] == '"') &&
        (at[8] == 0 || at[8] == ' ' || at[8] == '"'))
      return TYVIEW_CLASSIC;
    at += 8;
  }
  return TYVIEW_BEST;
}

/* Whether a word appears among the arguments or in TYOPTS. */
static int mentioned(int argc, char **argv, const char *word) {
  const char *env = getenv("TYOPTS");
  int i;
  for (i = 1; i < argc; i++)
    if (strcmp(argv[i], word) == 0) return 1;
  return env && strstr(env, word) != NULL;
}

/* Succeeds only when the whole text is a number: "2.5x" stops at the x and fails, and so does an
   empty text, where nothing is consumed. Ranges are left to the callers. */
static int number(const char *text, double *value) {
  char *end;
  *value = strtod(text, &end);
  return end != text && *end == 0;
}

int main(int argc, char **argv) {
  tyview_settings s;
  int i, interactive;
  int look;
  int builtinfont = mentioned(argc, argv, "-font");

  /* Zero and null mean "not given" in the settings, so options that never appear need no further
     handling. */
  memset(&s, 0, sizeof s);
  look = argumentlook(argc, argv);
  if (!ty_parseoptions(NULL, NULL, &argc, argv)) return usagefail();
  s.render = ty_defrenderparams;
  /* A look among the arguments beats TYOPTS, which is consulted only when there is none. */
  s.look = look >= 0 ? look : environmentlook();
  s.builtinfont = builtinfont;
  /* Each remaining argument adds at most one file, so argc entries suffice. The minimum of one
     avoids a zero-sized request, which may return null and pass for lack of memory. */
  s.files = malloc(sizeof *s.files * (size_t)(argc > 1 ? argc : 1));
  if (!s.files) {
    fprintf(stderr, "tyview: out of memory\n");
    return TYVIEW_FAILED;
  }
  for (i = 1; i < argc; i++) {
    const char *a = argv[i];
    /* An option that needs a value but comes last matches none of the branches that require more,
       and ends as an unknown option. */
    int more = i + 1 < argc;
    double v;
    if (strcmp(a, "-o") == 0 && more) {
      s.output = argv[++i];
    } else if (strcmp(a, "-format") == 0 && more) {
      s.format = ty_findformat(argv[++i]);
      if (!s.format) {
        fprintf(stderr, "tyview: unknown format %s\n", argv[i]);
        free(s.files);
        return usagefail();
      }
    } else if (strcmp(a, "-aspect") == 0 && more) {
      if (!number(argv[++i], &v) || v <= 0 || v > 100) {
        fprintf(stderr, "tyview: bad aspect %s\n", argv[i]);
        free(s.files);
        return usagefail();
      }
      s.view.cellaspect = v;
    } else if (strcmp(a, "-background") == 0 && more) {
      if (!number(argv[++i], &v) || v < 0 || v > 255) {
        fprintf(stderr, "tyview: bad background %s\n", argv[i]);
        free(s.files);
        return usagefail();
      }
      /* A fraction is cut off: 127.5 becomes 127. */
      s.view.background = (int)v;
    } else if (strcmp(a, "-fontfile") == 0 && more) {
      s.fontfile = argv[++i];
    } else if (strcmp(a, "-fontsize") == 0 && more) {
      /* Whole numbers only: 12.5 differs from its int value 12 and is refused. */
      if (!number(argv[++i], &v) || v < 4 || v > 256 || v != (int)v) {
        fprintf(stderr, "tyview: bad font size %s (4 to 256 pixels)\n", argv[i]);
        free(s.files);
        return usagefail();
      }
      s.fontsize = (int)v;
    } else if (strcmp(a, "-j") == 0 && more) {
      if (!number(argv[++i], &v) || v < 1 || v > 1024 || v != (int)v) {
        fprintf(stderr, "tyview: bad number of processes %s\n", argv[i]);
        free(s.files);
        return usagefail();
      }
      s.jobs = (int)v;
    } else if (strcmp(a, "-fill") == 0) {
      s.view.fill = 1;
    } else if (strcmp(a, "-encoded") == 0) {
      s.view.encoded = 1;
    } else if (strcmp(a, "-grey") == 0) {
      /* taken by argumentlook */
    } else if (strcmp(a, "-h") == 0 || strcmp(a, "-help") == 0 || strcmp(a, "--help") == 0) {
      printf("%s%s\n", usage, ty_help);
      free(s.files);
      return TYVIEW_OK;
    } else if (a[0] == '-' && a[1]) {
      fprintf(stderr, "tyview: unknown option %s\n", a);
      free(s.files);
      return usagefail();
    } else {
      s.files[s.nfiles++] = argv[i];
    }
  }
  if (s.nfiles == 0) {
    free(s.files);
    return usagefail();
  }
  /* An output name selects the batch even on a terminal. */
  interactive = !s.output && isatty(1);
  /* Ctrl-C ends tyview with status 99 in every mode, as the terminal drivers'
     handler ends the other programs; a SIGINT that was ignored stays so. */
  {
    struct sigaction old, now;
    /* With a null new action, sigaction only reads the present one. sa_handler is meaningful only
       without SA_SIGINFO, so the flag is tested first. */
    if (sigaction(SIGINT, NULL, &old) == 0 && !(old.sa_flags & SA_SIGINFO) &&
        old.sa_handler == SIG_DFL) {
      memset(&now, 0, sizeof now);
      now.sa_handler = tyview_interrupted;
      sigemptyset(&now.sa_mask);
      sigaction(SIGINT, &now, NULL);
    }
  }
  i = interactive ? tyview_interactive(&s) : tyview_batch(&s);
  /* Released only after the chosen mode has returned, since it works on these settings through a
     pointer. */
  tyfont_close(s.font);
  free(s.files);
  return i;
}
