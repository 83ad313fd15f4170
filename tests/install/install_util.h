// Running commands from the install tests: an argument vector (no shell),
// no standard input, output and errors collected.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

struct CommandResult {
  int status = -1;     // exit status; -1 when it did not end normally or in time
  std::string output;  // standard output and standard error together
};

// Runs `args` (args[0] looked up on the PATH) in `folder`; kills it after
// `seconds`.
inline CommandResult run_command(const std::vector<std::string>& args, const std::string& folder = "/",
                                 double seconds = 240, const std::vector<std::string>& unset = {}) {
  CommandResult result;
  // The log lies in the temporary folder the run gives (TMPDIR).
  std::string log_name = (std::filesystem::temp_directory_path() / "tulm-install-log-XXXXXX").string();
  const int log = mkstemp(log_name.data());
  if (log < 0) return result;
  const pid_t pid = fork();
  if (pid == 0) {
    setpgid(0, 0);
    if (chdir(folder.c_str()) != 0) _exit(126);
    for (const std::string& name : unset) unsetenv(name.c_str());
    const int null = open("/dev/null", O_RDONLY);
    dup2(null, 0);
    dup2(log, 1);
    dup2(log, 2);
    std::vector<std::string> copy = args;
    std::vector<char*> argv;
    for (std::string& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  bool ended = false;
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (pid > 0 && !ended) {
    const pid_t got = waitpid(pid, &status, WNOHANG);
    if (got == pid) {
      ended = true;
      break;
    }
    if (std::chrono::steady_clock::now() > until) {
      kill(-pid, SIGKILL);
      waitpid(pid, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (ended && WIFEXITED(status)) result.status = WEXITSTATUS(status);
  close(log);
  std::ifstream in(log_name);
  result.output.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  unlink(log_name.c_str());
  return result;
}

inline std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

inline std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// A gzip file's text, as gzip itself reads it back; empty when it cannot.
inline std::string gunzip_text(const std::filesystem::path& path) {
  const CommandResult r = run_command({"gzip", "-dc", path.string()});
  return r.status == 0 ? r.output : std::string();
}

// The start of a command line that runs the show with no display to open
// (and no sound device touched): it finds and loads its data, then ends
// with "Graphics initialization failed." where it would open the screen, or
// before that with "Can't open the data file tulm.dat!" when it found none.
inline std::vector<std::string> without_display(const std::string& program) {
  return {"env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER=tulm-test-none", "SDL_AUDIODRIVER=dummy",
          program};
}

// The licence text of a machine-readable copyright file's "License: Expat"
// paragraph, its lines unindented and " ." read as an empty line.
inline std::string expat_text_of(const std::string& copyright) {
  const std::string head = "\nLicense: Expat\n";
  std::size_t at = copyright.rfind(head);
  if (at == std::string::npos) return {};
  std::string text;
  for (const std::string& line : lines_of(copyright.substr(at + head.size()))) {
    if (line.empty() || line[0] != ' ') break;
    text += (line == " ." ? "" : line.substr(1)) + "\n";
  }
  return text;
}

// A setting of the build's CMake cache ("NAME:TYPE=value"), as whoever
// built set it; empty when it is not there.
inline std::string build_setting(const std::string& name) {
  for (const std::string& line : lines_of(read_text(std::filesystem::path(TULM_BUILD_DIR) / "CMakeCache.txt")))
    if (line.rfind(name + ":", 0) == 0 && line.find('=') != std::string::npos) return line.substr(line.find('=') + 1);
  return {};
}
