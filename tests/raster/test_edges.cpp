// Edge set-up, row coverage, span columns and the gradient planes.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "raster_fixture.h"

using namespace rastertest;

namespace {

// Fills the polygon flat (light 0, colour 198) and returns the frame.
struct Filled {
  Frame frame;
  std::int32_t result;
  explicit Filled(const std::vector<CornerSpec>& corners_in) : frame() {
    Poly p(corners_in);
    result = fill_flat(&p.face);
  }
};

struct RowCase {
  const char* name;
  float top_y, bottom_y;
  int first_row, last_row;
};

TEST(EdgeSetup, RowCoverageFollowsTheCeilingOfTopAndBottom) {
  const RowCase cases[] = {
      {"top exactly on a row", 5.0f, 20.0f, 5, 19},
      {"top just below a row", 5.01f, 20.0f, 6, 19},
      {"bottom exactly on a row", 2.0f, 9.0f, 2, 8},
      {"bottom between rows", 2.0f, 9.5f, 2, 9},
  };
  for (const RowCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Clockwise on the screen, with a flat top so that the first row has width.
    Filled f({{10.0f, c.top_y}, {90.0f, c.top_y}, {90.0f, c.bottom_y}, {10.0f, c.bottom_y}});
    EXPECT_EQ(f.result, 1);
    EXPECT_EQ(Raster.first_row, c.first_row);
    EXPECT_EQ(Raster.last_row, c.last_row);
    EXPECT_EQ(f.frame.written_rows(), std::make_pair(c.first_row, c.last_row));
    EXPECT_TRUE(f.frame.guards_intact());
  }
}

TEST(EdgeSetup, NothingIsDrawnForEmptyOrRefusedPolygons) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    const char* name;
    std::vector<CornerSpec> corners;
  } cases[] = {
      {"thinner than a row", {{10.0f, 4.2f}, {60.0f, 5.0f}, {5.0f, 4.9f}}},
      {"all on one row line", {{10.0f, 7.0f}, {60.0f, 7.0f}, {30.0f, 7.0f}}},
      {"entirely above the frame", {{10.0f, -50.0f}, {60.0f, -10.0f}, {5.0f, -2.0f}}},
      {"entirely below the frame", {{10.0f, 481.0f}, {60.0f, 600.0f}, {5.0f, 700.0f}}},
      {"NaN corner", {{10.0f, 10.0f}, {nan, 50.0f}, {5.0f, 40.0f}}},
      {"infinite corner", {{10.0f, 10.0f}, {60.0f, inf}, {5.0f, 40.0f}}},
      {"beyond the coordinate limit", {{10.0f, 10.0f}, {60.0f, 9000.0f}, {5.0f, 40.0f}}},
      {"single corner", {{10.0f, 10.0f}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Filled f(c.corners);
    EXPECT_EQ(f.result, 0);
    EXPECT_EQ(f.frame.written_rows(), std::make_pair(-1, -1));
    EXPECT_TRUE(f.frame.guards_intact());
  }
  EXPECT_EQ(setup_edges(nullptr), 0);
}

TEST(EdgeSetup, HorizontalEdgeGetsNoSlotAndEveryRowIsStillCovered) {
  // Flat top: the edge from the first to the second corner covers no row.
  Filled f({{10.0f, 10.0f}, {50.0f, 10.0f}, {30.0f, 30.0f}});
  ASSERT_EQ(f.result, 1);
  EXPECT_EQ(Raster.right_count, 1);
  EXPECT_EQ(Raster.left_count, 1);
  EXPECT_EQ(Raster.right[0].first_row, 10);
  EXPECT_EQ(Raster.right[0].rows, 20);
  EXPECT_EQ(Raster.left[kEdgeSlots - 1].rows, 20);
  for (int y = 10; y < 30; ++y) EXPECT_FALSE(f.frame.row_columns(y).empty()) << "row " << y;
  // Row 10 spans the whole top edge: columns 11 .. 50.
  EXPECT_EQ(f.frame.row_columns(10), range(11, 50));
}

TEST(EdgeSetup, EdgeStepsHoldFixedPointPositionsAndSlopes) {
  // Right edge from (10, 0.5) to (30, 10.5): slope 2, x at row 1 is 11.
  Filled f({{10.0f, 0.5f}, {30.0f, 10.5f}, {0.0f, 10.5f}});
  ASSERT_EQ(f.result, 1);
  const EdgeStep& e = Raster.right[0];
  EXPECT_EQ(e.x, 11 * 65536);
  EXPECT_EQ(e.first_row, 1);
  EXPECT_EQ(e.rows, 10);
  EXPECT_EQ(e.x_step, 2 * 65536);
  // Left list: the lowest filled slot is the topmost edge.
  EXPECT_EQ(Raster.left_cursor, kEdgeSlots - Raster.left_count);
  EXPECT_EQ(Raster.left[static_cast<std::size_t>(Raster.left_cursor)].first_row, 1);
}

TEST(EdgeSetup, SpanCoversColumnsAfterFloorOfLeftThroughFloorOfRight) {
  struct Case {
    const char* name;
    float left, right;
    std::vector<int> columns;
  } cases[] = {
      {"exact edges 10 and 13", 10.0f, 13.0f, {11, 12, 13}},
      {"both inside one column", 10.5f, 10.9f, {}},
      {"fractional edges", 10.5f, 13.9f, {11, 12, 13}},
      {"one pixel", 10.0f, 11.0f, {11}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Filled f({{c.left, 0.0f}, {c.right, 0.0f}, {c.right, 4.0f}, {c.left, 4.0f}});
    for (int y = 0; y < 4; ++y) EXPECT_EQ(f.frame.row_columns(y), c.columns) << "row " << y;
    EXPECT_TRUE(f.frame.row_columns(4).empty());
  }
}

TEST(EdgeSetup, CounterClockwisePolygonDrawsNothing) {
  Filled f({{50.0f, 10.0f}, {10.0f, 40.0f}, {90.0f, 40.0f}});
  EXPECT_EQ(f.frame.written_rows(), std::make_pair(-1, -1));
}

// A polygon whose right side is `right_edges` edges of 10 rows each, bulging
// out, closed by one straight left edge.
std::vector<CornerSpec> many_right_edges(int right_edges) {
  std::vector<CornerSpec> c;
  for (int i = 0; i <= right_edges; ++i) {
    const float t = static_cast<float>(i) / static_cast<float>(right_edges);
    c.push_back({100.0f + 200.0f * std::sin(3.14159265f * t), 10.0f * static_cast<float>(i) + 0.5f});
  }
  return c;
}

TEST(EdgeSetup, ThirtyTwoEdgesOnASideAreDrawnAndMoreAreRefused) {
  {
    Filled f(many_right_edges(kEdgeSlots));
    EXPECT_EQ(f.result, 1);
    EXPECT_EQ(Raster.right_count, kEdgeSlots);
    EXPECT_EQ(Raster.first_row, 1);
    EXPECT_EQ(Raster.last_row, 10 * kEdgeSlots);
    // The pointed ends have no width; every row between them is filled.
    const auto rows = f.frame.written_rows();
    EXPECT_LE(rows.first, 2);
    EXPECT_GE(rows.second, 10 * kEdgeSlots - 1);
  }
  {
    Filled f(many_right_edges(kEdgeSlots + 1));
    EXPECT_EQ(f.result, 0);
    EXPECT_EQ(f.frame.written_rows(), std::make_pair(-1, -1));
  }
}

TEST(EdgeSetup, OutlineThatDoublesBackInYIsRefused) {
  // The right chain goes down, up and down again: its edges would cover more
  // rows than the polygon has, and the left list would run out mid-walk.
  Filled f({{10.0f, 0.0f}, {60.0f, 40.0f}, {70.0f, 10.0f}, {80.0f, 60.0f}, {5.0f, 60.0f}});
  EXPECT_EQ(f.result, 0);
  EXPECT_TRUE(f.frame.guards_intact());
  EXPECT_EQ(f.frame.written_rows(), std::make_pair(-1, -1));
}

TEST(EdgeSetup, PolygonLargerThanTheFrameIsClippedToIt) {
  Frame frame(64, 48, 80);  // pitch wider than the frame: the padding must stay untouched
  Poly p({{-3000.0f, -2000.0f}, {5000.0f, -1500.0f}, {4000.0f, 3000.0f}, {-4000.0f, 2500.0f}});
  ASSERT_EQ(fill_flat(&p.face), 1);
  EXPECT_EQ(Raster.first_row, 0);
  EXPECT_EQ(Raster.last_row, 47);
  for (int y = 0; y < 48; ++y) EXPECT_EQ(frame.row_columns(y), range(0, 63)) << "row " << y;
  EXPECT_TRUE(frame.guards_intact());
}

TEST(EdgeSetup, PartlyOffTheFrameKeepsTheVisibleRowsExact) {
  // Same triangle twice, the second moved up by 100 rows: the visible part
  // must match row for row (slopes 1 and -0.5 keep the 16.16 steps exact).
  Frame a;
  Poly pa({{200.0f, 10.5f}, {400.0f, 210.5f}, {100.0f, 210.5f}});
  ASSERT_EQ(fill_flat(&pa.face), 1);
  std::vector<std::vector<int>> rows_a;
  for (int y = 100; y <= 210; ++y) rows_a.push_back(a.row_columns(y));
  Frame b;
  Poly pb({{200.0f, -89.5f}, {400.0f, 110.5f}, {100.0f, 110.5f}});
  ASSERT_EQ(fill_flat(&pb.face), 1);
  EXPECT_EQ(Raster.first_row, 0);
  EXPECT_EQ(Raster.last_row, 110);
  for (int y = 0; y <= 110; ++y) EXPECT_EQ(b.row_columns(y), rows_a[static_cast<std::size_t>(y)]);
  EXPECT_TRUE(b.guards_intact());
}

TEST(Gradients, PlaneOfAnInterpolantFromThreeCorners) {
  // Texel u chosen so that 256 * u / vz = 2x + 3y + 1 at each corner (vz = 1).
  auto q = [](float x, float y) { return (2.0f * x + 3.0f * y + 1.0f) / 256.0f; };
  Poly p({{10.0f, 20.0f, 1.0f, q(10, 20), 0.0f},
          {50.0f, 25.0f, 1.0f, q(50, 25), 0.0f},
          {20.0f, 60.0f, 1.0f, q(20, 60), 0.0f}});
  ASSERT_EQ(setup_gradients(&p.face, kCoordTexture), 1);
  EXPECT_NEAR(Raster.grad_u.per_x, 2.0f, 1e-4f);
  EXPECT_NEAR(Raster.grad_u.per_y, 3.0f, 1e-4f);
  EXPECT_NEAR(Raster.grad_u.origin, 1.0f, 1e-3f);
  EXPECT_FLOAT_EQ(Raster.grad_u.per_16x, 16.0f * Raster.grad_u.per_x);
  EXPECT_NEAR(Raster.grad_v.per_x, 0.0f, 1e-6f);
  EXPECT_NEAR(Raster.grad_a.origin, 1.0f, 1e-6f);
  EXPECT_NEAR(Raster.grad_a.per_x, 0.0f, 1e-6f);
}

TEST(Gradients, SourcesAndSetsReadTheirOwnCoordinates) {
  // u = 1, eu = 2, light from ew; depth 2 everywhere, so A = 0.5.
  std::vector<CornerSpec> c = {{0.0f, 0.0f, 2.0f, 1.0f, 0.0f, 2.0f, 0.0f},
                               {10.0f, 0.0f, 2.0f, 1.0f, 0.0f, 2.0f, 0.0f},
                               {0.0f, 10.0f, 2.0f, 1.0f, 0.0f, 2.0f, 0.0f}};
  Poly p(c);
  ASSERT_EQ(setup_gradients(&p.face, kCoordTexture), 1);
  EXPECT_FLOAT_EQ(Raster.grad_u.origin, 128.0f);
  ASSERT_EQ(setup_gradients(&p.face, kCoordEnvironment), 1);
  EXPECT_FLOAT_EQ(Raster.grad_u.origin, 256.0f);
  ASSERT_EQ(setup_gradients_dual(&p.face), 1);
  EXPECT_FLOAT_EQ(Raster.grad_u.origin, 128.0f);
  EXPECT_FLOAT_EQ(Raster.grad_e1.origin, 256.0f);
  EXPECT_FLOAT_EQ(Raster.grad_a.origin, 0.5f);
}

TEST(Gradients, CollinearFirstCornersOrBadDepthFail) {
  // The fourth corner would span an area, but only the first three count.
  Poly collinear({{0.0f, 0.0f}, {10.0f, 10.0f}, {20.0f, 20.0f}, {0.0f, 30.0f}});
  EXPECT_EQ(setup_gradients(&collinear.face, kCoordTexture), 0);
  EXPECT_EQ(setup_gradients_dual(&collinear.face), 0);
  EXPECT_EQ(setup_gradients_lit(&collinear.face), 0);

  Poly behind({{0.0f, 0.0f, 1.0f}, {10.0f, 0.0f, 0.0f}, {0.0f, 10.0f, 1.0f}});
  EXPECT_EQ(setup_gradients(&behind.face, kCoordTexture), 0);
  Poly two({{0.0f, 0.0f}, {10.0f, 0.0f}});
  EXPECT_EQ(setup_gradients(&two.face, kCoordTexture), 0);
  EXPECT_EQ(setup_gradients(nullptr, kCoordTexture), 0);
}

}  // namespace
