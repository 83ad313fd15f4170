// The memory wrappers through which the program allocates.
//
// Blocks are zero-filled, so records and arrays whose fields no step sets
// read 0. Everything scene preparation allocates is kept until the program
// ends; nothing is released singly there.
#pragma once

#include <cstddef>

// Plain allocation; the tag names the buffer ("palette", "polygon buf", ...)
// and has no other effect. Return null on failure; callers that care test
// for it.
void* mem_alloc(std::size_t size);
void* mem_alloc_tagged(std::size_t size, const char* tag);
void mem_free(void* pointer);

#ifdef TULM_FUZZ_SEAM
// Fuzz builds only: releases every block that the wrappers handed out and
// that was not released since, so that the program's keep-until-exit memory
// does not pile up between inputs and the leak checker sees only real leaks.
void mem_release_all();
#endif
