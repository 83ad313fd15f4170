// The real program on bad data files, as a user would meet them: "tulm.dat"
// missing, cut short and with each entry damaged in turn; "tulm.xm" missing,
// empty, cut short and another kind of file under that name. The program runs
// in a folder of its own with no display. Each case must end with status 1
// and a clear message, never by a signal, a sanitizer report or a hang: a
// loading fault before any attempt at the graphics mode; a music fault with
// the music layer's error line (also before the graphics mode); data good
// enough to play reaches the graphics mode, which without a display ends with
// "Graphics initialization failed.".
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "child.h"
#include "pack/pack.h"
#include "support/tempdir.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<std::uint8_t>;

const std::string kProgram = TULM_DATA_DIR "/tulm";
constexpr const char* kGraphicsFailed = "Graphics initialization failed.";
constexpr const char* kMusicError = " \xE2\x96\xBA MIDAS error: ";

Bytes read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_bytes(const fs::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

enum class Expect {
  loading_fault,    // a message of the loaders, before the graphics mode
  music_fault,      // the music layer's error line, before the graphics mode
  reaches_graphics, // loads and plays up to the graphics mode
  not_loading,      // the data loads; the music either plays or is refused
  any_clean,        // a loading fault or the graphics mode
};

struct BadFiles {
  std::string label;
  std::function<void(const fs::path& dir)> make;  // writes the data files into dir
  Expect expect;
  std::string must_print = {};  // a text the message must hold
};

class BadDataFiles : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    pack_ = read_bytes(TULM_DATA_DIR "/tulm.dat");
    module_ = read_bytes(TULM_DATA_DIR "/tulm.xm");
  }
  void SetUp() override {
    ASSERT_EQ(pack_.size(), static_cast<std::size_t>(kPackTotalSize)) << "the build's tulm.dat is needed";
    ASSERT_GT(module_.size(), 336u) << "the build's tulm.xm is needed";
  }

  static Bytes pack_, module_;

  static BadFiles good_pack_with(std::string label, std::function<void(const fs::path&)> module, Expect e,
                                 std::string must = {}) {
    return BadFiles{std::move(label),
                    [module](const fs::path& d) {
                      write_bytes(d / "tulm.dat", pack_);
                      module(d);
                    },
                    e, std::move(must)};
  }
  static BadFiles good_module_with(std::string label, std::function<void(const fs::path&)> pack, Expect e,
                                   std::string must = {}) {
    return BadFiles{std::move(label),
                    [pack](const fs::path& d) {
                      pack(d);
                      write_bytes(d / "tulm.xm", module_);
                    },
                    e, std::move(must)};
  }
  static std::vector<BadFiles> all_cases();
};

Bytes BadDataFiles::pack_;
Bytes BadDataFiles::module_;

std::vector<BadFiles> BadDataFiles::all_cases() {
  std::vector<BadFiles> cases;
  auto pack_as = [](Bytes b) { return [b](const fs::path& d) { write_bytes(d / "tulm.dat", b); }; };
  auto module_as = [](Bytes b) { return [b](const fs::path& d) { write_bytes(d / "tulm.xm", b); }; };

  cases.push_back(good_module_with("tulm.dat missing", [](const fs::path&) {}, Expect::loading_fault, "tulm.dat"));
  cases.push_back(good_module_with("tulm.dat empty", pack_as({}), Expect::loading_fault,
                                   "The data file tulm.dat is damaged: it holds 0 bytes"));
  cases.push_back(good_module_with("tulm.dat is a folder", [](const fs::path& d) { fs::create_directory(d / "tulm.dat"); },
                                   Expect::loading_fault, "Can't open the data file tulm.dat!"));
  for (std::size_t cut : {100u, 800u, 33536u, 36000u, 39168u, 100000u, 210000u, 300000u, 383908u}) {
    Bytes b(pack_.begin(), pack_.begin() + static_cast<std::ptrdiff_t>(cut));
    cases.push_back(good_module_with("tulm.dat cut at " + std::to_string(cut), pack_as(b), Expect::loading_fault,
                                     "The data file tulm.dat is damaged: it holds " + std::to_string(cut) + " bytes"));
  }
  for (const PackEntry& e : PackDirectory) {
    const std::string name = e.name;
    const bool picture = name.ends_with(".gif");
    const bool table = name == "tulm.pal" || name == "tulm.tab";
    // Its first 16 bytes overwritten: a table is still a table; a picture is
    // no longer a GIF file; the scene's main chunk is no longer one.
    Bytes head = pack_;
    std::memset(head.data() + e.offset, 0xA5, 16);
    cases.push_back(good_module_with(name + ": first 16 bytes overwritten", pack_as(head),
                                     table ? Expect::reaches_graphics : Expect::loading_fault,
                                     picture ? "not a GIF file" : table ? "" : "No objects in file tulm.3ds !"));
    // 256 bytes in its middle garbled.
    Bytes middle = pack_;
    for (int i = 0; i < 256; ++i) middle[e.offset + e.size / 2 + i] = static_cast<std::uint8_t>(i * 151 + 7);
    cases.push_back(good_module_with(name + ": 256 bytes in the middle garbled", pack_as(middle),
                                     table ? Expect::reaches_graphics : Expect::any_clean));
  }

  cases.push_back(good_pack_with("tulm.xm missing", [](const fs::path&) {}, Expect::music_fault,
                                 "tulm.xm: No such file or directory"));
  cases.push_back(good_pack_with("tulm.xm empty", module_as({}), Expect::music_fault, "not an XM module"));
  for (std::size_t cut : {std::size_t{16}, std::size_t{60}, std::size_t{336}, module_.size() / 2, module_.size() - 1}) {
    Bytes b(module_.begin(), module_.begin() + static_cast<std::ptrdiff_t>(cut));
    cases.push_back(good_pack_with("tulm.xm cut at " + std::to_string(cut), module_as(b),
                                   cut < 60 ? Expect::music_fault : Expect::not_loading));
  }
  cases.push_back(good_pack_with("tulm.xm is a copy of tulm.dat", module_as(pack_), Expect::music_fault,
                                 "not an XM module"));
  Bytes picture(pack_.begin() + PackDirectory[4].offset, pack_.begin() + PackDirectory[4].offset + PackDirectory[4].size);
  cases.push_back(good_pack_with("tulm.xm is a GIF picture", module_as(picture), Expect::music_fault,
                                 "not an XM module"));
  cases.push_back(good_pack_with("tulm.xm is a folder", [](const fs::path& d) { fs::create_directory(d / "tulm.xm"); },
                                 Expect::music_fault, "tulm.xm: Is a directory"));
  return cases;
}

// The program in `dir` with no display, its output in files there. The
// folder is named, so the good files beside the program are never taken
// instead of the bad ones.
void exec_program(const fs::path& dir) {
  if (chdir(dir.c_str()) != 0) _exit(126);
  unsetenv("DISPLAY");
  execl(kProgram.c_str(), kProgram.c_str(), "--data", dir.c_str(), static_cast<char*>(nullptr));
  _exit(127);
}

bool sanitizer_report(const std::string& err) {
  return err.find("Sanitizer") != std::string::npos || err.find("runtime error") != std::string::npos;
}

TEST_F(BadDataFiles, EachEndsWithAClearMessageAndStatusOne) {
  const std::vector<BadFiles> cases = all_cases();
  TempDir root = tempdir_make("tulm-bad-data");
  std::vector<fs::path> dirs;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    dirs.push_back(root.path / ("case-" + std::to_string(i)));
    fs::create_directory(dirs.back());
    cases[i].make(dirs.back());
  }
  const auto results = run_children(cases.size(), [&](std::size_t i) { exec_program(dirs[i]); }, root.path, 120);
  tempdir_remove(root);

  std::printf("| bad file | printed | exit status |\n|---|---|---|\n");
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const BadFiles& c = cases[i];
    const ChildResult& r = results[i];
    std::string shown = r.out;
    for (std::size_t at; (at = shown.find('\n')) != std::string::npos;) shown.replace(at, 1, "\\n");
    std::printf("| %s | %s | %s |\n", c.label.c_str(), shown.c_str(),
                r.exited ? std::to_string(r.code).c_str() : ("signal " + std::to_string(r.code)).c_str());

    SCOPED_TRACE(c.label + ": " + describe(r));
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.code, 1);
    EXPECT_FALSE(sanitizer_report(r.err));
    ASSERT_FALSE(r.out.empty());
    const bool graphics = r.out.starts_with(std::string(kGraphicsFailed) + "\n") && r.out.find("tulm-capture") != std::string::npos;
    const bool music = r.out.starts_with(kMusicError) && r.out.ends_with("\n");
    // Nothing is printed once the graphics start-up has begun but its own
    // message: a fault of the data shows before it.
    EXPECT_TRUE(graphics || r.out.find(kGraphicsFailed) == std::string::npos);
    switch (c.expect) {
      case Expect::loading_fault: EXPECT_TRUE(!graphics && !music); break;
      case Expect::music_fault: EXPECT_TRUE(music); break;
      case Expect::reaches_graphics: EXPECT_TRUE(graphics); break;
      case Expect::not_loading: EXPECT_TRUE(graphics || music); break;
      case Expect::any_clean: EXPECT_FALSE(music); break;
    }
    if (!c.must_print.empty()) {
      EXPECT_NE(r.out.find(c.must_print), std::string::npos) << c.label;
    }
  }
}

// The terminal's modes after the program, run on a pseudo-terminal, has ended:
// they must be those it had before (echo, line editing and all).
struct TerminalRun {
  bool same_modes = false;
  int status = -1;
  std::string output;
};

TerminalRun run_on_terminal(const fs::path& dir) {
  TerminalRun run;
  int master = -1, slave = -1;
  if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return run;
  termios before{};
  tcgetattr(master, &before);
  const pid_t pid = fork();
  if (pid == 0) {
    close(master);
    setsid();
    ioctl(slave, TIOCSCTTY, 0);
    dup2(slave, 0);
    dup2(slave, 1);
    dup2(slave, 2);
    if (slave > 2) close(slave);
    alarm(120);
    exec_program(dir);
  }
  // The master reads end (EIO) only once no one holds the other side open.
  close(slave);
  char chunk[4096];
  for (ssize_t n; (n = read(master, chunk, sizeof chunk)) > 0;) run.output.append(chunk, static_cast<std::size_t>(n));
  int status = 0;
  waitpid(pid, &status, 0);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  termios after{};
  tcgetattr(master, &after);
  run.same_modes = before.c_iflag == after.c_iflag && before.c_oflag == after.c_oflag &&
                   before.c_cflag == after.c_cflag && before.c_lflag == after.c_lflag &&
                   std::memcmp(before.c_cc, after.c_cc, sizeof before.c_cc) == 0;
  close(master);
  return run;
}

TEST_F(BadDataFiles, TheTerminalIsLeftAsItWas) {
  Bytes broken_picture = pack_;
  std::memset(broken_picture.data() + PackDirectory[8].offset, 0xA5, 16);
  const struct {
    const char* label;
    const Bytes* pack;
    bool with_module;
    const char* printed;
  } runs[] = {
      {"a loading fault", &broken_picture, true, "not a GIF file"},
      {"a music fault", &pack_, false, "MIDAS error"},
      {"the graphics mode reached", &pack_, true, kGraphicsFailed},
  };
  for (const auto& r : runs) {
    TempDir dir = tempdir_make("tulm-terminal");
    write_bytes(dir.path / "tulm.dat", *r.pack);
    if (r.with_module) write_bytes(dir.path / "tulm.xm", module_);
    const TerminalRun t = run_on_terminal(dir.path);
    tempdir_remove(dir);
    EXPECT_EQ(t.status, 1) << r.label << ": " << t.output;
    EXPECT_NE(t.output.find(r.printed), std::string::npos) << r.label << ": " << t.output;
    EXPECT_TRUE(t.same_modes) << r.label;
  }
}

}  // namespace
