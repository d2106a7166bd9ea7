// The line editor: placement, redraw, scrolling, attributes and keys.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tylib.h"

namespace {

// A display that keeps everything in memory like mem_d and counts flushes.
int flushes;
ty_driver countingdisplay() {
  ty_driver d = mem_d;
  d.flush = [](ty_context *) { flushes++; };
  return d;
}
const ty_driver display = countingdisplay();

// A keyboard that plays a script; past its end it fails the test and gives
// Enter so that an edit loop still ends.
std::vector<int> script;
size_t played;
int cursorhideduringread;
int scriptkey(ty_context *c, int) {
  cursorhideduringread = c->cursorhide;
  if (played < script.size()) return script[played++];
  ADD_FAILURE() << "keyboard read past the end of its script";
  return 13;
}
const ty_kbddriver scripted = {
    "script", "Scripted test keyboard", 0, [](ty_context *, int) { return 1; },
    [](ty_context *) {}, scriptkey};

// An 80 x 25 (or other) context whose screen is filled with dots, so that
// every cell the editor writes shows.
ty_context *open(int w = 80, int h = 25) {
  ty_displayparams p{};
  p.width = w;
  p.height = h;
  ty_context *c = ty_init(&display, &p, nullptr);
  if (!c) return nullptr;
  std::memset(c->textbuffer, '.', static_cast<size_t>(w) * h);
  flushes = 0;
  return c;
}

std::string row(const ty_context *c, int y) {
  return std::string(reinterpret_cast<const char *>(c->textbuffer) + y * c->params.width,
                     c->params.width);
}

std::string attrs(const ty_context *c, int y) {
  std::string s;
  for (int x = 0; x < c->params.width; x++)
    s += static_cast<char>('0' + c->attrbuffer[y * c->params.width + x]);
  return s;
}

// The row as expected: dots, then `field` from column x, then dots.
std::string dotted(int width, int x, const std::string &field) {
  std::string s(width, '.');
  s.replace(x, field.size(), field);
  return s;
}

constexpr int L = TY_LEFT, R = TY_RIGHT, BS = TY_BACKSPACE;

struct Case {
  const char *name;
  const char *initial;
  int maxsize;
  int width;  // of the field, at column 3, row 2
  std::vector<int> keys;
  const char *text;
  int cursor, printpos, clearflag;
  const char *field;  // what the field shows, blanks included
};

const Case kCases[] = {
    {"fresh field", "abc", 256, 20, {}, "abc", 3, 0, 1, "abc                 "},
    {"first letter replaces", "abc", 256, 20, {'x'}, "x", 1, 0, 0, "x                   "},
    {"first left keeps text", "abc", 256, 20, {L}, "abc", 2, 0, 0, "abc                 "},
    {"first right keeps text", "abc", 256, 20, {R}, "abc", 3, 0, 0, "abc                 "},
    {"backspace deletes", "abc", 256, 20, {BS}, "ab", 2, 0, 0, "ab                  "},
    {"backspace on empty ends clear state", "", 256, 20, {BS}, "", 0, 0, 0,
     "                    "},
    {"backspace at start changes nothing", "abc", 256, 20, {L, L, L, BS}, "abc", 0, 0, 0,
     "abc                 "},
    {"left stops at start", "abc", 256, 20, {L, L, L, L, L}, "abc", 0, 0, 0,
     "abc                 "},
    {"insert in the middle", "abc", 256, 20, {L, L, 'z', 'y'}, "azybc", 3, 0, 0,
     "azybc               "},
    {"delete in the middle", "abcd", 256, 20, {L, L, BS}, "acd", 1, 0, 0,
     "acd                 "},
    {"empty text takes the first key", "", 256, 20, {'h', 'i'}, "hi", 2, 0, 0,
     "hi                  "},
    {"blank and punctuation are printable", "", 256, 20, {' ', '~', '!'}, " ~!", 3, 0, 0,
     " ~!                 "},
    {"unknown keys are ignored", "abc", 256, 20,
     {TY_UP, TY_DOWN, TY_ESC, TY_UNKNOWN, TY_MOUSE, TY_RESIZE, 9, 13, 127, 200, 0}, "abc",
     3, 0, 1, "abc                 "},
    {"maxsize 1 takes nothing", "", 1, 20, {'a', 'b'}, "", 0, 0, 0, "                    "},
    {"full buffer drops the key", "ab", 4, 20, {L, 'x', 'y'}, "axb", 2, 0, 0,
     "axb                 "},
    {"full buffer still replaced by first key", "abc", 4, 20, {'z'}, "z", 1, 0, 0,
     "z                   "},
    {"long text shows its end", "abcdefghijklmnopqrstuvwxyz", 256, 10, {}, nullptr, 26, 16,
     1, "qrstuvwxyz"},
    {"left to printpos does not scroll", "abcdefghijklmnopqrstuvwxyz", 256, 10,
     std::vector<int>(10, L), nullptr, 16, 16, 0, "qrstuvwxyz"},
    {"one more left scrolls by one", "abcdefghijklmnopqrstuvwxyz", 256, 10,
     std::vector<int>(11, L), nullptr, 15, 15, 0, "pqrstuvwxy"},
    {"typing past the field scrolls right", "", 256, 5,
     {'a', 'b', 'c', 'd', 'e', 'f', 'g'}, "abcdefg", 7, 2, 0, "cdefg"},
    {"backspace in a scrolled view", "", 256, 5,
     {'a', 'b', 'c', 'd', 'e', 'f', 'g', BS, BS, BS}, "abcd", 4, 2, 0, "cd   "},
    {"right at end of long text stays", "abcdefghijklmnopqrstuvwxyz", 256, 10, {R, R},
     nullptr, 26, 16, 0, "qrstuvwxyz"},
};

TEST(EditKey, KeySequences) {
  for (const Case &k : kCases) {
    SCOPED_TRACE(k.name);
    ty_context *c = open();
    ASSERT_NE(c, nullptr);
    char buf[256];
    std::strcpy(buf, k.initial);
    ty_editline *e = ty_createedit(c, 3, 2, k.width, buf, k.maxsize);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(flushes, 0);  // creation draws but does not flush
    for (int key : k.keys) ty_editkey(e, key);
    EXPECT_EQ(flushes, static_cast<int>(k.keys.size()));  // every key flushes

    EXPECT_STREQ(buf, k.text ? k.text : k.initial);
    EXPECT_EQ(e->cursor, k.cursor);
    EXPECT_EQ(e->printpos, k.printpos);
    EXPECT_EQ(e->clearflag, k.clearflag);
    EXPECT_EQ(e->size, k.width);
    EXPECT_EQ(e->text, buf);
    EXPECT_EQ(e->maxsize, k.maxsize);
    EXPECT_EQ(e->context, c);

    std::string field = k.field;
    EXPECT_EQ(row(c, 2), dotted(80, 3, field));
    char attr = static_cast<char>('0' + (k.clearflag ? TY_REVERSE : TY_SPECIAL));
    std::string expectattrs(80, '0');
    expectattrs.replace(3, field.size(), std::string(field.size(), attr));
    EXPECT_EQ(attrs(c, 2), expectattrs);
    EXPECT_EQ(row(c, 1), std::string(80, '.'));
    EXPECT_EQ(row(c, 3), std::string(80, '.'));
    EXPECT_EQ(c->cursorx, 3 + k.cursor - k.printpos);
    EXPECT_EQ(c->cursory, 2);
    std::free(e);
    ty_close(c);
  }
}

// A cursor the caller put outside the text: editing keys take it back into
// the text before they act (below 0 to the start, past the end to the end);
// the arrows move it first and the redraw brings it back, so an arrow from
// beyond the end leaves it at the end.
TEST(EditKey, CursorSetOutsideTheTextIsClamped) {
  struct Case {
    int cursor;
    int key;
    const char *text;
    int cursorafter;
  };
  const Case cases[] = {
      {-1, 'x', "xabc", 1},         {-100000, 'x', "xabc", 1},  {INT_MIN, 'x', "xabc", 1},
      {-3, TY_BACKSPACE, "abc", 0}, {-3, TY_LEFT, "abc", 0},    {-3, TY_RIGHT, "abc", 0},
      {INT_MIN, TY_LEFT, "abc", 0}, {INT_MIN, TY_RIGHT, "abc", 0},
      {99, 'x', "abcx", 4},         {99, TY_BACKSPACE, "ab", 2}, {INT_MAX, TY_RIGHT, "abc", 3},
      {4, TY_LEFT, "abc", 3},       {99, TY_LEFT, "abc", 3},     {INT_MAX, TY_LEFT, "abc", 3},
      {-1, TY_RIGHT, "abc", 0},     {3, TY_LEFT, "abc", 2},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(testing::Message() << "cursor " << k.cursor << " key " << k.key);
    ty_context *c = open();
    ASSERT_NE(c, nullptr);
    char buf[16] = "abc";
    ty_editline *e = ty_createedit(c, 0, 0, 20, buf, sizeof buf);
    ASSERT_NE(e, nullptr);
    e->clearflag = 0;
    e->cursor = k.cursor;
    ty_editkey(e, k.key);
    EXPECT_STREQ(buf, k.text);
    EXPECT_EQ(e->cursor, k.cursorafter);
    EXPECT_EQ(row(c, 0).substr(0, 4), (std::string(k.text) + "    ").substr(0, 4));
    std::free(e);
    ty_close(c);
  }
}

struct Placement {
  int screenw, screenh;
  int x, y, width;
  int ex, ey, ewidth;
};

TEST(CreateEdit, FieldStaysOffTheLastColumnAndRow) {
  const Placement kPlacements[] = {
      {80, 25, -5, -3, 10, 0, 0, 10},    // negative position
      {80, 25, 79, 24, 10, 78, 23, 1},   // at the last column and row
      {80, 25, 200, 99, 10, 78, 23, 1},  // beyond them
      {80, 25, 70, 5, 20, 70, 5, 9},     // width cut to end at column 78
      {80, 25, 0, 0, 79, 0, 0, 79},      // exactly fits
      {80, 25, 0, 0, 80, 0, 0, 79},
      {80, 25, 10, 0, 0, 10, 0, 1},      // width below 1
      {80, 25, 10, 0, -7, 10, 0, 1},
      {2000, 3, 0, 0, 1500, 0, 0, 999},  // wider than the line buffer
      {1, 1, 5, 5, 5, 0, 0, 1},          // a display of one cell
      {80, 25, 10, 3, INT_MAX, 10, 3, 69},  // x + width past int
      {80, 25, 79, 3, INT_MAX, 78, 3, 1},
  };
  for (const Placement &p : kPlacements) {
    SCOPED_TRACE(testing::Message() << p.screenw << "x" << p.screenh << " at " << p.x << ","
                                    << p.y << " width " << p.width);
    ty_context *c = open(p.screenw, p.screenh);
    ASSERT_NE(c, nullptr);
    char buf[8] = "";
    ty_editline *e = ty_createedit(c, p.x, p.y, p.width, buf, sizeof buf);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->x, p.ex);
    EXPECT_EQ(e->y, p.ey);
    EXPECT_EQ(e->size, p.ewidth);
    // The field is drawn where it was placed, blanks to its width.
    std::string r = row(c, p.ey);
    EXPECT_EQ(r.substr(p.ex, p.ewidth), std::string(p.ewidth, ' '));
    if (p.ex + p.ewidth < p.screenw) {
      EXPECT_EQ(r[p.ex + p.ewidth], '.');
    }
    std::free(e);
    ty_close(c);
  }
}

TEST(CreateEdit, WideFieldPadsWithBlanks) {
  ty_context *c = open(2000, 3);
  ASSERT_NE(c, nullptr);
  std::string text(1200, 'w');
  std::vector<char> buf(text.begin(), text.end());
  buf.push_back('\0');
  ty_editline *e = ty_createedit(c, 0, 0, 1500, buf.data(), static_cast<int>(buf.size()));
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->printpos, 1200 - 999);
  EXPECT_EQ(row(c, 0), std::string(999, 'w') + std::string(1001, '.'));
  ty_editkey(e, TY_BACKSPACE);
  EXPECT_EQ(row(c, 0), std::string(998, 'w') + " " + std::string(1001, '.'));
  // A width set in the record afterwards is bounded at the next redraw too.
  e->size = 1500;
  ty_editkey(e, TY_LEFT);
  EXPECT_EQ(e->size, 999);
  EXPECT_EQ(row(c, 0), std::string(998, 'w') + " " + std::string(1001, '.'));
  std::free(e);
  ty_close(c);
}

// ty_edit: cursor shown while editing, Enter ends, nothing else does.
struct EditRun {
  std::vector<int> keys;
  const char *text;
  size_t consumed;
};

TEST(Edit, RunsUntilEnter) {
  const EditRun kRuns[] = {
      {{'x', 'y', 13, 'z'}, "xy", 3},
      {{'x', 10, 'z'}, "x", 2},
      {{13}, "line editor.", 1},
      {{TY_ESC, 'a', TY_ESC, 13}, "a", 4},
      {{L, BS, 13}, "line edito.", 3},
  };
  for (const EditRun &r : kRuns) {
    ty_context *c = open();
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(ty_initkbd(c, &scripted, 0), 1);
    script = r.keys;
    played = 0;
    cursorhideduringread = -99;
    ty_hidecursor(c);
    char buf[256] = "line editor.";
    ty_edit(c, 0, 1, 20, buf, sizeof buf);
    EXPECT_STREQ(buf, r.text);
    EXPECT_EQ(played, r.consumed);
    EXPECT_EQ(cursorhideduringread, 0);  // shown while reading keys
    EXPECT_EQ(c->cursorhide, -1);        // hidden again afterwards
    // One flush before the first key, one per key handed to ty_editkey.
    EXPECT_EQ(flushes, static_cast<int>(r.consumed));
    std::string field = std::string(r.text) + std::string(20 - std::strlen(r.text), ' ');
    EXPECT_EQ(row(c, 1), dotted(80, 0, field));
    ty_close(c);
  }
}

TEST(Edit, WithoutKeyboardReturnsAtOnce) {
  ty_context *c = open();
  ASSERT_NE(c, nullptr);
  char buf[16] = "keep";
  ty_edit(c, 0, 1, 10, buf, sizeof buf);
  EXPECT_STREQ(buf, "keep");
  EXPECT_EQ(c->cursorhide, 0);
  EXPECT_EQ(row(c, 1), std::string(80, '.'));
  EXPECT_EQ(flushes, 0);
  ty_close(c);
}

}  // namespace
