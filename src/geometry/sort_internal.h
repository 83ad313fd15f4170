// The depth tree as built, for tests that check its shape and order.
#pragma once

#include <cstddef>
#include <cstdint>

#include "geometry/arena.h"
#include "geometry/arena_internal.h"

extern SortNode* sort_root;         // null when the tree is empty
extern std::uint8_t* frame_target;  // what draw_tree draws into
// True once a key that is not a number came this frame: the tree then has
// the plain unbalanced shape, which alone places such keys.
extern bool sort_unbalanced;

// Visits the tree's polygons farthest first, as draw_tree draws them. The
// walk's stack lives beside the node arena (one entry per node it can hold),
// so it holds any path, even the unbalanced tree's.
template <class Visit>
void tree_walk(Visit visit) {
  std::size_t top = 0;
  SortNode* node = sort_root;
  while (node || top) {
    while (node) {
      bin_tree_walk[top++] = node;
      node = node->far;
    }
    node = bin_tree_walk[--top];
    visit(node->poly);
    node = node->near;
  }
}

// Writes the polygons in draw order into `out` (room for every node of the
// frame) and returns their number.
std::size_t tree_order(Face** out);
