// What presenting one frame costs on the SDL display: the palette conversion
// of the picture (640x480, or the larger picture of a render scale), the texture upload, the scaling and the present,
// on a private virtual X server of each size, fullscreen, on each way the
// picture can reach the screen: the default (with no GPU, as here, the
// display's own CPU scaler into the window's shared-memory image), SDL's
// software renderer, and OpenGL (here Mesa's CPU rasterizer; only the calling
// thread's CPU time shows, its worker threads' does not).
//
// The present waits for the X server to take the picture (a sync), so the
// time includes the server's copy.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <utility>

#include "platform/desktop.h"
#include "platform/video.h"
#include "support/xvfb.h"

namespace {

void draw_pattern() {
  for (int y = 0; y < ScreenHeight; ++y)
    for (int x = 0; x < ScreenWidth; ++x)
      ScreenPixels[y * ScreenPitch + x] = static_cast<std::uint8_t>((x * 7 + y * 13) & 0xFF);
}

// Arguments: screen width, height, path (0 default, 1 SDL software
// renderer, 2 OpenGL), and the picture's scale (1: 640x480; N: the picture
// --render-scale N or auto draws, 640N x 480N).
void BM_PresentFrame(benchmark::State& state) {
  const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
  const int path = static_cast<int>(state.range(2));
  const int scale = static_cast<int>(state.range(3));
  const char* renderers[] = {nullptr, "software", "opengl"};
  XvfbServer server;
  if (!xvfb_start(server, w, h)) {
    state.SkipWithError("Xvfb is not available");
    return;
  }
  if (renderers[path] != nullptr) setenv("SDL_RENDER_DRIVER", renderers[path], 1);
  DisplayConfig = DisplaySettings{};
  // Scale 0: the picture at its size on the screen itself (--render-scale
  // exact), the screen's height and 4:3.
  const int pw = scale == 0 ? h * 4 / 3 : 640 * scale, ph = scale == 0 ? h : 480 * scale;
  if (init_graphics(pw, ph, 8) != 1) {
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
  const char* labels[] = {"default (CPU scaler here)", "SDL software renderer", "OpenGL (Mesa on the CPU)"};
  state.SetLabel(labels[path]);
  close_graphics();
  unsetenv("SDL_RENDER_DRIVER");
  xvfb_stop(server);
}

BENCHMARK(BM_PresentFrame)
    ->ArgNames({"w", "h", "path", "scale"})
    ->Apply([](benchmark::internal::Benchmark* b) {
      for (int path : {0, 1, 2})
        for (auto [w, h] : {std::pair{640, 480}, std::pair{1920, 1080}, std::pair{3840, 2160}}) b->Args({w, h, path, 1});
      // The pictures --render-scale auto draws (3x on a 1080-row screen, 5x
      // on a 2160-row one) and exact draws (the screen's own size).
      for (int path : {0, 1, 2})
        for (int scale : {3, 0}) {
          b->Args({1920, 1080, path, scale});
          b->Args({3840, 2160, path, scale == 3 ? 5 : 0});
        }
    })
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
