// What presenting one frame costs on the SDL display: the palette conversion
// of the 640x480 picture, the texture upload, the scaling and the present,
// on a private virtual X server of each size, fullscreen. SDL's software
// renderer does the scaling on the CPU; the default renderer is what SDL
// picks (here OpenGL on Mesa's CPU rasterizer, as no GPU is present).
//
// The present waits for the X server to take the picture (a sync), so the
// time includes the server's copy.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>

#include "platform/desktop.h"
#include "platform/video.h"
#include "support/xvfb.h"

namespace {

void draw_pattern() {
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 640; ++x) ScreenPixels[y * 640 + x] = static_cast<std::uint8_t>((x * 7 + y * 13) & 0xFF);
}

// Arguments: screen width, height, 1 for the software renderer.
void BM_PresentFrame(benchmark::State& state) {
  const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
  const bool software = state.range(2) != 0;
  XvfbServer server;
  if (!xvfb_start(server, w, h)) {
    state.SkipWithError("Xvfb is not available");
    return;
  }
  if (software) setenv("SDL_RENDER_DRIVER", "software", 1);
  DisplayConfig = DisplaySettings{};
  if (init_graphics(640, 480, 8) != 1) {
    state.SkipWithError(GraphicsError);
    unsetenv("SDL_RENDER_DRIVER");
    xvfb_stop(server);
    return;
  }
  std::uint8_t palette[768];
  for (int i = 0; i < 768; ++i) palette[i] = static_cast<std::uint8_t>(i * 7);
  set_palette(palette);
  draw_pattern();
  for (int i = 0; i < 10; ++i) show_frame();  // the scaled target is made on the first
  for (auto _ : state) {
    ScreenPixels[0] ^= 1;
    show_frame();
  }
  state.SetLabel(software ? "software renderer" : "default renderer");
  close_graphics();
  unsetenv("SDL_RENDER_DRIVER");
  xvfb_stop(server);
}

BENCHMARK(BM_PresentFrame)
    ->ArgNames({"w", "h", "software"})
    ->Args({640, 480, 1})
    ->Args({1920, 1080, 1})
    ->Args({3840, 2160, 1})
    ->Args({640, 480, 0})
    ->Args({1920, 1080, 0})
    ->Args({3840, 2160, 0})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
