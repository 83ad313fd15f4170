// Small pictures and palettes for the colour-table tests.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

#include "image/image.h"
#include "scene/scene.h"

using Palette = std::vector<std::uint8_t>;  // 768 bytes

// The image holds raw pointers into the two vectors beside it. A move keeps them valid, but a
// copy's image still points at the buffers of its source until picture_bind runs on the copy.
struct TestPicture {
  Image image{};
  std::vector<std::uint8_t> palette;
  std::vector<std::uint8_t> pixels;
};

// Run this again after replacing or resizing palette or pixels, as the vector may have
// reallocated. The count follows the palette size, so 768 bytes give 256 colours and 12 bytes give
// 4.
inline void picture_bind(TestPicture& p) {
  p.image.format = 1;
  p.image.transparent = -1;
  p.image.colour_count = static_cast<std::int32_t>(p.palette.size() / 3);
  p.image.palette = p.palette.data();
  p.image.pixels = p.pixels.data();
}

inline TestPicture picture_make(int width, int height, const Palette& palette) {
  TestPicture p;
  p.image.width = width;
  p.image.height = height;
  p.palette = palette;
  p.pixels.assign(static_cast<std::size_t>(width) * height, 0);
  picture_bind(p);
  return p;
}

inline Palette palette_random(std::mt19937& rng) {
  Palette p(768);
  for (auto& c : p) c = static_cast<std::uint8_t>(rng() & 255);
  return p;
}

// Entries copied from a handful of others: many identical colours.
inline Palette palette_with_duplicates(std::mt19937& rng) {
  Palette p = palette_random(rng);
  for (int k = 0; k < 256; ++k) {
    if (rng() % 3 == 0) {
      const int from = static_cast<int>(rng() % 256);
      for (int i = 0; i < 3; ++i) p[k * 3 + i] = p[from * 3 + i];
    }
  }
  return p;
}

// Colours crowded around a few centres, a few steps apart.
inline Palette palette_near(std::mt19937& rng) {
  Palette p(768);
  int centre[3] = {0, 0, 0};
  for (int k = 0; k < 256; ++k) {
    if (k % 40 == 0)
      for (int i = 0; i < 3; ++i) centre[i] = 8 + static_cast<int>(rng() % 240);
    // Centres lie in 8..247 and a channel moves by at most 3, so values stay in 5..250 and the
    // cast cannot wrap.
    for (int i = 0; i < 3; ++i) p[k * 3 + i] = static_cast<std::uint8_t>(centre[i] + static_cast<int>(rng() % 7) - 3);
  }
  return p;
}

inline Palette palette_grey() {
  Palette p(768);
  // Three consecutive bytes share k / 3, so entry n is (n, n, n) and no colour repeats.
  for (int k = 0; k < 768; ++k) p[k] = static_cast<std::uint8_t>(k / 3);
  return p;
}

inline void pixels_random(TestPicture& p, std::mt19937& rng) {
  for (auto& v : p.pixels) v = static_cast<std::uint8_t>(rng() & 255);
}

// A scene that only holds materials (all that the colour tables look at).
struct TestScene {
  Scene scene{};
  std::vector<Material> materials;
  std::vector<Material*> pointers;
};

// Call it after the last resize of materials, since growing that vector would leave the pointers
// dangling. Clearing first lets a scene be bound again.
inline void scene_bind(TestScene& s) {
  s.pointers.clear();
  for (auto& m : s.materials) s.pointers.push_back(&m);
  s.scene.material_count = static_cast<std::int32_t>(s.materials.size());
  s.scene.material_capacity = s.scene.material_count;
  s.scene.materials = s.pointers.data();
}
