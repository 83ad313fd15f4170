#include <cstdlib>

#include "base/memory.h"

#ifdef TULM_FUZZ_SEAM
#include <unordered_set>

namespace {

// Every block handed out and not yet released. Created on first use and never
// destroyed, so that exit-time code can still allocate.
std::unordered_set<void*>& live_blocks() {
  static auto* blocks = new std::unordered_set<void*>;
  return *blocks;
}

}  // namespace

void* mem_alloc(std::size_t size) {
  // Zero-filled, as in the program.
  void* block = std::calloc(size ? size : 1, 1);
  if (block != nullptr) live_blocks().insert(block);
  return block;
}

void mem_free(void* pointer) {
  if (pointer != nullptr) live_blocks().erase(pointer);
  std::free(pointer);
}

void mem_release_all() {
  for (void* block : live_blocks()) std::free(block);
  live_blocks().clear();
}

void* mem_alloc_tagged(std::size_t size, const char* /*tag*/) { return mem_alloc(size); }
#else
// Zero-filled, so that records and arrays whose fields no step sets read 0.
void* mem_alloc(std::size_t size) { return std::calloc(size ? size : 1, 1); }

void* mem_alloc_tagged(std::size_t size, const char* /*tag*/) { return mem_alloc(size); }

void mem_free(void* pointer) { std::free(pointer); }
#endif
