// Finding a pack entry by the name the fixed directory gives it, for tests
// that build or read a pack.
#pragma once

#include <cstring>

#include "pack/pack.h"

// The directory's index of the entry named exactly `name`; -1 when none is.
inline int pack_entry_index(const char* name) {
  for (int e = 0; e < kPackEntryCount; ++e)
    if (std::strcmp(PackDirectory[e].name, name) == 0) return e;
  return -1;
}
