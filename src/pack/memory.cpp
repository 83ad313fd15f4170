#include <cstdlib>

#include "pack/pack.h"

// Zero-filled, so that records and arrays whose fields no step sets read 0.
void* mem_alloc(std::size_t size) { return std::calloc(size ? size : 1, 1); }

void* mem_alloc_tagged(std::size_t size, const char* /*tag*/) { return mem_alloc(size); }

void mem_free(void* pointer) { std::free(pointer); }
