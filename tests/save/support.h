// Helpers of the save tests: pictures, save contexts, files and outside programs.
#pragma once
#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "tylib.h"

namespace savetest {

// A picture row by row: characters, and attribute digits ('0' to '9').
struct Picture {
  std::vector<std::string> text;
  std::vector<std::string> attrs;
  int width() const { return text.empty() ? 0 : static_cast<int>(text[0].size()); }
  int height() const { return static_cast<int>(text.size()); }
};

// ty_init on save_d with exactly the given size (0 x 0: the format's default).
ty_context *opensave(const ty_savetarget &target, int width, int height);
// Puts the picture into the context's buffers from the top left corner.
void draw(ty_context *c, const Picture &p);
// One flush of the picture in `format` to a stream; the bytes written.
std::string savetostring(const ty_format *format, const Picture &p);
// The same for cells given as raw bytes (any character, any attribute value),
// row after row, in a picture `width` cells wide.
std::string savebytes(const ty_format *format, const std::vector<unsigned char> &text,
                      const std::vector<unsigned char> &attrs, int width);
// The code point of the block element of every quadrant mask (1 upper left, 2
// upper right, 4 lower left, 8 lower right), a space for none.
constexpr unsigned kQuadrantBlocks[16] = {' ',    0x2598, 0x259D, 0x2580, 0x2596, 0x258C,
                                          0x259E, 0x259B, 0x2597, 0x259A, 0x2590, 0x259C,
                                          0x2584, 0x2599, 0x259F, 0x2588};

// A cell with its own colours: attribute, byte, then foreground and background
// red, green, blue (sRGB).
struct ColourCell {
  unsigned char attr, ch;
  std::array<unsigned char, 6> rgb;
};
// One flush of the cells (row after row, `width` wide) in `format`, in a context
// whose caller asks for `asked`; the colours go to ty_cellcolours where the
// context has them.
std::string savecolours(const ty_format *format, const std::vector<ColourCell> &cells, int width,
                        int asked);

// A scene of colours (hues across, light down, a sharp disc, thin stripes)
// rendered with ty_render in a context on `format` whose caller asks for
// `asked`, with `label` written over it as program text at (1, 1): the
// document and the cells as the renderer left them.
struct ColourPicture {
  std::string document;
  int width = 0, height = 0, supported = 0;
  std::vector<unsigned char> text, attrs, colours;  // colours: 6 bytes a cell, or empty
};
ColourPicture rendercolours(const ty_format *format, int width, int height, int asked,
                            const char *label);

// Everything in an open stream, from its start.
std::string streamtext(FILE *f);
std::string readfile(const std::string &path);
bool fileexists(const std::string &path);
// Number of file descriptors the process has open.
int openfiles();

// A fresh directory, removed with its contents at the end of the scope.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir &) = delete;
  TempDir &operator=(const TempDir &) = delete;
  const std::string &path() const { return path_; }
  std::string operator/(const std::string &name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Runs a program found on PATH with `input` on its standard input; standard
// error is discarded. status is the exit status, or -1 when it did not run.
struct RunResult {
  int status;
  std::string out;
};
RunResult run(const std::vector<std::string> &argv, const std::string &input = "");
// True when `program` is found on PATH.
bool haveprogram(const std::string &program);

}  // namespace savetest
