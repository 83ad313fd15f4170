// The textured fills against two peers on the same few hundred triangles
// (about three screens of pixels):
//   - a plain affine texture loop (u, v stepped by constants, unrolled by 4)
//     over the same number of pixels as one continuous run: the per-pixel
//     cost with no set-up at all, the baseline every fill is measured against;
//   - Allegro 4's triangle3d_f with POLYTYPE_PTEX into a 640x480 memory bitmap.
// Also the same plain loop restarted on our own spans, and our row walk with
// that loop per span, which show what the spans themselves cost.
//
// Every row takes the frame width (320, 640, 1280) as its argument: the same
// triangles scaled to the frame, so the pixels grow four-fold per step, the
// spans two-fold and the triangles not at all, and the three sizes give the
// per-pixel, per-span and per-triangle costs. All rows run in one go; compare
// their times within one run (bench/raster/ratios.py makes the table).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <random>
#include <vector>

#include "allegro_ptex.h"
#include "colour/colour.h"
#include "image/image.h"
#include "raster/raster.h"
#include "raster/span_internal.h"
#include "scene/scene.h"

namespace {

// The triangles are made for a 640 x 480 frame and scaled to the others.
constexpr int kBaseWidth = 640;
constexpr int kBaseHeight = 480;

// The plain affine loop the fills are measured against: u and v stepped by
// constants, unrolled by 4.
inline void plain_affine_run(std::uint8_t* d, const std::uint8_t* tex, std::uint32_t u, std::uint32_t v,
                             std::uint32_t du, std::uint32_t dv, std::int32_t n) {
  while (n >= 4) {
    d[0] = tex[((v >> 8) & 0xFF00) + ((u >> 16) & 0xFF)];
    u += du, v += dv;
    d[1] = tex[((v >> 8) & 0xFF00) + ((u >> 16) & 0xFF)];
    u += du, v += dv;
    d[2] = tex[((v >> 8) & 0xFF00) + ((u >> 16) & 0xFF)];
    u += du, v += dv;
    d[3] = tex[((v >> 8) & 0xFF00) + ((u >> 16) & 0xFF)];
    u += du, v += dv;
    d += 4;
    n -= 4;
  }
  while (n-- > 0) {
    *d++ = tex[((v >> 8) & 0xFF00) + ((u >> 16) & 0xFF)];
    u += du, v += dv;
  }
}

struct Scenery {
  int width = 0, height = 0;
  std::vector<std::uint8_t> texture = std::vector<std::uint8_t>(65536);
  std::vector<std::uint8_t> frame;
  std::vector<Vertex> vertices;
  std::vector<Texel> texels;
  std::vector<VertexNormal> normals;
  std::vector<FaceCorner> corners;
  std::vector<Face> faces;
  std::vector<PeerTriangle> peer;
  double area = 0.0;
};

// Random triangles with depths 1 .. 3 and about one texel per pixel (at
// 640 x 480), until their area adds up to three screens; screen positions
// scaled by `scale`.
Scenery make_scenery(int scale_num, int scale_den) {
  Scenery s;
  const float scale = static_cast<float>(scale_num) / static_cast<float>(scale_den);
  s.width = kBaseWidth * scale_num / scale_den;
  s.height = kBaseHeight * scale_num / scale_den;
  s.frame.assign(static_cast<std::size_t>(s.width) * static_cast<std::size_t>(s.height), 0);
  std::mt19937 rng(2024);
  for (int i = 0; i < 65536; ++i) {
    s.texture[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(((i >> 8) ^ i) * 3 + (rng() & 7));
  }
  std::uniform_real_distribution<float> cx(60.0f, kBaseWidth - 60.0f);
  std::uniform_real_distribution<float> cy(60.0f, kBaseHeight - 60.0f);
  std::uniform_real_distribution<float> radius(35.0f, 58.0f);
  std::uniform_real_distribution<float> angle(0.0f, 6.2831853f);
  std::uniform_real_distribution<float> depth(1.0f, 3.0f);
  struct Tri {
    float x[3], y[3], z[3], u[3], v[3];
  };
  std::vector<Tri> tris;
  double base_area = 0.0;
  const double target = 3.0 * kBaseWidth * kBaseHeight;
  while (base_area < target) {
    Tri t;
    const float x0 = cx(rng), y0 = cy(rng), a0 = angle(rng);
    for (int k = 0; k < 3; ++k) {
      const float a = a0 + 2.0944f * static_cast<float>(k) + 0.4f * (angle(rng) - 3.14f) / 3.14f;
      const float r = radius(rng);
      t.x[k] = x0 + r * std::cos(a);
      t.y[k] = y0 + r * std::sin(a);
      t.z[k] = depth(rng);
      t.u[k] = t.x[k] / 256.0f + 0.3f;
      t.v[k] = t.y[k] / 256.0f - 0.2f;
    }
    const float det = (t.x[1] - t.x[0]) * (t.y[2] - t.y[0]) - (t.y[1] - t.y[0]) * (t.x[2] - t.x[0]);
    if (std::fabs(det) < 200.0f) continue;
    if (det < 0.0f) {  // clockwise on the screen for our fill
      std::swap(t.x[1], t.x[2]), std::swap(t.y[1], t.y[2]), std::swap(t.z[1], t.z[2]);
      std::swap(t.u[1], t.u[2]), std::swap(t.v[1], t.v[2]);
    }
    base_area += 0.5 * std::fabs(det);
    tris.push_back(t);
  }
  s.area = base_area * scale * scale;
  const std::size_t n = tris.size();
  s.vertices.resize(3 * n);
  s.texels.resize(3 * n);
  s.normals.resize(3 * n);
  s.corners.resize(3 * n);
  s.faces.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    PeerTriangle p;
    for (std::size_t k = 0; k < 3; ++k) {
      Vertex& v = s.vertices[3 * i + k];
      v = Vertex{};
      v.sx = tris[i].x[k] * scale;
      v.sy = tris[i].y[k] * scale;
      v.vz = tris[i].z[k];
      s.texels[3 * i + k] = Texel{tris[i].u[k], tris[i].v[k]};
      FaceCorner& c = s.corners[3 * i + k];
      c.vertex = &v;
      c.texel = &s.texels[3 * i + k];
      VertexNormal& nm = s.normals[3 * i + k];
      nm = VertexNormal{};
      // Environment coordinates as a sphere map would give them.
      nm.eu = 0.5f + 0.4f * std::sin(0.01f * tris[i].x[k]);
      nm.ev = 0.5f + 0.4f * std::cos(0.013f * tris[i].y[k]);
      nm.ew = 0.3f;
      c.normal = &nm;
      c.next = k < 2 ? &s.corners[3 * i + k + 1] : nullptr;
      p.x[k] = v.sx;
      p.y[k] = v.sy;
      p.z[k] = tris[i].z[k];
      p.u[k] = 256.0f * tris[i].u[k];
      p.v[k] = 256.0f * tris[i].v[k];
    }
    s.faces[i] = Face{3, &s.corners[3 * i], nullptr, nullptr, 0, 8};
    s.peer.push_back(p);
  }
  return s;
}

// The scenery for a frame width of 320, 640 or 1280, made once; the fills
// draw into its frame.
Scenery& scenery(int width) {
  static std::map<int, Scenery> made;
  auto it = made.find(width);
  if (it == made.end()) it = made.emplace(width, make_scenery(width, kBaseWidth)).first;
  Scenery& s = it->second;
  raster_set_frame(s.width, s.height, s.width);
  Raster.raster_dst = s.frame.data();
  return s;
}

void count_scene(benchmark::State& state, const Scenery& s) {
  state.counters["triangles"] = static_cast<double>(s.faces.size());
  state.SetItemsProcessed(static_cast<std::int64_t>(static_cast<double>(state.iterations()) * s.area));
}

struct AffineSpan {
  std::int32_t offset, n;
  std::uint32_t u, v, du, dv;
};

// Our own spans, with u, v exact at both ends and stepped by constants.
std::vector<AffineSpan> affine_spans(Scenery& s) {
  std::vector<AffineSpan> spans;
  for (const Face& f : s.faces) {
    if (!setup_gradients(&f, kCoordTexture) || !setup_edges(f.corners)) continue;
    const RasterState& rs = Raster;
    raster_detail::walk_rows([&](std::uint8_t* dst, std::int32_t x, std::int32_t n, std::int32_t y) {
      auto exact = [&](const Gradient& g, float px) {
        const float a = rs.grad_a.origin + y * rs.grad_a.per_y + px * rs.grad_a.per_x;
        return raster_detail::to_fixed((g.origin + y * g.per_y + px * g.per_x) * 65536.0f / a);
      };
      const float x0 = static_cast<float>(x), x1 = static_cast<float>(x + n - 1);
      const std::int32_t u0 = exact(rs.grad_u, x0), v0 = exact(rs.grad_v, x0);
      const std::int32_t u1 = exact(rs.grad_u, x1), v1 = exact(rs.grad_v, x1);
      const std::int32_t div = n > 1 ? n - 1 : 1;
      spans.push_back(AffineSpan{static_cast<std::int32_t>(dst - s.frame.data()), n,
                                 static_cast<std::uint32_t>(u0), static_cast<std::uint32_t>(v0),
                                 static_cast<std::uint32_t>((u1 - u0) / div),
                                 static_cast<std::uint32_t>((v1 - v0) / div)});
    });
  }
  return spans;
}

// The baseline: the plain loop over as many pixels as the fills draw, as one
// run (continued across the frame, which it covers several times), about one
// texel per pixel as in the scene.
void BM_PlainContinuousLoop(benchmark::State& state) {
  Scenery& s = scenery(static_cast<int>(state.range(0)));
  std::int64_t pixels = 0;
  for (const AffineSpan& sp : affine_spans(s)) pixels += sp.n;
  const std::uint8_t* tex = s.texture.data();
  const std::int64_t frame_size = static_cast<std::int64_t>(s.frame.size());
  const std::uint32_t du = 65536, dv = 9000;
  for (auto _ : state) {
    std::uint32_t u = 0x123456, v = 0x654321;
    for (std::int64_t done = 0; done < pixels;) {
      const std::int32_t n = static_cast<std::int32_t>(std::min(frame_size, pixels - done));
      plain_affine_run(s.frame.data(), tex, u, v, du, dv, n);
      u += du * static_cast<std::uint32_t>(n), v += dv * static_cast<std::uint32_t>(n);
      done += n;
    }
    benchmark::ClobberMemory();
  }
  state.counters["pixels"] = static_cast<double>(pixels);
  state.SetItemsProcessed(state.iterations() * pixels);
}

// The same loop restarted on each of our spans (computed beforehand).
void BM_PlainLoopPerSpan(benchmark::State& state) {
  Scenery& s = scenery(static_cast<int>(state.range(0)));
  const std::vector<AffineSpan> spans = affine_spans(s);
  const std::uint8_t* tex = s.texture.data();
  std::uint8_t* frame = s.frame.data();
  std::int64_t pixels = 0;
  for (const AffineSpan& sp : spans) pixels += sp.n;
  for (auto _ : state) {
    for (const AffineSpan& sp : spans) {
      plain_affine_run(frame + sp.offset, tex, sp.u, sp.v, sp.du, sp.dv, sp.n);
    }
    benchmark::ClobberMemory();
  }
  state.counters["spans"] = static_cast<double>(spans.size());
  state.counters["pixels"] = static_cast<double>(pixels);
  state.SetItemsProcessed(state.iterations() * pixels);
}

// Our edge set-up and row walk with the plain affine loop per span (start
// values without a divide): shows how much of our time the walk itself takes.
void BM_WalkWithAffineLoop(benchmark::State& state) {
  Scenery& s = scenery(static_cast<int>(state.range(0)));
  const std::uint8_t* tex = s.texture.data();
  for (auto _ : state) {
    for (const Face& f : s.faces) {
      if (!setup_gradients(&f, kCoordTexture) || !setup_edges(f.corners)) continue;
      const RasterState& rs = Raster;
      const std::uint32_t du = static_cast<std::uint32_t>(rs.grad_u.per_x * 65536.0f);
      const std::uint32_t dv = static_cast<std::uint32_t>(rs.grad_v.per_x * 65536.0f);
      raster_detail::walk_rows([&](std::uint8_t* d, std::int32_t x, std::int32_t n, std::int32_t y) {
        std::uint32_t u = static_cast<std::uint32_t>(raster_detail::to_fixed(
            (rs.grad_u.origin + y * rs.grad_u.per_y + x * rs.grad_u.per_x) * 65536.0f));
        std::uint32_t v = static_cast<std::uint32_t>(raster_detail::to_fixed(
            (rs.grad_v.origin + y * rs.grad_v.per_y + x * rs.grad_v.per_x) * 65536.0f));
        plain_affine_run(d, tex, u, v, du, dv, n);
      });
    }
    benchmark::ClobberMemory();
  }
  count_scene(state, s);
}

void BM_AllegroPerspectiveFill(benchmark::State& state) {
  Scenery& s = scenery(kBaseWidth);
  if (!peer_init(s.texture.data())) {
    state.SkipWithError("Allegro does not start");
    return;
  }
  for (auto _ : state) {
    peer_draw(s.peer.data(), static_cast<int>(s.peer.size()));
    benchmark::ClobberMemory();
  }
  count_scene(state, s);
}

// The second maps and the tables of the dual and lit fills.
struct Tables {
  std::vector<std::uint8_t> env = std::vector<std::uint8_t>(65536);
  std::vector<std::uint8_t> refl = std::vector<std::uint8_t>(65536);
  std::vector<std::uint8_t> shade = std::vector<std::uint8_t>(32768);
  std::vector<std::uint8_t> height = std::vector<std::uint8_t>(65536);
  std::int32_t* bump = nullptr;
  Image texture{};
  Image height_image{};
  Material material{};
  Tables() {
    std::mt19937 rng(7);
    for (auto& b : env) b = static_cast<std::uint8_t>(rng());
    for (auto& b : refl) b = static_cast<std::uint8_t>(rng());
    for (auto& b : shade) b = static_cast<std::uint8_t>(rng());
    // A bump picture of gentle hills, as a material would have.
    for (int y = 0; y < 256; ++y) {
      for (int x = 0; x < 256; ++x) {
        height[static_cast<std::size_t>(y * 256 + x)] = static_cast<std::uint8_t>(
            128.0 + 60.0 * std::sin(x * 0.1) * std::cos(y * 0.07) + (rng() & 3));
      }
    }
    height_image.width = height_image.height = 256;
    height_image.pixels = height.data();
    bump = make_bump_table(&height_image);
    if (!IntensityTable) make_intensity_table();
    texture.width = texture.height = 256;
  }
};

Tables& tables() {
  static Tables t;
  return t;
}

// How a fill is reached, as the draw dispatch does for each render mode.
enum class Fill { Textured, Dual, Lit };
struct FillCase {
  Fill fill;
  std::uint8_t span_mode;
  bool environment;  // textured fill: the environment pair and the reflection picture
  bool bump;
};

void run_fill(benchmark::State& state, FillCase c) {
  Scenery& s = scenery(static_cast<int>(state.range(0)));
  Tables& t = tables();
  t.texture.pixels = s.texture.data();
  t.material.texture = &t.texture;
  for (Face& f : s.faces) f.material = &t.material;
  std::uint8_t* saved = ShadeTable;
  ShadeTable = t.shade.data();
  Raster.span_mode = c.span_mode;
  Raster.tex_pixels = c.environment || c.span_mode == kSpanBumpEnv ? t.env.data() : s.texture.data();
  Raster.env_pixels = t.env.data();
  Raster.refl_table = t.refl.data();
  Raster.bump_table = c.bump ? t.bump : nullptr;
  const std::int32_t source = c.environment ? kCoordEnvironment : kCoordTexture;
  for (auto _ : state) {
    switch (c.fill) {
      case Fill::Textured:
        for (const Face& f : s.faces) {
          if (setup_gradients(&f, source)) fill_textured(&f);
        }
        break;
      case Fill::Dual:
        for (const Face& f : s.faces) fill_dual(&f);
        break;
      case Fill::Lit:
        for (const Face& f : s.faces) fill_lit(&f);
        break;
    }
    benchmark::ClobberMemory();
  }
  ShadeTable = saved;
  count_scene(state, s);
}

// The texture fill and the texture with reflection on each instruction-set
// path (the argument is the path's number in RasterPath), at 640 x 480.
void run_fill_on_path(benchmark::State& state, FillCase c) {
  const RasterPath chosen = raster_path();
  const RasterPath path = static_cast<RasterPath>(state.range(1));
  if (!raster_use_path(path)) {
    state.SkipWithError("the processor lacks this path");
    return;
  }
  state.SetLabel(raster_path_name(path));
  run_fill(state, c);
  raster_use_path(chosen);
}

// Named by render mode: 10 texture, 128 reflection picture as texture, 136
// texture with reflection, 24 texture with environment light, 80 bump
// environment, 88 bump shaded environment, 200 all maps, 40 lit, 104 bump lit.
BENCHMARK(BM_PlainContinuousLoop)->Arg(320)->Arg(640)->Arg(1280)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainLoopPerSpan)->Arg(320)->Arg(640)->Arg(1280)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WalkWithAffineLoop)->Arg(320)->Arg(640)->Arg(1280)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AllegroPerspectiveFill)->Arg(640)->Unit(benchmark::kMicrosecond);
#define TULM_FILL_BENCH(name, ...)                                                       \
  BENCHMARK_CAPTURE(run_fill, name, FillCase{__VA_ARGS__})->Arg(320)->Arg(640)->Arg(1280) \
      ->Unit(benchmark::kMicrosecond)
TULM_FILL_BENCH(mode10_texture, Fill::Textured, kSpanTexture, false, false);
TULM_FILL_BENCH(mode128_reflection, Fill::Textured, kSpanTexture, true, false);
TULM_FILL_BENCH(mode136_texture_reflection, Fill::Dual, kSpanReflect, false, false);
TULM_FILL_BENCH(mode24_texture_environment, Fill::Dual, kSpanShadeEnv, false, false);
TULM_FILL_BENCH(mode80_bump_environment, Fill::Dual, kSpanBumpEnv, false, true);
TULM_FILL_BENCH(mode88_bump_shade_environment, Fill::Dual, kSpanBumpShadeEnv, false, true);
TULM_FILL_BENCH(mode200_all_maps, Fill::Dual, kSpanBumpReflect, false, true);
TULM_FILL_BENCH(mode40_lit, Fill::Lit, kSpanLit, false, false);
TULM_FILL_BENCH(mode104_bump_lit, Fill::Lit, kSpanBumpLit, false, true);
BENCHMARK_CAPTURE(run_fill_on_path, mode10_texture, FillCase{Fill::Textured, kSpanTexture, false, false})
    ->ArgsProduct({{640}, {0, 1, 2, 3}})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(run_fill_on_path, mode136_texture_reflection, FillCase{Fill::Dual, kSpanReflect, false, false})
    ->ArgsProduct({{640}, {0, 1, 2, 3}})
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
