// Runs the built program as a user would: its options, where it finds its
// data, what it says without a display, and how it ends on a closed window
// or a signal (always through the normal shutdown, never a crash, leaving no
// shared memory behind).
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/tempdir.h"
#include "support/xvfb.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr const char* kProgram = TULM_DATA_DIR "/tulm";

struct RunResult {
  std::string output;  // standard output and error together
  int status = -1;     // exit status, or -1 when ended by a signal
};

// Runs the program to its end in `dir`, without a display, stdin closed.
RunResult run_in(const std::filesystem::path& dir, const std::vector<std::string>& args) {
  std::string command = "cd '" + dir.string() + "' && env -u DISPLAY -u WAYLAND_DISPLAY SDL_AUDIODRIVER=dummy '" +
                        std::string(kProgram) + "'";
  for (const std::string& a : args) command += " '" + a + "'";
  command += " 2>&1 </dev/null";
  RunResult r;
  std::FILE* p = popen(command.c_str(), "r");
  if (p == nullptr) return r;
  std::array<char, 4096> chunk;
  std::size_t n;
  while ((n = std::fread(chunk.data(), 1, chunk.size(), p)) > 0) r.output.append(chunk.data(), n);
  int status = pclose(p);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(ProgramTest, OptionsAndTheirMistakes) {
  TempDir dir = tempdir_make("tulm-options");
  const struct {
    std::vector<std::string> args;
    int status;
    const char* printed;
  } cases[] = {
      {{"--help"}, 0, "--integer-scale"},
      {{"-h"}, 0, "--integer-scale"},
      {{"--version"}, 0, "tulm " TULM_VERSION "\n"},
      {{"--bogus"}, 2, "unknown option '--bogus'"},
      {{"-w"}, 2, "unknown option '-w'"},
      {{"extra"}, 2, "unexpected argument 'extra'"},
      {{"--volume", "101"}, 2, "0 to 100"},
      {{"--volume", "-1"}, 2, "0 to 100"},
      {{"--volume", "5x"}, 2, "0 to 100"},
      {{"--volume"}, 2, "needs a value"},
      {{"--window=yes"}, 2, "takes no value"},
      {{"--data"}, 2, "needs a value"},
  };
  for (const auto& c : cases) {
    const RunResult r = run_in(dir.path, c.args);
    EXPECT_EQ(r.status, c.status) << c.args[0] << ": " << r.output;
    EXPECT_TRUE(has(r.output, c.printed)) << c.args[0] << ": " << r.output;
    // A mistake is told in one line and a pointer to the help, not the whole help.
    if (c.status == 2) {
      EXPECT_TRUE(has(r.output, "Try 'tulm --help' for more information.")) << c.args[0];
      EXPECT_FALSE(has(r.output, "Usage: tulm")) << c.args[0];
    }
  }
  // Good options are taken, and the show then goes on to its data.
  const RunResult ok = run_in(dir.path, {"--window", "--fullscreen", "--integer-scale", "--mute", "--volume=0"});
  EXPECT_EQ(ok.status, 1) << ok.output;
  EXPECT_TRUE(has(ok.output, "Graphics initialization failed.")) << ok.output;
  tempdir_remove(dir);
}

// Started from a folder without the data, the program finds it beside
// itself; a named folder without it gives the usual message.
TEST(ProgramTest, TheDataIsFoundBesideTheProgramAndANamedFolderIsKept) {
  TempDir dir = tempdir_make("tulm-nopack");
  RunResult r = run_in(dir.path, {});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(has(r.output, "Graphics initialization failed.")) << r.output;

  r = run_in(dir.path, {"--data", dir.path.string()});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(has(r.output, "tulm.dat")) << r.output;
  // Nothing of the graphics mode's start-up was reached.
  EXPECT_FALSE(has(r.output, "Graphics")) << r.output;

  r = run_in(dir.path, {"--data", (dir.path / "missing").string()});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(has(r.output, "cannot enter the data folder")) << r.output;

  r = run_in(dir.path, {"--data", TULM_DATA_DIR});
  EXPECT_TRUE(has(r.output, "Graphics initialization failed.")) << r.output;
  tempdir_remove(dir);
}

TEST(ProgramTest, WithoutADisplayItSaysSoAndNamesTheCapture) {
  TempDir dir = tempdir_make("tulm-nodisplay");
  const RunResult r = run_in(dir.path, {"--mute"});
  EXPECT_EQ(r.status, 1);
  const std::string first = "Graphics initialization failed.\n";
  ASSERT_TRUE(r.output.starts_with(first)) << r.output;
  const std::string second = r.output.substr(first.size());
  EXPECT_TRUE(has(second, "tulm-capture")) << r.output;
  EXPECT_TRUE(second.ends_with("\n") && std::count(second.begin(), second.end(), '\n') == 1) << r.output;
  tempdir_remove(dir);
}

// ---- The program on a display, ended from outside ----

struct Running {
  pid_t pid = -1;
  int status = -1;   // exit status once ended by exit
  int signal = 0;    // the signal that killed it, if one did
};

class ShowEnds : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!xvfb_start(server_, 800, 600)) GTEST_SKIP() << "Xvfb is not available";
    x_ = XOpenDisplay(nullptr);
    ASSERT_NE(x_, nullptr);
    dir_ = tempdir_make("tulm-ends");
  }
  void TearDown() override {
    if (show_.pid > 0) {
      kill(show_.pid, SIGKILL);
      waitpid(show_.pid, nullptr, 0);
    }
    if (x_ != nullptr) XCloseDisplay(x_);
    xvfb_stop(server_);
    tempdir_remove(dir_);
  }

  void start(bool ignore_sigint) {
    const std::string log = (dir_.path / "log.txt").string();
    show_.pid = fork();
    if (show_.pid == 0) {
      if (ignore_sigint) signal(SIGINT, SIG_IGN);  // as `tulm &` from a script
      setenv("SDL_AUDIODRIVER", "dummy", 1);
      int null = open("/dev/null", O_RDONLY);
      dup2(null, 0);
      int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      dup2(out, 1);
      dup2(out, 2);
      execl(kProgram, kProgram, "--window", static_cast<char*>(nullptr));
      _exit(127);
    }
    ASSERT_GT(show_.pid, 0);
  }
  bool ended() {
    int status = 0;
    if (show_.pid <= 0) return true;
    if (waitpid(show_.pid, &status, WNOHANG) != show_.pid) return false;
    show_.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    show_.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    show_.pid = -1;
    return true;
  }
  // Generous: the program may be slow under load, and ends long before.
  bool ends_within(double seconds) {
    const auto until = Clock::now() + std::chrono::duration<double>(seconds);
    while (Clock::now() < until) {
      if (ended()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }
  // The show's window, once it is there (found by the process id SDL sets).
  Window window(double seconds = 60) {
    const auto until = Clock::now() + std::chrono::duration<double>(seconds);
    while (Clock::now() < until && !ended()) {
      std::string command = "xdotool search --pid " + std::to_string(show_.pid) + " 2>/dev/null";
      std::FILE* p = popen(command.c_str(), "r");
      unsigned long id = 0;
      if (p != nullptr) {
        if (std::fscanf(p, "%lu", &id) != 1) id = 0;
        pclose(p);
      }
      if (id != 0) return static_cast<Window>(id);
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return 0;
  }
  std::string log() {
    std::ifstream in(dir_.path / "log.txt");
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  // System V shared memory segments created by `pid`, with whether each is
  // already marked for removal (it then goes when the last user detaches).
  static std::vector<bool> segments_of(pid_t pid) {
    std::vector<bool> marked;
    std::ifstream in("/proc/sysvipc/shm");
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) {
      long key, id, perms, size, cpid;
      if (std::sscanf(line.c_str(), "%ld %ld %lo %ld %ld", &key, &id, &perms, &size, &cpid) == 5 && cpid == pid)
        marked.push_back((perms & 01000) != 0);
    }
    return marked;
  }

  XvfbServer server_;
  ::Display* x_ = nullptr;
  TempDir dir_;
  Running show_;
};

// What a window manager sends when the user closes the window.
void close_request(::Display* x, Window w) {
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = w;
  e.xclient.message_type = XInternAtom(x, "WM_PROTOCOLS", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = static_cast<long>(XInternAtom(x, "WM_DELETE_WINDOW", False));
  e.xclient.data.l[1] = CurrentTime;
  XSendEvent(x, w, False, NoEventMask, &e);
  XFlush(x);
}

TEST_F(ShowEnds, ClosingTheWindowEndsWithStatusZero) {
  start(false);
  const Window w = window();
  ASSERT_NE(w, 0u) << log();
  close_request(x_, w);
  ASSERT_TRUE(ends_within(20)) << "still running after the window was closed";
  EXPECT_EQ(show_.signal, 0);
  EXPECT_EQ(show_.status, 0) << log();
}

TEST_F(ShowEnds, SignalsEndTheShowNormally) {
  for (int sig : {SIGINT, SIGTERM}) {
    start(false);
    ASSERT_NE(window(), 0u) << log();
    const pid_t pid = show_.pid;
    kill(pid, sig);
    ASSERT_TRUE(ends_within(20)) << "still running after signal " << sig;
    EXPECT_EQ(show_.signal, 0) << "killed by signal " << show_.signal << " after " << sig;
    EXPECT_EQ(show_.status, 0) << sig << ": " << log();
    EXPECT_TRUE(segments_of(pid).empty());
  }
}

// Started with SIGINT ignored, the program keeps ignoring it; the show goes on
// and still ends normally on SIGTERM.
TEST_F(ShowEnds, AnIgnoredInterruptStaysIgnored) {
  start(true);
  ASSERT_NE(window(), 0u) << log();
  for (int i = 0; i < 3; ++i) {
    kill(show_.pid, SIGINT);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }
  ASSERT_FALSE(ended()) << "ended on an ignored SIGINT, status " << show_.status << " signal " << show_.signal;
  kill(show_.pid, SIGTERM);
  ASSERT_TRUE(ends_within(20));
  EXPECT_EQ(show_.signal, 0);
  EXPECT_EQ(show_.status, 0) << log();
}

// The display's shared memory with the X server is marked for removal as soon
// as it is attached, so even a killed program leaves none behind.
TEST_F(ShowEnds, AKilledShowLeavesNoSharedMemory) {
  start(false);
  ASSERT_NE(window(), 0u) << log();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // frames are being shown
  const pid_t pid = show_.pid;
  for (bool marked : segments_of(pid)) EXPECT_TRUE(marked) << "a segment not marked for removal";
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  show_.pid = -1;
  // The X server lets go of a dead client's segments when it sees the
  // connection close.
  XSync(x_, False);
  std::vector<bool> left = segments_of(pid);
  for (int i = 0; i < 50 && !left.empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    XSync(x_, False);
    left = segments_of(pid);
  }
  EXPECT_TRUE(left.empty()) << left.size() << " segments left";
}

}  // namespace
