// render_scene on a scene of the show's size (a textured box, an environment-
// mapped sphere, a box blended with a reflection, an outlined floor; about 500
// faces), the camera orbiting it: every frame is timed on its own, and the
// median and the worst frame are reported.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

#include "geometry/arena.h"
#include "geometry/sort.h"
#include "scene/load3ds.h"
#include "show_scene.h"
#include "support/big_scene.h"

using namespace fixture;

namespace {

ShowScene& scene() {
  static ShowScene* s = [] {
    auto* built = new ShowScene;
    built->build(10, 16, 10);
    return built;
  }();
  return *s;
}

void render_orbit(benchmark::State& state) {
  reset_render_state();
  ShowScene& s = scene();
  s.install();
  RestrictRenderModes = static_cast<int>(state.range(0));
  std::vector<std::uint8_t> frame(640 * 480, 0);
  std::vector<double> times;
  times.reserve(1 << 16);
  int step = 0;
  std::int64_t faces = 0;
  for (std::int32_t i = 0; i < s.scene()->mesh_count; ++i) faces += s.scene()->meshes[i]->face_count;
  for (auto _ : state) {
    // A slow orbit with a bobbing height, passing close to the objects.
    const float a = 0.0125f * step, r = 5.0f + 3.0f * std::sin(0.37f * a);
    Camera cam = camera_at({r * std::sin(a), -2.0f - 1.5f * std::sin(0.5f * a), -r * std::cos(a)}, {0, 0, 0});
    ++step;
    const auto t0 = std::chrono::steady_clock::now();
    render_scene(s.scene(), &cam, &cam, frame.data());
    const auto t1 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(frame.data());
    times.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
  }
  std::sort(times.begin(), times.end());
  if (!times.empty()) {
    state.counters["median_ms"] = times[times.size() / 2];
    state.counters["worst_ms"] = times.back();
  }
  state.counters["faces"] = static_cast<double>(faces);
}

// The 100,000-triangle wall of the loose-scene test (tests/support/
// big_scene.h), read by the 3DS reader, its one material given the show
// scene's checker picture, seen from the show's default camera swaying a
// little, so that every face reaches the depth tree every frame, nearest first.
struct BigScene {
  Scene* scene = nullptr;
  Picture checker;
};

BigScene& big_scene() {
  static BigScene* s = [] {
    auto* built = new BigScene;
    built->scene = scene_create(640, 160);
    TrackList* tracks = track_list_create();
    const std::vector<std::uint8_t> bytes = big_scene_3ds(2, 125, 200);
    load_3ds_memory(bytes, built->scene, tracks);
    paint_checker(built->checker);
    built->scene->materials[0]->texture = &built->checker.image;
    assign_render_modes(built->scene);
    arena_reserve(arena_sizes_for_scene(built->scene));
    return built;
  }();
  return *s;
}

void render_large_scene(benchmark::State& state) {
  reset_render_state();
  scene().install();  // the tables the fills read
  BigScene& s = big_scene();
  RestrictRenderModes = 1;
  std::vector<std::uint8_t> frame(640 * 480, 0);
  std::vector<double> times;
  int step = 0;
  std::int64_t faces = 0;
  for (std::int32_t i = 0; i < s.scene->mesh_count; ++i) faces += s.scene->meshes[i]->face_count;
  for (auto _ : state) {
    const float a = 0.01f * step++;
    Camera cam = camera_at({40.0f * std::sin(a), 20.0f * std::sin(0.7f * a), -512.0f}, {0, 0, 0});
    const auto t0 = std::chrono::steady_clock::now();
    render_scene(s.scene, &cam, &cam, frame.data());
    const auto t1 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(frame.data());
    times.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
  }
  std::sort(times.begin(), times.end());
  if (!times.empty()) {
    state.counters["median_ms"] = times[times.size() / 2];
    state.counters["worst_ms"] = times.back();
  }
  state.counters["faces"] = static_cast<double>(faces);
}

// The depth tree alone: n polygons in depth order (the plain tree's worst
// case, a chain n deep) and in random order. Balanced, both grow as n log n.
void tree_insert_and_walk(benchmark::State& state) {
  reset_render_state();
  const auto n = static_cast<std::size_t>(state.range(0));
  const bool sorted = state.range(1) != 0;
  arena_reserve({kPolygonBufSize, n});
  std::vector<float> keys(n);
  std::uint32_t x = 12345;
  for (std::size_t i = 0; i < n; ++i) {
    x = x * 1664525u + 1013904223u;
    keys[i] = sorted ? static_cast<float>(i) : static_cast<float>(x >> 8);
  }
  Face face{};
  for (auto _ : state) {
    frame_begin(nullptr);
    for (float k : keys) tree_insert(&face, k);
    benchmark::ClobberMemory();
  }
  state.SetComplexityN(static_cast<std::int64_t>(n));
}

}  // namespace

BENCHMARK(render_large_scene)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(tree_insert_and_walk)
    ->ArgsProduct({{10000, 100000, 1000000}, {1, 0}})
    ->ArgNames({"n", "sorted"})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(render_orbit)->Arg(1)->ArgName("restrict")->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(render_orbit)->Arg(0)->ArgName("restrict")->Unit(benchmark::kMillisecond)->MinTime(2.0);

BENCHMARK_MAIN();
