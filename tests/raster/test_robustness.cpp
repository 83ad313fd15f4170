// Arbitrary polygons through every fill: nothing is written outside the
// frame, whatever the corners hold. (Reads outside the pictures and tables,
// all sized exactly, show up under the sanitizer build.)
#include <gtest/gtest.h>

#include <random>

#include "colour/colour.h"
#include "image/image.h"
#include "raster_fixture.h"

using namespace rastertest;

namespace {

// The texture avoids the frame marker so that stray writes inside the frame
// are not mistaken for it (the guard check does not depend on it anyway);
// the bump offsets are any 32-bit values.
const TableRanges kAnyTables{.seed = 11, .tex_below = 160, .intensity_below = 128};

float pick(std::mt19937& rng, int kind, float extent) {
  std::uniform_real_distribution<float> in(-0.2f * extent, 1.2f * extent);
  std::uniform_real_distribution<float> far(-8191.0f, 8191.0f);
  std::uniform_real_distribution<float> edge(-1.0f, 1.0f);
  switch (kind) {
    case 0: return in(rng);
    case 1: return far(rng);
    case 2: return std::round(in(rng)) + edge(rng) * 1e-3f;  // next to a pixel line
    default: return (rng() & 1) ? extent + edge(rng) : edge(rng);  // on the frame border
  }
}

TEST(Robustness, RandomPolygonsStayInsideTheFrame) {
  static RasterTables t(kAnyTables);
  const ColourTablesInUse colour(t, NormalLighting);
  std::mt19937 rng(1234);
  const struct {
    int w, h, p;
  } frames[] = {{640, 480, 640}, {37, 23, 48}};
  const std::uint8_t dual_modes[] = {16, 64, 80, 128, 192, 0};
  on_every_path([&] {
    for (const auto& fs : frames) {
      Frame frame(fs.w, fs.h, fs.p);
      for (int iter = 0; iter < 1500; ++iter) {
        const int n = 3 + static_cast<int>(rng() % 8);
        const int kind = static_cast<int>(rng() % 4);
        std::vector<CornerSpec> corners;
        std::uniform_real_distribution<float> depth(1e-4f, 50.0f);
        std::uniform_real_distribution<float> coord(-40.0f, 40.0f);
        for (int i = 0; i < n; ++i) {
          CornerSpec c{pick(rng, kind, static_cast<float>(fs.w)), pick(rng, kind, static_cast<float>(fs.h))};
          c.vz = (rng() % 50 == 0) ? -depth(rng) : depth(rng);
          c.u = coord(rng), c.v = coord(rng), c.eu = coord(rng), c.ev = coord(rng);
          c.ew = coord(rng) * 0.05f;
          c.x = coord(rng), c.y = coord(rng), c.z = coord(rng);
          corners.push_back(c);
        }
        Poly p(corners, coord(rng) * 0.1f, &t.material);
        const int fill = iter % 7;
        NormalLighting = static_cast<std::int32_t>(rng() & 1);
        switch (fill) {
          case 0: fill_flat(&p.face); break;
          case 1: fill_outline(&p.face); break;
          case 2:
            t.install(kSpanTexture);
            if (setup_gradients(&p.face, static_cast<std::int32_t>(rng() & 1))) fill_textured(&p.face);
            break;
          case 3:
          case 4: t.install(dual_modes[rng() % 6]); fill_dual(&p.face); break;
          case 5: t.install((rng() & 1) ? kSpanLit : kSpanBumpLit); fill_lit(&p.face); break;
          default: draw_sprite(&p.face); break;
        }
        ASSERT_TRUE(frame.guards_intact()) << "polygon " << iter << " fill " << fill;
      }
    }
  });
}

TEST(Robustness, ExtremeSpanValuesStayInsideTheSpan) {
  // Interpolants that blow up (A through zero, huge coordinates) still write
  // exactly the span.
  static RasterTables t(kAnyTables);
  const float values[] = {0.0f, -0.0f, 1e-30f, -1e-30f, 1e30f, -1e30f, 3e9f, -3e9f, 1.0f};
  std::uint8_t buf[64];
  on_every_path([&] {
    for (float a : values) {
      for (float q : values) {
        for (float step : values) {
          for (std::uint8_t mode : {kSpanShadeEnv, kSpanBumpReflect}) {
            t.install(mode);
            Raster.grad_a = Gradient{0.0f, step, 0.0f, 16.0f * step};
            Raster.grad_u = Raster.grad_v = Raster.grad_e1 = Raster.grad_e2 = Raster.grad_l = Raster.grad_a;
            std::memset(buf, 0xEE, sizeof buf);
            span_dual(buf + 8, 40, q, q, q, q, a);
            span_textured(buf + 8, 40, q, q, a);
            Raster.span_mode = kSpanBumpLit;
            span_lit(buf + 8, 40, q, q, q, a);
            for (int i = 0; i < 8; ++i) ASSERT_EQ(buf[i], 0xEE);
            for (int i = 48; i < 64; ++i) ASSERT_EQ(buf[i], 0xEE);
          }
        }
      }
    }
  });
}

}  // namespace
