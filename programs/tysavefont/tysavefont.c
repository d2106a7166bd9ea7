/* tysavefont: writes the font in use on the display as a C source file. */
#include <stdio.h>

#include "tylib.h"

int main(int argc, char **argv) {
  ty_context *c;
  const ty_font *font;
  const char *variable;
  FILE *out;
  int i, size;

  if (!ty_parseoptions(NULL, NULL, &argc, argv) || argc != 5) {
    printf("Usage: %s [options] file_name variable_name long_name short_name\n%s", argv[0],
           ty_help);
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
  fprintf(out, "};\n\nstruct ty_font %s =\n\t{%sdata, %i, \"%s\", \"%s\"};\n", variable,
          variable, font->height, argv[3], argv[4]);

  ty_close(c);
  fclose(out);
  return 0;
}
