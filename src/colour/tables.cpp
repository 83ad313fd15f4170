// The palette-wide tables: nearest colour, shade, reflection and intensity.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <numbers>

#include "base/memory.h"
#include "base/messages.h"
#include "colour/colour.h"
#include "colour/nearest_internal.h"

std::uint8_t* CurrentPalette = nullptr;
// One row of light levels per colour, read at colour * 128 + level. While it is null the window
// shows the scene unlit.
std::uint8_t* ShadeTable = nullptr;
std::uint8_t* ReflectionTable = nullptr;
std::uint8_t* IntensityTable = nullptr;

namespace {

std::uint8_t* alloc_table(std::size_t size, const char* tag) {
  auto* table = static_cast<std::uint8_t*>(mem_alloc_tagged(size, tag));
  if (table == nullptr) fatal_error("Not enough memory for the %s table\n", tag);
  return table;
}

// For each entry, the first entry of the same colour (itself when unique).
std::array<std::uint8_t, 256> first_of_colour(const std::uint8_t* palette) {
  std::array<std::uint8_t, 256> first;
  for (int e = 0; e < 256; ++e) {
    first[e] = static_cast<std::uint8_t>(e);
    // Stopping at the lowest match gives first[e] <= e, which lets both table makers copy results
    // they have already finished. If entries 3, 7 and 9 are equal, all three map to 3.
    for (int f = 0; f < e; ++f) {
      if (std::memcmp(palette + f * 3, palette + e * 3, 3) == 0) {
        first[e] = static_cast<std::uint8_t>(f);
        break;
      }
    }
  }
  return first;
}

}  // namespace

int find_nearest_colour(const std::uint8_t* palette, int r, int g, int b) {
  // Above the largest squared distance between 8-bit colours (3 * 255 * 255 = 195075), so entry 0
  // is taken first.
  int best = 16777216;
  int best_index = 0;
  for (int k = 0; k < 256; ++k) {
    const int dr = r - palette[k * 3], dg = g - palette[k * 3 + 1], db = b - palette[k * 3 + 2];
    const int d = dr * dr + dg * dg + db * db;
    // Strictly less, so a tie stays with the lower index.
    if (d < best) {
      best = d;
      best_index = k;
      if (d == 0) break;
    }
  }
  return best_index;
}

// Each level's colour weight c (a sine ramp) and highlight weight k = c^128.
// A component x becomes c*x + k*(355 - x), limited to 0..255 and truncated.
std::uint8_t* make_shade_table(const std::uint8_t* palette) {
  std::uint8_t* table = alloc_table(kShadeTableSize, "color-tab");
  std::array<double, kShadeLevels> weight, highlight;
  for (int l = 0; l < kShadeLevels; ++l) {
    // With the 24 added below this is 0.625 * l - 16: level 0 gives -16, level 64 gives 24.
    float a = static_cast<float>((0.5 * l - 32) * 1.25);
    a = a + 24;
    if (a > 64) a = 64;
    float c = static_cast<float>(std::sin(a * std::numbers::pi / 128.0));
    // Levels 0 to 25 have a negative angle; with both weights zero they come out black for every
    // colour.
    if (c < 0) c = 0;
    weight[l] = c;
    // The high power stays near zero until c nears 1: 0.9 gives about 0.000001, 0.99 about 0.28.
    highlight[l] = std::pow(static_cast<double>(c), 128.0);
  }
  auto shade = [&](int l, int x) {
    // With c = k = 1 the sum is 355 whatever x is, so the clamp takes every colour to white there.
    double v = weight[l] * x + highlight[l] * (355 - x);
    v = std::clamp(v, 0.0, 255.0);
    return static_cast<int>(v);
  };

  auto search = std::make_unique<NearestSearch>();
  nearest_init(*search, palette);
  const auto first = first_of_colour(palette);
  for (int n = 0; n < 256; ++n) {
    std::uint8_t* row = table + n * kShadeLevels;
    if (first[n] != n) {  // same colour as an earlier entry: same row
      std::memcpy(row, table + first[n] * kShadeLevels, kShadeLevels);
      continue;
    }
    const int r = palette[n * 3], g = palette[n * 3 + 1], b = palette[n * 3 + 2];
    // No shaded component is -1, so the first level always searches; later levels search only when
    // the truncated colour changes.
    int last_r = -1, last_g = -1, last_b = -1, last = 0;
    for (int l = 0; l < kShadeLevels; ++l) {
      const int tr = shade(l, r), tg = shade(l, g), tb = shade(l, b);
      if (tr != last_r || tg != last_g || tb != last_b) {
        last = nearest_find(*search, tr, tg, tb);
        last_r = tr, last_g = tg, last_b = tb;
      }
      row[l] = static_cast<std::uint8_t>(last);
    }
  }
  return table;
}

std::uint8_t* make_reflection_table(const std::uint8_t* palette) {
  std::uint8_t* table = alloc_table(kReflectionTableSize, "reflection-tab");
  auto search = std::make_unique<NearestSearch>();
  nearest_init(*search, palette);
  const auto first = first_of_colour(palette);
  for (int a = 0; a < 256; ++a) {
    for (int b = 0; b < 256; ++b) {
      // The low byte of the index is a, which carries the larger weight, so swapping a and b can
      // give another result.
      std::uint8_t& entry = table[a + 256 * b];
      if (first[a] != a || first[b] != b) {
        // Already made for the first entries of these colours (a or b lower).
        entry = table[first[a] + 256 * first[b]];
      } else if (a == b) {
        // (128 C + 127 C) / 255 is C itself, and a unique colour is its own nearest.
        entry = static_cast<std::uint8_t>(a);
      } else {
        // Components 200 and 100 give 38300 / 255 = 150; swapped, they give 38200 / 255 = 149.
        const int tr = (128 * palette[a * 3] + 127 * palette[b * 3]) / 255;
        const int tg = (128 * palette[a * 3 + 1] + 127 * palette[b * 3 + 1]) / 255;
        const int tb = (128 * palette[a * 3 + 2] + 127 * palette[b * 3 + 2]) / 255;
        entry = static_cast<std::uint8_t>(nearest_find(*search, tr, tg, tb));
      }
    }
  }
  return table;
}

void make_intensity_table() {
  IntensityTable = alloc_table(kIntensityTableSize, "phong-env");
  for (int r = 0; r < 256; ++r) {
    for (int s = 0; s < 256; ++s) {
      const float d = static_cast<float>(std::sqrt(static_cast<double>((r - 128) * (r - 128) + (s - 128) * (s - 128))));
      const float q = static_cast<float>(d / std::sqrt(2.0));
      // Brightest at the centre, falling with distance: (128, 128) gives 128, limited to 127, the
      // edge point (128, 0) gives 37 and the corner (0, 0) gives 0.
      const float level = std::clamp(128 - q, 0.0f, 127.0f);
      IntensityTable[r * 256 + s] = static_cast<std::uint8_t>(level);
    }
  }
}
