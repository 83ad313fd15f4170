// Loading speed of the 3DS reader, and the per-mesh matrix work of a frame.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "maths/vecmath.h"
#include "scene/load3ds.h"
#include "scene/scene.h"
#include "scene/tds_writer.h"

namespace {

// `meshes` grids of 64 x 32 quads (4225 vertices, 4096 faces each), with
// mapping coordinates, a mesh matrix and a material group.
std::vector<std::uint8_t> grid_scene(int meshes) {
  constexpr int kW = 64, kH = 32;
  TdsWriter w;
  tds_begin(w, tds::kMain);
  tds_begin(w, tds::kEditor);
  tds_begin(w, tds::kMaterial);
  tds_material_name(w, "Grid");
  tds_map(w, tds::kTextureMap, "T1.GIF");
  tds_end(w);
  for (int m = 0; m < meshes; ++m) {
    std::vector<TdsPoint> points;
    std::vector<TdsUv> uvs;
    // Both loops include their upper limit because 64 quads in a row need 65 points, so the
    // mapping coordinates run from 0 to 1 with both ends present.
    for (int y = 0; y <= kH; ++y)
      for (int x = 0; x <= kW; ++x) {
        points.push_back({float(x), float(y), std::sin(x * 0.3f) * std::cos(y * 0.2f) * 4});
        uvs.push_back({x / float(kW), y / float(kH)});
      }
    std::vector<TdsFace> faces;
    std::vector<std::uint16_t> group;
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        // Top-left corner of the quad. A row holds 65 points, so the corner below is i + 65 and
        // the opposite one i + 66; the largest index is 31 * 65 + 63 + 66 = 2144, which fits 16
        // bits.
        const auto i = static_cast<std::uint16_t>(y * (kW + 1) + x);
        faces.push_back({i, static_cast<std::uint16_t>(i + 1), static_cast<std::uint16_t>(i + kW + 2), 0});
        faces.push_back({i, static_cast<std::uint16_t>(i + kW + 2), static_cast<std::uint16_t>(i + kW + 1), 0});
      }
    // Even face numbers select the first triangle of each quad, so 2048 of the 4096 faces get the
    // material.
    for (std::size_t f = 0; f < faces.size(); f += 2) group.push_back(static_cast<std::uint16_t>(f));
    tds_object_begin(w, "Grid" + std::to_string(m));
    tds_begin(w, tds::kTriMesh);
    tds_vertex_list(w, points);
    tds_mapping_list(w, uvs);
    tds_mesh_matrix(w, {1, 0, 0, 0, 1, 0, 0, 0, 1}, {float(m), 0, 0});
    tds_face_list_begin(w, faces);
    // The group must be written while the face list is still open; the three ends that follow
    // close the face list, the mesh and the object.
    tds_face_material(w, "Grid", group);
    tds_end(w);
    tds_end(w);
    tds_end(w);
  }
  tds_end(w);
  tds_end(w);
  return tds_finish(w);
}

void BM_Load3dsGrids(benchmark::State& state) {
  // Built ahead of the timed loop, so that generating the data is not measured.
  const std::vector<std::uint8_t> bytes = grid_scene(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    // Scenes are never released (they live until exit); the benchmark keeps
    // its runs few enough for that.
    Scene* scene = scene_create(640, 160);
    TrackList* tracks = track_list_create();
    load_3ds_memory(bytes, scene, tracks);
    benchmark::DoNotOptimize(scene->mesh_count);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
  // The 4096 is 64 * 32 * 2 and has to follow kW and kH if the grid changes.
  state.counters["faces"] = benchmark::Counter(static_cast<double>(state.iterations() * state.range(0) * 4096),
                                               benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Load3dsGrids)->Arg(1)->Arg(8)->Iterations(20)->Unit(benchmark::kMillisecond);

void BM_MatInverse(benchmark::State& state) {
  float m[16] = {0.8f, 0.6f, 0, 0, -0.6f, 0.8f, 0, 0, 0, 0, 1, 0, 5, 6, 7, 1}, inv[16];
  for (auto _ : state) {
    // Makes the compiler assume m may have changed, so the inverse cannot be computed once and
    // reused.
    benchmark::DoNotOptimize(m);
    mat_inverse(m, inv);
    benchmark::DoNotOptimize(inv);
  }
}
BENCHMARK(BM_MatInverse);

void BM_MatPremultiply(benchmark::State& state) {
  float m[16], r[16] = {0.8f, 0.6f, 0, 0, -0.6f, 0.8f, 0, 0, 0, 0, 1, 0, 5, 6, 7, 1};
  mat_identity(m);
  for (auto _ : state) {
    // m is not reset between iterations, so each call works on what the last one left.
    mat_premultiply(m, r);
    benchmark::DoNotOptimize(m);
  }
}
BENCHMARK(BM_MatPremultiply);

void BM_LookAt(benchmark::State& state) {
  Camera c{};
  c.x = 10, c.y = -20, c.z = 300;
  for (auto _ : state) {
    c.target_x += 0.001f;
    look_at(&c);
    benchmark::DoNotOptimize(c.matrix);
  }
}
BENCHMARK(BM_LookAt);

}  // namespace

BENCHMARK_MAIN();
