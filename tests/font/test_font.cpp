// libtyfont: the raster against FreeType's own bitmaps, the model of a face
// that lacks glyphs, and the cache on disk: read back, rebuilt after the font
// changes or the file is damaged, tables kept per mask, fontconfig's match.
#include <gtest/gtest.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "font/cache.h"
#include "font/model.h"
#include "font/rasteriser.h"
#include "tyfont.h"
#include "tylib.h"

namespace {

namespace f = ty::font;

// Tests that compare real glyphs or ask fontconfig for a match skip themselves when this file is
// absent; the others draw from a small BDF font they write themselves.
const char *const kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";

bool exists(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// A file that cannot be opened reads as an empty string, so a caller that goes on to index the
// bytes must first check that there are some.
std::string slurp(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The stream is a temporary, closed at the end of the statement, so the bytes are on file before
// the next call loads them.
void spit(const std::string &path, const std::string &bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// A folder of its own, the cache's home while it lives.
struct Home {
  std::string dir;
  // The cache folder is chosen through the environment, so a Home must exist before the first load
  // that uses the cache. mkdtemp writes the name it picks over the X's, hence the local array
  // rather than a literal.
  Home() {
    char t[] = "/tmp/tyfont-test-XXXXXX";
    dir = mkdtemp(t);
    setenv("XDG_CACHE_HOME", (dir + "/cache").c_str(), 1);
  }
  ~Home() { std::system(("rm -rf " + dir).c_str()); }
  // The folder under XDG_CACHE_HOME where the library keeps its files. Tests pass it to modelpath,
  // tablepath and writematch to reach the very files that tyfont_load reads.
  std::string cache() const { return dir + "/cache/tylib/fonts"; }
};

// A BDF font of 8x16 cells (ascent 12) with the given glyphs: each a pattern
// of 16 rows of 8 bits.
std::string bdf(const std::vector<std::pair<int, std::vector<int>>> &glyphs) {
  // The box is 16 high and starts 4 below the baseline, which leaves the ascent of 12. BBX
  // promises 16 rows for each glyph, so every pattern has to hold exactly 16 values.
  std::ostringstream o;
  o << "STARTFONT 2.1\nFONT -test-tiny-medium-r-normal--16-160-75-75-c-80-iso10646-1\n"
       "SIZE 16 75 75\nFONTBOUNDINGBOX 8 16 0 -4\nSTARTPROPERTIES 4\nFONT_ASCENT 12\n"
       "FONT_DESCENT 4\nSPACING \"C\"\nFAMILY_NAME \"Tiny\"\nENDPROPERTIES\nCHARS "
    << glyphs.size() << "\n";
  for (const auto &[code, rows] : glyphs) {
    o << "STARTCHAR u" << code << "\nENCODING " << code
      << "\nSWIDTH 500 0\nDWIDTH 8 0\nBBX 8 16 0 -4\nBITMAP\n";
    // Masked to one byte, a row gives exactly two hex digits, as 8 pixels need: 0x18 becomes "18",
    // 0 becomes "00".
    for (int r : rows) {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%02X", r & 255);
      o << hex << "\n";
    }
    o << "ENDCHAR\n";
  }
  o << "ENDFONT\n";
  return o.str();
}

const std::vector<int> kBlank(16, 0);
// The high bit is the leftmost pixel: 0x18 is 00011000 and lights columns 3 and 4, the tip of the
// letter. The glyph fills rows 2 to 9 of the 16.
const std::vector<int> kA = {0, 0, 0x18, 0x24, 0x42, 0x42, 0x7E, 0x42, 0x42, 0x42, 0, 0, 0, 0, 0, 0};
const std::vector<int> kBar = {0, 0, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0, 0, 0, 0, 0, 0};

// Size 0 leaves the pixel size to the library, which fits it to the cell. A failed load is
// recorded here with its message but still returns null, so callers assert on the result before
// using it.
tyfont *load(const std::string &file, int size = 0, int w = 8, int h = 16, int nocache = 0) {
  tyfont_request r{file.c_str(), size, w, h, nocache};
  char error[512];
  tyfont *font = tyfont_load(&r, error, sizeof error);
  EXPECT_NE(font, nullptr) << error;
  return font;
}

// FreeType's own bitmap of a character, placed in a w x h cell with the pen at
// its left edge and the baseline the ascent below its top.
std::vector<unsigned char> freetypecell(const char *file, int size, uint32_t ch, int w, int h) {
  // The checks here are EXPECT because gtest's ASSERT can only be used in functions that return
  // void.
  FT_Library lib;
  FT_Face face;
  std::vector<unsigned char> cell(size_t(w * h), 0);
  EXPECT_EQ(FT_Init_FreeType(&lib), 0);
  EXPECT_EQ(FT_New_Face(lib, file, 0, &face), 0);
  EXPECT_EQ(FT_Set_Pixel_Sizes(face, 0, FT_UInt(size)), 0);
  EXPECT_EQ(FT_Load_Char(face, ch, FT_LOAD_RENDER), 0);
  // FreeType gives the ascender in 64ths of a pixel; adding 63 before the shift rounds up. An
  // ascender of 775 (12 and 7/64 pixels) becomes 838 >> 6 = 13.
  int ascent = int((face->size->metrics.ascender + 63) >> 6);
  const FT_Bitmap &b = face->glyph->bitmap;
  for (unsigned r = 0; r < b.rows; ++r)
    for (unsigned c = 0; c < b.width; ++c) {
      // bitmap_top counts upwards from the baseline while cell rows count downwards from the top:
      // with an ascent of 13 and a bitmap_top of 10 the bitmap starts in row 3.
      int x = face->glyph->bitmap_left + int(c), y = ascent - face->glyph->bitmap_top + int(r);
      // Pixels that reach outside the cell are dropped. Rows are stepped by pitch, not width,
      // since FreeType may pad them.
      if (x >= 0 && x < w && y >= 0 && y < h) cell[size_t(y * w + x)] = b.buffer[long(r) * b.pitch + c];
    }
  FT_Done_Face(face);
  FT_Done_FreeType(lib);
  return cell;
}

TEST(Raster, GlyphsAsFreeTypeDrawsThem) {
  if (!exists(kDejaVu)) GTEST_SKIP() << "DejaVu Sans Mono is not installed";
  const uint32_t chars[] = {'A', 'g', '#', '@', 0xE9, 0x2261, 0x263A};
  struct Case {
    int size, w, h;
  } cases[] = {{13, 8, 16}, {17, 10, 21}};
  for (const Case &k : cases) {
    // The 7 is the length of chars, which the loop over the results relies on too.
    f::rasterjob job{kDejaVu, 0, k.size, k.w, k.h, chars, 7};
    f::raster out{};
    char error[256];
    ASSERT_TRUE(f::freetyperasteriser().draw(job, out, error, sizeof error)) << error;
    EXPECT_EQ(out.cellwidth, k.w);
    EXPECT_EQ(out.cellheight, k.h);
    EXPECT_STREQ(out.family, "DejaVu Sans Mono");
    for (int i = 0; i < 7; ++i) {
      SCOPED_TRACE(chars[i]);
      EXPECT_TRUE(out.present[i]);
      std::vector<unsigned char> want = freetypecell(kDejaVu, k.size, chars[i], k.w, k.h);
      // The cells lie one after another, a byte per pixel: at 8x16 the glyph with index 2 takes
      // bytes 256 to 383.
      std::vector<unsigned char> got(out.alpha + i * k.w * k.h, out.alpha + (i + 1) * k.w * k.h);
      EXPECT_EQ(got, want);
    }
    // Both arrays are handed over by draw and released by the caller with free.
    std::free(out.alpha);
    std::free(out.present);
  }
}

// The model of 'A' from FreeType's bitmap: the quarters' mean linear coverage,
// the grey pairs' quarters as sRGB blending shows them; the cell fitted to 8x16
// at 13 pixels; the 1-bit font lit where the coverage is.
TEST(Model, CoverageOfTheFacesGlyphs) {
  if (!exists(kDejaVu)) GTEST_SKIP() << "DejaVu Sans Mono is not installed";
  tyfont *font = load(kDejaVu, 0, 8, 16, 1);
  ASSERT_NE(font, nullptr);
  const ty_glyphmodel *m = tyfont_model(font, 0);
  EXPECT_EQ(m->pixelsize, 13);
  EXPECT_EQ(m->cellwidth, 8);
  EXPECT_EQ(m->cellheight, 16);
  EXPECT_EQ(m->count, 255);  // every code page 437 character
  EXPECT_EQ(m->font->height, 16);
  // The standard sRGB curve from a stored value to linear light. Averages over a quarter are taken
  // in linear light, where mixing pixels is a plain sum.
  auto srgb = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
  for (int ch : {'A', 'g', '@'}) {
    SCOPED_TRACE(ch);
    std::vector<unsigned char> a = freetypecell(kDejaVu, 13, uint32_t(ch), 8, 16);
    // With all 255 characters present, code ch sits at index ch - 1. A face that lacks glyphs has
    // a shorter list where this would not hold, so the code is asserted next.
    const ty_glyphlook &l = m->looks[ch - 1];
    ASSERT_EQ(l.code, ch);
    double cov[4] = {}, white[4] = {}, black[4] = {};
    int lit = 0, litbits = 0;
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 8; ++x) {
        // Quarters are numbered 0 top right, 1 top left, 2 bottom right, 3 bottom left: pixel x =
        // 2, y = 10 gives 2 + 1 = 3. Each holds 4 x 8 = 32 pixels, hence the divisions by 32.
        int k = (y < 8 ? 0 : 2) + (x < 4 ? 1 : 0), v = a[size_t(y * 8 + x)];
        cov[k] += f::linearcoverage(v) / 32;
        white[k] += srgb(v / 255.0) / 32;           // white on black
        black[k] += srgb(1 - v / 255.0) / 32;       // black on white
        lit += f::linearcoverage(v) >= 0.5;
        // The 1-bit font keeps one byte per row and 16 per character, leftmost pixel in the high
        // bit. Only the number of lit pixels is compared, not their places.
        litbits += (m->font->data[ch * 16 + y] >> (7 - x)) & 1;
      }
    for (int k = 0; k < 4; ++k) {
      EXPECT_NEAR(l.coverage[k], cov[k], 1e-12);
      // Coverage is one number for both polarities, so it is held against the mean of the light
      // gained on black and the light lost on white, with a tolerance as the two curves differ.
      EXPECT_NEAR(l.coverage[k], (white[k] + 1 - black[k]) / 2, 0.02);
      // A pair's index is 4 times the foreground grey plus the background grey, with 0 black and 3
      // white: white on black is 12, black on white is 3.
      EXPECT_NEAR(l.pairs[4 * 3 + 0][k], white[k], 1e-12);
      EXPECT_NEAR(l.pairs[4 * 0 + 3][k], black[k], 1e-12);
    }
    EXPECT_GT(l.texture, 0);
    EXPECT_EQ(litbits, lit);
  }
  // The blocks as terminals draw them: ▀ exact, ▒ a flat half in sRGB.
  const ty_glyphlook &upper = m->looks[0xDF - 1], &shade = m->looks[0xB1 - 1];
  // Quarters 0 and 1 form the upper half, each fully covered, so they add up to exactly 2 and the
  // lower two to 0.
  EXPECT_EQ(upper.coverage[0] + upper.coverage[1], 2);
  EXPECT_EQ(upper.coverage[2] + upper.coverage[3], 0);
  EXPECT_NEAR(shade.pairs[12][0], srgb(128 / 255.0), 1e-12);
  EXPECT_EQ(shade.texture, 0);
  tyfont_close(font);
}

TEST(Model, GlyphsTheFaceLacksAreLeftOut) {
  Home home;
  std::string file = home.dir + "/tiny.bdf";
  spit(file, bdf({{32, kBlank}, {'A', kA}, {'|', kBar}}));
  // The default 8x16 cell is the font's own.
  tyfont *font = load(file);
  ASSERT_NE(font, nullptr);
  const ty_glyphmodel *m = tyfont_model(font, 0);
  std::set<int> codes;
  for (int i = 0; i < m->count; ++i) codes.insert(m->looks[i].code);
  // The face's three, and the blocks that terminals draw themselves.
  EXPECT_EQ(codes, (std::set<int>{32, 'A', '|', 0xB0, 0xB1, 0xB2, 0xDB, 0xDC, 0xDD, 0xDE, 0xDF}));
  EXPECT_STREQ(m->family, "Tiny");
  // Rendered with it, grey pairs and colour cells show only those.
  for (int mask : {TY_GREYS | 7 | TY_EXTENDED | TY_EIGHT, TY_COLOURS | 7 | TY_EIGHT}) {
    SCOPED_TRACE(mask);
    ty_displayparams p{};
    p.font = &ty_font16;
    p.supported = mask;
    p.width = 40;
    p.height = 12;
    ty_context *c = ty_init(&mem_d, &p, nullptr);
    ASSERT_NE(c, nullptr);
    ty_setglyphmodel(c, tyfont_model(font, c->params.supported));
    // A sloping pattern that shifts by 13 more on each line, so the renderer meets many different
    // brightnesses and edges and has reason to pick many characters.
    for (int i = 0; i < c->imgwidth * c->imgheight; ++i)
      c->imagebuffer[i] = (unsigned char)((i * 7 + i / c->imgwidth * 13) % 256);
    ty_renderparams rp = ty_defrenderparams;
    ty_render(c, &rp, 0, 0, 40, 12);
    for (int i = 0; i < 40 * 12; ++i) {
      int ch = c->textbuffer[i], attr = c->attrbuffer[i];
      // Cells with the quadrant attribute are accepted whatever their character; all others must
      // show a code the model lists.
      EXPECT_TRUE(attr == TY_QUADRANT || codes.count(ch)) << ch;
    }
    ty_close(c);
  }
  // The font owns the model the contexts were given, so it is closed after them.
  tyfont_close(font);
}

// Loads twice: drawn, then from the cache, the same model.
void expectsame(const ty_glyphmodel *a, const ty_glyphmodel *b) {
  // This ends only the helper, not the test that called it; it keeps the loop from running past
  // the shorter list.
  ASSERT_EQ(a->count, b->count);
  for (int i = 0; i < a->count; ++i) {
    const ty_glyphlook &x = a->looks[i], &y = b->looks[i];
    EXPECT_EQ(x.code, y.code);
    // The doubles are compared bit for bit: a value that went through the cache must come back
    // unrounded.
    EXPECT_EQ(0, std::memcmp(x.coverage, y.coverage, sizeof x.coverage));
    EXPECT_EQ(x.texture, y.texture);
    EXPECT_EQ(0, std::memcmp(x.pairs, y.pairs, sizeof x.pairs));
  }
  EXPECT_STREQ(a->family, b->family);
  EXPECT_EQ(a->pixelsize, b->pixelsize);
  EXPECT_EQ(a->cellwidth, b->cellwidth);
  EXPECT_EQ(a->cellheight, b->cellheight);
  EXPECT_EQ(0, std::memcmp(a->font->data, b->font->data, 256 * size_t(a->font->height)));
}

TEST(Cache, RebuiltAfterTheFontChanges) {
  Home home;
  std::string file = home.dir + "/tiny.bdf";
  spit(file, bdf({{32, kBlank}, {'A', kA}}));
  // Declarators are initialised from left to right, so the first load has written its entry before
  // the second looks for it.
  tyfont *first = load(file), *again = load(file);
  ASSERT_TRUE(first && again);
  EXPECT_FALSE(tyfont_cached(first));
  EXPECT_TRUE(tyfont_cached(again));
  expectsame(tyfont_model(first, 0), tyfont_model(again, 0));
  EXPECT_EQ(tyfont_file(again), file);
  // Another size is another entry.
  tyfont *wide = load(file, 0, 10, 16);
  ASSERT_NE(wide, nullptr);
  EXPECT_FALSE(tyfont_cached(wide));
  // The file changes (a glyph more, a later time): drawn again, the glyph in.
  spit(file, bdf({{32, kBlank}, {'A', kA}, {'|', kBar}}));
  // The access time is left alone and the modification time set five seconds ahead, so the change
  // shows even where two writes fall within one tick of the file system's clock.
  struct timespec later[2] = {{0, UTIME_OMIT}, {time(nullptr) + 5, 0}};
  utimensat(AT_FDCWD, file.c_str(), later, 0);
  tyfont *changed = load(file);
  ASSERT_NE(changed, nullptr);
  EXPECT_FALSE(tyfont_cached(changed));
  EXPECT_EQ(tyfont_model(changed, 0)->count, tyfont_model(first, 0)->count + 1);
  for (tyfont *t : {first, again, wide, changed}) tyfont_close(t);
}

TEST(Cache, DamagedOrForeignFilesAreRebuilt) {
  Home home;
  std::string file = home.dir + "/tiny.bdf", other = home.dir + "/other.bdf";
  spit(file, bdf({{32, kBlank}, {'A', kA}}));
  spit(other, bdf({{32, kBlank}, {'|', kBar}}));
  tyfont *fresh = load(file), *foreign = load(other);
  ASSERT_TRUE(fresh && foreign);
  // The key must equal the one load used, or the path would name another entry: same file and
  // identity, cell 8x16, and the size left at its default.
  f::modelkey key;
  key.file = file;
  ASSERT_TRUE(f::identify(file.c_str(), key.id));
  key.cellwidth = 8;
  key.cellheight = 16;
  std::string path = f::modelpath(home.cache(), key);
  ASSERT_TRUE(exists(path));
  const std::string good = slurp(path);
  std::string foreignbytes;
  {
    // Only the file and its identity differ from the first key. The bytes read are a well-formed
    // entry, so under the other font's path nothing but their content tells that they do not
    // belong.
    f::modelkey okey = key;
    okey.file = other;
    ASSERT_TRUE(f::identify(other.c_str(), okey.id));
    foreignbytes = slurp(f::modelpath(home.cache(), okey));
  }
  // Each case alters the good entry in one way: the lowest bit of the middle byte, the length by
  // one either way, the first byte, or byte 8, which holds the version.
  struct Case {
    const char *what;
    std::string bytes;
  } cases[] = {
      {"a byte changed", good.substr(0, good.size() / 2) + char(good[good.size() / 2] ^ 1) +
                             good.substr(good.size() / 2 + 1)},
      {"cut short", good.substr(0, good.size() - 1)},
      {"a byte more", good + "x"},
      {"empty", ""},
      {"another magic", "X" + good.substr(1)},
      {"another version", good.substr(0, 8) + char(good[8] + 1) + good.substr(9)},
      {"another font's", foreignbytes},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    spit(path, c.bytes);
    tyfont *t = load(file);
    ASSERT_NE(t, nullptr);
    EXPECT_FALSE(tyfont_cached(t));
    expectsame(tyfont_model(fresh, 0), tyfont_model(t, 0));
    tyfont_close(t);
    // The comparison is byte for byte, so writing the same model twice has to give identical
    // files.
    EXPECT_EQ(slurp(path), good);  // written again whole
  }
  tyfont_close(fresh);
  tyfont_close(foreign);
}

TEST(Cache, TablesKeptPerMask) {
  Home home;
  std::string file = home.dir + "/tiny.bdf";
  spit(file, bdf({{32, kBlank}, {'A', kA}, {'|', kBar}}));
  const int mask = TY_GREYS | 7;
  std::vector<unsigned short> built;
  {
    // In a scope of its own so that context and font are closed before the second load; the table
    // found then can only have come from disk.
    tyfont *font = load(file);
    ASSERT_NE(font, nullptr);
    ty_displayparams p{};
    p.supported = mask;
    p.width = 4;
    p.height = 2;
    ty_context *c = ty_init(&mem_d, &p, nullptr);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(tyfont_keeptable(font, c), 0);  // not this font's model, no table
    ty_setglyphmodel(c, tyfont_model(font, c->params.supported));
    EXPECT_EQ(ty_getglyphmodel(c)->table, nullptr);
    ASSERT_NE(ty_mktable(c), nullptr);
    // Copied out because the context's table is not to be used after ty_close. It has one entry
    // for each 16-bit index, 65536 in all.
    built.assign(c->table, c->table + 65536);
    EXPECT_EQ(tyfont_keeptable(font, c), 1);
    ty_close(c);
    tyfont_close(font);
  }
  tyfont *font = load(file);
  ASSERT_NE(font, nullptr);
  // A mask without a stored table yields null; the model does not build one on request.
  EXPECT_EQ(tyfont_model(font, mask | TY_EIGHT)->table, nullptr);  // another mask
  const ty_glyphmodel *m = tyfont_model(font, mask);
  ASSERT_NE(m->table, nullptr);
  EXPECT_EQ(m->tablemask, mask);
  EXPECT_EQ(std::vector<unsigned short>(m->table, m->table + 65536), built);
  tyfont_close(font);
  // A damaged table is not taken.
  f::modelkey key;
  key.file = file;
  ASSERT_TRUE(f::identify(file.c_str(), key.id));
  key.cellwidth = 8;
  key.cellheight = 16;
  std::string path = f::tablepath(home.cache(), key, mask), bytes = slurp(path);
  ASSERT_FALSE(bytes.empty());
  // One flipped bit in the middle of the file leaves its length and beginning as they were, so the
  // damage shows only from the contents.
  bytes[1000] ^= 4;
  spit(path, bytes);
  font = load(file);
  EXPECT_EQ(tyfont_model(font, mask)->table, nullptr);
  tyfont_close(font);
}

TEST(Cache, MonospaceFromTheCacheWhileFontconfigIsUnchanged) {
  if (!exists(kDejaVu)) GTEST_SKIP() << "DejaVu Sans Mono is not installed";
  Home home;
  // Set to a folder that does not exist yet, which keeps the user's own configuration out and lets
  // the test add one later.
  setenv("XDG_CONFIG_HOME", (home.dir + "/config").c_str(), 1);
  int index = 0;
  char found[4096], error[256];
  // Fontconfig's answer, asked for directly, is what both successful loads below are measured
  // against.
  ASSERT_TRUE(f::freetyperasteriser().match("monospace", found, sizeof found, &index, error,
                                            sizeof error))
      << error;
  // A request with no file named asks for the monospace match.
  tyfont_request r{};
  char why[512];
  tyfont *font = tyfont_load(&r, why, sizeof why);
  ASSERT_NE(font, nullptr) << why;
  EXPECT_STREQ(tyfont_file(font), found);
  tyfont_close(font);
  // The cache answers while fontconfig's files stay as they were: a match
  // written there is taken.
  ASSERT_TRUE(f::writematch(home.cache(), "/nonexistent.ttf", 0));
  font = tyfont_load(&r, why, sizeof why);
  // A null result is the proof that the cached match was used: asking fontconfig would have found
  // the real font and the load would have succeeded.
  EXPECT_EQ(font, nullptr);  // the nonexistent file the cache names
  tyfont_close(font);
  // A change in fontconfig's configuration makes fontconfig answer again.
  mkdir((home.dir + "/config").c_str(), 0700);
  mkdir((home.dir + "/config/fontconfig").c_str(), 0700);
  // The new file defines nothing; its appearance alone must make the stored match stale.
  spit(home.dir + "/config/fontconfig/fonts.conf", "<?xml version=\"1.0\"?>\n<fontconfig/>\n");
  font = tyfont_load(&r, why, sizeof why);
  ASSERT_NE(font, nullptr) << why;
  EXPECT_STREQ(tyfont_file(font), found);
  tyfont_close(font);
  // Taken back because the folder it names goes away with home.
  unsetenv("XDG_CONFIG_HOME");
}

TEST(Request, SizesOutOfRangeAreRefused) {
  // Pixel sizes too small and too large, then a cell width without a height, a cell too narrow and
  // one too high.
  struct Case {
    int size, w, h;
  } cases[] = {{3, 0, 0}, {300, 0, 0}, {0, 8, 0}, {0, 1, 16}, {0, 8, 300}};
  for (const Case &c : cases) {
    tyfont_request r{kDejaVu, c.size, c.w, c.h, 1};
    char error[256];
    EXPECT_EQ(tyfont_load(&r, error, sizeof error), nullptr) << c.size << " " << c.w << " " << c.h;
    EXPECT_NE(error[0], 0);
  }
  tyfont_request r{"/nonexistent/font.ttf", 0, 0, 0, 1};
  char error[256];
  EXPECT_EQ(tyfont_load(&r, error, sizeof error), nullptr);
  // The message has to name the file, so that a user can tell which font failed.
  EXPECT_NE(std::string(error).find("/nonexistent/font.ttf"), std::string::npos) << error;
}

}  // namespace
