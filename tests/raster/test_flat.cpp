// Flat colour, outline, line and sprite.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "image/image.h"
#include "raster_fixture.h"

using namespace rastertest;

namespace {

// Lights outside -1 .. 1 (from a scaled mesh matrix) stay at the ramp's
// ends. Stored straight into a byte, light 1.1 would give 260, that is colour
// 4, and light -1.5 colour 112: the brightest and darkest faces would leave
// the ramp for unrelated colours.
TEST(FlatColour, LightMapsOntoTheRampFrom141To255) {
  // The rows inside -1 .. 1 fit 198 + 57 * light with the fraction dropped: 0.5 gives 226.5 and so
  // 226, -0.5 gives 169.5 and so 169. NAN has to come out at the dark end; every ordered
  // comparison with it is false, so the order of the tests in a clamp decides where it lands.
  const struct {
    float light;
    int colour;
  } cases[] = {{-1.0f, 141}, {0.0f, 198}, {1.0f, 255}, {0.5f, 226}, {-0.5f, 169}, {1.1f, 255},
               {2.0f, 255},  {-1.5f, 141}, {-3.0f, 141}, {NAN, 141}};
  for (const auto& c : cases) EXPECT_EQ(flat_colour(c.light), c.colour) << "light " << c.light;
}

TEST(FlatFill, FillsThePolygonInItsFlatColour) {
  Frame frame;
  Poly p({{10.0f, 10.0f}, {40.0f, 10.0f}, {40.0f, 20.0f}, {10.0f, 20.0f}}, 0.0f);
  ASSERT_EQ(fill_flat(&p.face), 1);
  int count = 0;
  for (int y = 0; y < 480; ++y) {
    for (int x = 0; x < 640; ++x) {
      if (!frame.written(x, y)) continue;
      ++count;
      EXPECT_EQ(frame.at(x, y), 198);
    }
  }
  // One side of each pair of opposite edges is left out, which gives 30 columns by 10 rows and not
  // 31 by 11. Polygons that share an edge then do not draw it twice.
  EXPECT_EQ(count, 30 * 10);
  EXPECT_TRUE(frame.guards_intact());

  // The fills take no frame argument: they draw into the Frame made last, so from here on the
  // pixels land in dark.
  Frame dark;
  Poly q({{10.0f, 10.0f}, {40.0f, 10.0f}, {40.0f, 20.0f}}, -1.0f);
  ASSERT_EQ(fill_flat(&q.face), 1);
  EXPECT_EQ(dark.at(39, 12), 141);
}

// A line leaves out its second end, so lines joined end to end write each joint once. It follows
// that coincident ends draw nothing.
TEST(Line, RejectsClipsAndDrawsTheFirstEndOnly) {
  struct Case {
    const char* name;
    int x0, y0, x1, y1;
    std::vector<std::pair<int, int>> pixels;  // every pixel written, in any order
  };
  // In the steep case x advances a quarter per row: 0.25 at row 1 stays in column 0, 0.5 at row 2
  // already rounds to column 1. Coordinates 640 and 480 are the first ones off the screen, so a
  // line starting there is rejected whole.
  const Case cases[] = {
      {"coincident ends", 30, 30, 30, 30, {}},
      {"both ends left of the screen", -10, 5, -3, 40, {}},
      {"both ends above", 5, -10, 40, -3, {}},
      {"both ends right", 640, 5, 700, 40, {}},
      {"both ends below", 5, 480, 40, 490, {}},
      {"horizontal into the screen", -10, 5, 10, 5, {{0, 5}, {1, 5}, {2, 5}, {3, 5}, {4, 5},
                                                     {5, 5}, {6, 5}, {7, 5}, {8, 5}, {9, 5}}},
      {"short horizontal", 3, 7, 6, 7, {{3, 7}, {4, 7}, {5, 7}}},
      {"vertical upwards", 2, 9, 2, 6, {{2, 9}, {2, 8}, {2, 7}}},
      {"diagonal", 0, 0, 3, 3, {{0, 0}, {1, 1}, {2, 2}}},
      {"steep", 0, 0, 1, 4, {{0, 0}, {0, 1}, {1, 2}, {1, 3}}},
      {"off the bottom right corner", 637, 477, 642, 482, {{637, 477}, {638, 478}, {639, 479}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Frame frame;
    draw_line(c.x0, c.y0, c.x1, c.y1, 77);
    std::vector<std::pair<int, int>> got;
    for (int y = 0; y < 480; ++y) {
      for (int x = 0; x < 640; ++x) {
        if (frame.written(x, y)) {
          EXPECT_EQ(frame.at(x, y), 77);
          got.emplace_back(x, y);
        }
      }
    }
    std::vector<std::pair<int, int>> want = c.pixels;
    // The scan above collects pixels row by row, so the expected list needs the same order: the
    // upward line is listed as rows 9, 8, 7 but found as 7, 8, 9.
    std::sort(want.begin(), want.end(), [](auto a, auto b) { return a.second != b.second ? a.second < b.second : a.first < b.first; });
    EXPECT_EQ(got, want);
    EXPECT_TRUE(frame.guards_intact());
  }
}

TEST(Line, FarEndPointsAreClippedWithoutOverflow) {
  Frame frame;
  // The ends are 4000000000 apart, more than a 32-bit int can hold, so a plain subtraction of the
  // ends would overflow. The end that is left out lies far off the screen, hence the full row 0 ..
  // 639.
  draw_line(-2000000000, 240, 2000000000, 240, 9);
  EXPECT_EQ(frame.row_columns(240), range(0, 639));
  EXPECT_TRUE(frame.row_columns(239).empty());
  EXPECT_TRUE(frame.row_columns(241).empty());
  draw_line(320, -2000000000, 320, 2000000000, 9);
  for (int y = 0; y < 480; ++y) EXPECT_TRUE(frame.written(320, y)) << y;
  EXPECT_TRUE(frame.guards_intact());
}

TEST(OutlineFill, InteriorIsZeroAndEachEdgeStopsBeforeTheNextVertex) {
  const std::vector<CornerSpec> tri = {{100.0f, 50.0f}, {200.0f, 150.0f}, {60.0f, 120.0f}};
  // Each edge drawn alone writes its first end and not its second.
  for (std::size_t i = 0; i < tri.size(); ++i) {
    const CornerSpec& a = tri[i];
    const CornerSpec& b = tri[(i + 1) % tri.size()];
    Frame alone;
    draw_line(static_cast<int>(a.sx), static_cast<int>(a.sy), static_cast<int>(b.sx),
              static_cast<int>(b.sy), 5);
    EXPECT_TRUE(alone.written(static_cast<int>(a.sx), static_cast<int>(a.sy))) << "edge " << i;
    EXPECT_FALSE(alone.written(static_cast<int>(b.sx), static_cast<int>(b.sy))) << "edge " << i;
  }

  // This frame is a mask of the edge pixels, built from the same draw_line calls the outline
  // should amount to. It must be finished before the next Frame is made, since later drawing goes
  // there.
  Frame lines;
  for (std::size_t i = 0; i < tri.size(); ++i) {
    const CornerSpec& a = tri[i];
    const CornerSpec& b = tri[(i + 1) % tri.size()];
    draw_line(static_cast<int>(a.sx), static_cast<int>(a.sy), static_cast<int>(b.sx),
              static_cast<int>(b.sy), flat_colour(0.5f));
  }
  Frame frame;
  Poly p(tri, 0.5f);
  ASSERT_EQ(fill_outline(&p.face), 1);
  int interior = 0, edge = 0;
  for (int y = 0; y < 480; ++y) {
    for (int x = 0; x < 640; ++x) {
      // An edge pixel must keep the edge colour even where the interior fill covers it too, so the
      // edges have to end up on top of the zeros.
      if (lines.written(x, y)) {
        EXPECT_EQ(frame.at(x, y), flat_colour(0.5f)) << x << "," << y;
        ++edge;
      } else if (frame.written(x, y)) {
        EXPECT_EQ(frame.at(x, y), 0) << x << "," << y;
        ++interior;
      }
    }
  }
  // Pixels that neither frame wrote are passed over in the loop, so these counts keep the test
  // from passing on an empty picture. The triangle has an area of 5500, and its edges take 100 +
  // 140 + 70 = 310 pixels.
  EXPECT_GT(interior, 1000);
  EXPECT_GT(edge, 200);
  for (const CornerSpec& c : tri) {
    EXPECT_EQ(frame.at(static_cast<int>(c.sx), static_cast<int>(c.sy)), flat_colour(0.5f));
  }
  EXPECT_TRUE(frame.guards_intact());
}

TEST(OutlineFill, NothingForAnEmptyPolygon) {
  Frame frame;
  // Only row 5 is touched, and only by the lowest corner at exactly 5.0; the bottom limit is
  // exclusive, so no row is left. The edges must be skipped as well, not just the interior.
  Poly p({{10.0f, 4.2f}, {60.0f, 5.0f}, {5.0f, 4.9f}});
  EXPECT_EQ(fill_outline(&p.face), 0);
  EXPECT_EQ(frame.written_rows(), std::make_pair(-1, -1));
}

// The image points into pixels and the material points at the image, so a fixture has to stay
// where it was built: a copy would still refer to the original's members.
struct SpriteFixture {
  std::vector<std::uint8_t> pixels;
  Image image{};
  Material material{};
  SpriteFixture(int width = 256, int height = 256)
      : pixels(static_cast<std::size_t>(width * height)) {
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        // Includes zeros, which an opaque copy writes too.
        pixels[static_cast<std::size_t>(y * width + x)] = static_cast<std::uint8_t>((x * 3 + y * 5) % 160);
      }
    }
    image.width = width;
    image.height = height;
    image.pixels = pixels.data();
    material.texture = &image;
  }
  // The row stride is fixed at 256, so this is valid only for a fixture of the default size.
  std::uint8_t pic(int x, int y) const { return pixels[static_cast<std::size_t>(y * 256 + x)]; }
};

TEST(Sprite, ClippedAtTheScreenCorner) {
  SpriteFixture s;
  Frame frame;
  sprite_request = 1;
  // The first corner is truncated to (20, 470) and becomes the centre of the 256 x 256 picture.
  // The left edge is 20 - 128 = -108 and the top 470 - 128 = 342, so columns 0 .. 147 and rows 342
  // .. 479 remain, starting at picture column 108.
  Poly p({{20.7f, 470.9f}, {30.0f, 480.0f}, {10.0f, 480.0f}}, 0.0f, &s.material);
  EXPECT_EQ(draw_sprite(&p.face), 1);
  EXPECT_EQ(sprite_request, 0);
  for (int y = 0; y < 480; ++y) {
    for (int x = 0; x < 640; ++x) {
      const bool inside = x <= 147 && y >= 342;
      ASSERT_EQ(frame.written(x, y), inside) << x << "," << y;
      if (inside) {
        ASSERT_EQ(frame.at(x, y), s.pic(x + 108, y - 342)) << x << "," << y;
      }
    }
  }
  EXPECT_TRUE(frame.guards_intact());
}

TEST(Sprite, PlacementAndClippingTable) {
  struct Case {
    const char* name;
    float cx, cy;
    int left, top, right, bottom;  // screen rectangle written, inclusive; left > right: none
  } cases[] = {
      {"centre of the screen", 320.0f, 240.0f, 192, 112, 447, 367},
      {"top left corner", 5.0f, 5.0f, 0, 0, 132, 132},
      {"bottom right corner", 635.0f, 475.0f, 507, 347, 639, 479},
      {"fully off to the left", -200.0f, 240.0f, 1, 0, 0, 0},
      {"fully off below", 320.0f, 700.0f, 1, 0, 0, 0},
  };
  SpriteFixture s;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Frame frame;
    // Only the first corner places the sprite. The other two just complete a polygon, and its tiny
    // size has no effect on the area drawn.
    Poly p({{c.cx, c.cy}, {c.cx + 1, c.cy + 1}, {c.cx - 1, c.cy + 1}}, 0.0f, &s.material);
    // The result is 1 even for the two placements that are wholly off the screen, so it does not
    // tell whether a pixel was written.
    EXPECT_EQ(draw_sprite(&p.face), 1);
    int written = 0;
    for (int y = 0; y < 480; ++y) {
      for (int x = 0; x < 640; ++x) {
        const bool inside = x >= c.left && x <= c.right && y >= c.top && y <= c.bottom;
        ASSERT_EQ(frame.written(x, y), inside) << x << "," << y;
        if (inside) {
          ++written;
          // The picture index counts from the unclipped top left corner. For the centred case,
          // column 192 gives 192 - 320 + 128 = 0; for the top left corner, column 0 gives 123.
          ASSERT_EQ(frame.at(x, y), s.pic(x - static_cast<int>(c.cx) + 128, y - static_cast<int>(c.cy) + 128));
        }
      }
    }
    if (c.left == 192) {
      EXPECT_EQ(written, 256 * 256);
    }
    EXPECT_TRUE(frame.guards_intact());
  }
}

TEST(Sprite, MissingOrWrongSizedPictureDrawsNothing) {
  SpriteFixture wrong(128, 128);
  Material none{};
  // The cast gives all three list elements the type Material*; with a bare nullptr the element
  // type could not be deduced.
  for (Material* m : {&wrong.material, &none, static_cast<Material*>(nullptr)}) {
    Frame frame;
    sprite_request = 1;
    Poly p({{320.0f, 240.0f}, {330.0f, 250.0f}, {310.0f, 250.0f}}, 0.0f, m);
    EXPECT_EQ(draw_sprite(&p.face), 1);
    // The request is used up even when nothing can be drawn, so it does not carry over to a later
    // polygon.
    EXPECT_EQ(sprite_request, 0);
    EXPECT_EQ(frame.written_rows(), std::make_pair(-1, -1));
  }
}

}  // namespace
