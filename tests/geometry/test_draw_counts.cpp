// The dispatch's counting for reports on a show: a polygon's area inside a
// rectangle, and what draw_polygon adds per fill and per stored mode while
// DrawCounting points at a table (and nothing while it does not).
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "geometry/draw_counts.h"
#include "geometry/dispatch.h"
#include "pipeline_fixture.h"
#include "raster/raster.h"

using namespace fixture;

namespace {

// A polygon given by its screen corners, without material.
struct Poly {
  std::vector<Vertex> v;
  std::vector<FaceCorner> c;
  FacePlane plane{};
  Face face{};
  explicit Poly(std::vector<std::array<float, 2>> pts, RenderMode mode = kModeNoMaterial) {
    v.resize(pts.size());
    c.resize(pts.size());
    for (std::size_t i = 0; i < pts.size(); ++i) {
      v[i].sx = pts[i][0];
      v[i].sy = pts[i][1];
      v[i].vz = 100.0f;
      c[i] = {&v[i], nullptr, nullptr, i + 1 < pts.size() ? &c[i + 1] : nullptr};
    }
    face.corner_count = static_cast<std::int32_t>(pts.size());
    face.corners = c.data();
    face.plane = &plane;
    face.render_mode = mode;
  }
};

TEST(DrawCounts, AreaInsideARectangle) {
  struct Case {
    const char* what;
    std::vector<std::array<float, 2>> pts;
    double area;
  } cases[] = {
      {"square inside", {{10, 10}, {30, 10}, {30, 30}, {10, 30}}, 400},
      {"square half across the left edge", {{-10, 10}, {10, 10}, {10, 30}, {-10, 30}}, 200},
      {"triangle across the corner", {{90, 90}, {130, 90}, {90, 130}}, 100},  // rectangle to 100 x 100
      {"outside", {{200, 200}, {220, 200}, {220, 220}}, 0},
      {"covering it all", {{-1000, -1000}, {1000, -1000}, {1000, 1000}, {-1000, 1000}}, 100 * 100},
  };
  for (const Case& c : cases) {
    Poly p(c.pts);
    EXPECT_NEAR(draw_polygon_area_in(&p.face, 0, 0, 99, 99), c.area, 1e-6) << c.what;
  }
  Poly p({{10, 10}, {30, 10}, {30, 30}});
  EXPECT_EQ(draw_polygon_area_in(&p.face, 50, 50, 40, 40), 0) << "an empty rectangle";
}

TEST(DrawCounts, TheDispatchCountsEachFaceByFillAndModeOnlyWhenAsked) {
  reset_render_state();
  std::vector<std::uint8_t> frame(640 * 480, 0);
  Poly square({{100, 100}, {140, 100}, {140, 140}, {100, 140}});  // no material: the outline fill

  draw_polygon(&square.face, frame.data());  // not counted
  DrawCounts counts;
  counts.area_left = 0;
  counts.area_top = 0;
  counts.area_right = 119;  // half the square lies in the area
  counts.area_bottom = 479;
  DrawCounting = &counts;
  draw_polygon(&square.face, frame.data());
  draw_polygon(&square.face, frame.data());
  DrawCounting = nullptr;
  draw_polygon(&square.face, frame.data());  // not counted

  const DrawTally& fill = counts.fill[kDrawOutline];
  EXPECT_EQ(fill.faces, 2u);
  EXPECT_EQ(fill.drawn, 2u);
  EXPECT_EQ(fill.spans, 2u * 40);       // one span a row
  EXPECT_EQ(fill.pixels, 2u * 40 * 40);
  EXPECT_EQ(fill.area_pixels, 2u * 20 * 40);
  // The edge lines are counted apart: four sides of 40 steps each, all inside.
  EXPECT_EQ(fill.line_pixels, 2u * 4 * 40);
  const DrawTally& mode = counts.mode[kModeNoMaterial];
  EXPECT_EQ(mode.faces, fill.faces);
  EXPECT_EQ(mode.pixels, fill.pixels);
  for (int f = 0; f < kDrawFillCount; ++f)
    if (f != kDrawOutline) {
      EXPECT_EQ(counts.fill[f].faces, 0u) << draw_fill_name(static_cast<DrawFill>(f));
    }
  EXPECT_EQ(FillCounting, nullptr) << "the row walk's hook is left set";
}

TEST(DrawCounts, FillsAreNamedByKindAndSpanMode) {
  EXPECT_EQ(draw_fill_of(FillKind::Textured, kSpanTexture), kDrawTexture);
  EXPECT_EQ(draw_fill_of(FillKind::EnvTextured, kSpanTexture), kDrawReflection);
  EXPECT_EQ(draw_fill_of(FillKind::Dual, kSpanReflect), kDrawTextureReflection);
  EXPECT_EQ(draw_fill_of(FillKind::Dual, kSpanShadeEnv), kDrawTextureShade);
  EXPECT_EQ(draw_fill_of(FillKind::Lit, kSpanBumpLit), kDrawBumpLit);
  EXPECT_EQ(draw_fill_of(FillKind::Outline, 0), kDrawOutline);
  EXPECT_STREQ(draw_fill_name(kDrawTextureReflection), "texture+reflection");
}

}  // namespace
