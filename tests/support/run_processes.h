// The processes a test run starts, noted for the run's leftover check
// (tests/support/leftovers.sh): it blames a process still running, or shared
// memory whose maker is one of them, only when the maker is noted here, so
// another run on the same machine is never taken for this one.
//
// CTest gives every test TULM_TEST_PROCESSES, the file to note them in; a
// test run by hand notes nothing.
#pragma once

#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

// Notes `pid` (a program, an X server, or the test itself when it draws on
// one) as started by this run. One short write per line, so processes
// noting at once never mix their lines.
inline void run_note_process(pid_t pid) {
  const char* log = std::getenv("TULM_TEST_PROCESSES");
  if (log == nullptr || *log == '\0' || pid <= 0) return;
  const int fd = open(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return;
  const std::string line = std::to_string(pid) + "\n";
  const ssize_t written = write(fd, line.data(), line.size());
  (void)written;  // a note that cannot be written only makes the check blind to it
  close(fd);
}
