// Runs a program on a pseudo-terminal whose output a terminal emulator reads.
#pragma once
#include <sys/types.h>
#include <termios.h>

#include <functional>
#include <string>
#include <vector>

#include "vtscreen.h"

class ptyrun {
 public:
  ptyrun(int rows, int cols);
  ~ptyrun();

  // Starts argv; with `stdoutfile` standard output goes to that file instead
  // of the terminal. `env` entries (NAME=value) are added.
  void start(const std::vector<std::string> &argv, const std::string &stdoutfile = "",
             const std::vector<std::string> &env = {});
  void send(const std::string &bytes);
  // Text written to the terminal by someone else (a shell, say).
  void print(const std::string &bytes);
  // The terminal takes a new size (the program gets SIGWINCH).
  void resize(int rows, int cols);
  // With job control (set before start) the program runs in a process group
  // of its own under a small shell-like supervisor: when the program stops,
  // the supervisor takes the terminal back and prints "[stopped]"; fg()
  // gives the terminal to the program again and continues it.
  bool jobcontrol = false;
  bool waitstopped(int timeoutms = 10000);
  void fg();
  // Reads output until `done` holds or the time is up; returns `done`.
  bool waitfor(const std::function<bool()> &done, int timeoutms = 10000);
  // Some row of the screen contains `text`.
  bool shows(const std::string &text) const;
  bool waitshow(const std::string &text, int timeoutms = 10000);
  // Waits for the end of the program: its exit status, 128 + signal when
  // killed, -1 on time-out (the program is then killed).
  int wait(int timeoutms = 10000);
  void kill(int signal);
  // The terminal goes away under the program: the master side is closed.
  void hangup();
  // Set before start: the program starts with SIGHUP ignored.
  bool ignorehangup = false;
  // Processor time the running program has used so far, in milliseconds;
  // after wait(), the time the program used in all.
  long cpums() const;
  // The terminal's settings now and before the start.
  termios settings() const;
  const termios &initial() const { return initial_; }
  static bool same(const termios &a, const termios &b);
  std::string screentext() const;

  vtscreen vt;
  std::string output;  // every byte the program wrote to the terminal
  // Act as a terminal that can be resized by the program (ESC [ 8 ; r ; c t).
  bool resizable = false;
  int resizes = 0;
  // Act as a terminal that answers the device attributes (ESC [ c) and, with
  // a cell size set, the cell size in pixels (ESC [ 16 t), `answerdelayms`
  // after the question.
  bool answersattributes = false;
  int cellwidth = 0, cellheight = 0;
  int answerdelayms = 0;
  // The pixel size the kernel's window size reports (set before start).
  void pixels(int xpixels, int ypixels);

 private:
  void pump(int timeoutms);
  [[noreturn]] void supervise(std::vector<char *> &args);
  void resizerequests();
  void answerqueries();
  std::size_t scanned_ = 0, queried_ = 0;
  int master_ = -1, slave_ = -1;
  pid_t pid_ = -1;
  long usedms_ = -1;  // processor time of the program that ended
  termios initial_{};
};
