// Fuzz target: the GIF decoder on one file in memory.
#include "driver.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz_quiet_console();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz_one([&] { input_decode_gif(std::span<const std::uint8_t>(data, size)); });
  return 0;
}
