// Looks up a built-in save format by its short name, for command lines.
#include <cstring>

#include "tylib.h"

namespace {

struct FormatName {
  const char *name;
  const ty_format *format;
};

// One short name per entry of ty_formats, in the same order.
constexpr FormatName kNames[] = {
    {"text", &ty_text_format}, {"html", &ty_html_format},
    {"nhtml", &ty_nhtml_format}, {"htmlalt", &ty_html_alt_format},
    {"more", &ty_more_format}, {"ansi", &ty_ansi_format},
    {"hp", &ty_hp_format},     {"hp2", &ty_hp2_format},
    {"irc", &ty_irc_format},   {"zephyr", &ty_zephyr_format},
    {"roff", &ty_roff_format}};
static_assert(sizeof kNames / sizeof kNames[0] == 11, "one short name per format");

}  // namespace

const ty_format *ty_findformat(const char *name) {
  if (!name) return nullptr;
  for (const FormatName &n : kNames)
    if (std::strcmp(n.name, name) == 0) return n.format;
  return nullptr;
}
