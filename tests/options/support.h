// Shared fixture of the option tests: argument vectors, records, clean globals.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <initializer_list>
#include <string>
#include <vector>

#include "tylib.h"

namespace optest {

using Strings = std::vector<std::string>;

// A writable argument vector with its count, ended by a null pointer.
class Argv {
 public:
  Argv(std::initializer_list<std::string> args) : store_(args) { build(); }
  explicit Argv(const Strings &args) : store_(args) { build(); }
  int argc;
  char **argv() { return ptrs_.data(); }
  // The places below the count, after checking that every place after it is null.
  Strings rest() const {
    for (std::size_t i = static_cast<std::size_t>(argc); i < ptrs_.size(); ++i)
      EXPECT_EQ(ptrs_[i], nullptr) << "place " << i;
    return Strings(ptrs_.begin(), ptrs_.begin() + argc);
  }

 private:
  void build() {
    for (std::string &s : store_) ptrs_.push_back(s.data());
    ptrs_.push_back(nullptr);
    argc = static_cast<int>(store_.size());
  }
  Strings store_;
  std::vector<char *> ptrs_;
};

inline Strings names(ty_namenode *first) {
  Strings out;
  for (ty_namenode *n = first; n && out.size() < 300; n = n->next == first ? nullptr : n->next)
    out.emplace_back(n->name);
  return out;
}

inline void drain(ty_namenode **list) {
  while (char *n = ty_getfirst(list)) std::free(n);
}

// Display and render records with a distinct value in every field.
inline ty_displayparams basedisplay() {
  return {&ty_font16, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 9.5, 8.5};
}
inline ty_renderparams baserender() { return {11, 22, 0.5f, 5, 7, 33}; }

inline void expectsame(const ty_displayparams &a, const ty_displayparams &b) {
  EXPECT_EQ(a.font, b.font);
  EXPECT_EQ(a.supported, b.supported);
  EXPECT_EQ(a.minwidth, b.minwidth);
  EXPECT_EQ(a.minheight, b.minheight);
  EXPECT_EQ(a.maxwidth, b.maxwidth);
  EXPECT_EQ(a.maxheight, b.maxheight);
  EXPECT_EQ(a.recwidth, b.recwidth);
  EXPECT_EQ(a.recheight, b.recheight);
  EXPECT_EQ(a.widthmm, b.widthmm);
  EXPECT_EQ(a.heightmm, b.heightmm);
  EXPECT_EQ(a.width, b.width);
  EXPECT_EQ(a.height, b.height);
  EXPECT_EQ(a.dimmul, b.dimmul);
  EXPECT_EQ(a.boldmul, b.boldmul);
}

inline void expectsame(const ty_renderparams &a, const ty_renderparams &b) {
  EXPECT_EQ(a.bright, b.bright);
  EXPECT_EQ(a.contrast, b.contrast);
  EXPECT_EQ(a.gamma, b.gamma);
  EXPECT_EQ(a.dither, b.dither);
  EXPECT_EQ(a.inverse, b.inverse);
  EXPECT_EQ(a.randomval, b.randomval);
}

// Clears TYOPTS and the recommendation lists, and restores the default records.
class Options : public ::testing::Test {
 protected:
  void SetUp() override {
    savedparams = ty_defparams;
    savedrender = ty_defrenderparams;
    clean();
  }
  void TearDown() override {
    clean();
    ty_defparams = savedparams;
    ty_defrenderparams = savedrender;
  }
  static void clean() {
    unsetenv("TYOPTS");
    drain(&ty_displayrecommended);
    drain(&ty_kbdrecommended);
    drain(&ty_mouserecommended);
  }
  ty_displayparams savedparams;
  ty_renderparams savedrender;
};

}  // namespace optest
