// The show's own work per frame (camera, render, composition; not the wait for
// the tick) over the whole camera path, and the loading before the first frame.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <vector>

#include "anim/anim.h"
#include "colour/colour.h"
#include "driver/frame.h"
#include "driver/scene_prep.h"
#include "driver/show.h"
#include "geometry/render.h"
#include "geometry/view.h"
#include "pack/pack.h"
#include "platform/video.h"
#include "scene/scene.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr double kTickSeconds = 1.0 / 70.0;

double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// Everything the program does before its first frame except the graphics
// mode and the music: intensity table, pack, scene preparation, arenas.
void load_show() {
  make_intensity_table();
  pack_open_directory_at(TULM_DATA_DIR "/tulm.dat");
  prepare_main_scene();
  pack_close();
  render_init();
}

void BM_LoadBeforeFirstFrame(benchmark::State& state) {
  for (auto _ : state) load_show();
}
BENCHMARK(BM_LoadBeforeFirstFrame)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_FrameWorkOverTheShow(benchmark::State& state) {
  static std::vector<std::uint8_t> screen(640 * 480), render(640 * 480);
  ScreenWidth = 640;
  ScreenHeight = 480;
  ScreenPitch = 640;
  ScreenPixels = screen.data();
  RenderBuffer = render.data();
  pipeline_set_frame_size(640, 480, 640);
  load_show();

  std::vector<double> times;
  for (auto _ : state) {
    enter_part(0);

    // One frame per tick, with the show's clock and speed curve, for the
    // length of the music before its end test (about a minute).
    times.clear();
    float time = 0.0f, speed = kDefaultPlaybackSpeed;
    for (int tick = 0; tick < 70 * 60; ++tick) {
      auto start = Clock::now();
      if (anim_update(CurrentTracks, time) != 1) break;
      std::memset(RenderBuffer, 0, 640 * 480);
      render_scene(CurrentScene, CurrentScene->cameras[0], CurrentScene->cameras[0], RenderBuffer);
      compose_frame();
      times.push_back(seconds_since(start));
      benchmark::DoNotOptimize(ScreenPixels[1000]);
      time += speed;
      if (time > 240.0f && time < 340.0f)
        speed = static_cast<float>(std::fabs(std::cos((time - 240.0f) * 0.031415926535897934)) * 0.25 + 0.005);
    }
  }
  std::sort(times.begin(), times.end());
  const double median = times[times.size() / 2], worst = times.back();
  state.counters["frames"] = static_cast<double>(times.size());
  state.counters["median_ms"] = median * 1e3;
  state.counters["worst_ms"] = worst * 1e3;
  state.counters["median_tick_fraction"] = median / kTickSeconds;
  state.counters["worst_tick_fraction"] = worst / kTickSeconds;
}
BENCHMARK(BM_FrameWorkOverTheShow)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
