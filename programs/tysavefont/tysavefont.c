/* tysavefont: writes the font in use on the display as a C source file. */
#include <ctype.h>
#include <errno.h>
#include <stdio.h>
#include <string.h>

#include "tylib.h"

/* True when name can stand as a C identifier. */
static int isidentifier(const char *name) {
  const char *p = name;
  if (!*p || isdigit((unsigned char)*p)) return 0;
  for (; *p; p++)
    if (!isalnum((unsigned char)*p) && *p != '_') return 0;
  return 1;
}

/* Writes text as the inside of a C string literal: quotes and backslashes
   escaped, bytes outside printable ASCII as three-digit octal escapes (which
   a following digit cannot extend), and every '?' after a '?' escaped, so no trigraph forms. */
static void putliteral(FILE *out, const char *text) {
  const char *p;
  for (p = text; *p; p++) {
    unsigned char ch = (unsigned char)*p;
    if (ch == '"' || ch == '\\')
      fprintf(out, "\\%c", ch);
    else if (ch == '?' && p > text && p[-1] == '?')
      fputs("\\?", out);
    else if (ch < 32 || ch > 126)
      fprintf(out, "\\%03o", ch);
    else
      fputc(ch, out);
  }
}

int main(int argc, char **argv) {
  ty_context *c;
  const ty_font *font;
  const char *variable;
  FILE *out;
  int i, size, failed;

  if (!ty_parseoptions(NULL, NULL, &argc, argv) || argc != 5) {
    printf("Usage: %s [options] file_name variable_name long_name short_name\n%s", argv[0],
           ty_help);
    return 1;
  }
  if (!isidentifier(argv[2])) {
    printf("Variable name is not a C identifier: %s\n", argv[2]);
    return 1;
  }
  c = ty_autoinit(&ty_defparams);
  if (!c) {
    /* Without a display there is no font to write: no file is created. */
    printf("tylib initialization failed\n");
    return 1;
  }
  out = fopen(argv[1], "w");
  if (!out) {
    ty_close(c);
    printf("Can not open output file\n");
    return 1;
  }

  font = c->params.font;
  variable = argv[2];
  size = 256 * font->height;
  fprintf(out, "#include \"tylib.h\"\nstatic unsigned char %sdata[] =\n{", variable);
  for (i = 0; i < size; i++) {
    if (i % font->height == 0) fputs("\n\t", out);
    fprintf(out, "0x%02x, ", font->data[i]);
  }
  fprintf(out, "};\n\nstruct ty_font %s =\n\t{%sdata, %i, \"", variable, variable,
          font->height);
  putliteral(out, argv[3]);
  fputs("\", \"", out);
  putliteral(out, argv[4]);
  fputs("\"};\n", out);

  ty_close(c);
  /* The stream's error flag covers every write; fclose the last of them. */
  errno = 0;
  failed = ferror(out);
  if (fclose(out) != 0) failed = 1;
  if (failed) {
    printf("Can not write output file %s: %s\n", argv[1], strerror(errno ? errno : EIO));
    return 1;
  }
  return 0;
}
