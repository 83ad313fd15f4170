// gif_decode against giflib's DGifSlurp on the same bytes: a 640x480 picture
// and a 100x6000 sprite sheet, both written by giflib's encoder.

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>

#include "image/giflib_io.h"
#include "image/image.h"

namespace {

// Shaded areas with a one-step dither, as in a rendered background picture.
GifBytes make_picture() {
  GiflibPicture p;
  p.width = 640;
  p.height = 480;
  p.bits = 8;
  p.pixels.resize(640 * 480);
  // A fixed seed gives the same noise, and so the same picture, on every run.
  std::mt19937 rng(5);
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 640; ++x) {
      // The two waves add at most 0.45 either way, so shade stays within about 0.05 to 0.95 and
      // level within about 3 to 58.
      double shade = 0.5 + 0.25 * std::sin(x * 0.021) * std::cos(y * 0.017) + 0.2 * std::sin((x + y) * 0.005);
      // Cells of 80x60 pixels cycle through the bands: x = 100, y = 70 gives (1 + 1) % 4 = 2,
      // whose values run from 128 to 191.
      int band = ((x / 80) + (y / 60)) % 4;  // four hues of 64 levels
      int level = static_cast<int>(shade * 60) + static_cast<int>(rng() % 2);
      // The clamp keeps a level from spilling into the next band; the largest value possible, 3 *
      // 64 + 63 = 255, still fits a byte.
      p.pixels[static_cast<std::size_t>(y) * 640 + x] = static_cast<std::uint8_t>(band * 64 + std::clamp(level, 0, 63));
    }
  return giflib_encode(p);
}

// 60 frames of 100x100: a figure of a few colours on the transparent colour 0.
GifBytes make_sprite_sheet() {
  GiflibPicture p;
  p.width = 100;
  p.height = 6000;
  // Five bits allow values 0 to 31, enough for the figure's 1 to 30 and the background 0.
  p.bits = 5;
  p.transparent = 0;
  p.pixels.assign(100 * 6000, 0);
  for (int frame = 0; frame < 60; ++frame) {
    const double angle = frame * 0.1;
    for (int y = 0; y < 100; ++y)
      for (int x = 0; x < 100; ++x) {
        // The figure's centre circles (50, 50) at radius 12. With its own radius of 30 it stays
        // between 8 and 92, clear of the neighbouring frames.
        const double dx = x - 50 - 12 * std::cos(angle), dy = y - 50 - 12 * std::sin(angle);
        const double r = std::sqrt(dx * dx + dy * dy);
        // Frames are stacked downwards, so row 5 of frame 2 is sheet row 205. As r is below 30,
        // the colour is 1 to 30 and never the transparent 0.
        if (r < 30) p.pixels[static_cast<std::size_t>(frame * 100 + y) * 100 + x] = static_cast<std::uint8_t>(1 + static_cast<int>(r) % 31);
      }
  }
  return giflib_encode(p);
}

// Encoded on the first call and kept; callers pass the result as an argument, so encoding ends
// before timing starts.
const GifBytes& picture() {
  static const GifBytes bytes = make_picture();
  return bytes;
}

const GifBytes& sprite_sheet() {
  static const GifBytes bytes = make_sprite_sheet();
  return bytes;
}

void run_ours(benchmark::State& state, const GifBytes& file) {
  std::size_t pixels = 0;
  for (auto _ : state) {
    Image* image = gif_decode_bytes(file);
    benchmark::DoNotOptimize(image->pixels[0]);
    pixels = static_cast<std::size_t>(image->width) * image->height;
    // Freed in every iteration, so the timing covers releasing the image as well as decoding it.
    image_free(image);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * pixels));
  // Bytes are those of the compressed file, while items are decoded pixels.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file.size()));
}

void run_giflib(benchmark::State& state, const GifBytes& file) {
  std::size_t pixels = 0;
  for (auto _ : state) {
    // Made anew in each iteration, since decoding reads the file through it from the start.
    GiflibReader reader{file.data(), file.size(), 0};
    int error = 0;
    GifFileType* gif = DGifOpen(&reader, giflib_read_from_memory, &error);
    // The null test comes first, so DGifSlurp is not called when opening failed.
    if (gif == nullptr || DGifSlurp(gif) != GIF_OK) {
      state.SkipWithError("giflib cannot read the file");
      break;
    }
    benchmark::DoNotOptimize(gif->SavedImages[0].RasterBits[0]);
    pixels = static_cast<std::size_t>(gif->SavedImages[0].ImageDesc.Width) * gif->SavedImages[0].ImageDesc.Height;
    // Closing frees the saved images, so the raster and its size must be read before this.
    DGifCloseFile(gif, &error);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * pixels));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file.size()));
}

void BM_GifDecode_Picture640x480(benchmark::State& state) { run_ours(state, picture()); }
void BM_Giflib_Picture640x480(benchmark::State& state) { run_giflib(state, picture()); }
void BM_GifDecode_SpriteSheet100x6000(benchmark::State& state) { run_ours(state, sprite_sheet()); }
void BM_Giflib_SpriteSheet100x6000(benchmark::State& state) { run_giflib(state, sprite_sheet()); }

BENCHMARK(BM_GifDecode_Picture640x480)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Giflib_Picture640x480)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GifDecode_SpriteSheet100x6000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Giflib_SpriteSheet100x6000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
