// A private virtual X server for tests that need a display.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "support/env.h"
#include "support/poll.h"
#include "support/run_processes.h"

struct XvfbServer {
  pid_t pid = -1;
  int display = -1;
  SavedEnv saved_display;  // DISPLAY as it was before the server was started
};

// Starts Xvfb with a black screen of the given size at 24 bits on a display number
// that the server picks itself (so parallel tests never collide), sets
// DISPLAY, and returns once it accepts clients. Returns false when Xvfb is not
// installed or does not come up within a minute (far more than a loaded
// machine needs: it is up in a fraction of a second).
inline bool xvfb_start(XvfbServer& server, int width = 640, int height = 480) {
  int fds[2];
  if (pipe(fds) != 0) return false;
  std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
  std::string fd = std::to_string(fds[1]);
  pid_t pid = fork();
  if (pid < 0) {
    close(fds[0]);
    close(fds[1]);
    return false;
  }
  if (pid == 0) {
    close(fds[0]);
    int devnull = open("/dev/null", O_RDWR);
    if (devnull >= 0) {
      dup2(devnull, 0);
      dup2(devnull, 1);
      dup2(devnull, 2);
    }
    execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(), "-br", "-nolisten", "tcp",
           static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fds[1]);
  // The server, and this process that will draw on it, are the run's.
  run_note_process(pid);
  run_note_process(getpid());
  // Xvfb writes the display number followed by a newline once it is ready;
  // the pipe closes early when it cannot start.
  fcntl(fds[0], F_SETFL, O_NONBLOCK);
  std::string number;
  bool closed = false;
  poll_until(
      [&] {
        char buffer[16];
        ssize_t n;
        while ((n = read(fds[0], buffer, sizeof buffer)) > 0) number.append(buffer, static_cast<std::size_t>(n));
        closed = n == 0;
        return closed || number.find('\n') != std::string::npos;
      },
      60.0, std::chrono::milliseconds(5));
  close(fds[0]);
  if (number.find('\n') == std::string::npos) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return false;
  }
  server.pid = pid;
  server.display = std::atoi(number.c_str());
  server.saved_display = env_save("DISPLAY");
  setenv("DISPLAY", (":" + std::to_string(server.display)).c_str(), 1);
  return true;
}

// Stops the server and puts DISPLAY back as it was; harmless when none runs.
inline void xvfb_stop(XvfbServer& server) {
  if (server.pid > 0) {
    kill(server.pid, SIGTERM);
    waitpid(server.pid, nullptr, 0);
    env_restore(server.saved_display);
  }
  server.pid = -1;
}
