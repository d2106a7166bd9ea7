// Driver lists, recommendation lists and automatic initialisation.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tylib.h"

namespace {

using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStdout;

// The names of a list from its first node, checking both directions of links.
std::vector<std::string> names(ty_namenode *first) {
  std::vector<std::string> out;
  if (!first) return out;
  // The list is a ring, so the walk ends on coming back to the first node and not at a null. The
  // cap of 100 names ends the loop even if a broken link never leads back.
  ty_namenode *n = first;
  do {
    EXPECT_EQ(n->next->prev, n);
    EXPECT_EQ(n->prev->next, n);
    out.emplace_back(n->name);
    n = n->next;
  } while (n != first && out.size() < 100);
  return out;
}

// ty_getfirst unlinks the front name and hands it over, so each one is freed here. The loop ends
// at the null returned for an empty list, which also makes draining an empty list harmless.
void drain(ty_namenode **list) {
  while (char *n = ty_getfirst(list)) std::free(n);
}

class Registry : public ::testing::Test {
 protected:
  // The three recommendation lists are globals that outlive a test, so they are emptied before as
  // well as after each one. A leftover name would change which driver the next test opens.
  void SetUp() override { TearDown(); }
  void TearDown() override {
    drain(&ty_displayrecommended);
    drain(&ty_kbdrecommended);
    drain(&ty_mouserecommended);
    drain(&list);
  }
  ty_namenode *list = nullptr;
};

using Names = std::vector<std::string>;

TEST_F(Registry, RecommendHighMovesToFront) {
  ty_recommendhi(&list, "a");
  EXPECT_EQ(names(list), Names{"a"});
  // A lone node is its own neighbour in both directions.
  EXPECT_EQ(list->next, list);
  EXPECT_EQ(list->prev, list);
  ty_recommendhi(&list, "b");
  // The name is already listed, so its node moves to the front and no second "a" appears.
  ty_recommendhi(&list, "a");
  EXPECT_EQ(names(list), (Names{"a", "b"}));
  ty_recommendhi(&list, "c");
  ty_recommendhi(&list, "b");  // from the middle... of a three-node list
  EXPECT_EQ(names(list), (Names{"b", "c", "a"}));
  ty_recommendhi(&list, "a");  // from the end
  EXPECT_EQ(names(list), (Names{"a", "b", "c"}));
}

TEST_F(Registry, GetFirstTakesInOrder) {
  ty_recommendhi(&list, "b");
  ty_recommendhi(&list, "a");
  Names got;
  while (char *n = ty_getfirst(&list)) {
    got.emplace_back(n);
    std::free(n);
  }
  EXPECT_EQ(got, (Names{"a", "b"}));
  EXPECT_EQ(list, nullptr);
  EXPECT_EQ(ty_getfirst(&list), nullptr);
}

TEST_F(Registry, RecommendLow) {
  ty_recommendlow(&list, "b");
  EXPECT_EQ(names(list), Names{"b"});
  ty_recommendlow(&list, "a");
  EXPECT_EQ(names(list), (Names{"b", "a"}));
  // Unlike the high variant, recommending a listed name low leaves it where it is: "b", "a" stays
  // in that order although "b" was named last.
  ty_recommendlow(&list, "a");
  ty_recommendlow(&list, "b");
  EXPECT_EQ(names(list), (Names{"b", "a"}));
  ty_recommendlow(&list, "c");
  EXPECT_EQ(names(list), (Names{"b", "a", "c"}));
}

TEST_F(Registry, NamesAreCopiesAndCaseSensitive) {
  char buf[] = "name";
  ty_recommendhi(&list, buf);
  // The caller's buffer now reads "game". The first node must still say "name", and the next call
  // must add a second node.
  buf[0] = 'g';
  ty_recommendlow(&list, buf);
  ty_recommendlow(&list, "NAME");
  EXPECT_EQ(names(list), (Names{"name", "game", "NAME"}));
  EXPECT_NE(list->name, buf);
}

TEST_F(Registry, RecommendHighWithANameFromTheList) {
  ty_recommendhi(&list, "x");
  ty_recommendhi(&list, "y");
  // The list is "y", "x" here, and the argument points into the very node that has to move. The
  // name must therefore stay readable until the move is done.
  ty_recommendhi(&list, list->next->name);  // the list's own copy of "x"
  EXPECT_EQ(names(list), (Names{"x", "y"}));
  ty_recommendhi(&list, list->name);  // only-first node replaced by itself
  EXPECT_EQ(names(list), (Names{"x", "y"}));
}

TEST_F(Registry, BuiltInLists) {
  Names display, kbd;
  for (const ty_driver *const *d = ty_drivers; *d; ++d) display.emplace_back((*d)->shortname);
  for (const ty_kbddriver *const *d = ty_kbddrivers; *d; ++d) kbd.emplace_back((*d)->shortname);
  // Console drivers, where present, come first; the stream drivers follow in order.
  ASSERT_GE(display.size(), 2u);
  // The size check above keeps end() - 2 inside the vector.
  EXPECT_EQ((Names{display.end() - 2, display.end()}), (Names{"stdout", "stderr"}));
  ASSERT_GE(kbd.size(), 1u);
  EXPECT_EQ(kbd.back(), "stdin");
  for (const ty_mousedriver *const *d = ty_mousedrivers; *d; ++d)
    EXPECT_STRNE((*d)->shortname, "");
  // These two need a target or a caller that names them directly, so automatic initialisation must
  // not find them. AutoinitByName relies on this when it expects "Driver mem unknown".
  for (const std::string &n : display) {
    EXPECT_NE(n, "mem");
    EXPECT_NE(n, "save");
  }
}

TEST_F(Registry, AutoinitByName) {
  struct Case {
    Names recommended;  // first tried first
    const ty_driver *opened;
    const char *message;
  };
  // A name matches a driver's short or long name, with case significant. Messages carry no line
  // break, so two unknown names run together in the expected text.
  const Case cases[] = {
      {{"stderr"}, &stderr_d, ""},
      {{"Standard error driver"}, &stderr_d, ""},
      {{"nosuch", "stderr"}, &stderr_d, "Driver nosuch unknown"},
      {{"STDERR", "stderr"}, &stderr_d, "Driver STDERR unknown"},
      {{"mem", "save", "stderr"}, &stderr_d, "Driver mem unknownDriver save unknown"},
      {{"stderr", "nosuch", "stdout"}, &stderr_d, ""},  // later names are not tried
      {{"stdout", "stderr"}, &stdout_d, ""},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.recommended.front());
    // Adding at the end keeps the order of the case; recommending high would reverse it.
    for (const std::string &n : k.recommended) ty_recommendlow(&ty_displayrecommended, n.c_str());
    ty_displayparams p = {};
    CaptureStdout();
    ty_context *c = ty_autoinit(&p);
    EXPECT_EQ(GetCapturedStdout(), k.message);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->display, k.opened);
    // The list is used up even when an early name opens: after "stderr" succeeds, "nosuch" and
    // "stdout" are dropped too, without a message.
    EXPECT_EQ(ty_displayrecommended, nullptr);
    ty_close(c);
  }
}

TEST_F(Registry, AutoinitWhenNothingOpens) {
  // A maximum below the minimum makes every driver refuse the size.
  ty_displayparams p = {};
  p.minwidth = 100;
  p.maxwidth = 50;
  ty_recommendhi(&ty_displayrecommended, "stdout");
  ty_recommendlow(&ty_displayrecommended, "nosuch");
  CaptureStdout();
  EXPECT_EQ(ty_autoinit(&p), nullptr);
  // "stdout" is known but refuses the size, which prints nothing; only the unknown name is
  // reported.
  EXPECT_EQ(GetCapturedStdout(), "Driver nosuch unknown");
  EXPECT_EQ(ty_displayrecommended, nullptr);
}

TEST_F(Registry, AutoinitWithoutNamesUsesBuiltInOrder) {
  ty_displayparams p = {};
  ty_context *c = ty_autoinit(&p);
  ASSERT_NE(c, nullptr);
  bool listed = false;
  // Which driver opens depends on the machine, so the test asks only that it be one of the listed
  // ones.
  for (const ty_driver *const *d = ty_drivers; *d; ++d) listed |= *d == c->display;
  EXPECT_TRUE(listed);
  ty_close(c);
}

TEST_F(Registry, AutoinitKeyboardAndMouse) {
  ty_displayparams p = {};
  ty_context *c = ty_init(&mem_d, &p, nullptr);
  ASSERT_NE(c, nullptr);

  ty_recommendhi(&ty_kbdrecommended, "stdin");
  // Recommended last, so tried first: "nokbd" is reported before "stdin" opens.
  ty_recommendhi(&ty_kbdrecommended, "nokbd");
  CaptureStdout();
  EXPECT_EQ(ty_autoinitkbd(c, 0), 1);
  EXPECT_EQ(GetCapturedStdout(), "Driver nokbd unknown");
  EXPECT_EQ(c->keyboard, &kbd_stdin_d);
  EXPECT_EQ(ty_kbdrecommended, nullptr);

  ty_recommendhi(&ty_mouserecommended, "nomouse");
  CaptureStdout();
  int mouse = ty_autoinitmouse(c, 0);
  EXPECT_EQ(GetCapturedStdout(), "Driver nomouse unknown");
  // A mouse driver may or may not open here, so the result is compared with the context instead of
  // a fixed value.
  EXPECT_EQ(mouse, c->mouse != nullptr);
  EXPECT_EQ(ty_mouserecommended, nullptr);
  ty_close(c);
}

TEST_F(Registry, AutoinitKeyboardByLongName) {
  ty_displayparams p = {};
  ty_context *c = ty_init(&mem_d, &p, nullptr);
  ASSERT_NE(c, nullptr);
  ty_recommendhi(&ty_kbdrecommended, "Standard input keyboard driver 1.0");
  EXPECT_EQ(ty_autoinitkbd(c, 0), 1);
  EXPECT_EQ(c->keyboard, &kbd_stdin_d);
  ty_close(c);
}

}  // namespace
