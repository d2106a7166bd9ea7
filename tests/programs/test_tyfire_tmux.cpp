// tyfire in tmux under a real shell: it fills the pane, Ctrl-Z gives the
// shell its screen back as it was, fg repaints, a resize redraws, q ends it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

namespace {

// Owns a tmux server on a socket named after the process id, apart from the user's own server, and
// a scratch directory for files the shell inside writes.
class tmux {
 public:
  tmux() : socket_("tytest" + std::to_string(getpid())), dir_(std::string(TY_BINARY_DIR) + "/tmux-" + socket_) {
    run("mkdir -p " + dir_);
    // Without startup files bash shows its default prompt, which the test waits for.
    run(cmd("new-session -d -x 100 -y 30 -e TERM=tmux-256color -e LANG=C.UTF-8 "
            "'bash --norc --noprofile -i'"));
  }
  ~tmux() {
    run(cmd("kill-server") + " 2>/dev/null");
    run("rm -rf " + dir_);
  }
  std::string cmd(const std::string &args) const { return "tmux -L " + socket_ + " " + args; }
  // Reads until the command closes its output, trailing newline included; the exit status is
  // dropped, and a failed popen gives an empty string.
  static std::string run(const std::string &command) {
    std::string out;
    if (FILE *p = popen(command.c_str(), "r")) {
      char buf[4096];
      std::size_t n;
      while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
      pclose(p);
    }
    return out;
  }
  // The text passes through a shell first: a part in single quotes reaches tmux as one argument to
  // type, while a bare word such as Enter names a key.
  void keys(const std::string &k) { run(cmd("send-keys " + k)); }
  std::string format(const std::string &f) { return run(cmd("display -p '" + f + "'")); }
  std::string pane() { return run(cmd("capture-pane -p")); }
  // Tries every 20 ms, 500 times by default, then once more; the time spent in done comes on top
  // of ms.
  bool waitfor(const std::function<bool()> &done, int ms = 10000) {
    for (int i = 0; i < ms / 20; ++i) {
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return done();
  }
  // A file not there yet reads as empty, so callers can poll for content.
  std::string file(const std::string &name) {
    std::ifstream f(dir_ + "/" + name);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }
  const std::string &dir() const { return dir_; }

 private:
  // socket_ must stay declared before dir_, whose initialiser uses it.
  std::string socket_, dir_;
};

// The rightmost column showing something in the rows from `from` to the
// last but one (the fire's fed rows).
int rightmost(const std::string &pane, int from) {
  // Rows and columns count from 0, and -1 means that those rows are blank.
  std::istringstream in(pane);
  std::string line;
  int row = 0, right = -1;
  while (std::getline(in, line)) {
    if (row++ < from) continue;
    std::size_t end = line.find_last_not_of(' ');
    if (end != std::string::npos && static_cast<int>(end) > right) right = static_cast<int>(end);
  }
  return right;
}

TEST(Tmux, TyfireFillsSuspendsResumesResizesAndEnds) {
  tmux t;
  const std::string d = t.dir();
  ASSERT_TRUE(t.waitfor([&] { return t.pane().find_first_of("$#") != std::string::npos; }));  // the prompt
  t.keys("'stty -g > " + d + "/before' Enter");
  ASSERT_TRUE(t.waitfor([&] { return !t.file("before").empty(); }));
  t.keys(std::string("'") + TYFIRE + "' Enter");
  // The pane is 100 columns wide; a pane-sized fire reaches past column 90.
  ASSERT_TRUE(t.waitfor([&] { return t.format("#{alternate_on}") == "1\n" && rightmost(t.pane(), 25) >= 90; }))
      << t.pane();

  t.keys("C-z");
  // The shell's job notice shows that it has the terminal again, so typing is read by it and not
  // by the fire.
  ASSERT_TRUE(t.waitfor([&] { return t.pane().find("Stopped") != std::string::npos; })) << t.pane();
  EXPECT_EQ(t.format("#{alternate_on} #{cursor_flag} #{mouse_any_flag}"), "0 1 0\n");
  t.keys("'stty -g > " + d + "/stopped' Enter");
  ASSERT_TRUE(t.waitfor([&] { return !t.file("stopped").empty(); }));
  EXPECT_EQ(t.file("stopped"), t.file("before"));

  t.keys("fg Enter");
  // The shell's leftover words must be gone too, which shows a full repaint.
  ASSERT_TRUE(t.waitfor([&] {
    std::string p = t.pane();
    return t.format("#{alternate_on}") == "1\n" && rightmost(p, 25) >= 90 &&
           p.find("Stopped") == std::string::npos && p.find("stty") == std::string::npos;
  })) << t.pane();

  t.run(t.cmd("resize-window -x 130 -y 36"));
  // Column 117 lies beyond the old width of 100, so a fire still drawn at the old size cannot
  // pass.
  ASSERT_TRUE(t.waitfor([&] { return rightmost(t.pane(), 31) >= 117; })) << t.pane();

  t.keys("q");
  ASSERT_TRUE(t.waitfor([&] { return t.format("#{alternate_on}") == "0\n"; })) << t.pane();
  // The status is written before the settings, so once the file after has content, status is
  // complete.
  t.keys("'echo status=$? > " + d + "/status; stty -g > " + d + "/after' Enter");  // $?: fg's job
  ASSERT_TRUE(t.waitfor([&] { return !t.file("after").empty(); })) << t.pane();
  EXPECT_EQ(t.file("status"), "status=0\n");
  EXPECT_EQ(t.file("after"), t.file("before"));
  EXPECT_EQ(t.format("#{alternate_on} #{cursor_flag} #{mouse_any_flag}"), "0 1 0\n");
}

}  // namespace
