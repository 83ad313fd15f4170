#include "base/messages.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

char MessageBuffer[kMessageBufferSize];

namespace {

// vsnprintf never writes past the buffer and always terminates it, so an
// overlong message is cut at the buffer's end.
void format_into_buffer(const char* format, std::va_list args) {
  std::vsnprintf(MessageBuffer, sizeof MessageBuffer, format, args);
}

}  // namespace

void format_message(const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  format_into_buffer(format, args);
  va_end(args);
}

void fatal_error(const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  format_into_buffer(format, args);
  va_end(args);
#ifdef TULM_FUZZ_SEAM
  throw FatalErrorExit{1};
#else
  std::printf("%s", MessageBuffer);
  std::fflush(stdout);
  std::exit(1);
#endif
}
