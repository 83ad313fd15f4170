// Fuzz target: the whole of scene preparation on a damaged "tulm.dat". The
// input is a list of edits (see edit_pack) to the generated pack, which is
// read once from TULM_FUZZ_PACK, or from the build's data folder.
#include <cstdlib>

#include "driver.h"

namespace {

std::vector<std::uint8_t> BasePack;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz_quiet_console();
  const char* path = std::getenv("TULM_FUZZ_PACK");
  if (path == nullptr) path = TULM_FUZZ_DEFAULT_PACK;
  BasePack = read_file_bytes(path);
  if (BasePack.empty()) {
    std::fprintf(stderr, "fuzz_scene: cannot read the pack %s (set TULM_FUZZ_PACK)\n", path);
    std::exit(2);
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::uint8_t> pack = edit_pack(BasePack, std::span<const std::uint8_t>(data, size));
  fuzz_one([&] { input_prepare_scene(pack); });
  return 0;
}
