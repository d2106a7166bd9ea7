// A small full-screen program for the pseudo-terminal tests: opens the
// drivers automatically, shows labels, keys, a tiny line editor and mouse
// events. Usage: consoleprog [options]
// screen|prompt|wait|poll|fire|exit|probe|paste|signals|drag|cell
#include <signal.h>
#include <sys/resource.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tylib.h"

namespace {

// Runs one mode per process, chosen by the single argument that is left after ty_parseoptions, and
// prints results for a test to read. main saves the terminal settings here before the console is
// opened, so that screen and cell can compare with them at the end. Results on standard output are
// printed after ty_close wherever a context was opened, so they do not land in the full screen.
// The exit code is 1 for unusable arguments, 3 for no console and 4 for a keyboard or mouse that
// could not be set up.
termios before;

// Compares field by field and leaves out the line speeds; settings that cannot be read count as
// changed.
bool sametermios() {
  termios now;
  if (tcgetattr(0, &now) != 0) return false;
  return now.c_iflag == before.c_iflag && now.c_oflag == before.c_oflag &&
         now.c_lflag == before.c_lflag && now.c_cflag == before.c_cflag &&
         std::memcmp(now.c_cc, before.c_cc, sizeof now.c_cc) == 0;
}

// User and system microseconds are added before the division, so their fractions are not cut off
// separately: 1.200000 s and 0.050000 s give 1250.
long cpums() {
  rusage u;
  getrusage(RUSAGE_SELF, &u);
  return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1000L +
         (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1000;
}

long wallms() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1000L + t.tv_nsec / 1000000;
}

void drawscreen(ty_context *c) {
  ty_puts(c, 0, 0, TY_SPECIAL, "Console test");
  const char *names[] = {"normal", "dim", "bold", "boldfont", "reverse"};
  int x = 0;
  // The loop index doubles as the attribute number. Each name starts one blank after the last, at
  // columns 0, 7, 11, 16 and 25.
  for (int a = 0; a < 5; ++a) {
    ty_puts(c, x, 1, a, names[a]);
    x += static_cast<int>(std::strlen(names[a])) + 1;
  }
  // Every character code, 50 per row from row 2.
  for (int code = 0; code < 256; ++code) {
    // Code 255 lands in row 7, column 5, so the buffer must be at least 50 wide and 8 high. The
    // first "key" line later overwrites codes 250 to 255.
    c->textbuffer[(2 + code / 50) * c->params.width + code % 50] = static_cast<unsigned char>(code);
  }
}

int screen(ty_context *c) {
  // The keyboard is required because only 'q' ends the loop; without a mouse the screen still
  // works.
  if (!ty_autoinitkbd(c, 0)) return 4;
  int mouse = ty_autoinitmouse(c, 0);
  drawscreen(c);
  ty_printf(c, 0, 9, TY_NORMAL, "display %s keyboard %s mouse %s", c->display->shortname,
            c->keyboard->shortname, mouse ? c->mouse->shortname : "none");
  std::string text;
  std::size_t cursor = 0;
  for (;;) {
    // The empty string padded to 20 blanks wipes what a longer text left behind on the row.
    ty_printf(c, 0, 10, TY_NORMAL, "edit:[%s]%-20s", text.c_str(), "");
    ty_printf(c, 0, 11, TY_NORMAL, "cursor:%zu  ", cursor);
    ty_flush(c);
    int ev = ty_getevent(c, 1);
    if (ev == 'q') break;
    if (ev == TY_MOUSE) {
      int mx, my, mb;
      ty_getmouse(c, &mx, &my, &mb);
      // Prints what ty_getmouse returned beside the context's own fields, so that a test can
      // compare the two.
      ty_printf(c, 0, 8, TY_NORMAL, "mouse x:%i y:%i b:%i ctx:%i,%i,%i     ", mx, my, mb,
                c->mousex, c->mousey, c->mousebuttons);
      continue;
    }
    ty_printf(c, 0, 7, TY_NORMAL, "key %i     ", ev);
    // The cursor stays between 0 and text.size(). With "abc" and the cursor at 2, backspace moves
    // it to 1 and erases 'b', leaving "ac".
    if (ev == TY_BACKSPACE && cursor > 0) text.erase(--cursor, 1);
    if (ev == TY_LEFT && cursor > 0) --cursor;
    if (ev == TY_RIGHT && cursor < text.size()) ++cursor;
    if (ev >= 32 && ev < 127) text.insert(cursor++, 1, static_cast<char>(ev));
  }
  ty_close(c);
  std::printf("termios %s\n", sametermios() ? "restored" : "changed");
  return 0;
}

// The program's own handlers, and what each signal's disposition is.
void own(int) {}

// Passing a null new action only queries the signal, so asking does not disturb what is installed.
const char *disposition(int s) {
  struct sigaction a;
  sigaction(s, nullptr, &a);
  if (a.sa_handler == own) return "own";
  if (a.sa_handler == SIG_IGN) return "ignored";
  if (a.sa_handler == SIG_DFL) return "default";
  if (a.sa_handler == breakfunc) return "breakfunc";
  return "other";
}

// Returns text instead of printing it, so the state can be taken while the full screen is open and
// shown later.
std::string dispositions(const char *when) {
  char line[128];
  std::snprintf(line, sizeof line, "%s: INT %s ALRM %s HUP %s TERM %s\n", when, disposition(SIGINT),
                disposition(SIGALRM), disposition(SIGHUP), disposition(SIGTERM));
  return line;
}

// Must run before ty_autoinit, so that the library finds handlers already in place. SIGTERM is
// left alone as the case without a handler of the program's own.
void installown() {
  struct sigaction a;
  std::memset(&a, 0, sizeof a);
  a.sa_handler = own;
  sigaction(SIGINT, &a, nullptr);
  sigaction(SIGALRM, &a, nullptr);
  signal(SIGHUP, SIG_IGN);
}

// Edits one line of up to 10000 characters, then reports its length and sum.
int paste(ty_context *c) {
  if (!ty_autoinitkbd(c, 0)) return 4;
  // Static storage starts out zeroed, so the edit begins with an empty line.
  static char text[10002];
  ty_puts(c, 0, 0, TY_SPECIAL, "paste here");
  ty_edit(c, 0, 1, 40, text, 10001);
  ty_close(c);
  unsigned long sum = 0;
  std::size_t n = std::strlen(text);
  // The sum depends on order as well as content: "ab" gives 97 * 31 + 98 = 3105, "ba" gives 3135.
  // Overflow simply wraps, as the type is unsigned.
  for (std::size_t i = 0; i < n; ++i) sum = sum * 31 + static_cast<unsigned char>(text[i]);
  std::printf("pasted %zu sum %lu\n", n, sum);
  return 0;
}

// Takes events until 'q', then lists the mouse state the context held at
// each TY_MOUSE. It waits a moment before the first read, so that reports
// sent meanwhile arrive in one read.
int drag(ty_context *c) {
  if (!ty_autoinitkbd(c, 0) || !ty_autoinitmouse(c, 0)) return 4;
  ty_puts(c, 0, 0, TY_SPECIAL, "drag here");
  ty_flush(c);
  usleep(300 * 1000);
  std::string seen;
  for (int ev; (ev = ty_getevent(c, 1)) != 'q';) {
    if (ev != TY_MOUSE) continue;
    char state[48];
    // Copied at each event, because the next one may change these fields. Three ints of 11
    // characters with their separators still fit in 48 bytes.
    std::snprintf(state, sizeof state, " %d,%d,%d", c->mousex, c->mousey, c->mousebuttons);
    seen += state;
  }
  ty_close(c);
  std::printf("events%s\n", seen.c_str());
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  if (!ty_parseoptions(nullptr, nullptr, &argc, argv) || argc != 2) return 1;
  std::string mode = argv[1];
  tcgetattr(0, &before);
  if (mode == "cell") {
    // The cell size as the terminal tells it, before any full-screen use,
    // then whether the terminal's settings came back as they were.
    int w = 0, h = 0;
    int known = ty_cellpixels(&w, &h);
    termios after;
    tcgetattr(0, &after);
    bool same = after.c_lflag == before.c_lflag && after.c_cc[VMIN] == before.c_cc[VMIN];
    if (known)
      std::printf("cell %dx%d %s\n", w, h, same ? "restored" : "changed");
    else
      std::printf("cell unknown %s\n", same ? "restored" : "changed");
    return 0;
  }
  if (mode == "signals") installown();
  std::printf("before the console\n");
  // Flushed so that this line leaves stdio's buffer before the console writes anything of its own.
  std::fflush(stdout);
  ty_context *c = ty_autoinit(&ty_defparams);
  if (mode == "signals" && c) {
    std::string open = dispositions("open");  // shown after the full screen is gone
    ty_close(c);
    std::printf("%s%s", open.c_str(), dispositions("closed").c_str());
    return 0;
  }
  if (mode == "paste" && c) return paste(c);
  if (mode == "drag" && c) return drag(c);
  // Handled ahead of the check for a null context, because a failed start is reported here as
  // "none"; the && keeps the driver calls from seeing null.
  if (mode == "probe") {
    // The drivers automatic initialisation chose, named on standard error.
    int kbd = c && ty_autoinitkbd(c, 0);
    int mouse = c && ty_autoinitmouse(c, 0);
    std::fprintf(stderr, "display %s keyboard %s mouse %s hMou %u\n",
                 c ? c->display->shortname : "none", kbd ? c->keyboard->shortname : "none",
                 mouse ? c->mouse->shortname : "none", hMou);
    if (c) ty_close(c);
    return 0;
  }
  if (!c) {
    std::printf("no console\n");
    return 3;
  }
  if (mode == "screen") return screen(c);
  if (mode == "prompt") {
    ty_printf(c, 0, 0, TY_SPECIAL, "size %ix%i on %s", c->params.width, c->params.height,
              c->display->shortname);
    ty_flush(c);
    if (!ty_autoinitkbd(c, 0)) return 4;
    ty_getkey(c, 1);
    int w = c->params.width, h = c->params.height;
    ty_close(c);
    std::printf("size was %ix%i\n", w, h);
    return 0;
  }
  if (mode == "wait" || mode == "poll") {
    if (!ty_autoinitkbd(c, 0)) return 4;
    ty_puts(c, 0, 0, TY_SPECIAL, "waiting");
    ty_flush(c);
    // Measured from after the flush, so start-up and drawing do not count. The CPU time then sets
    // a blocking wait apart from the polling loop.
    long cpu = cpums(), wall = wallms();
    if (mode == "wait") {
      ty_getkey(c, 1);
    } else {
      while (!ty_getkey(c, 0)) {
      }
    }
    cpu = cpums() - cpu;
    wall = wallms() - wall;
    ty_close(c);
    std::printf("waited %ld ms, cpu %ld ms\n", wall, cpu);
    return 0;
  }
  if (mode == "fire") {
    for (unsigned frame = 0;; ++frame) {
      for (int i = 0; i < c->params.width * c->params.height; ++i) {
        // The next frame moves each cell one character on: cell 0 shows '-' in frame 3 and '=' in
        // frame 4. The loop has no exit, so the program runs until a signal ends it.
        c->textbuffer[i] = static_cast<unsigned char>(" .:-=+*#%@"[(i * 7 + frame) % 10]);
        c->attrbuffer[i] = static_cast<unsigned char>((i + frame) % 3);
      }
      ty_puts(c, 0, 0, TY_SPECIAL, "fire");
      ty_flush(c);
      usleep(5000);
    }
  }
  if (mode == "exit") {
    ty_puts(c, 0, 0, TY_SPECIAL, "leaving without close");
    ty_flush(c);
    std::exit(0);
  }
  return 1;
}
