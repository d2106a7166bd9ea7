// Helpers of the save tests: pictures, save contexts, files and outside programs.
#include "support.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

// The save helpers open a context on a temporary stream, put cells straight into its buffers,
// flush once and read the stream back from its start, so a test can compare exact bytes. One of
// them fills an image instead and lets ty_render choose the cells. The stream belongs to the
// helper and is closed after the context that writes to it. The rest look at files and descriptors
// or run a program with its input and output in a scratch directory.
extern char **environ;

namespace savetest {

ty_context *opensave(const ty_savetarget &target, int width, int height) {
  ty_displayparams params{};
  params.width = width;
  params.height = height;
  ty_savetarget copy = target;
  return ty_init(&save_d, &params, &copy);
}

void draw(ty_context *c, const Picture &p) {
  for (int y = 0; y < p.height(); y++)
    for (int x = 0; x < p.width(); x++) {
      // The stride is the context's width, not the picture's: in a context 80 wide, row 1 column 2
      // is cell 82. The picture must fit, and attrs must have the shape of text.
      long pos = static_cast<long>(y) * c->params.width + x;
      c->textbuffer[pos] = static_cast<unsigned char>(p.text[y][x]);
      c->attrbuffer[pos] = static_cast<unsigned char>(p.attrs[y][x] - '0');
    }
}

std::string streamtext(FILE *f) {
  // A stream that was written must be flushed or repositioned before it is read.
  std::fflush(f);
  std::rewind(f);
  std::string s;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
  return s;
}

// A failure comes back as a marker text, so a comparison fails and shows the reason.
std::string savetostring(const ty_format *format, const Picture &p) {
  FILE *f = std::tmpfile();
  if (!f) return "<no tmpfile>";
  ty_context *c = opensave({nullptr, format, f}, p.width(), p.height());
  if (!c) {
    std::fclose(f);
    return "<ty_init failed>";
  }
  draw(c, p);
  ty_flush(c);
  ty_close(c);
  std::string s = streamtext(f);
  std::fclose(f);
  return s;
}

std::string savebytes(const ty_format *format, const std::vector<unsigned char> &text,
                      const std::vector<unsigned char> &attrs, int width) {
  FILE *f = std::tmpfile();
  if (!f) return "<no tmpfile>";
  // Rounds up: 5 cells at width 4 give (5 + 3) / 4 = 2 rows. The width must not be 0.
  int height = static_cast<int>((text.size() + width - 1) / width);
  ty_context *c = opensave({nullptr, format, f}, width, height);
  if (!c) {
    std::fclose(f);
    return "<ty_init failed>";
  }
  for (size_t i = 0; i < text.size(); i++) {
    c->textbuffer[i] = text[i];
    // Cells beyond the end of attrs are normal.
    c->attrbuffer[i] = i < attrs.size() ? attrs[i] : TY_NORMAL;
  }
  ty_flush(c);
  ty_close(c);
  std::string s = streamtext(f);
  std::fclose(f);
  return s;
}

std::string savecolours(const ty_format *format, const std::vector<ColourCell> &cells, int width,
                        int asked) {
  FILE *f = std::tmpfile();
  if (!f) return "<no tmpfile>";
  ty_displayparams params{};
  params.width = width;
  params.height = static_cast<int>((cells.size() + width - 1) / width);
  params.supported = asked;
  ty_savetarget target = {nullptr, format, f};
  ty_context *c = ty_init(&save_d, &params, &target);
  if (!c) {
    std::fclose(f);
    return "<ty_init failed>";
  }
  unsigned char *colours = ty_cellcolours(c);
  for (size_t i = 0; i < cells.size(); i++) {
    c->textbuffer[i] = cells[i].ch;
    c->attrbuffer[i] = cells[i].attr;
    // Six bytes a cell, so cell 2 takes bytes 12 to 17; without a colour buffer the colours are
    // dropped.
    if (colours) std::memcpy(colours + 6 * i, cells[i].rgb.data(), 6);
  }
  ty_flush(c);
  ty_close(c);
  std::string s = streamtext(f);
  std::fclose(f);
  return s;
}

ColourPicture rendercolours(const ty_format *format, int width, int height, int asked,
                            const char *label) {
  ColourPicture p;
  FILE *f = std::tmpfile();
  if (!f) return p;
  ty_displayparams params{};
  params.width = width;
  params.height = height;
  params.supported = asked;
  ty_savetarget target = {nullptr, format, f};
  ty_context *c = ty_init(&save_d, &params, &target);
  ty_renderparams *rp = ty_getrenderparams();
  if (c && rp) {
    // Without colours the renderers read the scene's green in imagebuffer.
    unsigned char *image = ty_colourimage(c, 1);
    const int w = c->imgwidth, h = c->imgheight;
    for (int y = 0; y < h; y++)
      for (int x = 0; x < w; x++) {
        const size_t at = static_cast<size_t>(y) * w + x;
        unsigned char px[3];
        // Hue runs from 0 to just under 6 across; light falls from 1 in the top row to 1/h in the
        // last.
        const double hue = 6.0 * x / w, light = 1.0 - double(y) / h;
        const double dx = x - 0.7 * w, dy = y - 0.5 * h;
        const bool disc = dx * dx + dy * dy < 0.05 * w * h;
        // Stripes are 3 pixels wide, repeat every 21 and move 3 to the left with each row down.
        const bool stripe = (x / 3 + y) % 7 == 0;
        for (int k = 0; k < 3; k++) {
          // Each channel peaks where its shifted hue is 3. At hue 3 red gives 1.5, green and blue
          // -0.5, which the clamp turns into pure red.
          double v = 1 - std::fabs(std::fmod(hue + 2 * k, 6.0) - 3) + 0.5;
          v = std::fmin(1, std::fmax(0, v)) * light;
          if (disc) v = k == 1 ? 0.9 : 0.1;
          // Comes after the disc so that stripes cross it too: its green 0.9 becomes 0.1.
          if (stripe) v = 1 - v;
          px[k] = static_cast<unsigned char>(std::lround(255 * v));
        }
        if (image) std::memcpy(image + 3 * at, px, 3);
        c->imagebuffer[at] = px[1];
      }
    ty_render(c, rp, 0, 0, width, height);
    // Must follow ty_render, which would overwrite the label.
    if (label) ty_puts(c, 1, 1, TY_NORMAL, label);
    ty_flush(c);
    p.width = width;
    p.height = height;
    p.supported = c->params.supported;
    const size_t cells = static_cast<size_t>(width) * height;
    // Copied out while the context is still open, since the buffers are its own.
    p.text.assign(c->textbuffer, c->textbuffer + cells);
    p.attrs.assign(c->attrbuffer, c->attrbuffer + cells);
    if (const unsigned char *colours = ty_cellcolours(c)) p.colours.assign(colours, colours + 6 * cells);
    p.document = streamtext(f);
  }
  // Reached also when only one of the two was obtained; free accepts null.
  std::free(rp);
  if (c) ty_close(c);
  std::fclose(f);
  return p;
}

// A file that cannot be opened reads as an empty string; fileexists tells the two apart.
std::string readfile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

bool fileexists(const std::string &path) { return std::filesystem::exists(path); }

// The listing holds a descriptor of its own, which is counted too, so compare two results rather
// than rely on one.
int openfiles() {
  int n = 0;
  std::error_code ec;
  for (auto it = std::filesystem::directory_iterator("/proc/self/fd", ec);
       !ec && it != std::filesystem::directory_iterator(); it.increment(ec))
    n++;
  return n;
}

TempDir::TempDir() {
  std::string templ = std::filesystem::temp_directory_path() / "tysave.XXXXXX";
  // mkdtemp replaces the X's in place; on failure path_ stays empty and the destructor removes
  // nothing.
  if (mkdtemp(templ.data())) path_ = templ;
}

TempDir::~TempDir() {
  std::error_code ec;
  if (!path_.empty()) std::filesystem::remove_all(path_, ec);
}

RunResult run(const std::vector<std::string> &argv, const std::string &input) {
  TempDir dir;
  std::string in = dir / "stdin", out = dir / "stdout";
  // The temporary stream closes at the end of this statement, so the input is complete before the
  // program starts. Files instead of pipes also mean that neither side can block on the other.
  std::ofstream(in, std::ios::binary) << input;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<char *> args;
  for (const auto &a : argv) args.push_back(const_cast<char *>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid;
  int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawnp returns its error number directly.
  if (rc != 0) return {-1, ""};
  int status = 0;
  if (waitpid(pid, &status, 0) < 0) return {-1, ""};
  // Death by a signal gives -1. The output is read before dir goes out of scope and deletes it.
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, readfile(out)};
}

bool haveprogram(const std::string &program) {
  const char *path = std::getenv("PATH");
  std::stringstream dirs(path ? path : "");
  std::string dir;
  // Empty PATH entries are skipped, and an unset PATH finds nothing.
  while (std::getline(dirs, dir, ':'))
    if (!dir.empty() && access((dir + "/" + program).c_str(), X_OK) == 0) return true;
  return false;
}

}  // namespace savetest
