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
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/files.h"
#include "support/png_rgb.h"
#include "support/poll.h"
#include "support/process.h"
#include "support/tempdir.h"
#include "support/xscreen.h"
#include "support/xvfb.h"

namespace {

constexpr const char* kProgram = TULM_DATA_DIR "/tulm";

struct RunResult {
  std::string output;  // standard output and error together
  int status = -1;     // exit status, or -1 when ended by a signal
};

// Runs `program` to its end in `dir`, without a display, stdin closed.
RunResult run_program(const std::string& program, const std::filesystem::path& dir,
                      const std::vector<std::string>& args) {
  std::string command = "cd '" + dir.string() + "' && env -u DISPLAY -u WAYLAND_DISPLAY SDL_AUDIODRIVER=dummy '" +
                        program + "'";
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

RunResult run_in(const std::filesystem::path& dir, const std::vector<std::string>& args) {
  return run_program(kProgram, dir, args);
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
      {{"--vsync=no"}, 2, "takes no value"},
      {{"--help"}, 0, "--no-vsync"},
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
  const RunResult ok =
      run_in(dir.path, {"--window", "--fullscreen", "--integer-scale", "--vsync", "--no-vsync", "--mute", "--volume=0"});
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

// -h is --help in each of the three programs.
TEST(ProgramTest, DashHIsTheHelpInEveryProgram) {
  TempDir dir = tempdir_make("tulm-dash-h");
  for (const char* name : {"tulm", "tulm-capture", "tulm-pack"}) {
    const std::string program = std::string(TULM_DATA_DIR) + "/" + name;
    const RunResult help = run_program(program, dir.path, {"--help"});
    const RunResult h = run_program(program, dir.path, {"-h"});
    EXPECT_EQ(help.status, 0) << name << ": " << help.output;
    EXPECT_EQ(h.status, 0) << name << ": " << h.output;
    EXPECT_TRUE(has(help.output, "--help")) << name << ": " << help.output;
    EXPECT_EQ(h.output, help.output) << name;
  }
  tempdir_remove(dir);
}

// Data found nowhere: after the message of the file the show could not open
// (on standard output, as it always was), standard error names every folder
// looked in and the file each lacks. tulm-capture says the same.
TEST(ProgramTest, DataFoundNowhereSaysWhereItLookedAndWhatWasMissing) {
  TempDir dir = tempdir_make("tulm-nodata");
  ASSERT_FALSE(dir.path.empty());
  namespace fs = std::filesystem;
  // Copies of the programs with no data beside them, in <dir>/bin.
  const fs::path bin = dir.path / "bin", empty = dir.path / "empty", only_dat = dir.path / "only-dat";
  for (const fs::path& d : {bin, empty, only_dat}) fs::create_directories(d);
  for (const char* name : {"tulm", "tulm-capture"}) fs::copy_file(fs::path(TULM_DATA_DIR) / name, bin / name);
  fs::copy_file(fs::path(TULM_DATA_DIR) / "tulm.dat", only_dat / "tulm.dat");
  const std::string tulm = (bin / "tulm").string(), capture = (bin / "tulm-capture").string();
  const RunResult installed = run_program(tulm, dir.path, {"--version"});
  ASSERT_EQ(installed.status, 0) << installed.output;

  const std::string cant_open = "Can't open the data file tulm.dat!\n";
  const std::string looked = ": no folder holds both tulm.dat and tulm.xm; looked in:\n";
  auto line = [](const fs::path& folder, const char* what) { return "  " + folder.string() + ": " + what + "\n"; };

  // Nothing in the current folder nor beside the program.
  RunResult r = run_program(tulm, empty, {});
  if (has(r.output, "Graphics")) GTEST_SKIP() << "the data is installed on this machine: " << r.output;
  EXPECT_EQ(r.status, 1);
  ASSERT_TRUE(r.output.starts_with(cant_open + "tulm" + looked)) << r.output;
  EXPECT_TRUE(has(r.output, line(empty, "tulm.dat and tulm.xm missing"))) << r.output;
  EXPECT_TRUE(has(r.output, line(bin, "tulm.dat and tulm.xm missing"))) << r.output;
  EXPECT_TRUE(has(r.output, "  " + (dir.path / "share/tulm").string() + ": no such folder\n")) << r.output;
  const RunResult capture_r = run_program(capture, empty, {"--no-video"});
  EXPECT_EQ(capture_r.status, 1);
  std::string as_capture = r.output.substr(cant_open.size());
  as_capture.insert(4, "-capture");
  EXPECT_EQ(capture_r.output, as_capture) << "tulm-capture says it otherwise";

  // --data naming an empty folder: that folder alone.
  r = run_program(tulm, dir.path, {"--data", empty.string()});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.output, cant_open + "tulm" + looked + line(empty, "tulm.dat and tulm.xm missing"));
  EXPECT_EQ(run_program(capture, dir.path, {"--data", empty.string()}).output,
            "tulm-capture" + looked + line(empty, "tulm.dat and tulm.xm missing"));

  // A folder with the pack alone: the show loads it and then misses the
  // music, as it says in its own words; the folder lacks tulm.xm.
  for (const std::vector<std::string>& args : {std::vector<std::string>{"--data", only_dat.string()},
                                                std::vector<std::string>{}}) {
    r = run_program(tulm, args.empty() ? only_dat : dir.path, args);
    EXPECT_EQ(r.status, 1) << r.output;
    const std::size_t report = r.output.find("tulm" + looked);
    ASSERT_NE(report, std::string::npos) << r.output;
    EXPECT_TRUE(has(r.output.substr(0, report), "tulm.xm")) << "the show's own message comes first: " << r.output;
    EXPECT_TRUE(has(r.output.substr(report), line(only_dat, "tulm.xm missing"))) << r.output;
    EXPECT_FALSE(has(r.output, cant_open)) << r.output;
  }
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

// Waits for what the design says will happen; the limit is for a loaded
// machine, far beyond what the program takes.
constexpr double kGenerous = 60.0;

// Whether process `pid` ignores or catches signal `sig`, from its status in
// /proc (SigIgn and SigCgt: one bit per signal, signal 1 lowest, in hex).
bool signal_disposition(pid_t pid, int sig, const char* field) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(field, 0) != 0) continue;
    const unsigned long long mask = std::stoull(line.substr(std::strlen(field)), nullptr, 16);
    return (mask >> (sig - 1) & 1) != 0;
  }
  return false;
}
bool signal_ignored(pid_t pid, int sig) { return signal_disposition(pid, sig, "SigIgn:"); }
bool signal_caught(pid_t pid, int sig) { return signal_disposition(pid, sig, "SigCgt:"); }

class ShowEnds : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!xvfb_start(server_, 800, 600)) GTEST_SKIP() << "Xvfb is not available";
    x_ = XOpenDisplay(nullptr);
    ASSERT_NE(x_, nullptr);
    dir_ = tempdir_make("tulm-ends");
  }
  void TearDown() override {
    process_wait(show_, 0);  // kills one still running
    if (x_ != nullptr) XCloseDisplay(x_);
    xvfb_stop(server_);
    tempdir_remove(dir_);
  }

  // The program in a window, started from a folder without the data, with
  // SIGINT ignored when asked (as `tulm &` from a script).
  void start(bool ignore_sigint, std::vector<std::pair<std::string, std::string>> env = {}) {
    env.emplace_back("SDL_AUDIODRIVER", "dummy");
    show_ = process_start(kProgram, dir_.path.string(), env, log_path(), {"--window"},
                          ignore_sigint ? std::vector<int>{SIGINT} : std::vector<int>{});
    ASSERT_GT(show_.pid, 0);
  }
  // The show's window, once it is there (found by the process id SDL sets);
  // 0 when the program ended first.
  Window window() {
    Window w = 0;
    poll_until([&] { return process_ended(show_) || (w = xscreen_window_of(show_.pid)) != 0; }, kGenerous,
               std::chrono::milliseconds(100));
    return w;
  }
  std::string log_path() const { return (dir_.path / "log.txt").string(); }
  std::string log() { return file_text(log_path()); }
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
  // Waits until the display's picture is shared with the X server: a
  // segment the program made, marked for removal once both have attached it.
  // Without one, nothing here could show that the program leaves none.
  bool shares_its_picture(pid_t pid) {
    return poll_until([&] {
      const std::vector<bool> s = segments_of(pid);
      return !s.empty() && std::all_of(s.begin(), s.end(), [](bool marked) { return marked; });
    }, kGenerous, std::chrono::milliseconds(20));
  }
  // Waits until no segment made by `pid` is left; the X server lets go of a
  // client's segments when it sees the client detach or its connection close.
  bool segments_gone(pid_t pid) {
    return poll_until([&] {
      XSync(x_, False);
      return segments_of(pid).empty();
    }, kGenerous, std::chrono::milliseconds(50));
  }

  XvfbServer server_;
  ::Display* x_ = nullptr;
  TempDir dir_;
  ChildProcess show_;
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

// F12 in the real program saves the picture that the screen shows (at 1x in
// a window on this 800x600 screen) in the pictures folder of the program's
// home, and says where. Taken while the end picture stands still, so that
// the screen read back afterwards is the same picture.
TEST_F(ShowEnds, F12SavesThePictureOnTheScreen) {
  const std::filesystem::path home = dir_.path / "home", pictures = home / "Shots";
  std::filesystem::create_directories(pictures);
  std::filesystem::create_directories(home / "config");
  std::ofstream(home / "config/user-dirs.dirs") << "XDG_PICTURES_DIR=\"$HOME/Shots\"\n";
  start(false, {{"HOME", home.string()}, {"XDG_CONFIG_HOME", (home / "config").string()}});
  const Window w = window();
  ASSERT_NE(w, 0u) << log();
  auto key = [&](const char* name) {
    const std::string command = "xdotool key --window " + std::to_string(w) + " " + name;
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
  };
  auto screen = [&] {
    XSync(x_, False);
    return xscreen_read_area(x_, w, 640, 480);
  };
  auto shots = [&] {
    std::vector<std::filesystem::path> found;
    for (const auto& e : std::filesystem::directory_iterator(pictures)) found.push_back(e.path());
    return found;
  };
  key("Escape");
  // The end picture, faded in: lit, and the same on two looks a while apart
  // (the show's sprite and every fade step change the screen sooner).
  ScreenShot before;
  ASSERT_TRUE(poll_until([&] {
    const ScreenShot a = screen();
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    before = screen();
    return !before.empty() && a == before &&
           std::any_of(before.begin(), before.end(), [](std::uint32_t p) { return p != 0; });
  }, kGenerous, std::chrono::milliseconds(10))) << log();
  key("F12");
  std::vector<std::filesystem::path> found;
  ASSERT_TRUE(poll_until([&] { return !(found = shots()).empty(); }, kGenerous, std::chrono::milliseconds(20)))
      << log();
  ASSERT_EQ(found.size(), 1u);
  ASSERT_TRUE(poll_until([&] { return has(log(), "tulm: screenshot saved as " + found[0].string() + "\n"); },
                         kGenerous, std::chrono::milliseconds(20))) << log();
  const ScreenShot after = screen();
  ASSERT_EQ(after, before) << "the end picture changed meanwhile";
  const RgbPicture png = read_png(found[0]);
  ASSERT_EQ(png.width, 640);
  ASSERT_EQ(png.height, 480);
  EXPECT_TRUE(png.pixels == after) << "the PNG is not the picture on the screen";
  kill(show_.pid, SIGTERM);
  ASSERT_TRUE(process_wait(show_, kGenerous));
  EXPECT_EQ(show_.status, 0) << log();
}

TEST_F(ShowEnds, ClosingTheWindowEndsWithStatusZero) {
  start(false);
  const Window w = window();
  ASSERT_NE(w, 0u) << log();
  close_request(x_, w);
  ASSERT_TRUE(process_wait(show_, kGenerous)) << "still running after the window was closed";
  EXPECT_EQ(show_.signal, 0);
  EXPECT_EQ(show_.status, 0) << log();
}

// Each signal is caught, and ends the show through the normal shutdown,
// which also gives back the picture shared with the X server.
TEST_F(ShowEnds, SignalsEndTheShowNormally) {
  for (int sig : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(sig);
    start(false);
    ASSERT_NE(window(), 0u) << log();
    const pid_t pid = show_.pid;
    ASSERT_TRUE(shares_its_picture(pid)) << "no shared picture, or one never marked for removal";
    EXPECT_TRUE(signal_caught(pid, sig));
    kill(pid, sig);
    ASSERT_TRUE(process_wait(show_, kGenerous)) << "still running after signal " << sig;
    EXPECT_EQ(show_.signal, 0) << "killed by signal " << show_.signal << " after " << sig;
    EXPECT_EQ(show_.status, 0) << sig << ": " << log();
    EXPECT_TRUE(segments_gone(pid)) << segments_of(pid).size() << " segments left";
  }
}

// Started with SIGINT ignored, the program keeps ignoring it (the kernel
// then drops it at once); the show goes on and still ends normally on
// SIGTERM.
TEST_F(ShowEnds, AnIgnoredInterruptStaysIgnored) {
  start(true);
  ASSERT_NE(window(), 0u) << log();
  EXPECT_TRUE(signal_ignored(show_.pid, SIGINT)) << "SIGINT is no longer ignored";
  EXPECT_TRUE(signal_caught(show_.pid, SIGTERM));
  for (int i = 0; i < 3; ++i) {
    kill(show_.pid, SIGINT);
    // A short look, should the program end on it after all.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }
  ASSERT_FALSE(process_ended(show_)) << "ended on an ignored SIGINT, status " << show_.status << " signal "
                                     << show_.signal;
  kill(show_.pid, SIGTERM);
  ASSERT_TRUE(process_wait(show_, kGenerous));
  EXPECT_EQ(show_.signal, 0);
  EXPECT_EQ(show_.status, 0) << log();
}

// The display's shared memory with the X server is marked for removal as soon
// as it is attached, so even a killed program leaves none behind.
TEST_F(ShowEnds, AKilledShowLeavesNoSharedMemory) {
  start(false);
  ASSERT_NE(window(), 0u) << log();
  const pid_t pid = show_.pid;
  ASSERT_TRUE(shares_its_picture(pid)) << "no shared picture, or one never marked for removal: "
                                       << segments_of(pid).size() << " segments";
  kill(pid, SIGKILL);
  process_wait(show_, kGenerous);
  EXPECT_EQ(show_.signal, SIGKILL);
  EXPECT_TRUE(segments_gone(pid)) << segments_of(pid).size() << " segments left";
}

}  // namespace
