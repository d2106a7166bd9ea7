// Writes what comes ready-made with the library, built by the library's own
// code: the rendering tables (classic and grey pairs) of every configuration a
// save format or the terminal opens with by default, the colour cells' glyph
// sets of their fonts, and the constant tone tables. Usage: tablegen OUTPUT.cpp
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "render/colourrender.h"
#include "render/colourtone.h"
#include "render/internal.h"
#include "tylib.h"

namespace {

using namespace ty::detail;

// The built-in fonts by the names the generated file refers to them by.
struct fontname {
  const ty_font *font;
  const char *name;
};
const fontname kFonts[] = {
    {&ty_font8, "ty_font8"},         {&ty_font9, "ty_font9"},     {&ty_font14, "ty_font14"},
    {&ty_font16, "ty_font16"},       {&ty_fontX13, "ty_fontX13"}, {&ty_fontX13B, "ty_fontX13B"},
    {&ty_fontX16, "ty_fontX16"},     {&ty_fontline, "ty_fontline"}, {&ty_fontgl, "ty_fontgl"},
    {&ty_fontcourier, "ty_fontcourier"},
};

const char *nameof(const ty_font *font) {
  for (const fontname &f : kFonts)
    if (f.font == font) return f.name;
  return nullptr;
}

// One configuration: the resolved parameters of a context and what it is for.
struct config {
  std::string what;
  ty_displayparams p;
};

bool samekey(const ty_displayparams &a, const ty_displayparams &b) {
  if (tablebits(a.supported) != tablebits(b.supported) || !samefont(a.font, b.font)) return false;
  return (a.supported & TY_GREYS) || (a.dimmul == b.dimmul && a.boldmul == b.boldmul);
}

// The parameters a save context of `format` resolves, as tyview and the other
// programs open one: the defaults, grey pairs asked for or not.
bool saveparams(const ty_format *format, bool greys, FILE *sink, ty_displayparams &out) {
  ty_displayparams params = ty_defparams;
  if (format->font) params.font = nullptr;
  params.width = 80;
  params.height = 25;
  if (greys) params.supported |= TY_GREYS;
  ty_savetarget target = {nullptr, format, sink};
  ty_context *c = ty_init(&save_d, &params, &target);
  if (!c) return false;
  out = c->params;
  ty_close(c);
  return true;
}

void add(std::vector<config> &configs, const std::string &what, const ty_displayparams &p) {
  for (config &k : configs)
    if (samekey(k.p, p)) {
      if (("," + k.what + ",").find("," + what + ",") == std::string::npos) k.what += "," + what;
      return;
    }
  configs.push_back({what, p});
}

// Numbers written exactly: doubles as hexadecimal literals.
std::string exact(double v) {
  if (std::isinf(v)) return v > 0 ? "INFINITY" : "-INFINITY";
  char text[64];
  std::snprintf(text, sizeof text, "%a", v);
  return text;
}

template <class T, class Show>
void writelist(FILE *f, const T *v, size_t n, int perline, Show show) {
  std::fprintf(f, "{");
  for (size_t i = 0; i < n; i++)
    std::fprintf(f, "%s%s,", i % perline ? "" : "\n    ", show(v[i]).c_str());
  std::fprintf(f, "}");
}

std::string integer(long long v) { return std::to_string(v); }

std::string hex64(uint64_t v) {
  char text[32];
  std::snprintf(text, sizeof text, "0x%016" PRIx64, v);
  return text;
}

void writedoubles(FILE *f, const double *v, size_t n) {
  writelist(f, v, n, 4, exact);
}
void writeints(FILE *f, const int32_t *v, size_t n) {
  writelist(f, v, n, 16, [](int32_t x) { return integer(x); });
}

void writelevels(FILE *f, const levels &l) {
  std::fprintf(f, "{");
  writeints(f, l.bin, kSrgbBins + 1);
  std::fprintf(f, ",\n");
  writedoubles(f, l.mid, 32);
  std::fprintf(f, "}");
}

// kTones member by member, in the order of its record.
void writetones(FILE *f, const tones &t) {
  std::fprintf(f, "static_assert(sizeof(tones) == %zu, \"the tones changed: update tablegen\");\n",
               sizeof(tones));
  std::fprintf(f, "const tones kTones = {\n");
  writedoubles(f, t.linear, 256);
  std::fprintf(f, ",\n");
  writedoubles(f, t.half, 256);
  std::fprintf(f, ",\n");
  writeints(f, t.bin, kSrgbBins + 1);
  std::fprintf(f, ",\n");
  writedoubles(f, t.cube, 6);
  std::fprintf(f, ",\n");
  writedoubles(f, t.cubemid, 5);
  std::fprintf(f, ",\n");
  writedoubles(f, t.ramp, kPaletteRamp);
  std::fprintf(f, ",\n");
  writedoubles(f, t.rampmid, kPaletteRamp - 1);
  std::fprintf(f, ",\n");
  writeints(f, t.grey, 6 + kPaletteRamp);
  std::fprintf(f, ",\n");
  writedoubles(f, t.greymid, 6 + kPaletteRamp - 1);
  std::fprintf(f, ",\n");
  for (const levels *l : {&t.cubelevel, &t.ramplevel, &t.greylevel}) {
    writelevels(f, *l);
    std::fprintf(f, ",\n");
  }
  std::fprintf(f, "{");
  for (int i = 0; i < 256; i++)
    std::fprintf(f, "%s{%d, %d, %d},", i % 8 ? "" : "\n    ", t.entry[i][0], t.entry[i][1],
                 t.entry[i][2]);
  std::fprintf(f, "},\n{");
  for (int i = 0; i < 256; i++)
    std::fprintf(f, "\n    {%s, %s, %s},", exact(t.entrylinear[i][0]).c_str(),
                 exact(t.entrylinear[i][1]).c_str(), exact(t.entrylinear[i][2]).c_str());
  std::fprintf(f, "}};\n\n");
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: tablegen OUTPUT.cpp\n");
    return 2;
  }
  std::vector<config> configs;
  FILE *sink = std::fopen("/dev/null", "w");
  if (!sink) return 1;
  for (int i = 0; ty_formats[i]; i++)
    for (bool greys : {false, true}) {
      ty_displayparams p;
      if (!saveparams(ty_formats[i], greys, sink, p)) {
        std::fprintf(stderr, "tablegen: cannot open a context for %s\n", ty_formats[i]->name);
        return 1;
      }
      add(configs, ty_formats[i]->name, p);
    }
  std::fclose(sink);
  // The terminal's default with grey pairs: the default font and mask, as the
  // terminal driver resolves them (its multipliers take no part in grey pairs).
  ty_displayparams terminal = ty_defparams;
  terminal.supported |= TY_GREYS;
  add(configs, "terminal, grey pairs", terminal);

  FILE *f = std::fopen(argv[1], "w");
  if (!f) {
    std::perror(argv[1]);
    return 1;
  }
  std::fprintf(f, "// Generated by tools/tablegen; do not edit.\n"
                  "#include <cmath>\n\n"
                  "#include \"render/colourrender.h\"\n"
                  "#include \"render/colourtone.h\"\n"
                  "#include \"render/internal.h\"\n\n"
                  "namespace ty::detail {\nnamespace {\n\n");
  std::vector<ty_glyphparams> records(kCodeSpace);
  auto *cache = static_cast<tablecache *>(std::malloc(sizeof(tablecache)));
  std::vector<uint32_t> packed(kPackedWords);
  std::vector<std::string> entries;
  for (size_t j = 0; j < configs.size(); j++) {
    const ty_displayparams &p = configs[j].p;
    const char *font = nameof(p.font);
    if (!font) continue;  // not a built-in font: nothing to refer to
    if (!cache || !buildtables(p, records.data(), *cache, packed.data())) {
      std::fprintf(stderr, "tablegen: out of memory\n");
      return 1;
    }
    bool greys = p.supported & TY_GREYS;
    // The pair codes are attributes 16-31; the classic codes the first 1280.
    int first = greys ? 16 * 256 : 0, count = greys ? 16 * 256 : kClassicCodes;
    std::fprintf(f, "// %s\nconst int16_t records%zu[] = ", configs[j].what.c_str(), j);
    std::vector<int32_t> values;
    for (int i = first; i < first + count; i++) {
      const ty_glyphparams &r = records[size_t(i)];
      for (int v : {r.upperright, r.upperleft, r.lowerright, r.lowerleft, r.total}) values.push_back(v);
    }
    writelist(f, values.data(), values.size(), 20, [](int32_t x) { return integer(x); });
    std::vector<uint32_t> codes(cache->table, cache->table + kFillBase);
    codes.insert(codes.end(), cache->fill, cache->fill + 256);
    std::fprintf(f, ";\nconst uint16_t codes%zu[] = ", j);
    writelist(f, codes.data(), codes.size(), 16, [](uint32_t x) { return integer(x); });
    std::fprintf(f, ";\nconst uint32_t packed%zu[] = ", j);
    writelist(f, packed.data(), packed.size(), 12, [](uint32_t x) { return integer(x); });
    std::fprintf(f, ";\n\n");
    char entry[512];
    std::snprintf(entry, sizeof entry,
                  "    {&%s, %d, %s, %s, %d, %d, records%zu, codes%zu, packed%zu, %d},\n", font,
                  tablebits(p.supported), exact(greys ? 0 : p.dimmul).c_str(),
                  exact(greys ? 0 : p.boldmul).c_str(), first, count, j, j, j, cache->white);
    entries.push_back(entry);
  }
  std::free(cache);

  // The glyph sets of colour cells, for every font above and each way a mask
  // can choose among the glyphs.
  std::vector<const ty_font *> fonts;
  for (const config &k : configs) {
    bool seen = !nameof(k.p.font);
    for (const ty_font *font : fonts) seen |= samefont(font, k.p.font);
    if (!seen) fonts.push_back(k.p.font);
  }
  std::vector<std::string> sets;
  auto *set = static_cast<glyphset *>(std::malloc(sizeof(glyphset)));
  static_assert(sizeof(glyphset) % sizeof(uint64_t) == 0);
  for (const ty_font *font : fonts)
    for (int bits : {0, TY_EIGHT, TY_QUADRANTS, TY_EIGHT | TY_QUADRANTS}) {
      if (!set || !buildglyphset(font, nullptr, bits, *set)) {
        std::fprintf(stderr, "tablegen: out of memory\n");
        return 1;
      }
      std::vector<uint64_t> words(sizeof(glyphset) / sizeof(uint64_t));
      std::memcpy(words.data(), set, sizeof(glyphset));
      size_t n = sets.size();
      std::fprintf(f, "// %s, mask bits %d\nconst uint64_t set%zu[] = ", nameof(font), bits, n);
      writelist(f, words.data(), words.size(), 6, hex64);
      std::fprintf(f, ";\n\n");
      char entry[256];
      std::snprintf(entry, sizeof entry, "    {&%s, %d, set%zu},\n", nameof(font), bits, n);
      sets.push_back(entry);
    }
  std::free(set);

  std::fprintf(f, "}  // namespace\n\nconst readytable kReadyTables[] = {\n");
  for (const std::string &e : entries) std::fputs(e.c_str(), f);
  if (entries.empty()) std::fprintf(f, "    {},\n");
  std::fprintf(f, "};\nconst int kReadyCount = %zu;\n\n", entries.size());
  std::fprintf(f, "static_assert(sizeof(glyphset) == %zu, \"the glyph sets changed\");\n",
               sizeof(glyphset));
  std::fprintf(f, "const readyset kReadySets[] = {\n");
  for (const std::string &e : sets) std::fputs(e.c_str(), f);
  if (sets.empty()) std::fprintf(f, "    {},\n");
  std::fprintf(f, "};\nconst int kReadySetCount = %zu;\n\n", sets.size());
  std::fprintf(f, "const double greylinear[4] = {%s, %s, %s, %s};\n\n", exact(greylinear[0]).c_str(),
               exact(greylinear[1]).c_str(), exact(greylinear[2]).c_str(),
               exact(greylinear[3]).c_str());
  writetones(f, kTones);
  std::fprintf(f, "}  // namespace ty::detail\n");
  if (std::fclose(f) != 0) {
    std::perror(argv[1]);
    return 1;
  }
  return 0;
}
