#include "geometry/sort.h"

#include <cstddef>

#include "geometry/arena.h"
#include "geometry/arena_internal.h"
#include "geometry/dispatch.h"
#include "geometry/sort_internal.h"

SortNode* sort_root = nullptr;
std::uint8_t* frame_target = nullptr;
bool sort_unbalanced = false;

namespace {

// The first node of this tree in the node arena: the tree's nodes lie there
// in the order they were inserted.
std::size_t tree_first = 0;

// A balanced tree of n nodes is at most 1.44 log2(n + 2) high: 64 levels
// cover any node count an arena can hold.
constexpr int kMaxPath = 64;

int height(const SortNode* n) { return n ? n->height : 0; }

void update_height(SortNode* n) {
  const int f = height(n->far), e = height(n->near);
  n->height = static_cast<std::int8_t>(1 + (f > e ? f : e));
}

// Rotations keep the walk's order: a node's far subtree, the node, its near
// subtree come out in the same sequence after as before.
SortNode* rotate_to_far(SortNode* n) {  // n's near child rises
  SortNode* up = n->near;
  n->near = up->far;
  up->far = n;
  update_height(n);
  update_height(up);
  return up;
}

SortNode* rotate_to_near(SortNode* n) {  // n's far child rises
  SortNode* up = n->far;
  n->far = up->near;
  up->near = n;
  update_height(n);
  update_height(up);
  return up;
}

SortNode* rebalance(SortNode* n) {
  update_height(n);
  const int lean = height(n->far) - height(n->near);
  if (lean > 1) {
    if (height(n->far->near) > height(n->far->far)) n->far = rotate_to_far(n->far);
    return rotate_to_near(n);
  }
  if (lean < -1) {
    if (height(n->near->far) > height(n->near->near)) n->near = rotate_to_near(n->near);
    return rotate_to_far(n);
  }
  return n;
}

// The order of the plain unbalanced tree: at each node, near when the key is
// less than or equal to the node's, far otherwise (greater, or not a number).
void insert_unbalanced(SortNode* node) {
  SortNode** link = &sort_root;
  while (*link) {
    SortNode* at = *link;
    link = node->key <= at->key ? &at->near : &at->far;
  }
  *link = node;
}

// A key that is not a number compares with nothing, and where it lands in
// the plain tree depends on the tree's very shape. The first one of a frame
// turns the tree into that shape, rebuilt from the nodes in insertion order,
// and the rest of the frame inserts into it as the plain tree does.
void switch_to_unbalanced() {
  sort_unbalanced = true;
  sort_root = nullptr;
  for (std::size_t i = tree_first; i + 1 < bin_tree_cursor; ++i) {
    SortNode* n = &bin_tree_buf[i];
    n->far = n->near = nullptr;
    insert_unbalanced(n);
  }
}

}  // namespace

void tree_begin(std::uint8_t* frame_buffer) {
  frame_target = frame_buffer;
  sort_root = nullptr;
  sort_unbalanced = false;
  tree_first = bin_tree_cursor;
}

void tree_insert(Face* poly, float key) {
  SortNode* node = sort_node_alloc();
  node->key = key;
  node->height = 1;
  node->poly = poly;
  node->far = nullptr;
  node->near = nullptr;
  if (!sort_unbalanced && key != key) switch_to_unbalanced();
  if (sort_unbalanced) {
    insert_unbalanced(node);
    return;
  }
  // Down as the plain tree goes: near for a key less than or equal to the
  // node's, so equal keys keep their insertion order; then back up the path,
  // mending heights and balance.
  SortNode** path[kMaxPath];
  int depth = 0;
  SortNode** link = &sort_root;
  while (*link) {
    path[depth++] = link;
    SortNode* at = *link;
    link = key <= at->key ? &at->near : &at->far;
  }
  *link = node;
  while (depth > 0) {
    SortNode** up = path[--depth];
    const int before = (*up)->height;
    *up = rebalance(*up);
    if ((*up)->height == before) break;
  }
}

std::size_t tree_order(Face** out) {
  std::size_t count = 0;
  tree_walk([&](Face* poly) { out[count++] = poly; });
  return count;
}

void draw_tree() {
  tree_walk([](Face* poly) { draw_polygon(poly, frame_target); });
}
