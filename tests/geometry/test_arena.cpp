// The per-frame arenas: both check before they hand anything out. The node
// arena ends a frame that outgrows it through the one abort, the run-time's
// own (exactly "Abort!" on stderr, then SIGABRT), never through the error
// exit; the polygon arena takes another block instead, and the next frame has
// one block as large as both. Both are sized from the scene they are reserved
// for, and never below the show's own sizes.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <cstring>
#include <vector>

#include "geometry/arena_internal.h"
#include "geometry/render.h"
#include "scene/scene.h"

namespace {

class ArenaDeathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!polygon_buf) render_init();
    arena_begin_frame();
  }
};

TEST_F(ArenaDeathTest, TheNodeArenaEndsThroughTheOneAbortAndThePolygonArenaGrows) {
  const std::size_t size = polygon_buf_size;
  const std::size_t nodes = bin_tree_capacity;
  EXPECT_GE(size, kPolygonBufSize);
  EXPECT_GE(nodes, kSortNodeCapacity);
  auto* whole = static_cast<std::uint8_t*>(poly_alloc(size));  // the whole arena fits
  EXPECT_EQ(whole, polygon_buf);
  std::memset(whole, 0x5A, size);
  for (std::size_t i = 0; i < nodes; ++i) ASSERT_NE(sort_node_alloc(), nullptr);
  EXPECT_EQ(polygon_buf_cursor, size);
  EXPECT_EQ(bin_tree_cursor, nodes);
  EXPECT_EXIT(sort_node_alloc(), ::testing::KilledBySignal(SIGABRT), "^Abort!\n$");

  // Past the end: records from another block, aligned, apart from each other
  // and from the first block, which keeps its bytes.
  std::vector<std::uint8_t*> more;
  for (std::size_t n : {std::size_t{8}, std::size_t{13}, size, std::size_t{40}}) {
    auto* p = static_cast<std::uint8_t*>(poly_alloc(n));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % 8, 0u);
    EXPECT_TRUE(p + n <= whole || p >= whole + size) << "inside the first block";
    std::memset(p, 0xA5, n);
    more.push_back(p);
  }
  EXPECT_EQ(polygon_extra_blocks > 0, true);
  EXPECT_EQ(more[1], more[0] + 8);
  for (std::size_t i = 0; i < size; ++i) ASSERT_EQ(whole[i], 0x5A) << "byte " << i;

  // The next frame has both arenas whole again, the polygon arena in one
  // block as large as the frame needed, and a new stamp.
  const std::int32_t stamp = frame_count;
  arena_begin_frame();
  EXPECT_EQ(frame_count, stamp + 1);
  EXPECT_EQ(polygon_extra_blocks, 0);
  EXPECT_GE(polygon_buf_size, 2 * size + 8 + 16 + 40);
  EXPECT_EQ(poly_alloc(1), polygon_buf);
  EXPECT_EQ(sort_node_alloc(), bin_tree_buf);
  EXPECT_EQ(polygon_buf_cursor, 8u);  // rounded to keep the next record aligned
}

// A scene of `meshes` meshes of `faces` faces each (only the counts: the
// sizes depend on nothing else).
struct CountScene {
  std::vector<Mesh> meshes;
  std::vector<Mesh*> table;
  std::vector<Face> faces;
  Scene scene{};
  CountScene(int mesh_count, int faces_each) : meshes(mesh_count), faces(faces_each) {
    for (Mesh& m : meshes) {
      m.face_count = faces_each;
      m.faces = faces.data();
      table.push_back(&m);
    }
    scene.mesh_count = mesh_count;
    scene.meshes = table.data();
  }
};

TEST(ArenaSizesTest, SizedFromTheSceneAndNeverBelowTheShowsOwn) {
  EXPECT_EQ(arena_sizes_for_scene(nullptr).polygon_bytes, kPolygonBufSize);
  EXPECT_EQ(arena_sizes_for_scene(nullptr).sort_nodes, kSortNodeCapacity);
  // A scene of the show's own size keeps today's sizes.
  CountScene small(20, 100);
  EXPECT_EQ(arena_sizes_for_scene(&small.scene).polygon_bytes, kPolygonBufSize);
  EXPECT_EQ(arena_sizes_for_scene(&small.scene).sort_nodes, kSortNodeCapacity);
  // 100,000 faces: a node for each, and the clipping allowance for each.
  CountScene large(4, 25000);
  const ArenaSizes sizes = arena_sizes_for_scene(&large.scene);
  EXPECT_EQ(sizes.sort_nodes, 100000u);
  EXPECT_GE(sizes.polygon_bytes, 100000u * kClipAllowance);

  // Reserving makes the arenas that large at once, and never smaller.
  if (!polygon_buf) render_init();
  arena_reserve(sizes);
  EXPECT_EQ(bin_tree_capacity, 100000u);
  EXPECT_GE(polygon_buf_size, sizes.polygon_bytes);
  arena_reserve(arena_sizes_for_scene(nullptr));
  EXPECT_EQ(bin_tree_capacity, 100000u);
  arena_begin_frame();
  for (std::size_t i = 0; i < 100000; ++i) ASSERT_NE(sort_node_alloc(), nullptr);
}

}  // namespace
