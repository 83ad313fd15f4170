// How the 70 Hz tick reaches a waiting program: how late each wait ends
// after its tick was due, and how much CPU time the waiting costs, over 10 s
// of waits paced like the show's frame step (zero the count, wait), with the
// show's music playing through whatever device SDL opens (or the silent one).
#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "platform/music.h"

namespace {

std::int64_t now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

double cpu_seconds(clockid_t clock) {
  timespec ts{};
  clock_gettime(clock, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

void BM_TickWaits10s(benchmark::State& state) {
  constexpr int kWaits = 10 * kTimerRateHz;
  std::vector<double> late_us;
  late_us.reserve(kWaits);
  double thread_cpu = 0, process_cpu = 0;
  int missed = 0;
  for (auto _ : state) {
    late_us.clear();
    missed = 0;
    music_load(TULM_DATA_DIR "/tulm.xm");
    music_start();
    // Tick 1 is due 1/70 s after the start; each wait below ends at the next.
    TickCount.store(0);
    const double thread0 = cpu_seconds(CLOCK_THREAD_CPUTIME_ID);
    const double process0 = cpu_seconds(CLOCK_PROCESS_CPUTIME_ID);
    for (int n = 1; n <= kWaits; ++n) {
      wait_for_tick();
      const std::int64_t woke = now_ns();
      if (TickCount.load() != 1) ++missed;
      TickCount.store(0);
      const std::int64_t due = timer_start_ns() + static_cast<std::int64_t>(n) * 1'000'000'000LL / kTimerRateHz;
      late_us.push_back(static_cast<double>(woke - due) / 1000.0);
    }
    thread_cpu = cpu_seconds(CLOCK_THREAD_CPUTIME_ID) - thread0;
    process_cpu = cpu_seconds(CLOCK_PROCESS_CPUTIME_ID) - process0;
    music_stop();
  }
  std::vector<double> sorted = late_us;
  std::sort(sorted.begin(), sorted.end());
  state.counters["late_median_us"] = sorted[sorted.size() / 2];
  state.counters["late_p99_us"] = sorted[sorted.size() * 99 / 100];
  state.counters["late_worst_us"] = sorted.back();
  state.counters["missed_ticks"] = missed;
  state.counters["wait_cpu_ms"] = thread_cpu * 1000.0;
  state.counters["process_cpu_ms"] = process_cpu * 1000.0;
}

BENCHMARK(BM_TickWaits10s)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
