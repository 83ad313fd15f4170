// Writing to file descriptors.
#pragma once

#include <cstdint>
#include <span>

// Writes all of `bytes` to `fd` (a file, a pipe, a socket): a partial write
// goes on with the rest, and a write interrupted by a signal (EINTR) is made
// again. Returns false when a write fails, with errno from that write; a
// write that takes no bytes at all fails with EIO, since repeating it could
// go on for ever. A pipe whose reader has gone fails with EPIPE, provided the
// caller ignores SIGPIPE (otherwise the signal ends the process first).
bool write_all(int fd, std::span<const std::uint8_t> bytes);
