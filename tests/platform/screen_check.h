// Reading an X server's screen back and checking a scaled picture on it, for
// the display tests: where the picture lies, and whether every screen pixel is
// what sharp scaling must make of the 640x480 source.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/xscreen.h"

// The test picture: neighbouring pixels of different colour indexes
// everywhere, and colours (8-bit components) far apart and never black, so
// that blends are visible and the picture's extent is where the screen is
// not black.
inline std::uint8_t pattern_index(int x, int y) { return static_cast<std::uint8_t>((x * 7 + y * 13 + (x * y) % 5) & 0xFF); }
inline std::uint8_t pattern_component(int index, int component) {
  constexpr int kSteps[3] = {37, 91, 151};
  return static_cast<std::uint8_t>(32 + (index * kSteps[component]) % 224);
}

// A rectangle of screen pixels as 0xRRGGBB.
struct Shot {
  int width = 0, height = 0;
  std::vector<std::uint32_t> pixels;
  std::uint32_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

// The whole of `drawable` (the root window, or one window), read at once.
inline Shot shot_read(Display* display, Drawable drawable) {
  Shot s;
  Window root;
  int x, y;
  unsigned w, h, border, depth;
  if (!XGetGeometry(display, drawable, &root, &x, &y, &w, &h, &border, &depth)) return s;
  s.pixels = xscreen_read_area(display, drawable, static_cast<int>(w), static_cast<int>(h));
  if (s.pixels.empty()) return s;
  s.width = static_cast<int>(w);
  s.height = static_cast<int>(h);
  return s;
}

struct Box {
  int x = 0, y = 0, w = 0, h = 0;
};

// The bounding box of the pixels that are not black.
inline Box lit_box(const Shot& s) {
  int x0 = s.width, y0 = s.height, x1 = -1, y1 = -1;
  for (int y = 0; y < s.height; ++y)
    for (int x = 0; x < s.width; ++x)
      if (s.at(x, y) != 0) {
        x0 = std::min(x0, x);
        x1 = std::max(x1, x);
        y0 = std::min(y0, y);
        y1 = std::max(y1, y);
      }
  if (x1 < 0) return {};
  return Box{x0, y0, x1 - x0 + 1, y1 - y0 + 1};
}

// Per axis: which source pixels a screen pixel covers when `src` source pixels
// are scaled to `dst` screen pixels the sharp way (nearest to the whole factor
// k just above, then linear down to dst; nearest only at whole factors).
struct Coverage {
  int first = 0, last = 0;  // source pixels straddled (equal when one)
  double weight = 0;        // share of `last` in a blend
};

inline std::vector<Coverage> sharp_coverage(int src, int dst) {
  std::vector<Coverage> out(static_cast<std::size_t>(dst));
  const bool whole = dst % src == 0;
  const int k = std::max(1, (dst + src - 1) / src);
  const int inter = k * src;
  for (int i = 0; i < dst; ++i) {
    if (whole) {
      out[i] = Coverage{i / (dst / src), i / (dst / src), 0};
      continue;
    }
    // Linear sampling of the k-times picture at the screen pixel's centre.
    const double u = (i + 0.5) * inter / dst - 0.5;
    const int a = std::clamp(static_cast<int>(u < 0 ? -1 : u), 0, inter - 1);
    const int b = std::min(a + 1, inter - 1);
    const double w = std::clamp(u - a, 0.0, 1.0);
    // Rounding in the renderer may move the sample a little either way.
    const int lo = std::clamp(static_cast<int>(u - 0.02 < 0 ? -1 : u - 0.02), 0, inter - 1);
    const int hi = std::min(static_cast<int>(u + 0.02) + 1, inter - 1);
    out[i] = Coverage{std::min(lo, a) / k, std::max(hi, b) / k, (a / k == b / k) ? 0.0 : w};
  }
  return out;
}

inline int channel(std::uint32_t c, int shift) { return static_cast<int>((c >> shift) & 0xFF); }

// Checks the picture at `box` of `s` against the source (640x480 colours as
// 0xRRGGBB): a screen pixel covering one source pixel has exactly its colour;
// one that straddles two (or four, at a corner) lies between their colours in
// every component, and a clear blend of two clearly different colours is not
// simply one of them (which would make uneven pixel sizes). Black around the
// box. Returns an empty string, or the first fault found.
inline std::string check_sharp_picture(const Shot& s, const Box& box, const std::vector<std::uint32_t>& source,
                                       int sw = 640, int sh = 480) {
  const std::vector<Coverage> cx = sharp_coverage(sw, box.w), cy = sharp_coverage(sh, box.h);
  auto where = [](int x, int y) { return " at (" + std::to_string(x) + ", " + std::to_string(y) + ")"; };
  for (int y = 0; y < s.height; ++y)
    for (int x = 0; x < s.width; ++x) {
      const std::uint32_t got = s.at(x, y);
      if (x < box.x || x >= box.x + box.w || y < box.y || y >= box.y + box.h) {
        if (got != 0) return "not black outside the picture" + where(x, y);
        continue;
      }
      const Coverage& hx = cx[x - box.x];
      const Coverage& hy = cy[y - box.y];
      if (hx.first == hx.last && hy.first == hy.last) {
        if (got != source[hy.first * sw + hx.first]) return "not the source pixel's colour" + where(x, y);
        continue;
      }
      const std::uint32_t corners[4] = {source[hy.first * sw + hx.first], source[hy.first * sw + hx.last],
                                        source[hy.last * sw + hx.first], source[hy.last * sw + hx.last]};
      for (int shift : {0, 8, 16}) {
        int lo = 255, hi = 0;
        for (std::uint32_t c : corners) {
          lo = std::min(lo, channel(c, shift));
          hi = std::max(hi, channel(c, shift));
        }
        if (channel(got, shift) < lo - 1 || channel(got, shift) > hi + 1)
          return "not a blend of the pixels it straddles" + where(x, y);
      }
      // A blend along one axis, well inside, between two distinct colours.
      if (hy.first == hy.last && hx.weight > 0.25 && hx.weight < 0.75) {
        const std::uint32_t a = corners[0], b = corners[1];
        for (int shift : {0, 8, 16})
          if (std::abs(channel(a, shift) - channel(b, shift)) > 60 &&
              (std::abs(channel(got, shift) - channel(a, shift)) < 4 || std::abs(channel(got, shift) - channel(b, shift)) < 4))
            return "one neighbour's colour where a blend belongs (uneven pixels)" + where(x, y);
      }
    }
  return "";
}
