// Internal to the rasterizer (edges.cpp, flat.cpp, textured.cpp), its tests
// and benchmarks: the steps the fills take, the one-span entry points, and
// the row walk and span subdivision that all fills share. Only the per-pixel
// rule differs between fills; it is a functor inlined into the loops, chosen
// once per polygon.
//
// The per-span and per-run set-up works on all interpolants at once in one
// four-lane float vector (SSE2 on x86-64). Lane arithmetic is the same IEEE
// single precision as scalar code and the conversions truncate the same way,
// so the vector form gives exactly the values of the one-at-a-time rule.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "raster/raster.h"

struct FaceCorner;

// ---- The fills' steps and one-span entry points ----------------------------

// Builds both edge lists and the row range (clipped to the frame). Returns 1
// when at least one row is to be filled, 0 when nothing is drawn (empty row
// range, bad coordinates, more than kEdgeSlots edges on a side, or an outline
// that is not monotone in y).
std::int32_t setup_edges(const FaceCorner* first);

// Dual set: U, V from the texels, E1, E2 from the normals' eu, ev, and A.
std::int32_t setup_gradients_dual(const Face* face);
// Lit set: L (from NormalLighting, LightFalloff, LightPosition), U, V, A.
std::int32_t setup_gradients_lit(const Face* face);

// Line from (x0, y0) to (x1, y1), the first end drawn and the second not,
// clipped to the frame (the edges of fill_outline).
void draw_line(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1,
               std::uint8_t colour);

// One span of each textured fill: n >= 1 pixels from dst, the interpolants
// (U, V, E1, E2, L, A as set up for that fill) at the first pixel. The
// gradients of the fill's set must be in Raster.
void span_textured(std::uint8_t* dst, std::int32_t n, float u, float v, float a);
void span_dual(std::uint8_t* dst, std::int32_t n, float u, float v, float e1, float e2, float a);
void span_lit(std::uint8_t* dst, std::int32_t n, float l, float u, float v, float a);
// One run of the dual rule for span_mode: pixels from `first` up to, not
// including, `end`; coordinates and steps are 16.16.
void write_dual_run(std::int32_t u, std::int32_t v, std::int32_t eu, std::int32_t ev,
                    std::int32_t du, std::int32_t dv, std::int32_t deu, std::int32_t dev,
                    std::uint8_t* first, std::uint8_t* end);

// ---- The shared row walk and span subdivision ------------------------------

namespace raster_detail {

// Float to 16.16 (or any fixed-point value), truncating towards zero. NaN,
// infinities and values beyond 32 bits, which a depth near zero can produce
// at a span's far end, give the hardware's out-of-range value (-2^31) rather
// than undefined behaviour; the texture masks make any value safe to use.
inline std::int32_t to_fixed(float f) {
#if defined(__SSE2__)
  return _mm_cvtt_ss2si(_mm_set_ss(f));
#else
  if (!(f >= -2147483648.0f && f < 2147483648.0f)) return INT32_MIN;
  return static_cast<std::int32_t>(f);
#endif
}

// Four float lanes and four 32-bit integer lanes, with the few operations the
// set-up needs.
#if defined(__SSE2__)
using Lanes = __m128;
using FixedLanes = __m128i;
inline Lanes lanes(float a, float b, float c, float d) { return _mm_setr_ps(a, b, c, d); }
inline Lanes splat(float a) { return _mm_set1_ps(a); }
inline Lanes add(Lanes a, Lanes b) { return _mm_add_ps(a, b); }
inline Lanes mul(Lanes a, Lanes b) { return _mm_mul_ps(a, b); }
inline FixedLanes fixed_lanes(Lanes a) { return _mm_cvttps_epi32(a); }
// Wrapping difference, as the texture wraps.
inline FixedLanes diff(FixedLanes to, FixedLanes from) { return _mm_sub_epi32(to, from); }
// Arithmetic shift by 4: the division by 16, rounding towards minus infinity.
inline FixedLanes shift4(FixedLanes a) { return _mm_srai_epi32(a, 4); }
inline void store(std::int32_t (&out)[4], FixedLanes a) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), a);
}
inline FixedLanes zero_fixed() { return _mm_setzero_si128(); }
inline FixedLanes load(const std::int32_t (&in)[4]) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
}
#else
struct Lanes {
  float f[4];
};
struct FixedLanes {
  std::int32_t i[4];
};
inline Lanes lanes(float a, float b, float c, float d) { return Lanes{{a, b, c, d}}; }
inline Lanes splat(float a) { return Lanes{{a, a, a, a}}; }
inline Lanes add(Lanes a, Lanes b) {
  for (int k = 0; k < 4; ++k) a.f[k] += b.f[k];
  return a;
}
inline Lanes mul(Lanes a, Lanes b) {
  for (int k = 0; k < 4; ++k) a.f[k] *= b.f[k];
  return a;
}
inline FixedLanes fixed_lanes(Lanes a) {
  FixedLanes r;
  for (int k = 0; k < 4; ++k) r.i[k] = to_fixed(a.f[k]);
  return r;
}
inline FixedLanes diff(FixedLanes to, FixedLanes from) {
  for (int k = 0; k < 4; ++k) {
    to.i[k] = static_cast<std::int32_t>(static_cast<std::uint32_t>(to.i[k]) -
                                        static_cast<std::uint32_t>(from.i[k]));
  }
  return to;
}
inline FixedLanes shift4(FixedLanes a) {
  for (int k = 0; k < 4; ++k) a.i[k] >>= 4;
  return a;
}
inline void store(std::int32_t (&out)[4], FixedLanes a) {
  for (int k = 0; k < 4; ++k) out[k] = a.i[k];
}
inline FixedLanes zero_fixed() { return FixedLanes{{0, 0, 0, 0}}; }
inline FixedLanes load(const std::int32_t (&in)[4]) { return FixedLanes{{in[0], in[1], in[2], in[3]}}; }
#endif

// Index of the texel at 16.16 coordinates in a 256 x 256 picture.
inline std::uint32_t texel_index(std::uint32_t u, std::uint32_t v) {
  return ((v >> 8) & 0xFF00u) + ((u >> 16) & 0xFFu);
}

// The portable forms of texel_indices16 and levels16 below: one pixel at a
// time, the rule as written.
inline void texel_indices16_plain(FixedLanes start, FixedLanes step, std::uint16_t* out) {
  std::int32_t s[4], d[4];
  store(s, start);
  store(d, step);
  std::uint32_t u = static_cast<std::uint32_t>(s[0]);
  std::uint32_t v = static_cast<std::uint32_t>(s[1]);
  for (int k = 0; k < 16; ++k) {
    out[k] = static_cast<std::uint16_t>(texel_index(u, v));
    u += static_cast<std::uint32_t>(d[0]);
    v += static_cast<std::uint32_t>(d[1]);
  }
}

inline void levels16_plain(FixedLanes start, FixedLanes step, std::int16_t* out) {
  std::int32_t s[4], d[4];
  store(s, start);
  store(d, step);
  std::uint32_t l = static_cast<std::uint32_t>(s[0]);
  for (int k = 0; k < 16; ++k) {
    out[k] = static_cast<std::int16_t>(static_cast<std::int32_t>(l) >> 16);
    l += static_cast<std::uint32_t>(d[0]);
  }
}

// Texel indices of the 16 pixels (u + k * du, v + k * dv), k = 0 .. 15, from
// lanes 0 and 1 of the run's start and step. Lanes of (u, v) pairs, two
// pixels to a vector; the high 16 bits of each coordinate are taken with an
// arithmetic shift so that the saturating pack keeps them whole, then their
// low bytes are packed into one (u, v) byte pair per pixel, which read as a
// 16-bit little-endian value is the index ((v >> 8) & 0xFF00) + ((u >> 16) & 0xFF).
inline void texel_indices16(FixedLanes start, FixedLanes step, std::uint16_t* out) {
#if defined(__SSE2__)
  const __m128i uv = _mm_unpacklo_epi64(start, start);        // u v u v
  const __m128i duv = _mm_unpacklo_epi64(step, step);         // du dv du dv
  const __m128i duv2 = _mm_add_epi32(duv, duv);
  const __m128i w0 = _mm_add_epi32(uv, _mm_slli_si128(step, 8));  // pixels 0, 1
  const __m128i w1 = _mm_add_epi32(w0, duv2);
  const __m128i w2 = _mm_add_epi32(w1, duv2);
  const __m128i w3 = _mm_add_epi32(w2, duv2);
  const __m128i w4 = _mm_add_epi32(w3, duv2);
  const __m128i w5 = _mm_add_epi32(w4, duv2);
  const __m128i w6 = _mm_add_epi32(w5, duv2);
  const __m128i w7 = _mm_add_epi32(w6, duv2);
  const __m128i low = _mm_set1_epi16(0xFF);
  auto high = [low](__m128i a, __m128i b) {
    return _mm_and_si128(_mm_packs_epi32(_mm_srai_epi32(a, 16), _mm_srai_epi32(b, 16)), low);
  };
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(high(w0, w1), high(w2, w3)));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8), _mm_packus_epi16(high(w4, w5), high(w6, w7)));
#else
  texel_indices16_plain(start, step, out);
#endif
}

// The lanes from `lane` on, moved down to lane 0 (zeros shifted in).
template <int Lane>
inline FixedLanes lanes_from(FixedLanes a) {
#if defined(__SSE2__)
  return _mm_srli_si128(a, 4 * Lane);
#else
  FixedLanes r{{0, 0, 0, 0}};
  for (int k = Lane; k < 4; ++k) r.i[k - Lane] = a.i[k];
  return r;
#endif
}

// The integer parts ((l + k * dl) >> 16, arithmetic) of lane 0 for the 16
// pixels of a run, as 16-bit values (the shift leaves them in that range).
inline void levels16(FixedLanes start, FixedLanes step, std::int16_t* out) {
#if defined(__SSE2__)
  const __m128i s = _mm_shuffle_epi32(step, 0);
  const __m128i ramp = _mm_add_epi32(_mm_add_epi32(_mm_slli_si128(s, 4), _mm_slli_si128(s, 8)),
                                     _mm_slli_si128(s, 12));  // 0, d, 2d, 3d
  const __m128i s4 = _mm_slli_epi32(s, 2);
  const __m128i l0 = _mm_add_epi32(_mm_shuffle_epi32(start, 0), ramp);
  const __m128i l1 = _mm_add_epi32(l0, s4);
  const __m128i l2 = _mm_add_epi32(l1, s4);
  const __m128i l3 = _mm_add_epi32(l2, s4);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                   _mm_packs_epi32(_mm_srai_epi32(l0, 16), _mm_srai_epi32(l1, 16)));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8),
                   _mm_packs_epi32(_mm_srai_epi32(l2, 16), _mm_srai_epi32(l3, 16)));
#else
  levels16_plain(start, step, out);
#endif
}

// Row walk over the edge lists that setup_edges built. Calls
// span(address, first column, pixel count, row) for every row with pixels.
// Everything the loop steps lives in locals: the span writers store bytes,
// which the compiler must assume may alias Raster.
template <typename Span>
inline void walk_rows(Span&& span) {
  RasterState& rs = Raster;
  const std::int32_t width = rs.frame_width;
  const std::ptrdiff_t pitch = rs.frame_pitch;
  const EdgeStep* const right = rs.right.data();
  const EdgeStep* const left = rs.left.data();

  std::int32_t right_cursor = rs.right_cursor;
  std::int32_t left_cursor = rs.left_cursor;
  std::int32_t rx = right[right_cursor].x, r_rows = right[right_cursor].rows,
               r_step = right[right_cursor].x_step;
  std::int32_t lx = left[left_cursor].x, l_rows = left[left_cursor].rows,
               l_step = left[left_cursor].x_step;
  std::int32_t right_left = rs.right_count;

  std::int32_t y = rs.first_row;
  std::uint8_t* row = rs.raster_dst + static_cast<std::ptrdiff_t>(y) * pitch;
  std::uint64_t spans = 0, pixels = 0;
  for (;;) {
    std::int32_t l = lx >> 16;
    std::int32_t r = rx >> 16;
    // Per-row clamp to the frame; set-up keeps x within 16.16 range.
    l = l < -1 ? -1 : l;
    r = r > width - 1 ? width - 1 : r;
    if (l < r) {
      span(row + l + 1, l + 1, r - l, y);
      ++spans;
      pixels += static_cast<std::uint64_t>(r - l);
    }

    row += pitch;
    ++y;
    if (--r_rows == 0) {
      if (--right_left == 0) break;
      ++right_cursor;
      rx = right[right_cursor].x, r_rows = right[right_cursor].rows,
      r_step = right[right_cursor].x_step;
    } else {
      rx += r_step;
    }
    if (--l_rows == 0) {
      // Both sides cover the same rows (set-up checks it), so the left list
      // runs out exactly when the right one does; never read past it.
      if (++left_cursor >= kEdgeSlots) break;
      lx = left[left_cursor].x, l_rows = left[left_cursor].rows, l_step = left[left_cursor].x_step;
    } else {
      lx += l_step;
    }
  }
  rs.row_ptr = row;
  rs.right_cursor = right_cursor;
  rs.left_cursor = left_cursor;
  if (FillCounts* counts = FillCounting) {
    counts->spans += spans;
    counts->pixels += pixels;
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

// 1 / d for d = 1 .. 15, rounded up by one or two units in the last place
// (0 for d = 0).
struct TailReciprocals {
  double r[16];
  constexpr TailReciprocals() : r{} {
    for (int d = 1; d < 16; ++d) r[d] = (1.0 / d) * (1.0 + 0x1p-52);
  }
};
inline constexpr TailReciprocals kTailReciprocal{};

// divide_tail on the first N lanes of x (the others are not used). With SSE2
// through double precision, as x times the rounded-up 1 / d: the product
// lies within 2^-20 of the true quotient and never nearer zero than it (an
// exact integer quotient is representable, so rounding cannot fall below
// it), and a quotient that is not an integer is at least 1/15 away from one,
// so truncating the product gives exactly the truncated integer quotient.
// A multiply instead of a divide keeps the final run's set-up short.
template <int N>
inline FixedLanes divide_tail_lanes(FixedLanes x, std::int32_t d) {
#if defined(__SSE2__)
  const __m128d r = _mm_set1_pd(kTailReciprocal.r[d]);
  const __m128i lo = _mm_cvttpd_epi32(_mm_mul_pd(_mm_cvtepi32_pd(x), r));
  if constexpr (N <= 2) {
    return lo;
  } else {
    const __m128i hi =
        _mm_cvttpd_epi32(_mm_mul_pd(_mm_cvtepi32_pd(_mm_unpackhi_epi64(x, x)), r));
    return _mm_unpacklo_epi64(lo, hi);
  }
#else
  FixedLanes r;
  for (int i = 0; i < 4; ++i) r.i[i] = i < N ? divide_tail(x.i[i], d) : 0;
  return r;
#endif
}

// The planes of up to four interpolants in lanes (unused lanes 0), and of A.
struct Planes {
  Lanes origin, per_x, per_y, per_16x;
  float a_origin, a_per_x, a_per_y, a_per_16x;
};

template <int N>
inline Planes planes(const Gradient* const (&grads)[N]) {
  static_assert(N >= 1 && N <= 4);
  auto pick = [&](float Gradient::*field) {
    float f[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    for (int i = 0; i < N; ++i) f[i] = grads[i]->*field;
    return lanes(f[0], f[1], f[2], f[3]);
  };
  const Gradient& ga = Raster.grad_a;
  return Planes{pick(&Gradient::origin), pick(&Gradient::per_x), pick(&Gradient::per_y),
                pick(&Gradient::per_16x), ga.origin,         ga.per_x,
                ga.per_y,                 ga.per_16x};
}

// Run length known at compile time: the full runs of 16 pixels.
using FullRun = std::integral_constant<std::int32_t, 16>;

// The final run of a span that had full runs: `len` pixels (1 .. 15) that
// directly follow a full run. A rule may write the 16 pixels ending at the
// run's end instead, rewriting the previous run's last 16 - len pixels with
// the values that run gave them; that needs no loop over len.
struct TailRun {
  std::int32_t len;
};

// A span before its pixels: the exact coordinates at its first pixel and at
// the end of its first run (16 pixels on for a span of 16 or more, else its
// last pixel), with the interpolants there. Worked out a span ahead of its
// pixels (see walk_spans), so that its two divisions are done by the time
// the pixels need them.
struct SpanStart {
  std::uint8_t* dst;
  std::int32_t n;
  Lanes q;  // interpolants at the first run's end
  float a;
  FixedLanes start, end;
};

template <int N>
inline SpanStart span_start(std::uint8_t* dst, std::int32_t n, Lanes q, float a, const Planes& p) {
  SpanStart s;
  s.dst = dst;
  s.n = n;
  s.start = fixed_lanes(mul(q, splat(65536.0f / a)));
  if (n > 15) {
    s.q = add(q, p.per_16x);
    s.a = a + p.a_per_16x;
  } else {
    // The last pixel; for a single pixel (k = 0) the end is not used.
    const float k = static_cast<float>(n - 1);
    s.q = add(q, mul(splat(k), p.per_x));
    s.a = a + k * p.a_per_x;
  }
  s.end = fixed_lanes(mul(s.q, splat(65536.0f / s.a)));
  return s;
}

// Exact coordinates at every 16th pixel, linear 16.16 steps in between; the
// last short run ends exactly on its last pixel. `run(first, len, start,
// step)` writes the pixels of one run from `first` with the start
// coordinates and steps in the first N lanes; len is a FullRun for the runs
// of 16, a TailRun for the final run after them, and a plain count (1 .. 15)
// for a span shorter than 16.
//
// Every division is issued before the pixels of the run ahead of it are
// written, so that its latency overlaps their stores.
template <int N, typename Run>
inline void subdivide_from(const SpanStart& s, const Planes& p, Run&& run) {
  std::uint8_t* dst = s.dst;
  std::int32_t n = s.n;
  if (n > 15) {
    Lanes q = s.q;
    float a = s.a;
    FixedLanes start = s.start, end = s.end;
    FixedLanes c, d;
    for (;;) {
      c = start;
      d = shift4(diff(end, start));
      n -= 16;
      start = end;
      if (n < 16) break;
      a += p.a_per_16x;
      q = add(q, p.per_16x);
      end = fixed_lanes(mul(q, splat(65536.0f / a)));
      run(dst, FullRun{}, c, d);
      dst += 16;
    }
    if (n == 0) {
      run(dst, FullRun{}, c, d);
      return;
    }
    // The final run ends exactly on its last pixel. A single pixel (k = 0)
    // uses only the start, so it needs no branch of its own.
    const float k = static_cast<float>(n - 1);
    const FixedLanes tail_end = fixed_lanes(mul(add(q, mul(splat(k), p.per_x)),
                                                splat(65536.0f / (a + k * p.a_per_x))));
    const FixedLanes tail_step = divide_tail_lanes<N>(diff(tail_end, start), n > 1 ? n - 1 : 1);
    run(dst, FullRun{}, c, d);
    run(dst + 16, TailRun{n}, start, tail_step);
    return;
  }
  if (n == 1) {
    run(dst, std::int32_t{1}, s.start, zero_fixed());
    return;
  }
  run(dst, n, s.start, divide_tail_lanes<N>(diff(s.end, s.start), n - 1));
}

// The row walk with every span subdivided over the interpolants `grads`.
// Each span's start is worked out before the pixels of the span above it
// are written.
template <int N, typename Run>
inline void walk_spans(const Gradient* const (&grads)[N], Run&& run) {
  const Planes p = planes<N>(grads);
  SpanStart pending{};
  bool have_pending = false;
  walk_rows([&](std::uint8_t* dst, std::int32_t x, std::int32_t n, std::int32_t y) {
    const float fx = static_cast<float>(x), fy = static_cast<float>(y);
    // origin + y * per y + x * per x, in that order, per span.
    const Lanes q = add(add(p.origin, mul(splat(fy), p.per_y)), mul(splat(fx), p.per_x));
    const float a = p.a_origin + fy * p.a_per_y + fx * p.a_per_x;
    const SpanStart next = span_start<N>(dst, n, q, a, p);
    if (have_pending) subdivide_from<N>(pending, p, run);
    pending = next;
    have_pending = true;
  });
  if (have_pending) subdivide_from<N>(pending, p, run);
}

// One span on its own, from the interpolants at its first pixel.
template <int N, typename Run>
inline void span_from(std::uint8_t* dst, std::int32_t n, const float (&start)[N], float a,
                      const Gradient* const (&grads)[N], Run&& run) {
  float f[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  for (int i = 0; i < N; ++i) f[i] = start[i];
  const Planes p = planes<N>(grads);
  subdivide_from<N>(span_start<N>(dst, n, lanes(f[0], f[1], f[2], f[3]), a, p), p, run);
}

// Calls px(out) for each pixel of a run: fully unrolled for a FullRun, four
// at a time otherwise.
template <typename Len, typename Pixel>
inline void for_pixels(std::uint8_t* p, Len len, Pixel&& px) {
  if constexpr (std::is_same_v<Len, FullRun>) {
    _Pragma("GCC unroll 16") for (std::int32_t k = 0; k < 16; ++k) px(p[k]);
  } else {
    std::ptrdiff_t count;
    if constexpr (std::is_same_v<Len, TailRun>) {
      count = len.len;
    } else {
      count = static_cast<std::ptrdiff_t>(len);
    }
    std::uint8_t* const end = p + count;
    while (end - p >= 4) {
      px(p[0]);
      px(p[1]);
      px(p[2]);
      px(p[3]);
      p += 4;
    }
    while (p < end) px(*p++);
  }
}

// One run of a rule whose pixel depends only on per-pixel inputs (texel
// indices, levels) that `inputs(offset)` computes for 16 pixels into the
// rule's arrays from entry `offset` on; `pixel(k)` gives the value for entry
// k. The arrays hold 32 entries: a full run's inputs stay in entries 0 .. 15
// so that the final run after it (entries 16 .. 31) can be written as the 16
// pixels ending at its end, from entries len .. len + 15.
template <typename Len, typename Inputs, typename Pixel>
inline void indexed_run(std::uint8_t* p, Len len, Inputs&& inputs, Pixel&& pixel) {
  if constexpr (std::is_same_v<Len, FullRun>) {
    inputs(0);
    _Pragma("GCC unroll 16") for (int k = 0; k < 16; ++k) p[k] = pixel(k);
  } else if constexpr (std::is_same_v<Len, TailRun>) {
    inputs(16);
    std::uint8_t* const w = p + len.len - 16;
    _Pragma("GCC unroll 16") for (int k = 0; k < 16; ++k) w[k] = pixel(len.len + k);
  } else {
    // A span shorter than 16: inputs past its end are not used.
    inputs(0);
    for (std::int32_t k = 0; k < len; ++k) p[k] = pixel(k);
  }
}

}  // namespace raster_detail
