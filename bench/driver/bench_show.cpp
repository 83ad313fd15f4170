// The show's own work per frame (camera, render, composition; not the wait for
// the tick) over the whole camera path, and the loading before the first frame.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "anim/anim.h"
#include "colour/colour.h"
#include "driver/frame.h"
#include "driver/scene_prep.h"
#include "driver/show.h"
#include "geometry/draw_counts.h"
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

// The plain continuous affine texture loop (the fills' baseline): `n`
// pixels written through a frame of `frame` bytes, row after row, starting
// over at its top as often as `n` asks (as overdraw does).
void plain_affine(std::uint8_t* frame, std::size_t frame_bytes, const std::uint8_t* tex, std::size_t n) {
  std::uint32_t u = 0x123456, v = 0x654321;
  const std::uint32_t du = 0x9A00, dv = 0x3300;
  while (n > 0) {
    const std::size_t run = std::min(n, frame_bytes);
    for (std::size_t i = 0; i < run; ++i, u += du, v += dv) frame[i] = tex[((v >> 8) & 0xFF00) + ((u >> 16) & 0xFF)];
    n -= run;
  }
}

// Seconds the plain loop takes over `n` pixels of a frame of `frame_bytes`.
double plain_seconds(std::size_t n, std::size_t frame_bytes) {
  static std::vector<std::uint8_t> tex;
  if (tex.empty()) {
    tex.resize(65536);
    for (std::size_t i = 0; i < tex.size(); ++i) tex[i] = static_cast<std::uint8_t>(i * 7);
  }
  std::vector<std::uint8_t> frame(frame_bytes);
  if (n == 0) return 0.0;
  constexpr int kRuns = 40;
  plain_affine(frame.data(), frame.size(), tex.data(), n);  // warm
  const auto start = Clock::now();
  for (int i = 0; i < kRuns; ++i) {
    plain_affine(frame.data(), frame.size(), tex.data(), n);
    benchmark::DoNotOptimize(frame[n % frame.size()]);
  }
  return seconds_since(start) / kRuns;
}

// The frame step's work at a frame size (width, height), every fourth tick
// of the camera path. Run twice: first as the show runs it (render and
// composition timed apart, the step's median and worst), then with the
// draw counts on, for each fill's time (its set-up included) and the pixels
// it wrote, each beside the plain loop over as many pixels. The outline's
// pixels are its cleared rows and, apart, its edge lines.
void BM_FrameStepAtSize(benchmark::State& state) {
  const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
  const std::size_t bytes = static_cast<std::size_t>(w) * h;
  static std::vector<std::uint8_t> screen;
  screen.assign(bytes, 0);
  ScreenWidth = w;
  ScreenHeight = h;
  ScreenPitch = w;
  Aspect = static_cast<float>(4 * h) / static_cast<float>(3 * w);
  ScreenPixels = screen.data();
  static bool loaded = false;
  if (!loaded) load_show();
  loaded = true;
  frame_set_size(w, h);
  DrawCounts counts;
  std::vector<double> render_t, compose_t;
  const auto over_the_path = [&](bool counted) {
    enter_part(0);
    float time = 0.0f, speed = kDefaultPlaybackSpeed;
    for (int tick = 0; tick < 70 * 60; ++tick) {
      if (anim_update(CurrentTracks, time) != 1) break;
      if (tick % 4 == 0) {
        auto start = Clock::now();
        std::memset(RenderBuffer, 0, bytes);
        DrawCounting = counted ? &counts : nullptr;
        render_scene(CurrentScene, CurrentScene->cameras[0], CurrentScene->cameras[0], RenderBuffer);
        DrawCounting = nullptr;
        if (!counted) render_t.push_back(seconds_since(start));
        start = Clock::now();
        compose_frame();
        if (!counted) compose_t.push_back(seconds_since(start));
        benchmark::DoNotOptimize(ScreenPixels[1000]);
      }
      time += speed;
      if (time > 240.0f && time < 340.0f)
        speed = static_cast<float>(std::fabs(std::cos((time - 240.0f) * 0.031415926535897934)) * 0.25 + 0.005);
    }
  };
  for (auto _ : state) {
    over_the_path(false);
    over_the_path(true);
  }
  const double frames = static_cast<double>(render_t.size());
  double render_sum = 0, compose_sum = 0;
  for (double t : render_t) render_sum += t;
  for (double t : compose_t) compose_sum += t;
  std::vector<double> total(render_t.size());
  for (std::size_t i = 0; i < total.size(); ++i) total[i] = render_t[i] + compose_t[i];
  std::sort(total.begin(), total.end());
  double fills_ms = 0, pixels = 0, plain_all = 0;
  for (int f = 0; f < kDrawFillCount; ++f) {
    const DrawTally& t = counts.fill[f];
    const std::uint64_t px = t.pixels + t.line_pixels;
    if (px == 0 && t.nanoseconds == 0) continue;
    const std::string name = draw_fill_name(static_cast<DrawFill>(f));
    const double ms = static_cast<double>(t.nanoseconds) / frames * 1e-6;
    const std::size_t per_frame = static_cast<std::size_t>(static_cast<double>(px) / frames);
    const double plain = plain_seconds(per_frame, bytes) * 1e3;
    state.counters[name + "_ms"] = ms;
    state.counters[name + "_px"] = static_cast<double>(per_frame);
    if (t.line_pixels > 0) state.counters[name + "_line_px"] = static_cast<double>(t.line_pixels) / frames;
    state.counters[name + "_plain_ms"] = plain;
    state.counters[name + "_per_plain"] = plain > 0 ? ms / plain : 0.0;
    fills_ms += ms;
    pixels += static_cast<double>(per_frame);
    plain_all += plain;
  }
  state.counters["fills_ms"] = fills_ms;
  state.counters["fill_px"] = pixels;
  state.counters["plain_loop_ms"] = plain_all;
  state.counters["render_ms"] = render_sum / frames * 1e3;
  state.counters["compose_ms"] = compose_sum / frames * 1e3;
  state.counters["step_ms"] = (render_sum + compose_sum) / frames * 1e3;
  state.counters["step_median_ms"] = total[total.size() / 2] * 1e3;
  state.counters["step_worst_ms"] = total.back() * 1e3;
}
BENCHMARK(BM_FrameStepAtSize)
    ->Args({640, 480})
    ->Args({1280, 960})
    ->Args({1920, 1440})
    ->Args({1440, 1080})
    ->Args({2880, 2160})
    ->Args({3200, 2400})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
