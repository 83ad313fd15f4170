// The quantizer and the shade and reflection tables against their literal
// forms, on two 256x256 pictures of many colours and the palette they make.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>

#include "base/memory.h"
#include "base/messages.h"
#include "colour/colour.h"
#include "fixtures.h"
#include "pack/pack.h"
#include "reference.h"

namespace {

// Times the production table builders beside literal versions from ref, all fed from one shared
// set of inputs. inputs() builds that set on its first call: two pictures, a scene whose two
// materials use them as textures, and the palette make_palette derives from that scene. The
// palette then serves twice, as the source for the shade and reflection benchmarks and as the
// expected result for the literal quantizer.
struct Inputs {
  std::vector<TestPicture> pictures;
  TestScene scene;
  Palette palette;
};

// Two pictures of random palettes: soft gradients with noise, every colour used.
Inputs& inputs() {
  static Inputs in = [] {
    Inputs made;
    std::mt19937 rng(2024);
    for (int n = 0; n < 2; ++n) {
      made.pictures.push_back(picture_make(256, 256, palette_random(rng)));
      auto& pixels = made.pictures.back().pixels;
      // i >> 8 is the row and i & 255 the column, so the gradient runs diagonally with noise of 0
      // to 15 on top. The cast wraps: row 255, column 255 with noise 15 gives 270, stored as 14.
      for (int i = 0; i < 65536; ++i) {
        pixels[i] = static_cast<std::uint8_t>(((i >> 8) + (i & 255)) / 2 + static_cast<int>(rng() % 16));
      }
    }
    // Binding waits until both pictures are in the vector, because a push_back may move the
    // elements and leave pointers to them dangling.
    for (auto& p : made.pictures) picture_bind(p);
    made.scene.materials.resize(2);
    for (int m = 0; m < 2; ++m) {
      made.scene.materials[m].texture = &made.pictures[m].image;
      made.scene.materials[m].texture_file = const_cast<char*>("t.gif");
    }
    scene_bind(made.scene);
    // The caller owns the returned buffer, so its 768 bytes are copied before mem_free.
    std::uint8_t* pal = make_palette(&made.scene.scene);
    made.palette.assign(pal, pal + 768);
    mem_free(pal);
    return made;
  }();
  return in;
}

void BM_MakePalette(benchmark::State& state) {
  // Fetched before the loop, so that building the inputs is not timed.
  Inputs& in = inputs();
  for (auto _ : state) {
    std::uint8_t* pal = make_palette(&in.scene.scene);
    benchmark::DoNotOptimize(pal);
    mem_free(pal);
  }
}
BENCHMARK(BM_MakePalette)->Unit(benchmark::kMillisecond);

void BM_MakePaletteLiteral(benchmark::State& state) {
  Inputs& in = inputs();
  for (auto _ : state) {
    auto pal = ref::make_palette({&in.pictures[0].image, &in.pictures[1].image});
    // The comparison runs inside the timed loop, so its cost counts towards the literal quantizer.
    if (std::memcmp(pal.data(), in.palette.data(), 768) != 0) state.SkipWithError("palettes differ");
    benchmark::DoNotOptimize(pal);
  }
}
BENCHMARK(BM_MakePaletteLiteral)->Unit(benchmark::kMillisecond);

void BM_ShadeTable(benchmark::State& state) {
  Inputs& in = inputs();
  for (auto _ : state) {
    std::uint8_t* table = make_shade_table(in.palette.data());
    benchmark::DoNotOptimize(table);
    mem_free(table);
  }
}
BENCHMARK(BM_ShadeTable)->Unit(benchmark::kMillisecond);

void BM_ShadeTableLiteral(benchmark::State& state) {
  Inputs& in = inputs();
  for (auto _ : state) benchmark::DoNotOptimize(ref::shade_table(in.palette.data()));
}
BENCHMARK(BM_ShadeTableLiteral)->Unit(benchmark::kMillisecond);

void BM_ReflectionTable(benchmark::State& state) {
  Inputs& in = inputs();
  for (auto _ : state) {
    std::uint8_t* table = make_reflection_table(in.palette.data());
    benchmark::DoNotOptimize(table);
    mem_free(table);
  }
}
BENCHMARK(BM_ReflectionTable)->Unit(benchmark::kMillisecond);

void BM_ReflectionTableLiteral(benchmark::State& state) {
  Inputs& in = inputs();
  for (auto _ : state) benchmark::DoNotOptimize(ref::reflection_table(in.palette.data()));
}
BENCHMARK(BM_ReflectionTableLiteral)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
