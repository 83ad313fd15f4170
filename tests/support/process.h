// Starting a program as a user would, in its own folder and environment.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "support/poll.h"
#include "support/run_processes.h"

struct ChildProcess {
  pid_t pid = -1;
  int status = -1;  // exit status once it has ended; -1 while running or killed
  int signal = 0;   // the signal that ended it, when one did
};

// Starts `program` with `args` in `folder` with the extra environment
// variables given, with standard input closed, its output to `log`, and the
// signals in `ignored` ignored (as a shell does for `program &`).
inline ChildProcess process_start(const std::string& program, const std::string& folder,
                                  const std::vector<std::pair<std::string, std::string>>& env,
                                  const std::string& log, const std::vector<std::string>& args = {},
                                  const std::vector<int>& ignored = {}) {
  ChildProcess child;
  child.pid = fork();
  if (child.pid == 0) {
    if (chdir(folder.c_str()) != 0) _exit(126);
    for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
    for (int sig : ignored) signal(sig, SIG_IGN);
    if (std::freopen("/dev/null", "r", stdin) == nullptr) _exit(126);
    if (std::freopen(log.c_str(), "w", stdout) == nullptr) _exit(126);
    dup2(1, 2);
    std::vector<std::string> copy = args;
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (std::string& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  run_note_process(child.pid);
  return child;
}

// Whether the child has ended; records its exit status or signal.
inline bool process_ended(ChildProcess& child) {
  if (child.pid <= 0) return true;
  int status = 0;
  if (waitpid(child.pid, &status, WNOHANG) != child.pid) return false;
  child.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  child.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  child.pid = -1;
  return true;
}

// Waits up to `seconds` for the child to end; kills it when it does not.
inline bool process_wait(ChildProcess& child, double seconds) {
  if (poll_until([&] { return process_ended(child); }, seconds, std::chrono::milliseconds(20))) return true;
  kill(child.pid, SIGKILL);
  waitpid(child.pid, nullptr, 0);
  child.pid = -1;
  return false;
}
