// ty_edit and ty_createedit when the edit record cannot be allocated.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>

#include "failalloc.h"
#include "tylib.h"

namespace {
// Makes allocations fail around ty_createedit and ty_edit and checks that neither touches the
// screen, the text or the keyboard. The test keyboard counts its reads in keyreads and answers 13,
// which ends an edit loop.
int keyreads;
const ty_kbddriver counting = {
    "count", "Counting test keyboard", 0, [](ty_context *, int) { return 1; },
    [](ty_context *) {}, [](ty_context *, int) {
      keyreads++;
      return 13;
    }};
}  // namespace

namespace {

TEST(EditOom, NoRecordMeansNoDrawingAndNoKeyReads) {
  ty_displayparams p{};
  ty_context *c = ty_init(&mem_d, &p, nullptr);
  ASSERT_NE(c, nullptr);
  ASSERT_EQ(ty_initkbd(c, &counting, 0), 1);
  char buf[16] = "abc";

  // The context and keyboard are set up before this, and disarm comes before the checks, so only
  // the two calls meet the failure.
  failalloc::arm(failalloc::kEvery);
  ty_editline *e = ty_createedit(c, 0, 1, 10, buf, sizeof buf);
  ty_edit(c, 0, 1, 10, buf, sizeof buf);
  failalloc::disarm();

  EXPECT_EQ(e, nullptr);
  EXPECT_EQ(keyreads, 0);
  EXPECT_EQ(c->cursorhide, 0);  // shown and hidden again: balanced
  EXPECT_STREQ(buf, "abc");
  EXPECT_EQ(std::string(reinterpret_cast<char *>(c->textbuffer) + 80, 80),
            std::string(80, ' '));
  ty_close(c);
}

}  // namespace
