// The save driver and the stream drivers against writers that make stdio calls
// per cell (save) or per row (stream), on the same picture and the same bytes;
// a table of speed ratios at the end.
#include <benchmark/benchmark.h>
#include <pty.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "text/cp437.h"
#include "ratios.h"
#include "render/benchpicture.h"
#include "tylib.h"

namespace {

constexpr int kSaveWidth = 960, kSaveHeight = 540;
constexpr int kPageWidth = 80, kPageHeight = 25;

// A rendered picture in normal, dim and bold, copied into a save context.
ty_context *savecontext(const ty_format *format, std::FILE *out, int w, int h) {
  static ty_context *picture = nullptr;
  if (!picture || picture->params.width != w || picture->params.height != h) {
    if (picture) ty_close(picture);
    picture = benchpicture::open(w, h);
    ty_renderparams *rp = ty_getrenderparams();
    ty_render(picture, rp, 0, 0, w, h);
    std::free(rp);
  }
  ty_displayparams p{};
  p.width = w;
  p.height = h;
  ty_savetarget target = {nullptr, format, out};
  ty_context *c = ty_init(&save_d, &p, &target);
  if (!c) return nullptr;
  const size_t cells = static_cast<size_t>(w) * static_cast<size_t>(h);
  std::memcpy(c->textbuffer, picture->textbuffer, cells);
  std::memcpy(c->attrbuffer, picture->attrbuffer, cells);
  return c;
}

// The save driver's document written the way it used to be: stdio calls for
// every cell. Classic attributes only, as the benchmark picture has.
void stdiosave(const ty_context *c, const ty_format *f, std::FILE *out) {
  const char *replace[256] = {};
  for (const ty_replacement *r = f->replacements; r && r->source && r->replacement; r++)
    replace[static_cast<unsigned char>(r->source[0])] = r->replacement;
  bool plain[5];
  for (int a = 0; a < 5; a++) plain[a] = std::strcmp(f->charformat[a], "%s") == 0;
  std::fputs(f->head, out);
  for (int y = 0; y < c->params.height; y++) {
    int current = -1;
    for (int x = 0; x < c->params.width; x++) {
      size_t pos = static_cast<size_t>(y) * c->params.width + x;
      int attr = c->attrbuffer[pos];
      unsigned char ch = c->textbuffer[pos];
      if (ch == 0) ch = ' ';
      if ((f->flags & TY_PLAINSPACES) && ch == ' ' && attr != TY_REVERSE) attr = TY_NORMAL;
      if (attr != current) {
        if (current >= 0) std::fputs(f->attrend[current], out);
        current = attr;
        std::fputs(f->attrbegin[attr], out);
      }
      char glyph[4] = {static_cast<char>(ch), 0, 0, 0};
      if (ch < 32 || ch > 126) {
        const auto &g = ty::detail::cp437glyphs[ch];
        std::memcpy(glyph, g.bytes, g.length);
      }
      const char *text = replace[ch] ? replace[ch] : glyph;
      if (plain[attr])
        std::fputs(text, out);
      else
        std::fprintf(out, f->charformat[attr], text, text, text, text);
    }
    if (current >= 0) std::fputs(f->attrend[current], out);
    std::fputs(f->newline, out);
  }
  std::fputs(f->tail, out);
  std::fflush(out);
}

std::string contents(std::FILE *f) {
  std::rewind(f);
  std::string s;
  char buf[1 << 16];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) s.append(buf, n);
  return s;
}

// The two writers must agree byte for byte before they are timed; the size
// of the document, or 0 when they differ.
size_t sameoutput(const ty_format *f) {
  std::FILE *a = std::tmpfile(), *b = std::tmpfile();
  ty_context *c = savecontext(f, a, kSaveWidth, kSaveHeight);
  ty_flush(c);
  stdiosave(c, f, b);
  ty_close(c);
  std::string x = contents(a), y = contents(b);
  std::fclose(a);
  std::fclose(b);
  return x == y ? x.size() : 0;
}

void save(benchmark::State &state, const ty_format *f, bool driver, size_t bytes) {
  std::FILE *out = std::fopen("/dev/null", "w");
  ty_context *c = savecontext(f, out, kSaveWidth, kSaveHeight);
  for (auto _ : state) {
    if (driver)
      ty_flush(c);
    else
      stdiosave(c, f, out);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
  ty_close(c);
  std::fclose(out);
}

// A pseudo terminal whose output a thread reads away, standing in for the
// terminal standard output is on; standard error is put on it meanwhile.
class Pty {
 public:
  Pty() {
    if (openpty(&master_, &slave_, nullptr, nullptr, nullptr) != 0) std::abort();
    reader_ = std::thread([this] {
      char buf[1 << 16];
      while (!stop_ && read(master_, buf, sizeof buf) > 0) {
      }
    });
    std::fflush(stderr);
    saved_ = dup(2);
    dup2(slave_, 2);
  }
  ~Pty() {
    dup2(saved_, 2);
    close(saved_);
    stop_ = true;
    close(slave_);  // the reader's read ends with the last slave descriptor
    reader_.join();
    close(master_);
  }
  int slave() const { return slave_; }

 private:
  int master_ = -1, slave_ = -1, saved_ = -1;
  std::atomic<bool> stop_{false};
  std::thread reader_;
};

// A page written the way the stream drivers used to: one fwrite per row on a
// line-buffered stream, as standard output is on a terminal.
void stdiopage(const ty_context *c, std::FILE *f) {
  const unsigned char *row = c->textbuffer;
  for (int y = 0; y < c->params.height; ++y, row += c->params.width) {
    std::fwrite(row, 1, static_cast<size_t>(c->params.width), f);
    std::fputc('\n', f);
  }
  std::fputs("\f\n", f);
  std::fflush(f);
}

void stream(benchmark::State &state, bool driver) {
  ty_context *picture = savecontext(&ty_text_format, nullptr, kPageWidth, kPageHeight);
  Pty pty;
  ty_displayparams p{};
  p.width = kPageWidth;
  p.height = kPageHeight;
  ty_context *c = ty_init(&stderr_d, &p, nullptr);
  std::memcpy(c->textbuffer, picture->textbuffer, kPageWidth * kPageHeight);
  std::FILE *linebuffered = fdopen(dup(pty.slave()), "w");
  setvbuf(linebuffered, nullptr, _IOLBF, BUFSIZ);
  for (auto _ : state) {
    if (driver)
      ty_flush(c);
    else
      stdiopage(c, linebuffered);
  }
  state.SetItemsProcessed(state.iterations());
  std::fclose(linebuffered);
  ty_close(c);
  ty_close(picture);
}

const struct {
  const char *name;
  const ty_format *format;
} kSaveFormats[] = {{"html", &ty_html_format}, {"ansi", &ty_ansi_format},
                    {"text", &ty_text_format}};

}  // namespace

int main(int argc, char **argv) {
  for (const auto &f : kSaveFormats) {
    size_t bytes = sameoutput(f.format);
    if (!bytes) {
      std::fprintf(stderr, "the %s writers differ\n", f.name);
      return 1;
    }
    benchmark::RegisterBenchmark((std::string("save_") + f.name + "/driver").c_str(), save,
                                 f.format, true, bytes);
    benchmark::RegisterBenchmark((std::string("save_") + f.name + "/stdio").c_str(), save,
                                 f.format, false, bytes);
  }
  benchmark::RegisterBenchmark("stream_pty_80x25/driver", stream, true);
  benchmark::RegisterBenchmark("stream_pty_80x25/stdio", stream, false);
  benchmark::Initialize(&argc, argv);
  benchratios::Collector runs;
  benchmark::RunSpecifiedBenchmarks(&runs);
  std::printf("\nSpeed ratios (driver / stdio writer, same bytes):\n");
  for (const auto &f : kSaveFormats) {
    std::string base = std::string("save_") + f.name;
    double x = runs.rate(base + "/driver", "bytes_per_second");
    double y = runs.rate(base + "/stdio", "bytes_per_second");
    if (x > 0 && y > 0)
      std::printf("  save %-5s %dx%d  %7.1f MB/s vs %7.1f MB/s  %5.2fx\n", f.name, kSaveWidth,
                  kSaveHeight, x / 1e6, y / 1e6, x / y);
  }
  double x = runs.rate("stream_pty_80x25/driver"), y = runs.rate("stream_pty_80x25/stdio");
  if (x > 0 && y > 0)
    std::printf("  stream pty 80x25  %7.0f pages/s vs %7.0f pages/s  %5.2fx\n", x, y, x / y);
  benchmark::Shutdown();
  return 0;
}
