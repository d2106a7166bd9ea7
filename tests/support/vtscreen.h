// A terminal emulator (libvterm) for the tests: bytes in, cells and modes out.
#pragma once
#include <cstddef>
#include <string>

struct VTerm;
struct VTermScreen;

class vtscreen {
 public:
  vtscreen(int rows, int cols);
  ~vtscreen();
  vtscreen(const vtscreen &) = delete;
  vtscreen &operator=(const vtscreen &) = delete;

  void feed(const char *bytes, std::size_t count);
  void resize(int newrows, int newcols);
  void feed(const std::string &bytes) { feed(bytes.data(), bytes.size()); }

  // The character of a cell as UTF-8 ("" for an erased cell).
  std::string glyph(int row, int col) const;
  // A row's characters from column `col`, `count` cells, erased cells as spaces.
  std::string text(int row, int col = 0, int count = -1) const;
  // Palette index 0-15 of a cell's colours, -1 for the default colour.
  int foreground(int row, int col) const;
  int background(int row, int col) const;
  // Console colour byte of a cell (background << 4 | foreground, console
  // colour order), -1 when a colour is the default.
  int consolecolour(int row, int col) const;
  bool bold(int row, int col) const;
  // A cell's colour as 0xRRGGBB, whatever form it was set in.
  int rgb(int row, int col, bool foreground) const;

  int cursorrow() const;
  int cursorcol() const;
  bool altscreen = false;
  bool cursorvisible = true;
  int mouse = 0;  // VTERM_PROP_MOUSE value
  int rows, cols;

 private:
  VTerm *vt_;
  VTermScreen *screen_;
};
