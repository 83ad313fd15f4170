// The textured fills against a straightforward form of their rule, on many
// random polygons: every frame must come out byte for byte the same.
//
// The reference below walks each row on its own (edge x from the edge's
// first row, no running state), subdivides each span with plain loops and a
// real integer divide for the last run, and applies each span mode's pixel
// rule one pixel at a time. Its float arithmetic follows the same order of
// operations as the rule (row values recomputed per span, run ends stepped
// by per 16 x), so any difference is a fault of the fast fills.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <algorithm>
#include <functional>
#include <random>

#include "colour/colour.h"
#include "image/image.h"
#include "raster/span_internal.h"
#include "raster_fixture.h"

using namespace rastertest;

namespace {

// Float to fixed point, truncating; out of range or NaN gives -2^31.
std::int32_t ref_fixed(float f) {
  if (!(f >= -2147483648.0f && f < 2147483648.0f)) return INT32_MIN;
  return static_cast<std::int32_t>(f);
}

std::uint32_t ref_texel(std::uint32_t u, std::uint32_t v) {
  return ((v >> 8) & 0xFF00u) + ((u >> 16) & 0xFFu);
}

// Edge x (16.16) on row y from the list slots [lo, hi).
bool edge_x(const EdgeStep* slots, int lo, int hi, std::int32_t y, std::int32_t& x) {
  for (int i = lo; i < hi; ++i) {
    const EdgeStep& e = slots[i];
    if (y >= e.first_row && y < e.first_row + e.rows) {
      x = static_cast<std::int32_t>(static_cast<std::uint32_t>(e.x) +
                                    static_cast<std::uint32_t>(y - e.first_row) *
                                        static_cast<std::uint32_t>(e.x_step));
      return true;
    }
  }
  return false;
}

constexpr int kMaxInterp = 4;

// Pixel k of a span gets the coordinates c (fixed point, one per interpolant).
using RefPixel = std::function<void(std::uint8_t* out, const std::uint32_t* c)>;

// Subdivision of one span of n pixels from `dst` with the interpolants q at
// its first pixel.
void ref_span(std::uint8_t* dst, std::int32_t n, int count, const Gradient* const* grads,
              float* q, float a, const RefPixel& pixel) {
  const Gradient& ga = Raster.grad_a;
  std::int32_t c[kMaxInterp], e[kMaxInterp], d[kMaxInterp];
  float z = 65536.0f / a;
  for (int i = 0; i < count; ++i) c[i] = ref_fixed(q[i] * z);
  auto write = [&](std::int32_t len) {
    for (std::int32_t k = 0; k < len; ++k) {
      std::uint32_t at[kMaxInterp];
      for (int i = 0; i < count; ++i) {
        at[i] = static_cast<std::uint32_t>(c[i]) +
                static_cast<std::uint32_t>(k) * static_cast<std::uint32_t>(d[i]);
      }
      pixel(dst + k, at);
    }
  };
  while (n > 15) {
    a += ga.per_16x;
    z = 65536.0f / a;
    for (int i = 0; i < count; ++i) {
      q[i] += grads[i]->per_16x;
      e[i] = ref_fixed(q[i] * z);
      d[i] = static_cast<std::int32_t>(static_cast<std::uint32_t>(e[i]) -
                                       static_cast<std::uint32_t>(c[i])) >> 4;
    }
    write(16);
    n -= 16;
    if (n == 0) return;
    dst += 16;
    for (int i = 0; i < count; ++i) c[i] = e[i];
  }
  if (n == 1) {
    for (int i = 0; i < count; ++i) d[i] = 0;
    write(1);
    return;
  }
  const float k = static_cast<float>(n - 1);
  z = 65536.0f / (a + k * ga.per_x);
  for (int i = 0; i < count; ++i) {
    e[i] = ref_fixed((q[i] + k * grads[i]->per_x) * z);
    d[i] = static_cast<std::int32_t>(static_cast<std::uint32_t>(e[i]) -
                                     static_cast<std::uint32_t>(c[i])) / (n - 1);
  }
  write(n);
}

float ref_at(const Gradient& g, float x, float y) { return g.origin + y * g.per_y + x * g.per_x; }

// The row walk over the edge lists that setup_edges left in Raster.
void ref_walk(int count, const Gradient* const* grads, const RefPixel& pixel) {
  const RasterState& rs = Raster;
  for (std::int32_t y = rs.first_row; y <= rs.last_row; ++y) {
    std::int32_t lx = 0, rx = 0;
    ASSERT_TRUE(edge_x(rs.right.data(), 0, rs.right_count, y, rx)) << "row " << y;
    ASSERT_TRUE(edge_x(rs.left.data(), kEdgeSlots - rs.left_count, kEdgeSlots, y, lx)) << "row " << y;
    std::int32_t l = lx >> 16, r = rx >> 16;
    if (l < -1) l = -1;
    if (r > rs.frame_width - 1) r = rs.frame_width - 1;
    if (l >= r) continue;
    const float fx = static_cast<float>(l + 1), fy = static_cast<float>(y);
    float q[kMaxInterp];
    for (int i = 0; i < count; ++i) q[i] = ref_at(*grads[i], fx, fy);
    ref_span(rs.raster_dst + static_cast<std::ptrdiff_t>(y) * rs.frame_pitch + l + 1, r - l, count,
             grads, q, ref_at(rs.grad_a, fx, fy), pixel);
  }
}

// Values below 160 where they reach the frame: never the frame marker.
const TableRanges kAgreementTables{.seed = 5,
                                   .tex_below = 160,
                                   .refl_below = 160,
                                   .shade_below = 160,
                                   .bump_first = -512,
                                   .bump_count = 1024};

// Random convex polygon, clockwise on the screen, with 3 to 7 corners.
std::vector<CornerSpec> random_polygon(std::mt19937& rng, int width, int height) {
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  const int n = 3 + static_cast<int>(rng() % 5);
  const float cx = -100.0f + unit(rng) * (static_cast<float>(width) + 200.0f);
  const float cy = -100.0f + unit(rng) * (static_cast<float>(height) + 200.0f);
  const float radius = std::exp(std::log(0.3f) + unit(rng) * (std::log(500.0f) - std::log(0.3f)));
  std::vector<float> angles;
  for (int i = 0; i < n; ++i) angles.push_back(unit(rng) * 6.2831853f);
  std::sort(angles.begin(), angles.end());
  const int kind = static_cast<int>(rng() % 6);
  const float flat_depth = 0.2f + unit(rng) * 20.0f;
  // Texture scale: about one texel per pixel, or much finer or coarser.
  const float scale = kind == 5 ? 50.0f * (unit(rng) - 0.5f) : 1.0f / 256.0f * (0.2f + 4.0f * unit(rng));
  const float u0 = 8.0f * (unit(rng) - 0.5f), v0 = 8.0f * (unit(rng) - 0.5f);
  std::vector<CornerSpec> corners;
  for (float a : angles) {
    CornerSpec c{cx + radius * std::cos(a), cy + radius * std::sin(a)};
    if (kind == 1) c.sx = std::round(c.sx), c.sy = std::round(c.sy);  // on pixel lines
    if (kind == 2) c.sy = std::round(c.sy * 2.0f) * 0.5f;
    // Depths: parallel to the screen, a gentle slope, or strong perspective.
    c.vz = kind == 3 ? flat_depth
           : kind == 4 ? 0.05f + unit(rng) * 60.0f
                       : 1.0f + unit(rng) * 3.0f;
    c.u = u0 + c.sx * scale + (unit(rng) - 0.5f) * 0.2f;
    c.v = v0 + c.sy * scale + (unit(rng) - 0.5f) * 0.2f;
    c.eu = unit(rng), c.ev = unit(rng);
    c.ew = unit(rng);
    c.x = 10.0f * unit(rng), c.y = 10.0f * unit(rng), c.z = 10.0f * unit(rng);
    corners.push_back(c);
  }
  return corners;
}

enum class Fill { Textured, Dual, Lit };

// Draws `polygons` random polygons with the fast fill into one frame and with
// the reference into another, and compares them after every polygon.
void agree(Fill fill, std::uint8_t mode, unsigned seed, int polygons, int width, int height,
           int pitch) {
  static RasterTables t(kAgreementTables);
  const ColourTablesInUse colour(t, static_cast<std::int32_t>(seed & 1));
  Frame fast(width, height, pitch);
  Frame ref(width, height, pitch);
  std::mt19937 rng(seed);
  const RasterState& rs = Raster;
  const std::uint8_t* tex = t.tex.data();
  const std::uint8_t* env = t.env.data();
  const std::uint8_t* refl = t.refl.data();
  const std::uint8_t* shade = t.shade.data();
  const std::uint8_t* intensity = t.intensity.data();
  const std::int32_t* bump = t.bump.data();
  auto bumped = [&](std::uint32_t s, std::uint32_t ti) {
    return (s - static_cast<std::uint32_t>(bump[ti])) & 0xFFFFu;
  };
  int drawn = 0;
  for (int i = 0; i < polygons; ++i) {
    Poly p(random_polygon(rng, width, height), 0.0f, &t.material);
    t.install(mode);

    Raster.raster_dst = fast.pixels();
    std::int32_t result = 0;
    switch (fill) {
      case Fill::Textured: result = setup_gradients(&p.face, kCoordTexture) ? fill_textured(&p.face) : 0; break;
      case Fill::Dual: result = fill_dual(&p.face); break;
      case Fill::Lit: result = fill_lit(&p.face); break;
    }
    if (result == 0) continue;
    ++drawn;

    // The fill has left its edge lists and gradients in Raster; walk them again.
    ASSERT_EQ(setup_edges(p.face.corners), 1);
    Raster.raster_dst = ref.pixels();
    if (fill == Fill::Textured) {
      const Gradient* grads[] = {&rs.grad_u, &rs.grad_v};
      ref_walk(2, grads, [&](std::uint8_t* out, const std::uint32_t* c) { *out = tex[ref_texel(c[0], c[1])]; });
    } else if (fill == Fill::Dual) {
      const Gradient* grads[] = {&rs.grad_u, &rs.grad_v, &rs.grad_e1, &rs.grad_e2};
      ref_walk(4, grads, [&](std::uint8_t* out, const std::uint32_t* c) {
        const std::uint32_t ti = ref_texel(c[0], c[1]);
        const std::uint32_t s = ref_texel(c[2], c[3]);
        switch (mode) {
          case kSpanShadeEnv: *out = shade[tex[ti] * 128u + (intensity[s] & 127u)]; break;
          case kSpanBumpEnv: *out = tex[bumped(s, ti)]; break;
          case kSpanBumpShadeEnv: *out = shade[tex[ti] * 128u + (intensity[bumped(s, ti)] & 127u)]; break;
          case kSpanReflect: *out = refl[tex[ti] * 256u + env[s]]; break;
          case kSpanBumpReflect: *out = refl[tex[ti] * 256u + env[bumped(s, ti)]]; break;
          default: FAIL() << "mode " << int{mode};
        }
      });
    } else {
      const Gradient* grads[] = {&rs.grad_l, &rs.grad_u, &rs.grad_v};
      ref_walk(3, grads, [&](std::uint8_t* out, const std::uint32_t* c) {
        const std::uint32_t ti = ref_texel(c[1], c[2]);
        const std::int32_t level = static_cast<std::int32_t>(c[0]) >> 16;
        if (mode == kSpanLit) {
          *out = shade[tex[ti] * 128u + (level >= 0 && level <= 127 ? level : 0)];
        } else {
          *out = shade[tex[ti] * 128u + (static_cast<std::uint32_t>(level - (bump[ti] >> 1)) & 127u)];
        }
      });
    }
    ASSERT_TRUE(std::memcmp(fast.bytes.data(), ref.bytes.data(), fast.bytes.size()) == 0)
        << "frames differ after polygon " << i;
  }
  // Most random polygons reach the frame; a test that drew none proves nothing.
  EXPECT_GT(drawn, polygons / 2);
  EXPECT_TRUE(fast.guards_intact());
}

TEST(FillAgreement, TailStepsOfAllLanesAreTheTruncatedQuotient) {
  // The final run's steps come from a floating-point divide of all lanes at
  // once; it must agree with the integer divide for every length and sign,
  // up to the ends of the 32-bit range.
  std::vector<std::int32_t> xs = {0, 1, -1, 14, -14, 15, -15, 65535, -65536, 9999991, -9999991,
                                  (1 << 30) - 1, -((1 << 30) - 1), 1 << 30, -(1 << 30),
                                  INT32_MAX, INT32_MIN, INT32_MAX - 1, INT32_MIN + 1};
  std::mt19937 rng(77);
  for (int i = 0; i < 4000; ++i) xs.push_back(static_cast<std::int32_t>(rng()));
  for (std::int32_t d = 1; d <= 15; ++d) {
    // Multiples of d and their neighbours, where a rounding error would show.
    for (std::int32_t m : {7, 1000003, 143165576}) {
      for (std::int32_t off : {-1, 0, 1}) {
        xs.push_back(m * d + off);
        xs.push_back(-m * d + off);
      }
    }
  }
  for (std::int32_t d = 1; d <= 15; ++d) {
    for (std::size_t i = 0; i + 4 <= xs.size(); i += 4) {
      std::int32_t x[4] = {xs[i], xs[i + 1], xs[i + 2], xs[i + 3]};
      const raster_detail::FixedLanes lanes = raster_detail::load(x);
      std::int32_t got2[4], got4[4];
      raster_detail::store(got2, raster_detail::divide_tail_lanes<2>(lanes, d));
      raster_detail::store(got4, raster_detail::divide_tail_lanes<4>(lanes, d));
      for (int k = 0; k < 4; ++k) {
        const std::int32_t want = x[k] / d;
        if (k < 2) {
          ASSERT_EQ(got2[k], want) << x[k] << " / " << d;
        }
        ASSERT_EQ(got4[k], want) << x[k] << " / " << d;
      }
    }
  }
}

TEST(FillAgreement, TexturedFillMatchesTheReference) {
  on_every_path([] {
    agree(Fill::Textured, kSpanTexture, 1, 1500, 640, 480, 640);
    // A frame narrower than its pitch: the clamp to the right border.
    agree(Fill::Textured, kSpanTexture, 2, 600, 301, 203, 320);
  });
}

TEST(FillAgreement, DualFillMatchesTheReferenceInEveryMode) {
  const std::uint8_t modes[] = {kSpanShadeEnv, kSpanBumpEnv, kSpanBumpShadeEnv, kSpanReflect,
                                kSpanBumpReflect};
  on_every_path([&] {
    unsigned seed = 10;
    for (std::uint8_t mode : modes) {
      SCOPED_TRACE(int{mode});
      agree(Fill::Dual, mode, seed++, 300, 640, 480, 640);
      agree(Fill::Dual, mode, seed++, 150, 301, 203, 320);
    }
  });
}

TEST(FillAgreement, LitFillMatchesTheReferenceInEveryMode) {
  on_every_path([] {
    unsigned seed = 30;
    for (std::uint8_t mode : {kSpanLit, kSpanBumpLit}) {
      SCOPED_TRACE(int{mode});
      for (int i = 0; i < 2; ++i) agree(Fill::Lit, mode, seed++, 300, 640, 480, 640);
      agree(Fill::Lit, mode, seed++, 150, 301, 203, 320);
    }
  });
}

// The one-span writers on their own, every length from 1 to 70 (one, two
// and four full runs with every final run), against the same reference.
TEST(FillAgreement, SingleSpansMatchTheReferenceOnEveryPath) {
  static RasterTables t(kAgreementTables);
  const RasterState& rs = Raster;
  std::mt19937 rng(99);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  auto random_grad = [&](float scale) {
    const float per_x = (unit(rng) - 0.5f) * scale;
    return Gradient{0.0f, per_x, 0.0f, 16.0f * per_x};
  };
  on_every_path([&] {
    std::uint8_t fast[96], ref[96];
    for (int trial = 0; trial < 40; ++trial) {
      t.install(kSpanTexture);
      Raster.grad_u = random_grad(600.0f);
      Raster.grad_v = random_grad(600.0f);
      Raster.grad_e1 = random_grad(300.0f);
      Raster.grad_e2 = random_grad(300.0f);
      Raster.grad_l = random_grad(60.0f);
      // A through a wide range of depths, sometimes steep.
      Raster.grad_a = random_grad(trial % 4 == 0 ? 0.05f : 0.002f);
      const float a = 0.05f + unit(rng);
      float q[4] = {unit(rng) * 2000.0f, unit(rng) * 2000.0f, unit(rng) * 500.0f, unit(rng) * 500.0f};
      const float l = unit(rng) * 140.0f * a;
      for (std::int32_t n = 1; n <= 70; ++n) {
        SCOPED_TRACE(n);
        std::memset(fast, 0xA5, sizeof fast);
        std::memset(ref, 0xA5, sizeof ref);
        Raster.span_mode = kSpanTexture;
        span_textured(fast + 8, n, q[0], q[1], a);
        {
          const Gradient* grads[] = {&rs.grad_u, &rs.grad_v};
          float s[kMaxInterp] = {q[0], q[1]};
          ref_span(ref + 8, n, 2, grads, s, a, [&](std::uint8_t* out, const std::uint32_t* c) {
            *out = t.tex[ref_texel(c[0], c[1])];
          });
        }
        ASSERT_EQ(std::memcmp(fast, ref, sizeof fast), 0) << "span_textured";
        Raster.span_mode = kSpanReflect;
        span_dual(fast + 8, n, q[0], q[1], q[2], q[3], a);
        {
          const Gradient* grads[] = {&rs.grad_u, &rs.grad_v, &rs.grad_e1, &rs.grad_e2};
          float s[kMaxInterp] = {q[0], q[1], q[2], q[3]};
          ref_span(ref + 8, n, 4, grads, s, a, [&](std::uint8_t* out, const std::uint32_t* c) {
            *out = t.refl[t.tex[ref_texel(c[0], c[1])] * 256u + t.env[ref_texel(c[2], c[3])]];
          });
        }
        ASSERT_EQ(std::memcmp(fast, ref, sizeof fast), 0) << "span_dual";
        Raster.span_mode = kSpanBumpLit;
        span_lit(fast + 8, n, l, q[0], q[1], a);
        {
          const Gradient* grads[] = {&rs.grad_l, &rs.grad_u, &rs.grad_v};
          float s[kMaxInterp] = {l, q[0], q[1]};
          ref_span(ref + 8, n, 3, grads, s, a, [&](std::uint8_t* out, const std::uint32_t* c) {
            const std::uint32_t ti = ref_texel(c[1], c[2]);
            const std::int32_t level = static_cast<std::int32_t>(c[0]) >> 16;
            *out = t.shade[t.tex[ti] * 128u + (static_cast<std::uint32_t>(level - (t.bump[ti] >> 1)) & 127u)];
          });
        }
        ASSERT_EQ(std::memcmp(fast, ref, sizeof fast), 0) << "span_lit";
      }
    }
  });
}

TEST(FillPaths, StartUpChoosesTheWidestPathTheProcessorHas) {
  const RasterPath best = raster_best_path();
  EXPECT_TRUE(raster_path_supported(RasterPath::Plain));
  EXPECT_TRUE(raster_path_supported(best));
  for (RasterPath path : kRasterPaths) {
    if (static_cast<int>(path) > static_cast<int>(best)) {
      EXPECT_FALSE(raster_path_supported(path));
    }
  }
  // Every test that switches paths switches back, so this is the start-up choice.
  EXPECT_EQ(raster_path(), best);
  const RasterPath before = raster_path();
  for (RasterPath path : kRasterPaths) {
    EXPECT_EQ(raster_use_path(path), raster_path_supported(path));
    EXPECT_EQ(raster_path(), raster_path_supported(path) ? path : raster_path());
  }
  raster_use_path(before);
}

}  // namespace
