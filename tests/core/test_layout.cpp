// Pins the layouts of the public records: field order and 32-bit ints.
#include <gtest/gtest.h>

#include <cstddef>
#include <type_traits>

#include "tylib.h"

namespace {

// Fixes the shape of the public records at compile time: a field that is moved, or an int of
// another size, stops the build before a test can run. TY_ORDER compares two neighbouring fields,
// and the chain of lines for a record extends that to its whole listed order. Two run-time tests
// then pin the numeric constants and the default display parameters. A change to a public record
// or constant has to be matched here.
static_assert(sizeof(int) == 4);
// offsetof is only sure to work on standard-layout types, and ty_context is the record that holds
// the others' pointers and parameters.
static_assert(std::is_standard_layout_v<ty_context>);

// Checks order alone, not exact offsets or padding, so it holds for 32-bit and 64-bit pointers
// alike. The strict comparison also rejects two fields that share an offset, as in a union. The #
// operators put the names into the error message.
#define TY_ORDER(T, a, b) static_assert(offsetof(T, a) < offsetof(T, b), #T ": " #a " before " #b)

TY_ORDER(ty_font, data, height);
TY_ORDER(ty_font, height, name);
TY_ORDER(ty_font, name, shortname);

// The limits and recommendations come before width and height, so a positional initialiser that
// starts with a size would fill the wrong fields.
TY_ORDER(ty_displayparams, font, supported);
TY_ORDER(ty_displayparams, supported, minwidth);
TY_ORDER(ty_displayparams, minwidth, minheight);
TY_ORDER(ty_displayparams, minheight, maxwidth);
TY_ORDER(ty_displayparams, maxwidth, maxheight);
TY_ORDER(ty_displayparams, maxheight, recwidth);
TY_ORDER(ty_displayparams, recwidth, recheight);
TY_ORDER(ty_displayparams, recheight, widthmm);
TY_ORDER(ty_displayparams, widthmm, heightmm);
TY_ORDER(ty_displayparams, heightmm, width);
TY_ORDER(ty_displayparams, width, height);
TY_ORDER(ty_displayparams, height, dimmul);
TY_ORDER(ty_displayparams, dimmul, boldmul);

// Driver tables are written as positional initialisers, as in fakes.cpp. Both names are strings,
// so swapping these two fields would still compile and mix them up without a warning. In ty_font
// the order is the reverse, name before shortname.
TY_ORDER(ty_driver, shortname, name);
TY_ORDER(ty_driver, name, init);
TY_ORDER(ty_driver, init, uninit);
TY_ORDER(ty_driver, uninit, getsize);
TY_ORDER(ty_driver, getsize, setattr);
TY_ORDER(ty_driver, setattr, print);
TY_ORDER(ty_driver, print, gotoxy);
TY_ORDER(ty_driver, gotoxy, flush);
TY_ORDER(ty_driver, flush, cursormode);

TY_ORDER(ty_kbddriver, shortname, name);
TY_ORDER(ty_kbddriver, name, flags);
TY_ORDER(ty_kbddriver, flags, init);
TY_ORDER(ty_kbddriver, init, uninit);
TY_ORDER(ty_kbddriver, uninit, getkey);

TY_ORDER(ty_mousedriver, shortname, name);
// The flags sit between the names and the functions, which is where the fake mice put
// TY_HIDECURSOR or 7.
TY_ORDER(ty_mousedriver, name, flags);
TY_ORDER(ty_mousedriver, flags, init);
TY_ORDER(ty_mousedriver, init, uninit);
TY_ORDER(ty_mousedriver, uninit, getmouse);
TY_ORDER(ty_mousedriver, getmouse, cursormode);

TY_ORDER(ty_context, display, keyboard);
TY_ORDER(ty_context, keyboard, mouse);
TY_ORDER(ty_context, mouse, params);
// params holds the values in force; drvparams follows it as a separate record.
TY_ORDER(ty_context, params, drvparams);
TY_ORDER(ty_context, drvparams, scalex);
TY_ORDER(ty_context, scalex, scaley);
TY_ORDER(ty_context, scaley, imgwidth);
TY_ORDER(ty_context, imgwidth, imgheight);
TY_ORDER(ty_context, imgheight, imagebuffer);
TY_ORDER(ty_context, imagebuffer, textbuffer);
TY_ORDER(ty_context, textbuffer, attrbuffer);
TY_ORDER(ty_context, attrbuffer, table);
TY_ORDER(ty_context, table, filltable);
TY_ORDER(ty_context, filltable, glyphparams);
TY_ORDER(ty_context, glyphparams, cursorx);
TY_ORDER(ty_context, cursorx, cursory);
TY_ORDER(ty_context, cursory, cursorhide);
TY_ORDER(ty_context, cursorhide, mousex);
TY_ORDER(ty_context, mousex, mousey);
TY_ORDER(ty_context, mousey, mousebuttons);
TY_ORDER(ty_context, mousebuttons, mousevisible);
TY_ORDER(ty_context, mousevisible, resizehandler);
TY_ORDER(ty_context, resizehandler, displaydata);
TY_ORDER(ty_context, displaydata, kbddata);
TY_ORDER(ty_context, kbddata, mousedata);

// Right comes before left in both halves, so code that fills this record by position must keep to
// that order.
TY_ORDER(ty_glyphparams, upperright, upperleft);
TY_ORDER(ty_glyphparams, upperleft, lowerright);
TY_ORDER(ty_glyphparams, lowerright, lowerleft);
TY_ORDER(ty_glyphparams, lowerleft, total);

TY_ORDER(ty_namenode, name, next);
TY_ORDER(ty_namenode, next, prev);

TY_ORDER(ty_renderparams, bright, contrast);
TY_ORDER(ty_renderparams, contrast, gamma);
TY_ORDER(ty_renderparams, gamma, dither);
TY_ORDER(ty_renderparams, dither, inverse);
TY_ORDER(ty_renderparams, inverse, randomval);

TY_ORDER(ty_editline, maxsize, text);
TY_ORDER(ty_editline, text, cursor);
TY_ORDER(ty_editline, cursor, clearflag);
TY_ORDER(ty_editline, clearflag, printpos);
TY_ORDER(ty_editline, printpos, x);
TY_ORDER(ty_editline, x, y);
TY_ORDER(ty_editline, y, size);
TY_ORDER(ty_editline, size, context);

TY_ORDER(ty_format, width, height);
TY_ORDER(ty_format, height, pagewidth);
TY_ORDER(ty_format, pagewidth, pageheight);
TY_ORDER(ty_format, pageheight, flags);
TY_ORDER(ty_format, flags, supported);
TY_ORDER(ty_format, supported, font);
TY_ORDER(ty_format, font, name);
TY_ORDER(ty_format, name, extension);
TY_ORDER(ty_format, extension, head);
TY_ORDER(ty_format, head, tail);
TY_ORDER(ty_format, tail, newline);
TY_ORDER(ty_format, newline, charformat);
TY_ORDER(ty_format, charformat, attrbegin);
TY_ORDER(ty_format, attrbegin, attrend);
TY_ORDER(ty_format, attrend, replacements);

// test_limits.cpp fills this record by position, as file name, format and open stream.
TY_ORDER(ty_savetarget, filename, format);
TY_ORDER(ty_savetarget, format, file);

// Each attribute's mask is 1 shifted by its value: TY_REVERSE is 4 and its mask 1 << 4 = 16. The
// greys start at 16 and count the first argument in fours: TY_GREY(2, 0) is 16 + 2 * 4 + 0 = 24
// and TY_GREY(3, 3) is 16 + 12 + 3 = 31.
TEST(Layout, ConstantsHaveTheirValues) {
  struct {
    int value, expected;
  } k[] = {{TY_NORMAL, 0},        {TY_DIM, 1},           {TY_BOLD, 2},
           {TY_BOLDFONT, 3},      {TY_REVERSE, 4},       {TY_SPECIAL, 5},
           {TY_NORMAL_MASK, 1},   {TY_DIM_MASK, 2},      {TY_BOLD_MASK, 4},
           {TY_BOLDFONT_MASK, 8}, {TY_REVERSE_MASK, 16}, {TY_EXTENDED, 128},
           {TY_EIGHT, 256},       {TY_NONE, 0},          {TY_RESIZE, 258},
           {TY_MOUSE, 259},       {TY_UP, 300},          {TY_DOWN, 301},
           {TY_LEFT, 302},        {TY_RIGHT, 303},       {TY_BACKSPACE, 304},
           {TY_ESC, 305},         {TY_UNKNOWN, 400},     {TY_BUTTON1, 1},
           {TY_BUTTON2, 2},       {TY_BUTTON3, 4},       {TY_HIDECURSOR, 8},
           {TY_PAGED, 1},         {TY_PLAINSPACES, 8},   {TY_GREYS, 512},
           {TY_GREY(0, 0), 16},   {TY_GREY(2, 0), 24},   {TY_GREY(3, 3), 31}};
  for (auto c : k) EXPECT_EQ(c.value, c.expected);
  // sizeof does not evaluate its operand, so the member can be named without an object; the
  // quotient is the number of pointers in the array.
  EXPECT_EQ(sizeof(ty_format::charformat) / sizeof(char *), 5u);
}

TEST(Layout, DefaultDisplayParameters) {
  EXPECT_EQ(ty_defparams.font, &ty_font16);
  // 7 is 1 + 2 + 4, the masks for normal, dim and bold.
  EXPECT_EQ(ty_defparams.supported, 7);
  // Zeros mean no wish, so ty_init picks the values: 80 columns, and 5.3 for dimmul.
  EXPECT_EQ(ty_defparams.width, 0);
  EXPECT_EQ(ty_defparams.maxheight, 0);
  EXPECT_EQ(ty_defparams.dimmul, 0.0);
  EXPECT_EQ(ty_defparams.boldmul, 0.0);
}

}  // namespace
