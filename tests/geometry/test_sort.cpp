// The depth tree keeps the draw order of the plain unbalanced tree exactly,
// on random keys, keys in and against depth order, runs of equal keys, and
// keys that are not numbers, while it stays a balanced tree.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "geometry/arena_internal.h"
#include "geometry/render.h"
#include "geometry/sort.h"
#include "geometry/sort_internal.h"
#include "scene/scene.h"

namespace {

// The plain tree, as the show's design gives it: near when the key is less
// than or equal to a node's, far otherwise (greater or not comparable); drawn
// far subtree, node, near subtree.
struct PlainNode {
  float key;
  int index;
  int far = -1, near = -1;
};

std::vector<int> plain_order(const std::vector<float>& keys) {
  std::vector<PlainNode> nodes;
  nodes.reserve(keys.size());
  for (std::size_t i = 0; i < keys.size(); ++i) {
    nodes.push_back({keys[i], static_cast<int>(i)});
    if (i == 0) continue;
    int at = 0;
    for (;;) {
      int& link = keys[i] <= nodes[at].key ? nodes[at].near : nodes[at].far;
      if (link < 0) {
        link = static_cast<int>(i);
        break;
      }
      at = link;
    }
  }
  std::vector<int> order, stack;
  int node = keys.empty() ? -1 : 0;
  while (node >= 0 || !stack.empty()) {
    while (node >= 0) {
      stack.push_back(node);
      node = nodes[node].far;
    }
    node = stack.back();
    stack.pop_back();
    order.push_back(node);
    node = nodes[node].near;
  }
  return order;
}

// Levels of the tree, counted without recursion.
int tree_height(const SortNode* root) {
  int best = 0;
  std::vector<std::pair<const SortNode*, int>> todo;
  if (root) todo.push_back({root, 1});
  while (!todo.empty()) {
    auto [n, d] = todo.back();
    todo.pop_back();
    best = std::max(best, d);
    if (n->far) todo.push_back({n->far, d + 1});
    if (n->near) todo.push_back({n->near, d + 1});
  }
  return best;
}

class SortTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!polygon_buf) render_init();
    arena_reserve({kPolygonBufSize, 300000});
  }
  // The tree's draw order, as indices of `keys`.
  std::vector<int> tree_order_of(const std::vector<float>& keys) {
    faces_.assign(keys.size(), Face{});
    frame_begin(nullptr);
    for (std::size_t i = 0; i < keys.size(); ++i) tree_insert(&faces_[i], keys[i]);
    std::vector<Face*> out(keys.size() + 1, nullptr);
    const std::size_t n = tree_order(out.data());
    std::vector<int> order;
    for (std::size_t i = 0; i < n; ++i) order.push_back(static_cast<int>(out[i] - faces_.data()));
    return order;
  }
  std::vector<Face> faces_;
};

TEST_F(SortTest, DrawOrderIsThePlainTreesOnEveryKindOfInput) {
  std::mt19937 random(25);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    std::string name;
    std::vector<float> keys;
    bool balanced;  // no key that is not a number: the tree stays balanced
  };
  std::vector<Case> cases;
  auto add = [&](std::string name, int n, auto key_of, bool balanced = true) {
    Case c{std::move(name), {}, balanced};
    for (int i = 0; i < n; ++i) c.keys.push_back(key_of(i));
    cases.push_back(std::move(c));
  };
  std::uniform_real_distribution<float> depth(1.0f, 5000.0f);
  std::uniform_int_distribution<int> few(0, 9);
  add("random", 20000, [&](int) { return depth(random); });
  add("random, ten keys only", 20000, [&](int) { return 100.0f + few(random); });
  add("all equal", 5000, [](int) { return 70.0f; });
  add("far to near", 50000, [](int i) { return 100000.0f - i; });
  add("near to far", 50000, [](int i) { return 1.0f + i; });
  add("near to far in runs of equal keys", 50000, [](int i) { return 1.0f + i / 7; });
  add("far to near in runs of equal keys", 50000, [](int i) { return 10000.0f - i / 5; });
  add("zigzag", 20000, [](int i) { return (i % 2) ? 1.0f + i : 50000.0f - i; });
  add("signed zeros and infinities", 3000, [&](int i) {
    const float k[] = {0.0f, -0.0f, inf, -inf, 1.0f, -1.0f};
    return k[(i * 7 + few(random)) % 6];
  });
  add("a key that is not a number in the middle", 4000,
      [&](int i) { return i == 2000 ? nan : depth(random); }, false);
  add("keys that are not numbers among sorted and equal ones", 6000, [&](int i) {
    if (few(random) == 0) return nan;
    return i < 3000 ? 1.0f + i : 30.0f + few(random);
  }, false);
  add("not a number first", 2000, [&](int i) { return i == 0 ? nan : 1.0f + i % 50; }, false);

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<int> expected = plain_order(c.keys);
    ASSERT_EQ(tree_order_of(c.keys), expected);
    EXPECT_EQ(sort_unbalanced, !c.balanced);
    if (c.balanced) {
      // An AVL tree of n nodes is below 1.45 log2(n + 2) levels.
      const double n = static_cast<double>(c.keys.size());
      EXPECT_LE(tree_height(sort_root), static_cast<int>(1.45 * std::log2(n + 2.0)));
    }
  }
}

TEST_F(SortTest, EachFrameStartsBalancedAgain) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const std::vector<float> with_nan = {5, nan, 3, 3, 9};
  EXPECT_EQ(tree_order_of(with_nan), plain_order(with_nan));
  EXPECT_TRUE(sort_unbalanced);
  std::vector<float> sorted;
  for (int i = 0; i < 1000; ++i) sorted.push_back(static_cast<float>(i));
  EXPECT_EQ(tree_order_of(sorted), plain_order(sorted));
  EXPECT_FALSE(sort_unbalanced);
  EXPECT_LE(tree_height(sort_root), 15);
}

}  // namespace
