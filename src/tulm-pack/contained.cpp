/*
 * Runs a job in a forked child, so that an exit or crash there leaves the caller running, and
 * tells how it ended. The child's standard output comes back through one pipe and the lines given
 * to contained_emit through another. run_contained drains both pipes to their end before it waits
 * for the child, then sorts the exit status into finished, stopped or crashed. ResultFd is set in
 * the child alone, so contained_emit does nothing in the parent.
 */
#include <poll.h>
#include <sys/stat.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "base/io.h"
#include "tulm-pack/pack_tool.h"

namespace {

int ResultFd = -1;

std::string trim(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ' || s.back() == '\r')) s.pop_back();
  std::size_t first = s.find_first_not_of("\n ");
  return first == std::string::npos ? std::string() : s.substr(first);
}

}  // namespace

void pack_error(const std::string& text) { std::fprintf(stderr, "%s: %s\n", kToolName, text.c_str()); }

bool read_whole_file(const std::string& path, std::vector<std::uint8_t>& bytes, std::string& error) {
  bytes.clear();
  // A folder opens like a file on some systems and then fails to read; it is
  // told as what it is.
  struct stat info;
  if (stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
    error = "is a folder";
    return false;
  }
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) {
    error = "cannot be read";
    return false;
  }
  std::uint8_t block[1 << 16];
  for (std::size_t n; (n = std::fread(block, 1, sizeof block, f)) > 0;) bytes.insert(bytes.end(), block, block + n);
  // fread gives 0 at the end and on an error alike, so the error flag tells them apart; it must be
  // read before fclose ends the stream.
  const bool failed = std::ferror(f) != 0;
  std::fclose(f);
  if (failed) {
    error = "cannot be read";
    return false;
  }
  return true;
}

void contained_emit(const std::string& line) {
  if (ResultFd >= 0) {
    const std::string text = line + "\n";
    write_all(ResultFd, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
  }
}

Contained run_contained(const std::function<void()>& job, unsigned seconds) {
  Contained result;
  int out_pipe[2], result_pipe[2];
  if (pipe(out_pipe) != 0) {
    result.crashed = true;
    return result;
  }
  if (pipe(result_pipe) != 0) {
    close(out_pipe[0]);
    close(out_pipe[1]);
    result.crashed = true;
    return result;
  }
  // Text still buffered here would be copied by fork and could be written a second time by the
  // child.
  std::fflush(stdout);
  std::fflush(stderr);
  const pid_t pid = fork();
  if (pid == 0) {
    close(out_pipe[0]);
    close(result_pipe[0]);
    dup2(out_pipe[1], STDOUT_FILENO);
    close(out_pipe[1]);
    ResultFd = result_pipe[1];
    // Unless the job changes it, SIGALRM kills a child that runs too long, which is told as
    // crashed; 0 seconds sets no limit.
    alarm(seconds);
    job();
    std::fflush(stdout);
    _exit(0);
  }
  // While the parent held a write end, read would never give 0 and the loop below would not end.
  close(out_pipe[1]);
  close(result_pipe[1]);
  std::string out, lines;
  if (pid > 0) {
    pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {result_pipe[0], POLLIN, 0}};
    std::string* sinks[2] = {&out, &lines};
    int open_count = 2;
    while (open_count > 0) {
      if (poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        break;
      }
      for (int i = 0; i < 2; ++i) {
        if (fds[i].fd < 0 || fds[i].revents == 0) continue;
        char buffer[4096];
        const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
        if (n > 0) {
          sinks[i]->append(buffer, static_cast<std::size_t>(n));
        } else if (n == 0 || errno != EINTR) {
          // poll skips a negative descriptor, so a pipe that has ended is counted off once.
          fds[i].fd = -1;
          --open_count;
        }
      }
    }
  }
  close(out_pipe[0]);
  close(result_pipe[0]);
  if (pid < 0) {
    result.crashed = true;
    return result;
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  for (std::size_t at = 0; at < lines.size();) {
    const std::size_t end = lines.find('\n', at);
    // A last line without its newline, as a crash may leave it, is dropped.
    if (end == std::string::npos) break;
    result.lines.push_back(lines.substr(at, end - at));
    at = end + 1;
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
    result.finished = true;
  } else if (WIFEXITED(status)) {
    result.stopped = true;
    // The pack's miss messages come before the fatal one; the last line
    // block is the reader's message.
    std::string text = trim(out);
    const std::string marker = "not in database !";
    // Each pass drops the text through the first marker: "a not in database ! b" leaves "b".
    for (std::size_t at; (at = text.find(marker)) != std::string::npos;) text = trim(text.substr(at + marker.size()));
    result.message = text;
  } else {
    result.crashed = true;
    result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  }
  return result;
}
