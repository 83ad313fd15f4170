// Literal forms of the colour-table algorithms, written straight from their
// description and kept slow on purpose: the fast versions must give the same
// bytes for every input.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <vector>

#include "image/image.h"
#include "scene/scene.h"

namespace ref {

// The strict comparison keeps the lowest index on a tie. The starting distance lies above the
// largest possible one, 3 * 255 * 255 = 195075, so entry 0 is always accepted first.
inline int nearest(const std::uint8_t* pal, int r, int g, int b) {
  int best = 16777216, result = 0;
  for (int k = 0; k < 256; ++k) {
    const int d = (r - pal[k * 3]) * (r - pal[k * 3]) + (g - pal[k * 3 + 1]) * (g - pal[k * 3 + 1]) +
                  (b - pal[k * 3 + 2]) * (b - pal[k * 3 + 2]);
    if (d < best) {
      best = d;
      result = k;
    }
    if (d == 0) break;
  }
  return result;
}

inline std::vector<std::uint8_t> shade_table(const std::uint8_t* pal) {
  std::vector<std::uint8_t> table(32768);
  for (int l = 0; l < 128; ++l) {
    float a = static_cast<float>((0.5 * l - 32) * 1.25);
    a = a + 24;
    if (a > 64) a = 64;
    float c = static_cast<float>(std::sin(a * std::numbers::pi / 128.0));
    // The angle works out as 0.625 * l - 16, so up to level 25 (-0.375) the sine is negative and
    // the clamp makes those levels black.
    if (c < 0) c = 0;
    const double k = std::pow(static_cast<double>(c), 128.0);
    for (int n = 0; n < 256; ++n) {
      int t[3];
      for (int i = 0; i < 3; ++i) {
        const int x = pal[n * 3 + i];
        // c scales the channel and k adds a highlight that matters only near the top, being c to
        // the 128th power. For 128 at level 115, 125.46 + 17.51 is about 142.97, cut to 142.
        double v = static_cast<double>(c) * x + k * (355 - x);
        if (v < 0) v = 0;
        if (v > 255) v = 255;
        t[i] = static_cast<int>(v);
      }
      table[n * 128 + l] = static_cast<std::uint8_t>(nearest(pal, t[0], t[1], t[2]));
    }
  }
  return table;
}

inline std::vector<std::uint8_t> reflection_table(const std::uint8_t* pal) {
  std::vector<std::uint8_t> table(65536);
  for (int a = 0; a < 256; ++a) {
    for (int b = 0; b < 256; ++b) {
      int t[3];
      // The weights 128 and 127 add up to 255, so a colour blended with itself is unchanged, but
      // swapping a and b can change the result.
      for (int i = 0; i < 3; ++i) t[i] = (128 * pal[a * 3 + i] + 127 * pal[b * 3 + i]) / 255;
      table[a + 256 * b] = static_cast<std::uint8_t>(nearest(pal, t[0], t[1], t[2]));
    }
  }
  return table;
}

// Averages the chosen pair into its lower entry, rounding down, and returns the higher index,
// whose old colour the caller may then overwrite.
inline int merge_closest_pair(std::uint8_t* pal) {
  int best = 16777216, bi = 0, bj = 0;
  for (int i = 0; i <= 254; ++i) {
    for (int j = i + 1; j <= 255; ++j) {
      const int d = (pal[i * 3] - pal[j * 3]) * (pal[i * 3] - pal[j * 3]) +
                    (pal[i * 3 + 1] - pal[j * 3 + 1]) * (pal[i * 3 + 1] - pal[j * 3 + 1]) +
                    (pal[i * 3 + 2] - pal[j * 3 + 2]) * (pal[i * 3 + 2] - pal[j * 3 + 2]);
      if (d < best) {
        best = d;
        bi = i;
        bj = j;
      }
      // An earlier pair below 4 would have ended the scan, so best was still at least 4 and this
      // pair has just become bi and bj. The jump leaves both loops.
      if (d < 4) goto merge;
    }
  }
merge:
  for (int c = 0; c < 3; ++c) pal[bi * 3 + c] = static_cast<std::uint8_t>((pal[bi * 3 + c] + pal[bj * 3 + c]) >> 1);
  return bj;
}

// The picture's palette read as 256 entries; past its colour count, black.
inline std::uint8_t colour_of(const Image* img, int k, int i) {
  return k < img->colour_count ? img->palette[k * 3 + i] : 0;
}

struct Quantizer {
  bool first = true;
};

// The first picture only gives its palette. Later ones are read as exactly 65536 pixels, whatever
// size img states, and the palette changes during the scan, so pixel order affects the result.
inline void quantize_image(Quantizer& q, const Image* img, std::uint8_t* pal) {
  if (q.first) {
    q.first = false;
    for (int k = 0; k < 256; ++k)
      for (int i = 0; i < 3; ++i) pal[k * 3 + i] = colour_of(img, k, i);
    return;
  }
  for (int y = 0; y < 256; ++y) {
    for (int x = 0; x < 256; ++x) {
      const int k = img->pixels[y * 256 + x];
      const int r = colour_of(img, k, 0), g = colour_of(img, k, 1), b = colour_of(img, k, 2);
      int best = 16777216;
      for (int e = 0; e < 256; ++e) {
        const int d = (r - pal[e * 3]) * (r - pal[e * 3]) + (g - pal[e * 3 + 1]) * (g - pal[e * 3 + 1]) +
                      (b - pal[e * 3 + 2]) * (b - pal[e * 3 + 2]);
        if (d < best) best = d;
        if (d == 0) break;
      }
      // Colours at squared distance 8 or less count as present. For a new one the merge must come
      // first, because it frees the slot j that is then filled.
      if (best > 8) {
        const int j = merge_closest_pair(pal);
        pal[j * 3] = static_cast<std::uint8_t>(r);
        pal[j * 3 + 1] = static_cast<std::uint8_t>(g);
        pal[j * 3 + 2] = static_cast<std::uint8_t>(b);
      }
    }
  }
}

// Folds the 256x256 pictures in order, as make_palette does for a scene.
inline std::vector<std::uint8_t> make_palette(const std::vector<const Image*>& pictures) {
  std::vector<std::uint8_t> pal(768, 0);
  Quantizer q;
  for (const Image* img : pictures) quantize_image(q, img, pal.data());
  return pal;
}

}  // namespace ref
