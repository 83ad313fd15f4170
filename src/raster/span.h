// Internal to the rasterizer: the row walk and the span subdivision that all
// fills share. Only the per-pixel rule differs between fills; it is a functor
// inlined into the loops, chosen once per polygon.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "raster/raster.h"

namespace raster_detail {

// Float to 16.16 (or any fixed-point value), truncating towards zero. Values
// outside 32 bits wrap as the texture does; NaN and infinities, which a
// depth near zero can produce at a span's far end, give 0.
inline std::int32_t to_fixed(float f) {
  if (!(std::fabs(f) < 9.0e18f)) return 0;
  return static_cast<std::int32_t>(static_cast<std::int64_t>(f));
}

// Index of the texel at 16.16 coordinates in a 256 x 256 picture.
inline std::uint32_t texel_index(std::uint32_t u, std::uint32_t v) {
  return ((v >> 8) & 0xFF00u) + ((u >> 16) & 0xFFu);
}

// Row walk over the edge lists that setup_edges built. Calls
// span(address, first column, pixel count, row) for every row with pixels.
template <typename Span>
inline void walk_rows(Span&& span) {
  RasterState& rs = Raster;
  const std::int32_t width = rs.frame_width;
  const std::ptrdiff_t pitch = rs.frame_pitch;

  const EdgeStep* re = &rs.right[static_cast<std::size_t>(rs.right_cursor)];
  const EdgeStep* le = &rs.left[static_cast<std::size_t>(rs.left_cursor)];
  std::int32_t rx = re->x, r_rows = re->rows, r_step = re->x_step;
  std::int32_t lx = le->x, l_rows = le->rows, l_step = le->x_step;
  std::int32_t right_left = rs.right_count;

  std::int32_t y = rs.first_row;
  rs.row_ptr = rs.raster_dst + static_cast<std::ptrdiff_t>(y) * pitch;
  for (;;) {
    std::int32_t l = lx >> 16;
    std::int32_t r = rx >> 16;
    // Per-row clamp to the frame; set-up keeps x within 16.16 range.
    if (l < -1) l = -1;
    if (r > width - 1) r = width - 1;
    if (l < r) span(rs.row_ptr + l + 1, l + 1, r - l, y);

    rs.row_ptr += pitch;
    ++y;
    if (--r_rows == 0) {
      if (--right_left == 0) break;
      ++rs.right_cursor;
      re = &rs.right[static_cast<std::size_t>(rs.right_cursor)];
      rx = re->x, r_rows = re->rows, r_step = re->x_step;
    } else {
      rx += r_step;
    }
    if (--l_rows == 0) {
      // Both sides cover the same rows (set-up checks it), so the left list
      // runs out exactly when the right one does; never read past it.
      if (++rs.left_cursor >= kEdgeSlots) break;
      le = &rs.left[static_cast<std::size_t>(rs.left_cursor)];
      lx = le->x, l_rows = le->rows, l_step = le->x_step;
    } else {
      lx += l_step;
    }
  }
}

// Exact coordinates at every 16th pixel, linear 16.16 steps in between; the
// last short run ends exactly on its last pixel. `run(first, end, start,
// step)` writes the pixels [first, end) from N start coordinates and steps.
template <int N, typename Run>
inline void subdivide_span(std::uint8_t* dst, std::int32_t n, const float (&start)[N], float a,
                           const Gradient* const (&grads)[N], Run&& run) {
  const Gradient& ga = Raster.grad_a;
  float q[N];
  std::int32_t c[N];
  std::int32_t d[N];
  float z = 65536.0f / a;
  for (int i = 0; i < N; ++i) {
    q[i] = start[i];
    c[i] = to_fixed(q[i] * z);
  }
  while (n > 15) {
    a += ga.per_16x;
    for (int i = 0; i < N; ++i) q[i] += grads[i]->per_16x;
    z = 65536.0f / a;
    std::int32_t cn[N];
    for (int i = 0; i < N; ++i) {
      cn[i] = to_fixed(q[i] * z);
      d[i] = static_cast<std::int32_t>((static_cast<std::int64_t>(cn[i]) - c[i]) >> 4);
    }
    run(dst, dst + 16, c, d);
    dst += 16;
    n -= 16;
    if (n == 0) return;
    for (int i = 0; i < N; ++i) c[i] = cn[i];
  }
  if (n == 1) {
    for (int i = 0; i < N; ++i) d[i] = 0;
    run(dst, dst + 1, c, d);
    return;
  }
  const float k = static_cast<float>(n - 1);
  z = 65536.0f / (a + k * ga.per_x);
  for (int i = 0; i < N; ++i) {
    const std::int32_t ce = to_fixed((q[i] + k * grads[i]->per_x) * z);
    d[i] = static_cast<std::int32_t>((static_cast<std::int64_t>(ce) - c[i]) / (n - 1));
  }
  run(dst, dst + n, c, d);
}

// Calls px(out) for every byte in [p, end), four at a time.
template <typename Pixel>
inline void for_pixels(std::uint8_t* p, std::uint8_t* end, Pixel&& px) {
  while (end - p >= 4) {
    px(p[0]);
    px(p[1]);
    px(p[2]);
    px(p[3]);
    p += 4;
  }
  while (p < end) px(*p++);
}

}  // namespace raster_detail
