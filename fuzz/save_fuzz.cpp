// Fuzzes the save driver: any cells and attributes in every built-in format,
// and formats of a caller's own with strings from the input, with or without
// cell colours (at 24 bits or in the 256-colour palette).
// Input: format choice, width, height, page width and height, flags (the
// format's, and 64 to ask for colours, 128 for the palette), then
// zero-separated strings (head, tail, newline, five charformats, five begin
// and five end strings) for the caller's format, and the rest as cell bytes
// (character, attribute) pairs, repeated to fill the picture; the same bytes,
// read on, are the cells' colours.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tylib.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

// A charformat that printf may take with four string arguments: every '%'
// that does not start "%s" or "%%" is doubled, and at most four "%s" remain.
std::string safeformat(const std::string &s) {
  std::string out;
  int strings = 0;
  for (size_t i = 0; i < s.size(); i++) {
    if (s[i] != '%') {
      out += s[i];
    } else if (i + 1 < s.size() && s[i + 1] == 's' && strings < 4) {
      out += "%s";
      strings++;
      i++;
    } else {
      out += "%%";
      if (i + 1 < s.size() && s[i + 1] == '%') i++;
    }
  }
  return out;
}

// Code points of UTF-8 text (continuation bytes are not counted).
size_t codepoints(const std::string &s) {
  size_t n = 0;
  for (unsigned char ch : s) n += (ch & 0xC0) != 0x80;
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 6) return 0;
  const int choice = data[0] % 12;
  const int width = 1 + data[1] % 40, height = 1 + data[2] % 12;
  ty_format own = ty_text_format;
  own.pagewidth = 1 + data[3] % 50;
  own.pageheight = 1 + data[4] % 20;
  own.flags = data[5] & (TY_PAGED | TY_PLAINSPACES);
  own.supported = 0x1F | TY_GREYS | TY_COLOURS | TY_QUADRANTS;
  size_t at = 6;
  std::vector<std::string> strings;
  while (strings.size() < 18 && at < size) {
    const char *p = reinterpret_cast<const char *>(data + at);
    size_t n = strnlen(p, size - at);
    strings.emplace_back(p, n);
    at += n + 1;
  }
  strings.resize(18);
  for (int a = 0; a < 5; a++) strings[3 + a] = safeformat(strings[3 + a]);
  own.head = strings[0].c_str();
  own.tail = strings[1].c_str();
  own.newline = strings[2].c_str();
  for (int a = 0; a < 5; a++) {
    own.charformat[a] = strings[3 + a].c_str();
    own.attrbegin[a] = strings[8 + a].c_str();
    own.attrend[a] = strings[13 + a].c_str();
  }
  const ty_format *format = choice == 11 ? &own : ty_formats[choice];

  char *buffer = nullptr;
  size_t length = 0;
  FILE *out = open_memstream(&buffer, &length);
  if (!out) return 0;
  ty_displayparams params{};
  params.width = width;
  params.height = height;
  params.supported = 0x1F | TY_GREYS | (data[5] & 64 ? TY_COLOURS | TY_QUADRANTS : 0) |
                     (data[5] & 128 ? TY_PALETTE256 : 0);
  ty_savetarget target = {nullptr, format, out};
  ty_context *c = ty_init(&save_d, &params, &target);
  check(c != nullptr);
  const size_t cells = static_cast<size_t>(width) * static_cast<size_t>(height);
  const size_t pairs = at < size ? (size - at) / 2 : 0;
  for (size_t i = 0; i < cells && pairs; i++) {
    size_t k = at + 2 * (i % pairs);
    c->textbuffer[i] = data[k];
    c->attrbuffer[i] = data[k + 1];
  }
  if (unsigned char *colours = ty_cellcolours(c))
    for (size_t i = 0; i < 6 * cells && size > at; i++) colours[i] = data[at + i % (size - at)];
  ty_flush(c);
  check(ty_displayerror(c) == 0);
  ty_close(c);
  std::fclose(out);
  std::string written(buffer, length);
  std::free(buffer);

  // Plain text: every row has exactly `width` glyphs, whatever the bytes.
  if (format == &ty_text_format) {
    size_t start = 0;
    int rows = 0;
    for (size_t nl; (nl = written.find('\n', start)) != std::string::npos; start = nl + 1) {
      check(codepoints(written.substr(start, nl - start)) == static_cast<size_t>(width));
      rows++;
    }
    check(rows == height && start == written.size());
  }
  return 0;
}
