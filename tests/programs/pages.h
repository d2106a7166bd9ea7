// Helpers shared by the program tests: contexts like the programs' own on
// the standard-output driver (never flushed), and their pages as text.
#pragma once
#include <string>

#include "tylib.h"

namespace pagetext {

// A context on stdout_d with the default parameters and the given size.
inline ty_context *open(int width, int height) {
  ty_displayparams p = ty_defparams;
  p.width = width;
  p.height = height;
  return ty_init(&stdout_d, &p, nullptr);
}

// What one flush of the context prints.
inline std::string page(const ty_context *c) {
  std::string s;
  for (int y = 0; y < c->params.height; y++) {
    s.append(reinterpret_cast<const char *>(c->textbuffer) + y * c->params.width,
             c->params.width);
    s += '\n';
  }
  return s + "\f\n";
}

// Row y of a page printed by a width-column context.
inline std::string row(const std::string &page, int width, int y) {
  return page.substr(static_cast<size_t>(y) * (width + 1), width);
}

}  // namespace pagetext
