// Which of the show's frames reach a display of 60 Hz and of 70 Hz, with and
// without waiting for the display's refresh (vsync). A virtual X server has
// no refresh to wait for, so the display is modelled (the display's own
// model, video_sdl_internal.h): refresh n comes at (n + phase) / Hz seconds;
// with vsync a frame's present returns at the next refresh and the frame
// shows from then on; without it the frame shows from the first refresh
// after it was presented (as a compositor shows the latest picture). A
// palette change alone never waits (the display's rule).
// The show's side is real: the 70 Hz timer thread of the music layer, the
// frame step's order (zero the count, render, present, wait for a tick, add
// the ticks to the clock) and a render cost of 2 to 6 ms.
//
// BM_Pacing's counters, per refresh: the share of refreshes whose picture moved the
// show's clock by 0, 1, 2 or 3+ ticks, and the judder, the RMS distance in
// ms between the time the shown picture stands for and an even clock; also
// the figure sequence's step (show a frame, wait 40 ms) in ms.
//
// BM_EndPictureFade: the end picture's 64-step fade (256 entries, the tick
// count zeroed, the palette sent to the display, a wait for a tick), as the
// display presents a palette change, and, for comparison, as it did before
// (every present waiting for the refresh): its length in ms and in ticks.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/music.h"
#include "platform/video_sdl_internal.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Shown {
  double from;  // seconds since the start: when the picture is on the screen
  int tick;     // the show's clock (ticks) the picture was rendered for
};

// Arguments: refresh rate in mHz, 1 for vsync. A 70 Hz display is taken at
// 70.086 Hz (the old VGA rate), never in step with the timer.
void BM_Pacing(benchmark::State& state) {
  const double hz = static_cast<double>(state.range(0)) / 1000;
  const bool vsync = state.range(1) != 0;
  const double period = 1.0 / hz;
  constexpr double kSeconds = 10.0;
  constexpr double kPhase = 0.37;  // of a refresh period: the display's own phase
  const RefreshModel display{hz, kPhase};
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  std::mt19937 random(15);
  std::uniform_int_distribution<int> render_us(2000, 6000);
  std::vector<Shown> shown;
  double step_ms = 0;
  for (auto _ : state) {
    shown.clear();
    music_load(nullptr);
    music_start();
    const Clock::time_point start = Clock::now();
    auto since = [&] { return std::chrono::duration<double>(Clock::now() - start).count(); };
    auto present = [&](int tick) {
      const ModelledPresent p = model_present(display, PresentKind::Frame, vsync, since());
      std::this_thread::sleep_until(start + std::chrono::duration<double>(p.returns));
      shown.push_back(Shown{p.shows, tick});
    };
    int clock = 0;
    while (since() < kSeconds) {
      TickCount.store(0);
      std::this_thread::sleep_for(std::chrono::microseconds(render_us(random)));
      present(clock);
      wait_for_tick();
      clock += TickCount.load();
    }
    // The figure sequence: 30 steps of a frame and a 40 ms wait.
    const double before = since();
    // The display's wait counts from the hand-over, as delay_ms does after a
    // frame.
    for (int i = 0; i < 30; ++i) {
      const Clock::time_point handed = Clock::now();
      present(clock);
      std::this_thread::sleep_until(handed + std::chrono::milliseconds(40));
    }
    step_ms = (since() - before) / 30 * 1000;
    music_stop();
  }
  // The picture on each refresh: the latest shown by then.
  long moved[4] = {0, 0, 0, 0};
  double judder = 0;
  long refreshes = 0;
  std::size_t next = 0;
  int last = -1;
  std::vector<double> error;
  for (double t = (std::ceil(1.0 / period) + kPhase) * period; t < kSeconds - 0.1; t += period) {
    while (next < shown.size() && shown[next].from <= t + 1e-9) ++next;
    if (next == 0) continue;
    const int tick = shown[next - 1].tick;
    if (last >= 0) ++moved[std::min(tick - last, 3)];
    last = tick;
    error.push_back(tick / 70.0 - t);
    ++refreshes;
  }
  // Against the best straight line: a display slightly off 70 Hz drifts
  // from the show's clock evenly, which is no judder.
  const double n = static_cast<double>(std::max<std::size_t>(error.size(), 2));
  double sx = 0, sy = 0, sxx = 0, sxy = 0;
  for (std::size_t i = 0; i < error.size(); ++i) {
    sx += i;
    sy += error[i];
    sxx += static_cast<double>(i) * i;
    sxy += i * error[i];
  }
  const double slope = (n * sxy - sx * sy) / std::max(n * sxx - sx * sx, 1e-12);
  const double offset = (sy - slope * sx) / n;
  for (std::size_t i = 0; i < error.size(); ++i) {
    const double e = error[i] - (offset + slope * i);
    judder += e * e;
  }
  judder = std::sqrt(judder / n) * 1000;
  const double all = static_cast<double>(std::max(refreshes - 1, 1L));
  state.counters["moved0"] = moved[0] / all;
  state.counters["moved1"] = moved[1] / all;
  state.counters["moved2"] = moved[2] / all;
  state.counters["moved3+"] = moved[3] / all;
  state.counters["judder_ms"] = judder;
  state.counters["sequence_step_ms"] = step_ms;
  state.SetLabel(vsync ? "vsync" : "no vsync");
}

BENCHMARK(BM_Pacing)
    ->ArgNames({"hz", "vsync"})
    ->Args({60000, 1})
    ->Args({60000, 0})
    ->Args({70086, 1})
    ->Args({70086, 0})
    ->Args({144000, 1})
    ->Args({144000, 0})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

// Arguments: refresh rate in mHz, 1 for vsync, 1 for every present waiting
// (the display before a palette change stopped waiting).
void BM_EndPictureFade(benchmark::State& state) {
  const RefreshModel display{static_cast<double>(state.range(0)) / 1000, 0.37};
  const bool vsync = state.range(1) != 0;
  const PresentKind kind = state.range(2) != 0 ? PresentKind::Frame : PresentKind::Palette;
  constexpr int kSteps = 64;
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  double fade_ms = 0, fade_ticks = 0;
  for (auto _ : state) {
    music_load(nullptr);
    music_start();
    const Clock::time_point timer{std::chrono::nanoseconds(timer_start_ns())};
    auto since = [&] { return std::chrono::duration<double>(Clock::now() - timer).count(); };
    auto ticks_by = [&](double t) { return std::floor(t * kTimerRateHz); };
    // Start between two ticks, as after the end picture's frame.
    TickCount.store(0);
    wait_for_tick();
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
    const double from = since();
    for (int step = 0; step < kSteps; ++step) {
      TickCount.store(0);
      const ModelledPresent p = model_present(display, kind, vsync, since());
      std::this_thread::sleep_until(timer + std::chrono::duration_cast<Clock::duration>(
                                                std::chrono::duration<double>(p.returns)));
      wait_for_tick();
    }
    const double to = since();
    fade_ms = (to - from) * 1000;
    fade_ticks = ticks_by(to) - ticks_by(from);
    music_stop();
  }
  state.counters["fade_ms"] = fade_ms;
  state.counters["fade_ticks"] = fade_ticks;
  state.SetLabel(std::string(vsync ? "vsync" : "no vsync") + (kind == PresentKind::Frame ? ", every present waits" : ""));
}

BENCHMARK(BM_EndPictureFade)
    ->ArgNames({"hz", "vsync", "palette_waits"})
    ->Args({60000, 1, 0})
    ->Args({60000, 1, 1})
    ->Args({60000, 0, 0})
    ->Args({70086, 1, 0})
    ->Args({70086, 1, 1})
    ->Args({144000, 1, 0})
    ->Args({144000, 1, 1})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
