// The part every fuzz target shares: one input through an entry point of
// inputs.h, with the program's fatal end turned back into a return, and
// everything that input allocated through the memory wrappers released.
#pragma once

#include <cstdio>
#include <cstdlib>

#include "base/memory.h"
#include "base/messages.h"
#include "inputs.h"
#include "pack/pack.h"

// The program's console lines (the pack's miss message) would only slow the
// fuzzer down; its own reports go to standard error. TULM_FUZZ_VERBOSE keeps
// them.
inline void fuzz_quiet_console() {
  if (std::getenv("TULM_FUZZ_VERBOSE") == nullptr && std::freopen("/dev/null", "w", stdout) == nullptr) std::abort();
}

template <typename Run>
inline void fuzz_one(Run&& run) {
  try {
    run();
  } catch (const FatalErrorExit&) {
    // A refused input: the program would have printed MessageBuffer and
    // ended with status 1.
  }
  input_finish();
  mem_release_all();
}
