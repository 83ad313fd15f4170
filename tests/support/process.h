// Starting a program as a user would, in its own folder and environment.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <utility>
#include <vector>

struct ChildProcess {
  pid_t pid = -1;
  int status = -1;  // exit status once it has ended; -1 while running or killed
};

// Starts `program` in `folder` with the extra environment variables given,
// with standard input closed and its output to `log`.
inline ChildProcess process_start(const std::string& program, const std::string& folder,
                                  const std::vector<std::pair<std::string, std::string>>& env,
                                  const std::string& log) {
  ChildProcess child;
  child.pid = fork();
  if (child.pid == 0) {
    if (chdir(folder.c_str()) != 0) _exit(126);
    for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
    if (std::freopen("/dev/null", "r", stdin) == nullptr) _exit(126);
    if (std::freopen(log.c_str(), "w", stdout) == nullptr) _exit(126);
    dup2(1, 2);
    execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  return child;
}

// Whether the child has ended; records its exit status.
inline bool process_ended(ChildProcess& child) {
  if (child.pid <= 0) return true;
  int status = 0;
  if (waitpid(child.pid, &status, WNOHANG) != child.pid) return false;
  child.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  child.pid = -1;
  return true;
}

// Waits up to `seconds` for the child to end; kills it when it does not.
inline bool process_wait(ChildProcess& child, double seconds) {
  auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < until) {
    if (process_ended(child)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  kill(child.pid, SIGKILL);
  waitpid(child.pid, nullptr, 0);
  child.pid = -1;
  return false;
}
