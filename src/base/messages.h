// Progress and error messages.
//
// Every loader reports what it is doing into MessageBuffer; nobody sees it
// unless a fatal error prints it. Formatting is bounded: a message longer than
// the buffer is cut at its end, never written past it.
#pragma once

#include <cstddef>

constexpr std::size_t kMessageBufferSize = 1024;

extern char MessageBuffer[kMessageBufferSize];

// Formats like printf into MessageBuffer (overwriting it). Prints nothing.
void format_message(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Formats into MessageBuffer, prints it to standard output, flushes, and ends
// the program with exit status 1. Functions registered with std::atexit (the
// music layer's stop, the graphics library's restore) run on the way out.
[[noreturn]] void fatal_error(const char* format, ...) __attribute__((format(printf, 1, 2)));

#ifdef TULM_FUZZ_SEAM
// Fuzz builds only: fatal_error formats its message into MessageBuffer and
// throws this instead of printing and ending the program, so that the fuzz
// driver gets control back and can go on with the next input.
struct FatalErrorExit {
  int status;
};
#endif

// The marker that the program's few console lines start with: a small
// right-pointing triangle (U+25BA) in UTF-8.
constexpr const char* kConsoleMarker = "\xE2\x96\xBA";
