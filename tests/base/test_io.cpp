// write_all: everything arrives through a pipe however the kernel splits it,
// a write interrupted by a signal goes on, and a reader that has gone or a
// descriptor that is not open is a failure with errno saying why.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <thread>
#include <vector>

#include "base/io.h"

namespace {

// Sets a signal's disposition for one scope and restores the old one.
class ScopedSignal {
 public:
  ScopedSignal(int signal, void (*handler)(int)) : signal_(signal) {
    struct sigaction sa {};
    sa.sa_handler = handler;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;  // no SA_RESTART: a blocked write returns EINTR
    sigaction(signal_, &sa, &old_);
  }
  ~ScopedSignal() { sigaction(signal_, &old_, nullptr); }
  ScopedSignal(const ScopedSignal&) = delete;
  ScopedSignal& operator=(const ScopedSignal&) = delete;

 private:
  int signal_;
  struct sigaction old_ {};
};

struct Pipe {
  int read = -1, write = -1;
  Pipe() {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) == 0) {
      read = ends[0];
      write = ends[1];
    }
  }
  ~Pipe() {
    if (read >= 0) close(read);
    if (write >= 0) close(write);
  }
  void close_read() {
    close(read);
    read = -1;
  }
};

std::vector<std::uint8_t> pattern(std::size_t size) {
  std::vector<std::uint8_t> bytes(size);
  std::uint32_t x = 12345;
  for (std::uint8_t& b : bytes) {
    x = x * 1103515245u + 12345u;
    b = static_cast<std::uint8_t>(x >> 24);
  }
  return bytes;
}

// Reads everything until the writing end closes.
std::vector<std::uint8_t> read_to_end(int fd) {
  std::vector<std::uint8_t> got;
  std::uint8_t buffer[4096];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got.insert(got.end(), buffer, buffer + n);
  }
  return got;
}

TEST(WriteAll, ALargeBufferArrivesWholeThroughAPipe) {
  Pipe p;
  ASSERT_GE(p.write, 0);
  // Many times a pipe's buffer, so the kernel takes it in many parts.
  const std::vector<std::uint8_t> sent = pattern(8 << 20);
  std::vector<std::uint8_t> got;
  std::thread reader([&] { got = read_to_end(p.read); });
  const bool written = write_all(p.write, sent);
  close(p.write);
  p.write = -1;
  reader.join();
  EXPECT_TRUE(written);
  EXPECT_TRUE(got == sent) << "received " << got.size() << " of " << sent.size() << " bytes";
}

std::atomic<int> Interruptions{0};
void count_interruption(int) { Interruptions.fetch_add(1); }

// The pipe is full and nobody reads while signals hit the writing thread, so
// its write is interrupted before it took a byte; it must go on once the
// reader drains the pipe.
TEST(WriteAll, GoesOnAfterInterruptions) {
  ScopedSignal usr1(SIGUSR1, count_interruption);
  Interruptions.store(0);
  Pipe p;
  ASSERT_GE(p.write, 0);
  const std::vector<std::uint8_t> sent = pattern(1 << 20);
  std::atomic<bool> done{false};
  bool written = false;
  std::thread writer([&] {
    written = write_all(p.write, sent);
    done.store(true);
  });
  const pthread_t target = writer.native_handle();
  for (int k = 0; k < 20 && !done.load(); ++k) {
    pthread_kill(target, SIGUSR1);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  std::vector<std::uint8_t> got;
  std::thread reader([&] { got = read_to_end(p.read); });
  writer.join();
  close(p.write);
  p.write = -1;
  reader.join();
  EXPECT_TRUE(written);
  EXPECT_TRUE(got == sent) << "received " << got.size() << " of " << sent.size() << " bytes";
  EXPECT_GT(Interruptions.load(), 0);
}

TEST(WriteAll, AReaderThatHasGoneIsEpipe) {
  ScopedSignal pipe_signal(SIGPIPE, SIG_IGN);
  Pipe p;
  ASSERT_GE(p.write, 0);
  p.close_read();
  const std::vector<std::uint8_t> sent = pattern(100);
  errno = 0;
  EXPECT_FALSE(write_all(p.write, sent));
  EXPECT_EQ(errno, EPIPE);
}

TEST(WriteAll, NothingToWriteSucceedsAndABadDescriptorFails) {
  const std::vector<std::uint8_t> none;
  EXPECT_TRUE(write_all(-1, none));
  const std::vector<std::uint8_t> some = pattern(10);
  errno = 0;
  EXPECT_FALSE(write_all(-1, some));
  EXPECT_EQ(errno, EBADF);
}

}  // namespace
