// The depth tree as built, for tests that check its shape.
#pragma once

#include <cstdint>

#include "geometry/arena.h"

extern SortNode* sort_root;         // null when the tree is empty
extern std::uint8_t* frame_target;  // what draw_tree draws into
