// The perspective-correct texture fill against two peers on the same few
// hundred triangles (about three screens of pixels):
//   - Allegro 4's triangle3d_f with POLYTYPE_PTEX into a 640x480 memory bitmap;
//   - a plain affine loop over the same spans (u, v stepped by constants,
//     unrolled by 4), with the spans computed beforehand so that it does the
//     least possible work.
// All rows run in one go, so compare their times per iteration within one
// run. The dual (texture blended with a reflection) and lit fills share our
// row walk and run split; their rows show what the second look-up costs on
// top.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

#include "allegro_ptex.h"
#include "colour/colour.h"
#include "image/image.h"
#include "raster/raster.h"
#include "raster/span.h"
#include "scene/scene.h"

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;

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
  std::vector<std::uint8_t> texture = std::vector<std::uint8_t>(65536);
  std::vector<std::uint8_t> frame = std::vector<std::uint8_t>(kWidth * kHeight);
  std::vector<Vertex> vertices;
  std::vector<Texel> texels;
  std::vector<VertexNormal> normals;
  std::vector<FaceCorner> corners;
  std::vector<Face> faces;
  std::vector<PeerTriangle> peer;
  double area = 0.0;
};

// Random triangles with depths 1 .. 3 and about one texel per pixel, until
// their area adds up to three screens.
Scenery make_scenery() {
  Scenery s;
  std::mt19937 rng(2024);
  for (int i = 0; i < 65536; ++i) {
    s.texture[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(((i >> 8) ^ i) * 3 + (rng() & 7));
  }
  std::uniform_real_distribution<float> cx(60.0f, kWidth - 60.0f);
  std::uniform_real_distribution<float> cy(60.0f, kHeight - 60.0f);
  std::uniform_real_distribution<float> radius(35.0f, 58.0f);
  std::uniform_real_distribution<float> angle(0.0f, 6.2831853f);
  std::uniform_real_distribution<float> depth(1.0f, 3.0f);
  struct Tri {
    float x[3], y[3], z[3], u[3], v[3];
  };
  std::vector<Tri> tris;
  const double target = 3.0 * kWidth * kHeight;
  while (s.area < target) {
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
    s.area += 0.5 * std::fabs(det);
    tris.push_back(t);
  }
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
      v.sx = tris[i].x[k];
      v.sy = tris[i].y[k];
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
      p.x[k] = tris[i].x[k];
      p.y[k] = tris[i].y[k];
      p.z[k] = tris[i].z[k];
      p.u[k] = 256.0f * tris[i].u[k];
      p.v[k] = 256.0f * tris[i].v[k];
    }
    s.faces[i] = Face{3, &s.corners[3 * i], nullptr, nullptr, 0, 8};
    s.peer.push_back(p);
  }
  return s;
}

Scenery& scenery() {
  static Scenery s = make_scenery();
  return s;
}

void BM_OurPerspectiveFill(benchmark::State& state) {
  Scenery& s = scenery();
  Raster.raster_dst = s.frame.data();
  Raster.span_mode = kSpanTexture;
  Raster.tex_pixels = s.texture.data();
  for (auto _ : state) {
    for (const Face& f : s.faces) {
      if (setup_gradients(&f, kCoordTexture)) fill_textured(&f);
    }
    benchmark::ClobberMemory();
  }
  state.counters["triangles"] = static_cast<double>(s.faces.size());
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * s.area));
}

void BM_AllegroPerspectiveFill(benchmark::State& state) {
  Scenery& s = scenery();
  if (!peer_init(s.texture.data())) {
    state.SkipWithError("Allegro does not start");
    return;
  }
  for (auto _ : state) {
    peer_draw(s.peer.data(), static_cast<int>(s.peer.size()));
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * s.area));
}

struct AffineSpan {
  std::int32_t offset, n;
  std::uint32_t u, v, du, dv;
};

// Our own spans, with u, v exact at both ends and stepped by constants.
std::vector<AffineSpan> affine_spans(Scenery& s) {
  std::vector<AffineSpan> spans;
  Raster.raster_dst = s.frame.data();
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

void BM_PlainAffineLoop(benchmark::State& state) {
  Scenery& s = scenery();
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

// Our row walk with the plain affine loop per span (start values without a
// divide): shows how much of our time the walk itself takes.
void BM_WalkWithAffineLoop(benchmark::State& state) {
  Scenery& s = scenery();
  Raster.raster_dst = s.frame.data();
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
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * s.area));
}

// The second map and the tables of the dual and lit fills.
struct Tables {
  std::vector<std::uint8_t> env = std::vector<std::uint8_t>(65536);
  std::vector<std::uint8_t> refl = std::vector<std::uint8_t>(65536);
  std::vector<std::uint8_t> shade = std::vector<std::uint8_t>(32768);
  Image image{};
  Material material{};
  explicit Tables(Scenery& s) {
    std::mt19937 rng(7);
    for (auto& b : env) b = static_cast<std::uint8_t>(rng());
    for (auto& b : refl) b = static_cast<std::uint8_t>(rng());
    for (auto& b : shade) b = static_cast<std::uint8_t>(rng());
    image.width = image.height = 256;
    image.pixels = s.texture.data();
    material.texture = &image;
    for (Face& f : s.faces) f.material = &material;
  }
};

Tables& tables() {
  static Tables t(scenery());
  return t;
}

void BM_OurReflectionFill(benchmark::State& state) {
  Scenery& s = scenery();
  const Tables& t = tables();
  Raster.raster_dst = s.frame.data();
  Raster.span_mode = kSpanReflect;
  Raster.tex_pixels = s.texture.data();
  Raster.env_pixels = t.env.data();
  Raster.refl_table = t.refl.data();
  Raster.bump_table = nullptr;
  for (auto _ : state) {
    for (const Face& f : s.faces) fill_dual(&f);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * s.area));
}

void BM_OurLitFill(benchmark::State& state) {
  Scenery& s = scenery();
  Tables& t = tables();
  std::uint8_t* saved = ShadeTable;
  ShadeTable = t.shade.data();
  Raster.raster_dst = s.frame.data();
  Raster.span_mode = kSpanLit;
  Raster.bump_table = nullptr;
  for (auto _ : state) {
    for (const Face& f : s.faces) fill_lit(&f);
    benchmark::ClobberMemory();
  }
  ShadeTable = saved;
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * s.area));
}

BENCHMARK(BM_PlainAffineLoop)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WalkWithAffineLoop)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OurPerspectiveFill)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AllegroPerspectiveFill)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OurReflectionFill)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OurLitFill)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
