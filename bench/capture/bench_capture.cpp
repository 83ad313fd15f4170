// The whole show through tulm-capture, as a user runs it (a process of its
// own, start-up and loading included): frames, sound only, and the video
// (frames piped to ffmpeg, no PNG) at 1x and with --upload.
// "x_real_time" is the show's length over the wall time the whole job took.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <string>
#include <vector>

#include "support/tempdir.h"
#include "tulm-capture/capture_util.h"

namespace {

// The show's length as the program reports it ("... N s of show in ...").
double show_seconds(const std::string& output) {
  const std::size_t at = output.rfind(" s of show in ");
  if (at == std::string::npos) return 0.0;
  const std::size_t start = output.rfind(' ', at - 1);
  return std::atof(output.c_str() + start + 1);
}

void run_whole_show(benchmark::State& state, std::vector<std::string> args) {
  const bool video = std::find(args.begin(), args.end(), "--no-video") == args.end();
  if (video && std::system("command -v ffmpeg > /dev/null 2>&1") != 0) {
    state.SkipWithError("ffmpeg is not installed");
    return;
  }
  TempDir dir = tempdir_make("tulm-bench-capture");
  args.insert(args.begin(), {"--out", dir.path.string(), "--no-progress"});
  double show = 0.0, wall = 0.0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    RunResult r = run_capture(args);
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (r.status != 0) {
      state.SkipWithError(("tulm-capture failed: " + r.output).c_str());
      break;
    }
    state.SetIterationTime(took);
    show += show_seconds(r.output);
    wall += took;
  }
  tempdir_remove(dir);
  state.counters["show_s"] = show / static_cast<double>(state.iterations());
  state.counters["x_real_time"] = wall > 0 ? show / wall : 0.0;
}

void BM_CaptureWholeShowFramesAndSound(benchmark::State& state) { run_whole_show(state, {"--no-video"}); }
void BM_CaptureWholeShowOneWriter(benchmark::State& state) { run_whole_show(state, {"--no-video", "--jobs", "1"}); }
void BM_CaptureWholeShowSoundOnly(benchmark::State& state) { run_whole_show(state, {"--no-video", "--no-frames"}); }
void BM_CaptureWholeShowVideo(benchmark::State& state) { run_whole_show(state, {"--no-frames"}); }
void BM_CaptureWholeShowUploadVideo(benchmark::State& state) { run_whole_show(state, {"--no-frames", "--upload"}); }

BENCHMARK(BM_CaptureWholeShowFramesAndSound)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(3);
BENCHMARK(BM_CaptureWholeShowOneWriter)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(3);
BENCHMARK(BM_CaptureWholeShowSoundOnly)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(3);
BENCHMARK(BM_CaptureWholeShowVideo)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(5);
BENCHMARK(BM_CaptureWholeShowUploadVideo)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
