// Perspective span subdivision, the textured fills and every span mode's
// pixel rule.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "base/memory.h"
#include "colour/colour.h"
#include "image/image.h"
#include "pack/pack.h"
#include "raster/span_internal.h"
#include "raster_fixture.h"

using namespace rastertest;

namespace {

Gradient grad(float origin, float per_x, float per_y = 0.0f) {
  // The last member is the step over a whole 16-pixel run. It has to agree with per_x, as the span
  // code uses one to reach the next division point and the other inside the tail.
  return Gradient{origin, per_x, per_y, 16.0f * per_x};
}

// Texel columns written by span_textured over a column picture, plus the
// byte after the span (which must stay untouched).
std::vector<int> span_columns(int n, float u0, float per_x_u, float per_16x_u, float a0,
                              float per_x_a = 0.0f) {
  // Static, because Raster.tex_pixels keeps pointing at the picture after this function returns.
  static const std::vector<std::uint8_t> pic = column_picture();
  // The reset comes first: it removes what an earlier test left behind, and it must not undo the
  // assignments that follow.
  reset_raster_settings();
  Raster.tex_pixels = pic.data();
  Raster.grad_u = Gradient{0.0f, per_x_u, 0.0f, per_16x_u};
  Raster.grad_v = grad(0.0f, 0.0f);
  Raster.grad_a = grad(0.0f, per_x_a);
  // The one extra byte holds 0xEE and shows a write past the end of the span.
  std::vector<std::uint8_t> out(static_cast<std::size_t>(n) + 1, 0xEE);
  span_textured(out.data(), n, u0, 0.0f, a0);
  EXPECT_EQ(out[static_cast<std::size_t>(n)], 0xEE) << "wrote past the span";
  return std::vector<int>(out.begin(), out.begin() + n);
}

TEST(TextureSpan, SubdivisionTable) {
  const float per_x_floor = -(1.0f + std::ldexp(1.0f, -20));  // (un - u) = -(16 * 65536 + 1)
  // From 32.0 to pixel 16 the 16.16 difference is -1048577, and a sixteenth of it, -65536.0625,
  // rounds down to -65537. Pixel k is then k units below 32 - k, which is column 31 - k for each k
  // from 1. Rounding towards zero would give 32 - k instead.
  std::vector<int> floor_run = {32};
  for (int k = 1; k < 16; ++k) floor_run.push_back(31 - k);
  std::vector<int> floor_run_17 = floor_run;
  floor_run_17.push_back(15);  // pixel 16 at its exact coordinates

  // A full run aims at the pixel 16 further on, while a tail of n pixels aims at its own last
  // pixel, n - 1 steps away. In the truncated case the step is 524285 / 4 = 131071, so pixel 4
  // reaches 3 + 4 * 131071 = 524287, one unit short of 8.0, and shows column 7.
  struct Case {
    const char* name;
    int n;
    float u0, per_x, a0;
    std::vector<int> texels;
  } cases[] = {
      // u = U / A: 5.5 / 0.5 = 11 texels.
      {"one pixel at its exact coordinates", 1, 5.5f, 3.0f, 0.5f, {11}},
      // From u = 3 (16.16) to exactly 8.0 at pixel 4: step (524288 - 3) / 4 truncated.
      {"five pixels step by the truncated quarter", 5, std::ldexp(3.0f, -16),
       (8.0f - std::ldexp(3.0f, -16)) / 4.0f, 1.0f, {0, 2, 4, 6, 7}},
      {"five pixels land exactly when the difference divides", 5, 0.0f, 2.0f, 1.0f,
       {0, 2, 4, 6, 8}},
      {"sixteen pixels step by the floor of a sixteenth", 16, 32.0f, per_x_floor, 1.0f, floor_run},
      {"seventeen pixels end with one exact pixel", 17, 32.0f, per_x_floor, 1.0f, floor_run_17},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(span_columns(c.n, c.u0, c.per_x, 16.0f * c.per_x, c.a0), c.texels);
  }
}

TEST(TextureSpan, TailStepIsTheTruncatedQuotient) {
  // The final run's step replaces a divide by a multiply; it must agree with
  // the divide for every run length and for differences of either sign.
  const std::int32_t xs[] = {0, 1, -1, 13, -13, 65535, -65536, 131071, 9999991, -9999991,
                             (1 << 30) - 1, -((1 << 30) - 1), 1 << 30, -(1 << 30),
                             2147483647, -2147483647};
  // A tail has at most 15 pixels and so at most 14 steps, which makes 14 the largest divisor
  // needed.
  for (std::int32_t d = 1; d <= 14; ++d) {
    // The division in C++ drops the fraction towards zero, so -13 / 14 must give 0 here and not
    // -1, unlike the step of a full run, which rounds down.
    for (std::int32_t x : xs) EXPECT_EQ(raster_detail::divide_tail(x, d), x / d) << x << " / " << d;
    // Seeding with the divisor makes each run use the same numbers, so a failure can be repeated.
    std::mt19937 rng(static_cast<unsigned>(d));
    for (int i = 0; i < 2000; ++i) {
      const std::int32_t x = static_cast<std::int32_t>(rng());
      ASSERT_EQ(raster_detail::divide_tail(x, d), x / d) << x << " / " << d;
    }
  }
}

TEST(TextureSpan, LongSpanWithPerspectiveStaysOnTheExactCurve) {
  // U / A along a span with changing depth: every 16th pixel is exact, the
  // rest within a texel of the true value.
  const float u0 = 10.0f, du = 0.37f, a0 = 1.0f, da = -0.004f;
  const std::vector<int> got = span_columns(100, u0, du, 16.0f * du, a0, da);
  for (int k = 0; k < 100; ++k) {
    const double exact = (u0 + du * k) / (a0 + da * k);
    if (k % 16 == 0) {
      EXPECT_EQ(got[static_cast<std::size_t>(k)], static_cast<int>(exact) & 0xFF) << "pixel " << k;
    } else {
      // The tolerance covers the dropped fraction, which is just under one texel, plus the gap
      // between the curve and the straight line drawn between two divided points.
      EXPECT_NEAR(got[static_cast<std::size_t>(k)], exact, 2.0) << "pixel " << k;
    }
  }
  // The last pixel of the tail is evaluated exactly.
  EXPECT_EQ(got[99], static_cast<int>((u0 + du * 99) / (a0 + da * 99)));
}

// A polygon textured through setup_gradients and fill_textured.
struct Textured {
  // As a member, the frame exists before the constructor body runs, so the fill in that body draws
  // into it. Each object keeps its own finished picture, which lets two fills be compared later.
  Frame frame;
  std::int32_t result = 0;
  Textured(const std::vector<CornerSpec>& corners_in, const std::uint8_t* pic,
           std::int32_t source = kCoordTexture) {
    reset_raster_settings();
    Poly p(corners_in);
    Raster.tex_pixels = pic;
    // The fill depends on the gradients, so it runs only when the setup succeeds. Otherwise result
    // stays 0, the same value as for a fill that refuses.
    if (setup_gradients(&p.face, source)) result = fill_textured(&p.face);
  }
};

std::vector<std::uint8_t> mixed_picture() {
  std::vector<std::uint8_t> p(65536);
  for (int r = 0; r < 256; ++r) {
    // Both factors are odd, so the 256 texels within a row all differ, and so do those within a
    // column. Texel (64, 128) holds 448 + 1664 = 2112, which is 64 in a byte.
    for (int c = 0; c < 256; ++c) p[static_cast<std::size_t>(r * 256 + c)] = static_cast<std::uint8_t>(c * 7 + r * 13);
  }
  return p;
}

TEST(TextureFill, ParallelToTheScreenGivesExactAffineSteps) {
  const std::vector<std::uint8_t> pic = mixed_picture();
  // One texel per pixel, depth 2 everywhere: texel (x mod 256, y mod 256).
  Textured t({{0.0f, 0.0f, 2.0f, 0.0f, 0.0f},
              {400.0f, 0.0f, 2.0f, 400.0f / 256.0f, 0.0f},
              {400.0f, 300.0f, 2.0f, 400.0f / 256.0f, 300.0f / 256.0f},
              {0.0f, 300.0f, 2.0f, 0.0f, 300.0f / 256.0f}},
             pic.data());
  ASSERT_EQ(t.result, 1);
  for (int y = 0; y < 300; ++y) {
    // The left limit of a span is exclusive and the right one inclusive, so the edge at x = 0
    // leaves column 0 alone and the edge at x = 400 does write column 400.
    ASSERT_EQ(t.frame.at(0, y), Frame::kMarker);
    ASSERT_EQ(t.frame.at(401, y), Frame::kMarker);
    for (int x = 1; x <= 400; ++x) {
      // Past 255 the coordinates wrap: x = 300 reads column 44. The depth of 2 has an exact
      // reciprocal, so no rounding blurs the comparison.
      ASSERT_EQ(t.frame.at(x, y), pic[static_cast<std::size_t>((y & 255) * 256 + (x & 255))])
          << x << "," << y;
    }
  }
  EXPECT_TRUE(t.frame.guards_intact());
}

TEST(TextureFill, PictureRepeatsOncePerUnit) {
  const std::vector<std::uint8_t> pic = mixed_picture();
  // The three depths differ on purpose: U and A both change across the polygon, and only their
  // quotient is constant.
  auto constant = [&](float u, float v) {
    return std::vector<CornerSpec>{{10.0f, 10.0f, 1.0f, u, v}, {60.0f, 10.0f, 3.0f, u, v},
                                   {30.0f, 50.0f, 2.0f, u, v}};
  };
  // Half a texel in, so that rounding in the divisions cannot cross a texel.
  const float half = 0.5f / 256.0f;
  // Column 1.25 * 256 = 320 and column 2.25 * 256 = 576 both wrap to 64. In the second polygon the
  // row is -128 + 0.5 = -127.5, which must round down to -128 and wrap to 128; rounding towards
  // zero would end in row 129.
  Textured a(constant(1.25f + half, 0.5f + half), pic.data());
  Textured b(constant(2.25f + half, -0.5f + half), pic.data());
  ASSERT_EQ(a.result, 1);
  ASSERT_EQ(b.result, 1);
  const std::uint8_t want = pic[128 * 256 + 64];
  int count = 0;
  for (int y = 0; y < 60; ++y) {
    for (int x = 0; x < 70; ++x) {
      ASSERT_EQ(a.frame.at(x, y), b.frame.at(x, y));
      if (a.frame.at(x, y) != Frame::kMarker) {
        ASSERT_EQ(a.frame.at(x, y), want);
        ++count;
      }
    }
  }
  // The triangle covers about 1000 pixels, so a fill that draws little or nothing fails here.
  EXPECT_GT(count, 500);
}

TEST(TextureFill, PerspectiveTriangleFollowsTheTrueDepth) {
  const std::vector<std::uint8_t> cols = column_picture();
  const std::vector<std::uint8_t> rows = row_picture();
  const std::vector<CornerSpec> tri = {{100.0f, 40.0f, 1.0f, 0.0f, 0.0f},
                                       {600.0f, 200.0f, 4.0f, 0.99f, 0.2f},
                                       {60.0f, 450.0f, 2.0f, 0.1f, 0.99f}};
  // The same triangle is drawn twice, once over a picture of column numbers and once over one of
  // row numbers, so that the frames can be read back as u and v.
  Textured tu(tri, cols.data());
  Textured tv(tri, rows.data());
  ASSERT_EQ(tu.result, 1);
  // Perspective-correct u at a pixel from the corners' barycentric weights
  // divided by depth.
  auto exact = [&](double x, double y, bool want_u) {
    const double x0 = tri[0].sx, y0 = tri[0].sy, x1 = tri[1].sx, y1 = tri[1].sy;
    const double x2 = tri[2].sx, y2 = tri[2].sy;
    // This is twice the signed area. Its sign cancels in the weights below, so the corners may run
    // either way round.
    const double det = (x1 - x0) * (y2 - y0) - (y1 - y0) * (x2 - x0);
    const double b1 = ((x - x0) * (y2 - y0) - (y - y0) * (x2 - x0)) / det;
    const double b2 = ((x1 - x0) * (y - y0) - (y1 - y0) * (x - x0)) / det;
    const double b0 = 1.0 - b1 - b2;
    double num = 0.0, den = 0.0;
    const double w[3] = {b0, b1, b2};
    for (int i = 0; i < 3; ++i) {
      const double a = 1.0 / tri[static_cast<std::size_t>(i)].vz;
      // u / depth and 1 / depth are linear on the screen, while u itself is not. The weights
      // therefore blend those two, and their quotient gives u, scaled to 256 texels per picture.
      num += w[i] * a * 256.0 * (want_u ? tri[static_cast<std::size_t>(i)].u : tri[static_cast<std::size_t>(i)].v);
      den += w[i] * a;
    }
    return num / den;
  };
  int checked = 0;
  for (int y = 0; y < 480; y += 7) {
    for (int x = 0; x < 640; x += 3) {
      // A drawn texel may happen to equal the marker in one picture, so a pixel counts as undrawn
      // only when both frames show it.
      if (tu.frame.at(x, y) == Frame::kMarker && tv.frame.at(x, y) == Frame::kMarker) continue;
      const double eu = exact(x, y, true), ev = exact(x, y, false);
      // At the wrap, a tiny error turns 255 into 0, a difference of 255 for what is really a
      // neighbouring texel.
      if (eu < 2.0 || eu > 253.0 || ev < 2.0 || ev > 253.0) continue;  // keep clear of the wrap
      ASSERT_NEAR(tu.frame.at(x, y), eu, 2.0) << x << "," << y;
      ASSERT_NEAR(tv.frame.at(x, y), ev, 2.0) << x << "," << y;
      ++checked;
    }
  }
  EXPECT_GT(checked, 1000);
  EXPECT_TRUE(tu.frame.guards_intact());
}

TEST(TextureFill, EnvironmentPairAsTextureCoordinates) {
  const std::vector<std::uint8_t> pic = mixed_picture();
  // Texels say one thing, environment coordinates another; the source decides.
  std::vector<CornerSpec> c = {{10.0f, 10.0f, 1.0f, 0.0f, 0.0f, 0.25f, 0.75f},
                               {60.0f, 10.0f, 1.0f, 0.0f, 0.0f, 0.25f, 0.75f},
                               {30.0f, 50.0f, 1.0f, 0.0f, 0.0f, 0.25f, 0.75f}};
  Textured t(c, pic.data(), kCoordEnvironment);
  ASSERT_EQ(t.result, 1);
  // Environment (0.25, 0.75) is column 64, row 192. Had the texture pair been used, texel 0 would
  // appear.
  EXPECT_EQ(t.frame.at(30, 20), pic[192 * 256 + 64]);
}

TEST(TextureFill, NothingWithoutAPictureOrRows) {
  const std::vector<std::uint8_t> pic = mixed_picture();
  Textured no_pic({{10.0f, 10.0f}, {60.0f, 10.0f}, {30.0f, 50.0f}}, nullptr);
  EXPECT_EQ(no_pic.result, 0);
  EXPECT_EQ(no_pic.frame.written_rows(), std::make_pair(-1, -1));
  // The corners lie between 4.2 and 5.0, and the exclusive bottom limit drops row 5, so no row is
  // left even though a picture is present.
  Textured thin({{10.0f, 4.2f}, {60.0f, 5.0f}, {30.0f, 4.5f}}, pic.data());
  EXPECT_EQ(thin.result, 0);
}

// ---- pixel rules ----

// Tables with values that tell their entries apart.
const TableRanges kRuleTables{.seed = 7, .intensity_below = 128, .bump_first = -1000, .bump_count = 2001};

std::uint32_t index_of(std::uint32_t u, std::uint32_t v) {
  // Row and column are the whole parts of v and u modulo 256. Shifting v by 8 instead of 16 leaves
  // the row already multiplied by 256: row 200 and column 37 give 51237. A negative u of -3 texels
  // wraps to column 253.
  return ((v >> 8) & 0xFF00u) + ((u >> 16) & 0xFFu);
}

// The table of dual rules, written out per pixel.
int expected_dual(const RasterTables& t, std::uint8_t mode, std::uint32_t u, std::uint32_t v,
                  std::uint32_t eu, std::uint32_t ev) {
  const std::uint32_t ti = index_of(u, v);
  const std::uint32_t s = index_of(eu, ev);
  // The offset is subtracted from the combined index, not from row and column separately, so a
  // borrow from the column reaches the row. The mask wraps the result within the 65536 entries,
  // also for negative or huge offsets.
  const std::uint32_t bumped = (s - static_cast<std::uint32_t>(t.bump[ti])) & 0xFFFF;
  switch (mode) {
    case 16: return t.shade[t.tex[ti] * 128 + t.intensity[s]];
    case 64: return t.tex[bumped];
    case 80: return t.shade[t.tex[ti] * 128 + t.intensity[bumped]];
    case 128: return t.refl[t.tex[ti] * 256 + t.env[s]];
    case 192: return t.refl[t.tex[ti] * 256 + t.env[bumped]];
  }
  // No byte equals -1, so a mode without a rule here fails the comparison.
  return -1;
}

TEST(DualRule, EveryModeReadsItsTablesAtTheRightIndex) {
  // Static tables are built only once, and the pointers installed into Raster stay valid after the
  // test ends.
  static RasterTables t(kRuleTables);
  struct Coords {
    std::int32_t u, v, eu, ev, du, dv, deu, dev;
  } coords[] = {
      {0, 0, 0, 0, 65536, 0, 0, 65536},
      {37 << 16, 200 << 16, 5 << 16, 250 << 16, 70000, -50000, 123456, 99999},
      {-(3 << 16), -(7 << 16), 255 << 16, 0, -65536, 131072, -1, 65536 * 3},
  };
  for (std::uint8_t mode : {16, 64, 80, 128, 192}) {
    // The third row starts eu at the very bottom of column 255 and steps it by -1, so pixel 1 is
    // already in column 254. It checks that fractions carry into the column.
    for (const Coords& c : coords) {
      t.install(mode);
      std::uint8_t out[12];
      std::memset(out, 0xEE, sizeof out);
      write_dual_run(c.u, c.v, c.eu, c.ev, c.du, c.dv, c.deu, c.dev, out, out + 11);
      for (int k = 0; k < 11; ++k) {
        const std::uint32_t kk = static_cast<std::uint32_t>(k);
        // The expected coordinate is start + k * step in unsigned arithmetic, which is well
        // defined modulo 2^32 for negative starts and steps as well.
        const int want = expected_dual(t, mode, static_cast<std::uint32_t>(c.u) + kk * static_cast<std::uint32_t>(c.du),
                                       static_cast<std::uint32_t>(c.v) + kk * static_cast<std::uint32_t>(c.dv),
                                       static_cast<std::uint32_t>(c.eu) + kk * static_cast<std::uint32_t>(c.deu),
                                       static_cast<std::uint32_t>(c.ev) + kk * static_cast<std::uint32_t>(c.dev));
        ASSERT_EQ(out[k], want) << "mode " << int(mode) << " pixel " << k;
      }
      EXPECT_EQ(out[11], 0xEE);
    }
  }
}

// A picture that is 0 except for the given index.
std::vector<std::uint8_t> marked_picture(int index, std::uint8_t value) {
  // With one distinct texel in a picture of zeros, the pixel gets that value only if exactly this
  // index was read.
  std::vector<std::uint8_t> p(65536, 0);
  p[static_cast<std::size_t>(index)] = value;
  return p;
}

std::uint8_t one_dual_pixel(std::uint8_t mode, std::int32_t u, std::int32_t v, std::int32_t eu,
                            std::int32_t ev) {
  // Callers set up the tables in Raster beforehand. The 0xEE start value comes back unchanged when
  // the mode writes nothing, and the second byte guards the end of the run.
  std::uint8_t out[2] = {0xEE, 0xEE};
  Raster.span_mode = mode;
  write_dual_run(u, v, eu, ev, 0, 0, 0, 0, out, out + 1);
  EXPECT_EQ(out[1], 0xEE);
  return out[0];
}

TEST(DualRule, BumpDisplacesTheEnvironmentLookUp) {
  std::vector<std::int32_t> bump(65536, 0);
  const std::int32_t u = 40 << 16, v = 30 << 16;  // texture index 30 * 256 + 40
  const std::int32_t eu = 50 << 16, ev = 100 << 16;
  const int ti = 30 * 256 + 40;
  struct Case {
    const char* name;
    std::int32_t offset;
    int read_index;  // picture index the pixel must come from
  } cases[] = {
      {"512 reads two rows above", 512, 98 * 256 + 50},
      {"-2 reads two columns to the right", -2, 100 * 256 + 52},
      {"no offset", 0, 100 * 256 + 50},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::uint8_t> pic = marked_picture(c.read_index, 200);
    reset_raster_settings();
    Raster.tex_pixels = pic.data();
    // The environment index is 100 * 256 + 50 = 25650. Taking away 512 gives 25138, which is row
    // 98, column 50; taking away -2 gives 25652, column 52 of the same row.
    bump[static_cast<std::size_t>(ti)] = c.offset;
    Raster.bump_table = bump.data();
    EXPECT_EQ(one_dual_pixel(64, u, v, eu, ev), 200);
  }
  // Index 5 displaced by 10 wraps to 65531.
  const std::vector<std::uint8_t> pic = marked_picture(65531, 9);
  reset_raster_settings();
  Raster.tex_pixels = pic.data();
  // Clears the entry left by the last case, so that only entry 0, the one under texture coordinate
  // (0, 0), displaces anything.
  bump.assign(65536, 0);
  bump[0] = 10;
  Raster.bump_table = bump.data();
  EXPECT_EQ(one_dual_pixel(64, 0, 0, 5 << 16, 0), 9);
}

TEST(DualRule, IntensityCentreIsBrightestAndCornerBlack) {
  if (!IntensityTable) make_intensity_table();
  std::vector<std::uint8_t> shade(32768);
  // Each texture colour owns 128 consecutive entries, and the low seven bits are the intensity, so
  // the pixel shows the intensity whatever the texture colour is.
  for (int i = 0; i < 32768; ++i) shade[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i & 127);
  const std::vector<std::uint8_t> tex(65536, 42);
  reset_raster_settings();
  Raster.tex_pixels = tex.data();
  Raster.shade_table = shade.data();
  Raster.intensity_table = IntensityTable;
  EXPECT_EQ(one_dual_pixel(16, 0, 0, 128 << 16, 128 << 16), 127);
  EXPECT_EQ(one_dual_pixel(16, 0, 0, 0, 0), 0);
}

TEST(DualRule, EqualTextureAndReflectionColourGivesThatColour) {
  // A grey ramp palette: the half-and-half blend of a colour with itself is itself.
  std::vector<std::uint8_t> palette(768);
  for (int i = 0; i < 256; ++i) {
    palette[static_cast<std::size_t>(3 * i)] = palette[static_cast<std::size_t>(3 * i + 1)] =
        palette[static_cast<std::size_t>(3 * i + 2)] = static_cast<std::uint8_t>(i);
  }
  std::uint8_t* refl = make_reflection_table(palette.data());
  for (int colour : {0, 17, 128, 255}) {
    const std::vector<std::uint8_t> pic(65536, static_cast<std::uint8_t>(colour));
    reset_raster_settings();
    Raster.tex_pixels = pic.data();
    Raster.env_pixels = pic.data();
    Raster.refl_table = refl;
    EXPECT_EQ(one_dual_pixel(128, 3 << 16, 4 << 16, 5 << 16, 6 << 16), colour);
  }
  // The caller owns the table that make_reflection_table returns, so it is released here once the
  // last look-up is done.
  mem_free(refl);
}

TEST(DualRule, MissingTablesFallBackAndUnknownModesWriteNothing) {
  static RasterTables t(kRuleTables);
  const std::int32_t u = 12 << 16, v = 34 << 16, eu = 56 << 16, ev = 78 << 16;
  const int plain = t.tex[34 * 256 + 12];
  // Without a highlight or reflection table the plain texel is drawn. The bump mode without its
  // table differs: it still reads at the environment coordinates, just without an offset, hence
  // index 78 * 256 + 56.
  struct Case {
    const char* name;
    std::uint8_t mode;
    int missing;  // 0 none, 1 refl, 2 env, 3 shade, 4 intensity, 5 bump, 6 tex
    int want;     // -1: untouched
  } cases[] = {
      {"blend without reflection table", 128, 1, plain},
      {"bumped blend without reflection picture", 192, 2, plain},
      {"highlight without shade table", 16, 3, plain},
      {"bumped highlight without intensity table", 80, 4, plain},
      {"bump without a bump table is flat", 64, 5, t.tex[78 * 256 + 56]},
      {"no texture at all", 16, 6, -1},
      {"mode 8 is not a dual mode", 8, 0, -1},
      {"mode 0", 0, 0, -1},
      {"lit mode 32", 32, 0, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // install fills in every pointer, so the one under test has to be cleared after it.
    t.install(c.mode);
    if (c.missing == 1) Raster.refl_table = nullptr;
    if (c.missing == 2) Raster.env_pixels = nullptr;
    if (c.missing == 3) Raster.shade_table = nullptr;
    if (c.missing == 4) Raster.intensity_table = nullptr;
    if (c.missing == 5) Raster.bump_table = nullptr;
    if (c.missing == 6) Raster.tex_pixels = nullptr;
    const std::uint8_t got = one_dual_pixel(c.mode, u, v, eu, ev);
    EXPECT_EQ(got, c.want < 0 ? 0xEE : c.want);
  }
}

TEST(DualSpan, RunsShareOneDivisionAcrossAllCoordinates) {
  // A 17-pixel dual span over column pictures: texture and environment
  // coordinates follow the same subdivision as the base span.
  const std::vector<std::uint8_t> cols = column_picture();
  std::vector<std::uint8_t> refl(65536);
  // The reflection index is texture colour * 256 + environment colour, so the high byte shows
  // which texture column was read.
  for (int i = 0; i < 65536; ++i) refl[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i >> 8);  // texture colour
  reset_raster_settings();
  Raster.span_mode = 128;
  Raster.tex_pixels = cols.data();
  Raster.env_pixels = cols.data();
  Raster.refl_table = refl.data();
  const float per_x_floor = -(1.0f + std::ldexp(1.0f, -20));
  Raster.grad_u = grad(0.0f, per_x_floor);
  Raster.grad_v = grad(0.0f, 0.0f);
  Raster.grad_e1 = grad(0.0f, 2.0f);
  Raster.grad_e2 = grad(0.0f, 0.0f);
  Raster.grad_a = grad(0.0f, 0.0f);
  std::uint8_t out[18];
  std::memset(out, 0xEE, sizeof out);
  span_dual(out, 17, 32.0f, 0.0f, 0.0f, 0.0f, 1.0f);
  std::vector<int> got(out, out + 17);
  std::vector<int> want = {32};
  // This is the floor-stepped run of the subdivision table: the texture pair in a dual span must
  // round in the same way as in span_textured.
  for (int k = 1; k < 16; ++k) want.push_back(31 - k);
  want.push_back(15);
  EXPECT_EQ(got, want);
  EXPECT_EQ(out[17], 0xEE);
  // The reflection colour picks the low byte: env column 2k.
  refl.assign(65536, 0);
  // Raster.refl_table still points at these entries, so rewriting them is enough to make the same
  // span show the environment colour. That coordinate moves exactly 2 per pixel and reaches 32 at
  // pixel 16.
  for (int i = 0; i < 65536; ++i) refl[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i & 0xFF);
  span_dual(out, 17, 32.0f, 0.0f, 0.0f, 0.0f, 1.0f);
  for (int k = 0; k < 17; ++k) EXPECT_EQ(out[k], 2 * k) << k;
}

// ---- lit fill ----

struct LitFixture {
  std::vector<std::uint8_t> shade = std::vector<std::uint8_t>(32768);
  std::vector<std::uint8_t> pixels = std::vector<std::uint8_t>(65536, 3);
  Image image{};
  Material material{};
  // The member initialisers run before the constructor body, so the old globals are saved before
  // ShadeTable is replaced. The destructor puts them back, and the next test does not see this
  // one's lighting.
  std::uint8_t* saved_shade = ShadeTable;
  std::int32_t saved_lighting = NormalLighting;
  float saved_falloff = LightFalloff;
  LitFixture() {
    // The level itself, so the frame shows it.
    for (int i = 0; i < 32768; ++i) shade[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i & 127);
    image.width = image.height = 256;
    image.pixels = pixels.data();
    material.texture = &image;
    ShadeTable = shade.data();
  }
  ~LitFixture() {
    ShadeTable = saved_shade;
    NormalLighting = saved_lighting;
    LightFalloff = saved_falloff;
  }
};

// Every level the lit fill wrote for a triangle with these corners (depth 2
// everywhere, so that the divisions are exact).
std::vector<int> lit_levels(LitFixture& f, std::vector<CornerSpec> corners, std::uint8_t mode) {
  Frame frame;
  reset_raster_settings();
  Raster.span_mode = mode;
  // Positions and depth are overwritten here, so callers choose only the lighting values of the
  // corners.
  corners[0].sx = 10.0f, corners[0].sy = 10.0f, corners[0].vz = 2.0f;
  corners[1].sx = 90.0f, corners[1].sy = 20.0f, corners[1].vz = 2.0f;
  corners[2].sx = 40.0f, corners[2].sy = 80.0f, corners[2].vz = 2.0f;
  Poly p(corners, 0.0f, &f.material);
  EXPECT_EQ(fill_lit(&p.face), 1);
  // Nothing above sets the texture after the reset, so this shows that fill_lit itself installs
  // the one from the material.
  EXPECT_EQ(Raster.tex_pixels, f.pixels.data());
  std::vector<int> levels;
  for (int y = 0; y < 100; ++y) {
    for (int x = 0; x < 100; ++x) {
      if (frame.written(x, y)) levels.push_back(frame.at(x, y));
    }
  }
  std::sort(levels.begin(), levels.end());
  // unique removes only neighbouring duplicates, which is why the levels are sorted first. A
  // triangle with equal corners must then leave a single level.
  levels.erase(std::unique(levels.begin(), levels.end()), levels.end());
  EXPECT_TRUE(frame.guards_intact());
  return levels;
}

TEST(LitFill, LevelsFromNormalsAndFromDistance) {
  LitFixture f;
  LightFalloff = 0.1f;
  NormalLighting = 1;
  EXPECT_EQ(lit_levels(f, {{0, 0}, {0, 0}, {0, 0}}, 32), std::vector<int>{115});
  // ew = 0.95: 1 - ew is below the falloff, level 0.
  CornerSpec dim{0, 0};
  dim.ew = 0.95f;
  EXPECT_EQ(lit_levels(f, {dim, dim, dim}, 32), std::vector<int>{0});

  NormalLighting = 0;
  LightPosition[0] = LightPosition[1] = LightPosition[2] = 0.0f;
  auto at_distance = [](float d) {
    CornerSpec c{0, 0};
    // 0.36 + 0.64 = 1, so with y at 0 the corner lies at distance d from a light at the origin.
    c.x = d * 0.6f;
    c.z = d * 0.8f;
    return c;
  };
  EXPECT_EQ(lit_levels(f, {at_distance(10), at_distance(10), at_distance(10)}, 32),
            std::vector<int>{117});
  // The three distances differ but are all out of the light's reach, so the level must be 0 over
  // the whole triangle.
  EXPECT_EQ(lit_levels(f, {at_distance(36), at_distance(40), at_distance(100)}, 32),
            std::vector<int>{0});
}

TEST(LitFill, NeedsTheMaterialTexture) {
  LitFixture f;
  Frame frame;
  Poly p({{10.0f, 10.0f}, {90.0f, 20.0f}, {40.0f, 80.0f}});
  reset_raster_settings();
  Raster.span_mode = 32;
  // Unlike draw_sprite, this fill reports 0 when the picture is missing.
  EXPECT_EQ(fill_lit(&p.face), 0);
  EXPECT_EQ(frame.written_rows(), std::make_pair(-1, -1));
}

// One lit pixel at level L (A = 1) with a bump entry under it.
std::uint8_t lit_pixel(std::uint8_t mode, float level, std::int32_t bump_entry,
                       const std::uint8_t* shade) {
  static const std::vector<std::uint8_t> tex(65536, 0);
  // Each entry holds the same offset, so the result does not depend on the texture coordinates.
  std::vector<std::int32_t> bump(65536, bump_entry);
  reset_raster_settings();
  Raster.span_mode = mode;
  Raster.tex_pixels = tex.data();
  Raster.shade_table = shade;
  Raster.bump_table = bump.data();
  Raster.grad_l = grad(0.0f, 0.0f);
  Raster.grad_u = grad(0.0f, 0.0f);
  Raster.grad_v = grad(0.0f, 0.0f);
  Raster.grad_a = grad(0.0f, 0.0f);
  std::uint8_t out[2] = {0xEE, 0xEE};
  // With A = 1 the division leaves the level unchanged. The texture colour is 0, so the pixel is
  // shade[level] directly.
  span_lit(out, 1, level, 0.0f, 0.0f, 1.0f);
  EXPECT_EQ(out[1], 0xEE);
  return out[0];
}

TEST(LitRule, LevelClampAndBumpShift) {
  std::vector<std::uint8_t> shade(32768);
  for (int i = 0; i < 32768; ++i) shade[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i & 127);
  // The bump rows fit (level - (bump >> 1)) & 127. With 512 that is (100 - 256) & 127 = 100: one
  // row of slope is a multiple of 128 after halving and vanishes. With -3 the shift gives -2, so
  // the level is 102. An interpolated level outside 0 .. 127 becomes 0 and is not held at the
  // nearer end.
  struct Case {
    const char* name;
    std::uint8_t mode;
    float level;
    std::int32_t bump;
    int want;
  } cases[] = {
      {"level inside the range", 32, 100.5f, 0, 100},
      {"level 127", 32, 127.9f, 0, 127},
      {"level above 127 counts as 0", 32, 130.0f, 0, 0},
      {"negative level counts as 0", 32, -5.0f, 0, 0},
      {"vertical bump slope drops out", 96, 100.0f, 512, 100},
      {"bump 2 lowers the level by one", 96, 100.0f, 2, 99},
      {"bump 2 at level 0 wraps to 127", 96, 0.0f, 2, 127},
      {"bump -2 raises the level by one", 96, 100.0f, -2, 101},
      {"odd bump halves towards minus infinity", 96, 100.0f, -3, 102},
      {"unknown lit mode writes nothing", 16, 100.0f, 0, 0xEE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(lit_pixel(c.mode, c.level, c.bump, shade.data()), c.want);
  }
  // Without a shade table the texture is drawn alone (texel 0 of an all-0 picture).
  EXPECT_EQ(lit_pixel(32, 100.0f, 0, nullptr), 0);
}

TEST(DualFill, InstallsTheColourTablesAndDrawsThePolygon) {
  static RasterTables t(kRuleTables);
  const ColourTablesInUse colour(t, NormalLighting);
  Frame frame;
  t.install(16);
  // install has just set both tables; clearing them proves that fill_dual puts them back before it
  // draws.
  Raster.shade_table = nullptr;
  Raster.intensity_table = nullptr;
  // Constant coordinates: every pixel shows the same combination.
  const CornerSpec c0{20.0f, 20.0f, 1.0f, 0.1f, 0.2f, 0.3f, 0.4f};
  CornerSpec c1 = c0, c2 = c0;
  // Depths 1, 2 and 3 make every interpolant vary over the polygon, although each quotient stays
  // constant.
  c1.sx = 100.0f, c1.sy = 30.0f, c1.vz = 2.0f;
  c2.sx = 50.0f, c2.sy = 90.0f, c2.vz = 3.0f;
  Poly p({c0, c1, c2});
  EXPECT_EQ(fill_dual(&p.face), 1);
  EXPECT_EQ(Raster.shade_table, t.shade.data());
  EXPECT_EQ(Raster.intensity_table, t.intensity.data());
  // The fractions are dropped: 51.2 and 25.6 give row 51, column 25, and so index 13081. The
  // environment pair gives row 102, column 76, index 26188.
  const int ti = static_cast<int>(0.2f * 256) * 256 + static_cast<int>(0.1f * 256);
  const int s = static_cast<int>(0.4f * 256) * 256 + static_cast<int>(0.3f * 256);
  const std::uint8_t want = t.shade[t.tex[static_cast<std::size_t>(ti)] * 128 + t.intensity[static_cast<std::size_t>(s)]];
  int count = 0;
  for (int y = 0; y < 100; ++y) {
    for (int x = 0; x < 110; ++x) {
      if (frame.at(x, y) != Frame::kMarker) {
        ++count;
        ASSERT_EQ(frame.at(x, y), want) << x << "," << y;
      }
    }
  }
  EXPECT_GT(count, 1500);
  EXPECT_TRUE(frame.guards_intact());

  // The first three corners lie on one line, so they fix no gradient plane, although the fourth
  // gives the polygon an area. The fill must refuse it and return 0.
  Poly collinear({{0.0f, 0.0f}, {10.0f, 10.0f}, {20.0f, 20.0f}, {0.0f, 30.0f}});
  EXPECT_EQ(fill_dual(&collinear.face), 0);
}

}  // namespace
