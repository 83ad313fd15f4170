// Plays the whole show on a simulated clock (sim_backend.h) and prints one
// line per picture shown: its number, its simulated time in milliseconds and
// the hash of its pixels and palette. The same program is built natively and
// to WebAssembly (run under node), so the two builds' frames can be compared.
//
//   tulm-web-frames [--path plain|sse2|avx2|avx512] [--bench] [DATA_DIR]
//   tulm-web-frames --paths
//
// --path picks the fill path (the build's best by default; a path the build
// or the processor lacks is an error). --bench prints, instead of the
// hashes, one line with the path, the count of pictures and the frame step's
// work per picture (real time from the end of a wait to the picture's show:
// mean and median in microseconds). The show's files are read from DATA_DIR
// (default: the current folder). --paths lists the fill paths this build and
// processor can run, the best last.
#include <unistd.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "driver/show.h"
#include "raster/raster.h"
#include "sim_backend.h"

int main(int argc, char** argv) {
  bool bench = false;
  const char* data = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--paths") == 0) {
      for (RasterPath p : kRasterPaths)
        if (raster_path_supported(p)) std::printf("%s\n", raster_path_name(p));
      return 0;
    } else if (std::strcmp(argv[i], "--bench") == 0) {
      bench = true;
    } else if (std::strcmp(argv[i], "--path") == 0 && i + 1 < argc) {
      const char* name = argv[++i];
      bool found = false;
      for (RasterPath p : kRasterPaths) {
        if (std::strcmp(raster_path_name(p), name) != 0) continue;
        found = true;
        if (!raster_use_path(p)) {
          std::fprintf(stderr, "tulm-web-frames: this build or processor has no %s path\n", name);
          return 2;
        }
      }
      if (!found) {
        std::fprintf(stderr, "tulm-web-frames: no fill path is called '%s'\n", name);
        return 2;
      }
    } else if (argv[i][0] != '-' && data == nullptr) {
      data = argv[i];
    } else {
      std::fprintf(stderr, "usage: tulm-web-frames [--path NAME] [--bench] [DATA_DIR] | --paths\n");
      return 2;
    }
  }
  if (data != nullptr && chdir(data) != 0) {
    std::fprintf(stderr, "tulm-web-frames: cannot enter %s\n", data);
    return 2;
  }
  run_show(1);
  if (!bench) {
    for (std::size_t i = 0; i < SimFrames.size(); ++i)
      std::printf("%zu %" PRId64 " %016" PRIx64 "\n", i, SimFrames[i].clock_ns / 1'000'000, SimFrames[i].hash);
    return 0;
  }
  std::vector<std::int64_t> work;
  double sum = 0;
  for (const SimFrame& f : SimFrames) {
    work.push_back(f.work_ns);
    sum += static_cast<double>(f.work_ns);
  }
  if (work.empty()) return 1;
  std::sort(work.begin(), work.end());
  std::printf("%s %zu %.1f %.1f\n", raster_path_name(raster_path()), work.size(), sum / work.size() / 1000.0,
              work[work.size() / 2] / 1000.0);
  return 0;
}
