// Text output into the buffers and the cursor.
#include <gtest/gtest.h>

#include <string>

#include "fakes.h"
#include "tylib.h"

namespace {

// Checks what ty_puts, ty_printf and the cursor calls leave in the context's buffers and what they
// send to the display driver. Each test gets its own context from open and reads rows back through
// row, which cuts params.width bytes out of the flat textbuffer. The log fake::calls is shared
// between tests, so open clears it after ty_init and a test sees only the calls it caused itself.
ty_context *open(int w, int h) {
  fake::reset();
  ty_displayparams p{};
  p.width = w;
  p.height = h;
  ty_context *c = ty_init(&fake::display, &p, nullptr);
  fake::calls.clear();
  return c;
}

std::string row(ty_context *c, int y) {
  return std::string(reinterpret_cast<char *>(c->textbuffer) + y * c->params.width,
                     c->params.width);
}

TEST(Puts, WrapsToTheNextRowAndStopsAtTheEnd) {
  ty_context *c = open(80, 25);
  ASSERT_NE(c, nullptr);
  ty_puts(c, 78, 0, TY_BOLD, "abcd");
  // Two cells are left from column 78, so "ab" fills cells 78 and 79 and "cd" goes on at cells 80
  // and 81.
  EXPECT_EQ(row(c, 0).substr(78), "ab");
  EXPECT_EQ(row(c, 1).substr(0, 3), "cd ");
  EXPECT_EQ(c->attrbuffer[79], TY_BOLD);
  EXPECT_EQ(c->attrbuffer[81], TY_BOLD);
  EXPECT_EQ(c->attrbuffer[82], TY_NORMAL);

  // "z" would need cell 2000, one past the 80 x 25 buffer.
  ty_puts(c, 78, 24, TY_NORMAL, "xyz");
  EXPECT_EQ(row(c, 24).substr(78), "xy");
  EXPECT_EQ(row(c, 0).substr(0, 1), " ");  // nothing wrapped to row 0
  ty_close(c);
}

TEST(Puts, OutOfRangeStartsWriteNothing) {
  ty_context *c = open(10, 3);
  ASSERT_NE(c, nullptr);
  // One start past each edge. {10, 0} matters most: as a flat index it is cell 10, a valid one, so
  // x needs its own check.
  struct {
    int x, y;
  } starts[] = {{-1, 0}, {10, 0}, {0, -1}, {0, 3}};
  for (auto s : starts) ty_puts(c, s.x, s.y, TY_BOLD, "q");
  for (int y = 0; y < 3; y++) EXPECT_EQ(row(c, y), std::string(10, ' '));
  ty_close(c);
}

TEST(Puts, ControlBytesTakeOneCellAndTextIsCutAt10000) {
  ty_context *c = open(200, 100);
  ASSERT_NE(c, nullptr);
  ty_puts(c, 0, 0, TY_NORMAL, "a\nb");
  EXPECT_EQ(row(c, 0).substr(0, 4), "a\nb ");
  // The screen has 20000 cells, so the cut at 10000 cannot come from its end.
  std::string big(10050, 'z');
  ty_puts(c, 0, 0, TY_SPECIAL, big.c_str());
  EXPECT_EQ(c->textbuffer[9999], 'z');
  EXPECT_EQ(c->textbuffer[10000], ' ');
  EXPECT_EQ(c->attrbuffer[9999], TY_SPECIAL);
  EXPECT_EQ(c->attrbuffer[10000], TY_NORMAL);
  ty_close(c);
}

TEST(Printf, FormatsAndCutsToItsBuffer) {
  ty_context *c = open(200, 100);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(ty_printf(c, 0, 0, TY_NORMAL, "%i%%", 42), 3);
  EXPECT_EQ(row(c, 0).substr(0, 4), "42% ");
  std::string big(5000, 'k');
  // The result counts the characters kept, not the 5000 asked for.
  EXPECT_EQ(ty_printf(c, 0, 1, TY_NORMAL, "%s", big.c_str()), 1027);
  EXPECT_EQ(c->textbuffer[200 + 1026], 'k');
  EXPECT_EQ(c->textbuffer[200 + 1027], ' ');
  ty_close(c);
}

TEST(Cursor, GotoxyClampsAndTellsTheDriver) {
  ty_context *c = open(80, 25);
  ASSERT_NE(c, nullptr);
  ty_gotoxy(c, -5, 1000);
  EXPECT_EQ(c->cursorx, 0);
  EXPECT_EQ(c->cursory, 24);
  ty_gotoxy(c, 100, -1);
  EXPECT_EQ(c->cursorx, 79);
  EXPECT_EQ(c->cursory, 0);
  std::vector<std::string> expected = {"gotoxy 0 24", "gotoxy 79 0"};
  EXPECT_EQ(fake::calls, expected);
  ty_close(c);
}

TEST(Cursor, HiddenCursorKeepsItsPositionUntilShown) {
  ty_context *c = open(80, 25);
  ASSERT_NE(c, nullptr);
  ty_gotoxy(c, 3, 4);
  ty_hidecursor(c);
  fake::calls.clear();
  ty_gotoxy(c, 10, 10);
  EXPECT_TRUE(fake::calls.empty());
  EXPECT_EQ(c->cursorx, 3);
  ty_showcursor(c);
  std::vector<std::string> expected = {"cursormode 1", "gotoxy 3 4"};
  EXPECT_EQ(fake::calls, expected);
  ty_close(c);
}

TEST(Cursor, DriverToldOnlyAtTheTransitions) {
  ty_context *c = open(80, 25);
  ASSERT_NE(c, nullptr);
  // The counter goes 0, -1, -2, -1; only the step from 0 to -1 reaches the driver.
  ty_hidecursor(c);
  ty_hidecursor(c);
  ty_showcursor(c);
  std::vector<std::string> expected = {"cursormode 0"};
  EXPECT_EQ(fake::calls, expected);
  ty_showcursor(c);
  expected = {"cursormode 0", "cursormode 1", "gotoxy 0 0"};
  EXPECT_EQ(fake::calls, expected);
  // A show without a hide raises the counter; the next hide only returns to 0.
  ty_showcursor(c);
  EXPECT_EQ(c->cursorhide, 1);
  fake::calls.clear();
  ty_hidecursor(c);
  EXPECT_EQ(c->cursorhide, 0);
  EXPECT_TRUE(fake::calls.empty());
  ty_close(c);
}

}  // namespace
