#include "geometry/sort.h"

#include <array>
#include <cstddef>

#include "geometry/arena.h"
#include "geometry/dispatch.h"
#include "geometry/sort_internal.h"

SortNode* sort_root = nullptr;
std::uint8_t* frame_target = nullptr;

namespace {

// The walk's explicit stack: a path from the root is never longer than the
// number of nodes, so it never overflows.
std::array<SortNode*, kSortNodeCapacity> walk_stack;

}  // namespace

void tree_begin(std::uint8_t* frame_buffer) {
  frame_target = frame_buffer;
  sort_root = nullptr;
}

void tree_insert(Face* poly, float key) {
  SortNode* node = sort_node_alloc();
  node->key = key;
  node->poly = poly;
  node->far = nullptr;
  node->near = nullptr;
  SortNode** link = &sort_root;
  while (*link) {
    SortNode* at = *link;
    // A key that does not compare (NaN) goes far, like a greater one.
    link = key <= at->key ? &at->near : &at->far;
  }
  *link = node;
}

void draw_tree() {
  std::size_t top = 0;
  SortNode* node = sort_root;
  while (node || top) {
    while (node) {
      walk_stack[top++] = node;
      node = node->far;
    }
    node = walk_stack[--top];
    draw_polygon(node->poly, frame_target);
    node = node->near;
  }
}
