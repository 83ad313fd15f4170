// The arenas' storage and cursors, for tests that fill an arena to its end
// and for the depth tree, which walks its nodes in insertion order.
#pragma once

#include <cstddef>
#include <cstdint>

#include "geometry/arena.h"

extern std::uint8_t* polygon_buf;       // the frame's first block; null until arena_init
extern std::size_t polygon_buf_size;    // its bytes (0 until arena_init)
extern std::size_t polygon_buf_cursor;  // bytes handed out from it this frame
// Blocks taken this frame after the first one ran out (0 when it sufficed).
extern int polygon_extra_blocks;

extern SortNode* bin_tree_buf;          // the node arena; null until arena_init
extern std::size_t bin_tree_capacity;   // nodes it holds (0 until arena_init)
extern std::size_t bin_tree_cursor;     // nodes handed out this frame
extern SortNode** bin_tree_walk;        // the tree walk's stack: bin_tree_capacity entries
