// The arenas' storage and cursors, for tests that fill an arena to its end.
#pragma once

#include <cstddef>
#include <cstdint>

#include "geometry/arena.h"

extern std::uint8_t* polygon_buf;       // kPolygonBufSize bytes; null until arena_init
extern std::size_t polygon_buf_size;    // bytes usable (0 until arena_init)
extern std::size_t polygon_buf_cursor;  // bytes handed out this frame

extern SortNode* bin_tree_buf;          // kSortNodeCapacity nodes; null until arena_init
extern std::size_t bin_tree_capacity;   // nodes usable (0 until arena_init)
extern std::size_t bin_tree_cursor;     // nodes handed out this frame
