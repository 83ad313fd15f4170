// Fuzz target: the 3DS reader on the scene entry of a pack.
#include "driver.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz_quiet_console();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz_one([&] { input_load_3ds(std::span<const std::uint8_t>(data, size)); });
  return 0;
}
