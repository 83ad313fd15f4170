// render_scene on a scene of the show's size (a textured box, an environment-
// mapped sphere, a box blended with a reflection, an outlined floor; about 500
// faces), the camera orbiting it: every frame is timed on its own, and the
// median and the worst frame are reported.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

#include "show_scene.h"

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

}  // namespace

BENCHMARK(render_orbit)->Arg(1)->ArgName("restrict")->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(render_orbit)->Arg(0)->ArgName("restrict")->Unit(benchmark::kMillisecond)->MinTime(2.0);

BENCHMARK_MAIN();
