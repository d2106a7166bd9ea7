// The recording console: each service appends a line to the trace.
#include "os2fake.h"

#include <unistd.h>

#include <cstdarg>
#include <cstdio>

namespace ty::detail {
namespace {

fakeconsole console;

void record(const char *format, ...) __attribute__((format(printf, 1, 2)));
// Formats one trace line, cut to 255 characters by the buffer. The echo goes straight to
// descriptor 2, with no stdio buffer that an abort could lose.
void record(const char *format, ...) {
  char line[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  console.trace.emplace_back(line);
  if (console.echo) {
    ssize_t n = ::write(2, line, console.trace.back().size());
    n = ::write(2, "\n", 1);
    (void)n;
  }
}

int getmode(viomode *m) {
  record("getmode length=%u", m->length);
  // The caller's length is saved because the struct copy below overwrites it.
  std::uint16_t length = m->length;
  *m = console.mode;
  m->length = length;
  return console.getmoderesult;
}

int setmode(const viomode *m) {
  record("setmode type=%u colorbits=%u %ux%u hres=%u vres=%u formatid=%u attrcount=%u",
         m->type, m->colorbits, m->columns, m->rows, m->hres, m->vres, m->formatid,
         m->attrcount);
  // The mode is kept even when setmoderesult reports a failure, and getmode goes on answering with
  // console.mode.
  console.modes.push_back(*m);
  return console.setmoderesult;
}

void getcursor(viocursor *c) {
  record("getcursor");
  *c = console.cursor;
}

void setcursor(const viocursor *c) {
  record("setcursor start=%u end=%u width=%u attribute=%d", c->start, c->end, c->width,
         c->attribute);
  console.cursors.push_back(*c);
}

void setcursorpos(int row, int col) { record("setcursorpos row=%d col=%d", row, col); }

void writecells(const unsigned char *cells, int length, int row, int col) {
  record("writecells row=%d col=%d length=%d", row, col, length);
  // The length counts bytes, and the row is replaced whole: 4 bytes written at column 10 leave a
  // row of just those 4, with the column only in the trace.
  console.rows[row].assign(cells, cells + length);
}

void scrollup(int top, int left, int bottom, int right, int lines, const unsigned char cell[2]) {
  record("scrollup %d %d %d %d lines=%d cell=%02x,%02x", top, left, bottom, right, lines,
         cell[0], cell[1]);
}

int haskeyboard() {
  record("haskeyboard");
  return console.keyboard;
}

void readkey(keyinfo *k) {
  record("readkey");
  *k = {};
  // With no key queued the caller gets an all-zero record at once instead of waiting.
  if (!console.keys.empty()) {
    *k = console.keys.front();
    console.keys.pop_front();
  }
}

int mouopen(const char *driver, std::uint16_t *handle) {
  record("mouopen %s", driver ? driver : "(none)");
  int result = 0;
  // With openresults {5, 0} the first open returns 5 and leaves *handle untouched; the second
  // returns 0 and stores console.handle. Once the queue is empty, opens succeed.
  if (!console.openresults.empty()) {
    result = console.openresults.front();
    console.openresults.pop_front();
  }
  if (result == 0) *handle = console.handle;
  return result;
}

void mouclose(std::uint16_t h) { record("mouclose %u", h); }
void mousetmask(std::uint16_t mask, std::uint16_t h) { record("mousetmask 0x%x %u", mask, h); }
void mousetstatus(std::uint16_t s, std::uint16_t h) { record("mousetstatus 0x%x %u", s, h); }
void moudrawptr(std::uint16_t h) { record("moudrawptr %u", h); }

void mougetpos(moupos *pos, std::uint16_t h) {
  record("mougetpos %u", h);
  *pos = console.position;
}

void moureadevent(mouevent *e, std::uint16_t h) {
  record("moureadevent %u", h);
  *e = {};
  if (!console.events.empty()) {
    *e = console.events.front();
    console.events.pop_front();
  }
}

void yield() {
  record("yield");
  ++console.yields;
  // The hook runs after the count, so it sees the current yield included. It may change the
  // console, for instance queue a key that ends a polling loop.
  if (console.onyield) console.onyield(console);
}

// The entries are matched by position, so their order must follow the members of platform.
const platform fakeplatform = {
    getmode,  setmode,      getcursor, setcursor,  setcursorpos, writecells,
    scrollup, haskeyboard,  readkey,   mouopen,    mouclose,     mousetmask,
    mousetstatus, moudrawptr, mougetpos, moureadevent, yield,
};

}  // namespace

// Searching backwards from position 0 can match only at the start of a line: "setcursor" also
// finds "setcursorpos row=0 col=0", but not "getcursor".
std::vector<std::string> fakeconsole::from(const std::string &prefix) const {
  for (std::size_t i = 0; i < trace.size(); ++i)
    if (trace[i].rfind(prefix, 0) == 0) return {trace.begin() + static_cast<long>(i), trace.end()};
  return trace;
}

fakeconsole &installfake() {
  // Assigning to the one static object keeps references from earlier calls valid; they then see
  // the fresh state.
  console = fakeconsole{};
  setos2platform(&fakeplatform);
  return console;
}

fakeconsole &fake() { return console; }

keyinfo fakekey(std::uint8_t chr, std::uint8_t scan, bool extended) {
  keyinfo k{};
  k.chr = chr;
  k.scan = scan;
  // kKeyRead is set in every made key, which tells it from the zeroed record that readkey gives
  // when the queue is empty.
  k.status = static_cast<std::uint8_t>(kKeyRead | (extended ? kKeyExtended : 0));
  return k;
}

}  // namespace ty::detail
