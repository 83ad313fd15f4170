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
