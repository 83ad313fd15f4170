// Internal to the rasterizer: the row walk and the span subdivision that all
// fills share. Only the per-pixel rule differs between fills; it is a functor
// inlined into the loops, chosen once per polygon.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#if defined(__SSE__)
#include <xmmintrin.h>
#endif

#include "raster/raster.h"

namespace raster_detail {

// Float to 16.16 (or any fixed-point value), truncating towards zero. NaN,
// infinities and values beyond 32 bits, which a depth near zero can produce
// at a span's far end, give the hardware's out-of-range value (-2^31) rather
// than undefined behaviour; the texture masks make any value safe to use.
inline std::int32_t to_fixed(float f) {
#if defined(__SSE__)
  return _mm_cvtt_ss2si(_mm_set_ss(f));
#else
  if (!(std::fabs(f) < 2147483520.0f)) return INT32_MIN;
  return static_cast<std::int32_t>(f);
#endif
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

// Difference of two 16.16 values in 32 bits (wrapping, as the texture does).
inline std::int32_t fixed_diff(std::int32_t to, std::int32_t from) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(to) - static_cast<std::uint32_t>(from));
}

// x / d truncated towards zero, for the final run's d = 1 .. 14. A multiply
// by a rounded-up reciprocal of 2^34 is exact for |x| < 2^30; larger
// differences (thousands of texels within one run) take the divide.
inline std::int32_t divide_tail(std::int32_t x, std::int32_t d) {
  static constexpr std::uint64_t kReciprocal[16] = {
      0,
      (std::uint64_t{1} << 34),
      ((std::uint64_t{1} << 34) + 1) / 2,
      ((std::uint64_t{1} << 34) + 2) / 3,
      ((std::uint64_t{1} << 34) + 3) / 4,
      ((std::uint64_t{1} << 34) + 4) / 5,
      ((std::uint64_t{1} << 34) + 5) / 6,
      ((std::uint64_t{1} << 34) + 6) / 7,
      ((std::uint64_t{1} << 34) + 7) / 8,
      ((std::uint64_t{1} << 34) + 8) / 9,
      ((std::uint64_t{1} << 34) + 9) / 10,
      ((std::uint64_t{1} << 34) + 10) / 11,
      ((std::uint64_t{1} << 34) + 11) / 12,
      ((std::uint64_t{1} << 34) + 12) / 13,
      ((std::uint64_t{1} << 34) + 13) / 14,
      ((std::uint64_t{1} << 34) + 14) / 15,
  };
  const std::uint32_t mag = x < 0 ? 0u - static_cast<std::uint32_t>(x) : static_cast<std::uint32_t>(x);
  if (mag >= (1u << 30)) return x / d;
  const std::uint32_t q = static_cast<std::uint32_t>((mag * kReciprocal[d]) >> 34);
  return x < 0 ? -static_cast<std::int32_t>(q) : static_cast<std::int32_t>(q);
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
  std::int32_t e[N];
  std::int32_t d[N];
  float z = 65536.0f / a;
  _Pragma("GCC unroll 8") for (int i = 0; i < N; ++i) {
    q[i] = start[i];
    c[i] = to_fixed(q[i] * z);
  }
  for (;;) {
    std::int32_t len;
    if (n > 15) {
      // A full run: exact values one pixel past its end, and a shift for the
      // division by 16 (rounding towards minus infinity).
      len = 16;
      a += ga.per_16x;
      z = 65536.0f / a;
      _Pragma("GCC unroll 8") for (int i = 0; i < N; ++i) {
        q[i] += grads[i]->per_16x;
        e[i] = to_fixed(q[i] * z);
        d[i] = fixed_diff(e[i], c[i]) >> 4;
      }
    } else if (n > 1) {
      // The final run ends exactly on its last pixel.
      len = n;
      const float k = static_cast<float>(n - 1);
      z = 65536.0f / (a + k * ga.per_x);
      _Pragma("GCC unroll 8") for (int i = 0; i < N; ++i) {
        e[i] = to_fixed((q[i] + k * grads[i]->per_x) * z);
        d[i] = divide_tail(fixed_diff(e[i], c[i]), n - 1);
      }
    } else {
      len = 1;
      _Pragma("GCC unroll 8") for (int i = 0; i < N; ++i) d[i] = 0;
    }
    run(dst, dst + len, c, d);
    n -= len;
    if (n <= 0) return;
    dst += len;
    // The next run starts from the exact values, not the stepped ones.
    _Pragma("GCC unroll 8") for (int i = 0; i < N; ++i) c[i] = e[i];
  }
}

// The row walk with every span subdivided; `start(x, y, q, a)` gives the
// interpolants at column x of row y.
template <int N, typename Start, typename Run>
inline void walk_spans(const Gradient* const (&grads)[N], Start&& start, Run&& run) {
  walk_rows([&](std::uint8_t* dst, std::int32_t x, std::int32_t n, std::int32_t y) {
    float q[N];
    float a;
    start(x, y, q, a);
    subdivide_span<N>(dst, n, q, a, grads, run);
  });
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
