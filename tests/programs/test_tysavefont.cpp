// tysavefont run as a process: the C file it writes compiles, links against
// the library and holds the font it was written from.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "process.h"
#include "tylib.h"

namespace {

// The -p flag creates missing parent directories and accepts an existing one, so each test can
// call this without depending on which ran first.
std::string workdir() {
  std::string dir = std::string(TY_BINARY_DIR) + "/tests/programs/tysavefont-work";
  proc::run({"/bin/mkdir", {"-p", dir}, {}});
  return dir;
}

// Reads in binary mode so that the comparison sees the exact bytes. A file that can't be opened
// gives an empty string.
std::string slurp(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

bool exists(const std::string &path) { return access(path.c_str(), F_OK) == 0; }

// The file as it must read, from the font's bytes.
std::string expectedsource(const ty_font &f, const std::string &var, const std::string &name,
                           const std::string &shortname) {
  std::string s = "#include \"tylib.h\"\nstatic unsigned char " + var + "data[] =\n{";
  char hex[8];
  // The data holds f.height bytes for each of 256 glyphs, one after the other. With height 16 that
  // is 4096 bytes, and a new line starts at 0, 16, 32 and so on, giving one line per glyph.
  for (int i = 0; i < 256 * f.height; i++) {
    if (i % f.height == 0) s += "\n\t";
    std::snprintf(hex, sizeof hex, "0x%02x, ", f.data[i]);
    s += hex;
  }
  // The separator is written after the last byte too, so the array ends in ", };".
  s += "};\n\nstruct ty_font " + var + " =\n\t{" + var + "data, " + std::to_string(f.height) +
       ", \"" + name + "\", \"" + shortname + "\"};\n";
  return s;
}

// A program that links the written file and the library and compares the
// written record with a built-in one, byte for byte.
const char *kChecker = R"(#include <stdio.h>
#include <string.h>
#include "tylib.h"
extern struct ty_font VAR;
int main(int argc, char **argv) {
  const ty_font *ref = &REF;
  if (argc != 3) return 2;
  if (VAR.height != ref->height) { printf("height %d\n", VAR.height); return 1; }
  if (memcmp(VAR.data, ref->data, 256 * (size_t)ref->height)) { printf("bytes\n"); return 1; }
  if (strcmp(VAR.name, argv[1]) || strcmp(VAR.shortname, argv[2])) {
    printf("names\n");
    return 1;
  }
  if (!ty_registerfont(&VAR)) { printf("register\n"); return 1; }
  printf("equal %d\n", ref->height);
  return 0;
}
)";

// One run of the program. The options must select the font that both font and ref name: font
// supplies the expected text and height, while ref is compiled into the checker for the byte
// comparison.
struct Export {
  std::vector<std::string> options;
  const ty_font *font;
  const char *ref;  // the built-in record's name, for the checker
  std::string var, name, shortname;
};

// Writes the font, then compiles the file with a checker, links both with the
// library and runs the checker: the record must equal the built-in one and
// hold the names exactly as given. The file's text, or "" after a failure.
std::string exportandcheck(const Export &e) {
  std::string dir = workdir();
  std::string file = dir + "/" + e.var + ".c";
  // Removes the result of an earlier run, so that a program that writes nothing can't pass on an
  // old file.
  std::remove(file.c_str());
  std::vector<std::string> args = e.options;
  args.insert(args.end(), {file, e.var, e.name, e.shortname});
  proc::Outcome o = proc::run({TYSAVEFONT_PATH, args, {}});
  EXPECT_EQ(o.code(), 0) << o.out << o.err;
  EXPECT_EQ(o.out, "");
  std::string text = slurp(file);

  std::string checker = dir + "/check_" + e.var + ".c";
  // The temporary stream is closed at the end of this statement, so the checker is complete on
  // disk before the compiler reads it.
  std::ofstream(checker) << kChecker;
  std::string exe = dir + "/check_" + e.var;
  // Fills the two placeholders in kChecker. With var "myfont" its declaration becomes extern
  // struct ty_font myfont, which the linker resolves to the written file.
  std::vector<std::string> defs = {"-DVAR=" + e.var, std::string("-DREF=") + e.ref};
  for (const std::string &src : {file, checker}) {
    // With -Werror a mere warning in the written file fails the test. The object name is the
    // source name plus ".o", for example myfont.c.o.
    std::vector<std::string> cc = {"-std=c99", "-Wall", "-Werror", "-I", TY_INCLUDE_DIR,
                                   "-c", src, "-o", src + ".o"};
    cc.insert(cc.end(), defs.begin(), defs.end());
    proc::Outcome c = proc::run({TY_C_COMPILER, cc, {}});
    EXPECT_EQ(c.code(), 0) << src << "\n" << c.out << c.err;
    // EXPECT_EQ records the failure but doesn't stop, so this return keeps the link step from
    // running without its object file.
    if (c.code() != 0) return "";
  }
  // The rpath lets the checker find the library at run time without any environment setting.
  std::vector<std::string> ld = {file + ".o", checker + ".o", TY_LIBRARY, "-o", exe,
                                 "-Wl,-rpath," + std::string(TY_LIBRARY_DIR)};
  // Without this condition, empty flags would reach the linker command as an empty argument.
  if (*TY_SANITIZE_FLAGS) ld.push_back(TY_SANITIZE_FLAGS);
  proc::Outcome l = proc::run({TY_CXX_COMPILER, ld, {}});
  EXPECT_EQ(l.code(), 0) << l.out << l.err;
  // The names go in as plain arguments, so the checker compares the compiled literals with the
  // original bytes, independently of how the file escapes them.
  proc::Outcome r = proc::run({exe, {e.name, e.shortname}, {}});
  EXPECT_EQ(r.code(), 0) << r.err;
  EXPECT_EQ(r.out, "equal " + std::to_string(e.font->height) + "\n");
  return text;
}

TEST(Tysavefont, WrittenFontCompilesAndEqualsItsSource) {
  const Export exports[] = {
      {{"-driver", "stdout"}, &ty_font16, "ty_font16", "myfont", "My long font", "mf"},
      {{"-driver", "stdout", "-font", "vga8"}, &ty_font8, "ty_font8", "small8", "Small", "s8"},
      {{"-driver", "stdout", "-font", "courier"}, &ty_fontcourier, "ty_fontcourier", "cour",
       "Courier at 12", "c12"},
  };
  for (const Export &e : exports) {
    SCOPED_TRACE(e.ref);
    EXPECT_EQ(exportandcheck(e), expectedsource(*e.font, e.var, e.name, e.shortname));
  }
}

// Names are written as C string literals, so any text compiles and comes back
// unchanged.
TEST(Tysavefont, NamesAreEscapedAsStringLiterals) {
  struct Case {
    std::string name, shortname;
    const char *written;  // the record's line as it must read
  };
  const Case cases[] = {
      {"say \"hi\" \\", "q\"", "\t{escdata, 16, \"say \\\"hi\\\" \\\\\", \"q\\\"\"};"},
      {"tab\there\nline", "?\?=?\??", "\t{escdata, 16, \"tab\\011here\\012line\", \"?\\?=?\\?\\?\"};"},
      {"caf\xc3\xa9 1", "\x01" "7", "\t{escdata, 16, \"caf\\303\\251 1\", \"\\0017\"};"},
      {"", "%s%n", "\t{escdata, 16, \"\", \"%s%n\"};"},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.name);
    Export e = {{"-driver", "stdout"}, &ty_font16, "ty_font16", "esc", k.name, k.shortname};
    std::string text = exportandcheck(e);
    // The record is the last line that starts with a tab and a brace. A tab inside a name can't be
    // mistaken for it, since it is written as \011.
    EXPECT_EQ(text.substr(text.rfind("\t{")), std::string(k.written) + "\n");
  }
}

TEST(Tysavefont, LineLayout) {
  std::string file = workdir() + "/layout.c";
  proc::Outcome o = proc::run({TYSAVEFONT_PATH, {"-driver", "stdout", "-font", "vga8", file,
                                                 "v", "L", "S"}, {}});
  ASSERT_EQ(o.code(), 0);
  std::vector<std::string> lines;
  std::istringstream in(slurp(file));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  // Three lines open the file, 256 hold one glyph each, and three close it: a blank line, the
  // declaration and the record.
  ASSERT_EQ(lines.size(), 3u + 256u + 3u);
  EXPECT_EQ(lines[0], "#include \"tylib.h\"");
  EXPECT_EQ(lines[1], "static unsigned char vdata[] =");
  EXPECT_EQ(lines[2], "{");
  for (int g = 0; g < 256; g++) {
    // A tab plus eight bytes of six characters ("0x00, ") makes 49; the last glyph line also
    // carries "};" and has 51.
    EXPECT_EQ(lines[3 + g].size(), 1u + 8u * 6u + (g == 255 ? 2u : 0u)) << g;
    EXPECT_EQ(lines[3 + g][0], '\t');
  }
  EXPECT_EQ(lines[3 + 255].substr(lines[3 + 255].size() - 4), ", };");
  EXPECT_EQ(lines[259], "");
  EXPECT_EQ(lines[260], "struct ty_font v =");
  EXPECT_EQ(lines[261], "\t{vdata, 8, \"L\", \"S\"};");
}

TEST(Tysavefont, Failures) {
  std::string dir = workdir();
  std::string file = dir + "/never.c";
  std::string usage = std::string("Usage: ") + TYSAVEFONT_PATH +
                      " [options] file_name variable_name long_name short_name\n" + ty_help;
  struct Case {
    const char *name;
    std::vector<std::string> args;
    // Only standard output is compared, so text on standard error doesn't affect these cases.
    std::string out;
  } cases[] = {
      {"three arguments", {"-driver", "stdout", file, "v", "L"}, usage},
      {"five arguments", {"-driver", "stdout", file, "v", "L", "S", "X"}, usage},
      {"value missing", {file, "v", "L", "S", "-height"}, usage},
      {"no display opens", {"-minheight", "90", "-maxheight", "30", file, "v", "L", "S"},
       "tylib initialization failed\n"},
      {"output cannot be opened", {"-driver", "stdout", dir + "/no/such/dir.c", "v", "L", "S"},
       "Can not open output file\n"},
      {"output cannot be written", {"-driver", "stdout", "/dev/full", "v", "L", "S"},
       "Can not write output file /dev/full: No space left on device\n"},
      {"variable name is no identifier", {"-driver", "stdout", file, "my font", "L", "S"},
       "Variable name is not a C identifier: my font\n"},
      {"variable name starts with a digit", {"-driver", "stdout", file, "8x16", "L", "S"},
       "Variable name is not a C identifier: 8x16\n"},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.name);
    std::remove(file.c_str());
    proc::Outcome o = proc::run({TYSAVEFONT_PATH, k.args, {}});
    EXPECT_EQ(o.code(), 1);
    EXPECT_EQ(o.out, k.out);
    // Arguments and display must be checked before the output is opened, or a failed run would
    // leave this file behind.
    EXPECT_FALSE(exists(file));
  }
}

}  // namespace
