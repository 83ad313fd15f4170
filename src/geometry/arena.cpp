#include "geometry/arena.h"

#include <cstdio>
#include <cstdlib>

#include "base/memory.h"
#include "base/messages.h"
#include "geometry/arena_internal.h"

std::int32_t frame_count = 0;

std::uint8_t* polygon_buf = nullptr;
std::size_t polygon_buf_size = 0;
std::size_t polygon_buf_cursor = 0;

SortNode* bin_tree_buf = nullptr;
std::size_t bin_tree_capacity = 0;
std::size_t bin_tree_cursor = 0;

namespace {

// A frame that outgrows an arena ends the way the run-time abort does.
[[noreturn]] void arena_abort() {
  std::fputs("Abort!\n", stderr);
  std::fflush(stderr);
  std::abort();
}

}  // namespace

void arena_init() {
  polygon_buf = static_cast<std::uint8_t*>(mem_alloc_tagged(kPolygonBufSize, "polygon buf"));
  bin_tree_buf = static_cast<SortNode*>(
      mem_alloc_tagged(kSortNodeCapacity * sizeof(SortNode), "bin-tree-buf"));
  if (!polygon_buf || !bin_tree_buf) fatal_error("\nNot enough memory for the render buffers!\n");
  polygon_buf_size = kPolygonBufSize;
  bin_tree_capacity = kSortNodeCapacity;
  polygon_buf_cursor = 0;
  bin_tree_cursor = 0;
}

void arena_begin_frame() {
  polygon_buf_cursor = 0;
  bin_tree_cursor = 0;
  ++frame_count;
}

void* poly_alloc(std::size_t size) {
  const std::size_t rounded = (size + 7u) & ~static_cast<std::size_t>(7u);
  // Checked before anything is handed out; the second test covers a cursor
  // past the end, for which the subtraction would wrap.
  if (rounded > polygon_buf_size - polygon_buf_cursor || polygon_buf_cursor > polygon_buf_size) arena_abort();
  void* record = polygon_buf + polygon_buf_cursor;
  polygon_buf_cursor += rounded;
  return record;
}

SortNode* sort_node_alloc() {
  if (bin_tree_cursor >= bin_tree_capacity) arena_abort();
  return &bin_tree_buf[bin_tree_cursor++];
}
