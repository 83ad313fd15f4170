/*
 * Calls write repeatedly, dropping from the front of the span what each call took, until it is
 * empty or fails.
 */
#include "base/io.h"

#include <unistd.h>

#include <cerrno>

bool write_all(int fd, std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) {
      errno = EIO;
      return false;
    }
    bytes = bytes.subspan(static_cast<std::size_t>(n));
  }
  return true;
}
