// Runs a piece of the program in child processes, several at a time, so that
// the program's fatal end (which exits), a crash or a hang can be observed.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

struct ChildResult {
  bool exited = false;  // false: ended by a signal (a crash, or the alarm on a hang)
  int code = -1;        // exit status, or the signal number
  std::string out;      // standard output
  std::string err;      // standard error
};

inline std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs job(i) for i in [0, count) in children, at most `parallel` at a time,
// each with its output in files under `scratch` and SIGALRM after
// `timeout_seconds`. A job that returns ends its child with status 0.
inline std::vector<ChildResult> run_children(std::size_t count, const std::function<void(std::size_t)>& job,
                                             const std::filesystem::path& scratch, unsigned timeout_seconds,
                                             std::size_t parallel = 4) {
  std::vector<ChildResult> results(count);
  std::vector<std::pair<pid_t, std::size_t>> running;
  auto out_path = [&](std::size_t i) { return scratch / ("out-" + std::to_string(i)); };
  auto err_path = [&](std::size_t i) { return scratch / ("err-" + std::to_string(i)); };
  auto reap_one = [&] {
    int status = 0;
    const pid_t pid = wait(&status);
    for (auto it = running.begin(); it != running.end(); ++it) {
      if (it->first != pid) continue;
      ChildResult& r = results[it->second];
      r.exited = WIFEXITED(status);
      r.code = r.exited ? WEXITSTATUS(status) : WTERMSIG(status);
      r.out = read_text(out_path(it->second));
      r.err = read_text(err_path(it->second));
      running.erase(it);
      return;
    }
  };
  for (std::size_t i = 0; i < count; ++i) {
    while (running.size() >= parallel) reap_one();
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t pid = fork();
    if (pid == 0) {
      if (std::freopen(out_path(i).c_str(), "w", stdout) == nullptr) _exit(125);
      if (std::freopen(err_path(i).c_str(), "w", stderr) == nullptr) _exit(125);
      if (std::freopen("/dev/null", "r", stdin) == nullptr) _exit(125);
      alarm(timeout_seconds);
      job(i);
      std::fflush(stdout);
      _exit(0);
    }
    running.emplace_back(pid, i);
  }
  while (!running.empty()) reap_one();
  return results;
}

inline std::string describe(const ChildResult& r) {
  std::string s = r.exited ? "exit " + std::to_string(r.code) : "signal " + std::to_string(r.code);
  return s + ", printed \"" + r.out + "\"" + (r.err.empty() ? "" : ", stderr \"" + r.err.substr(0, 2000) + "\"");
}
