// The per-frame arenas: both check before they hand anything out, and both end
// a frame that outgrows them through the one abort, the run-time's own
// (exactly "Abort!" on stderr, then SIGABRT), never through the error exit.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>

#include "geometry/arena_internal.h"
#include "geometry/render.h"

namespace {

class ArenaDeathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!polygon_buf) render_init();
    arena_begin_frame();
  }
};

TEST_F(ArenaDeathTest, BothArenasEndThroughTheOneAbort) {
  EXPECT_NE(poly_alloc(polygon_buf_size), nullptr);  // the whole arena fits
  for (std::size_t i = 0; i < kSortNodeCapacity; ++i) ASSERT_NE(sort_node_alloc(), nullptr);
  EXPECT_EQ(polygon_buf_cursor, kPolygonBufSize);
  EXPECT_EQ(bin_tree_cursor, kSortNodeCapacity);
  EXPECT_EXIT(poly_alloc(8), ::testing::KilledBySignal(SIGABRT), "^Abort!\n$");
  EXPECT_EXIT(sort_node_alloc(), ::testing::KilledBySignal(SIGABRT), "^Abort!\n$");
  // The next frame has both arenas whole again, and a new stamp.
  const std::int32_t stamp = frame_count;
  arena_begin_frame();
  EXPECT_EQ(frame_count, stamp + 1);
  EXPECT_EQ(poly_alloc(1), polygon_buf);
  EXPECT_EQ(sort_node_alloc(), bin_tree_buf);
  EXPECT_EQ(polygon_buf_cursor, 8u);  // rounded to keep the next record aligned
}

}  // namespace
