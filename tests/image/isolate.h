// Runs a decode in a child process, so that a fatal end (which exits) or a
// crash can be observed. fatal_error prints to standard output, which the
// parent collects.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <span>
#include <string>

#include "image/image.h"

struct ChildOutcome {
  bool exited = false;  // false: killed by a signal (crash, or the alarm on a hang)
  int status = -1;      // exit status, or the signal number
  std::string out;      // everything written to standard output
};

// The texts with which the decoder ends the program.
inline constexpr std::array<const char*, 9> kGifFatalMessages = {
    "not enough memory to read gif file",
    "GIF data read failed",
    "not a GIF file",
    "corrupt GIF file (bad screen descriptor)",
    "corrupt GIF89a file",
    "invalid GIF89 extension",
    "corrupt GIF file (unblock)",
    "corrupt GIF file (bad image descriptor)",
    "corrupt GIF file (bad code size)",
};

inline bool is_gif_fatal_message(const std::string& text) {
  for (const char* m : kGifFatalMessages)
    if (text == m) return true;
  return false;
}

// The child prints "decoded WxH" when gif_decode_bytes returns.
inline ChildOutcome decode_in_child(std::span<const std::uint8_t> file, unsigned timeout_seconds = 10) {
  ChildOutcome result;
  int fds[2];
  if (pipe(fds) != 0) return result;
  std::fflush(stdout);
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    dup2(fds[1], 1);
    close(fds[1]);
    alarm(timeout_seconds);
    Image* image = gif_decode_bytes(file);
    std::printf("decoded %dx%d", image->width, image->height);
    std::fflush(stdout);
    _exit(0);
  }
  close(fds[1]);
  char chunk[512];
  for (ssize_t n; (n = read(fds[0], chunk, sizeof chunk)) > 0;) result.out.append(chunk, static_cast<std::size_t>(n));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  result.exited = WIFEXITED(status);
  result.status = result.exited ? WEXITSTATUS(status) : WTERMSIG(status);
  return result;
}

// True when the outcome is one the decoder may have on any input: a decoded
// picture, or a fatal end with one of its own messages.
inline bool outcome_is_clean(const ChildOutcome& o) {
  if (!o.exited) return false;
  if (o.status == 0) return o.out.rfind("decoded ", 0) == 0;
  return o.status == 1 && is_gif_fatal_message(o.out);
}
