// Perspective-correct textured fills: the base texture fill, the dual-map
// fill (a second look-up through the environment coordinates) and the lit
// fill (an interpolated light level through the shade table).
//
// Each fill picks its per-pixel rule and the instruction set of its pixel
// loops once per polygon; both are template parameters, so the pixel loops
// carry no test of either.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define TULM_RASTER_X86 1
// GCC 12's AVX-512 headers start some vectors undefined, which it then
// reports as (maybe) uninitialized.
#if defined(__clang__)
#include <immintrin.h>
#else
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#include <immintrin.h>
#pragma GCC diagnostic pop
#endif
#endif

#include <cstring>
#include <iterator>

#include "colour/colour.h"
#include "raster/raster.h"
#include "raster/span_internal.h"
#include "scene/scene.h"

using raster_detail::for_pixels;
using raster_detail::span_from;
using raster_detail::texel_index;
using raster_detail::walk_spans;

namespace {

// Stands in for a missing bump table: no displacement anywhere.
std::int32_t FlatBump[65536];

// The pictures and tables a rule reads, with the fallbacks applied.
struct SpanTables {
  const std::uint8_t* tex;
  const std::uint8_t* env;
  const std::uint8_t* refl;
  const std::uint8_t* shade;
  const std::uint8_t* intensity;
  const std::int32_t* bump;
};

SpanTables current_tables() {
  const RasterState& rs = Raster;
  return SpanTables{rs.tex_pixels, rs.env_pixels,      rs.refl_table,
                    rs.shade_table, rs.intensity_table, rs.bump_table ? rs.bump_table : FlatBump};
}

// The rule the dual fill applies for `mode` with the tables at hand: the
// texture alone when the second look-up's table is missing, 0 for nothing.
std::int32_t dual_rule(std::int32_t mode, const SpanTables& t) {
  if (!t.tex) return 0;
  switch (mode) {
    case kSpanShadeEnv:
    case kSpanBumpShadeEnv:
      return t.shade && t.intensity ? mode : kSpanTexture;
    case kSpanBumpEnv:
      return mode;
    case kSpanReflect:
    case kSpanBumpReflect:
      return t.refl && t.env ? mode : kSpanTexture;
    default:
      return 0;
  }
}

std::int32_t lit_rule(std::int32_t mode, const SpanTables& t) {
  if (!t.tex) return 0;
  if (mode != kSpanLit && mode != kSpanBumpLit) return 0;
  return t.shade ? mode : kSpanTexture;
}

// Pixel rules. A run gets its start coordinates and per-pixel steps in the
// lanes of c and d; len is a FullRun (16), a TailRun or the pixel count of a
// span shorter than 16 (see subdivide).
using raster_detail::FixedLanes;
using raster_detail::indexed_run;
using raster_detail::texel_indices16;
using Coords = std::int32_t[4];

// The per-pixel inputs of the last runs (see indexed_run).
struct RunInputs {
  alignas(16) std::uint16_t tex[32];  // texel index of the texture pair
  alignas(16) std::uint16_t env[32];  // texel index of the environment pair
  alignas(16) std::int16_t level[32];  // light level, integer part
};

// The instruction sets. Each path's kernels carry their own target, and
// the per-polygon entry points of a path (on_path below) are compiled for it,
// so the kernels are inlined there; the rest of the build stays plain x86-64.
#if TULM_RASTER_X86
#define TULM_TARGET_AVX2 __attribute__((target("avx2")))
#define TULM_TARGET_AVX512 __attribute__((target("avx2,avx512f,avx512bw,avx512vl")))

// 16 texel indices from lanes 0 (u) and 1 (v) of start and step, as
// texel_indices16: 8 pixels to a vector.
TULM_TARGET_AVX2 inline void texel_indices16_avx2(FixedLanes start, FixedLanes step,
                                                  std::uint16_t* out) {
  const __m256i ramp = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  const __m256i su = _mm256_broadcastd_epi32(start);
  const __m256i sv = _mm256_broadcastd_epi32(_mm_srli_si128(start, 4));
  const __m256i du = _mm256_broadcastd_epi32(step);
  const __m256i dv = _mm256_broadcastd_epi32(_mm_srli_si128(step, 4));
  const __m256i u0 = _mm256_add_epi32(su, _mm256_mullo_epi32(ramp, du));
  const __m256i v0 = _mm256_add_epi32(sv, _mm256_mullo_epi32(ramp, dv));
  const __m256i u1 = _mm256_add_epi32(u0, _mm256_slli_epi32(du, 3));
  const __m256i v1 = _mm256_add_epi32(v0, _mm256_slli_epi32(dv, 3));
  const __m256i row = _mm256_set1_epi32(0xFF00);
  const __m256i column = _mm256_set1_epi32(0xFF);
  const __m256i i0 = _mm256_or_si256(_mm256_and_si256(_mm256_srli_epi32(v0, 8), row),
                                     _mm256_and_si256(_mm256_srli_epi32(u0, 16), column));
  const __m256i i1 = _mm256_or_si256(_mm256_and_si256(_mm256_srli_epi32(v1, 8), row),
                                     _mm256_and_si256(_mm256_srli_epi32(u1, 16), column));
  // Indices are below 65536, so the unsigned pack keeps them; it interleaves
  // the 128-bit halves, which the permute puts back in order.
  const __m256i packed = _mm256_packus_epi32(i0, i1);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_permute4x64_epi64(packed, 0xD8));
}

TULM_TARGET_AVX2 inline void levels16_avx2(FixedLanes start, FixedLanes step, std::int16_t* out) {
  const __m256i ramp = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  const __m256i sl = _mm256_broadcastd_epi32(start);
  const __m256i dl = _mm256_broadcastd_epi32(step);
  const __m256i l0 = _mm256_add_epi32(sl, _mm256_mullo_epi32(ramp, dl));
  const __m256i l1 = _mm256_add_epi32(l0, _mm256_slli_epi32(dl, 3));
  const __m256i packed = _mm256_packs_epi32(_mm256_srai_epi32(l0, 16), _mm256_srai_epi32(l1, 16));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_permute4x64_epi64(packed, 0xD8));
}

// Stores a narrowed vector. The narrowing instructions can write memory
// themselves, but that form is many times slower on some processors (AMD's
// Zen 4 among them); the empty asm keeps the compiler from choosing it.
template <typename T>
TULM_TARGET_AVX512 inline void store_narrowed(T* out, __m256i v) {
  __asm__("" : "+v"(v));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), v);
}

// The 16 texel indices of texel_indices16_avx2 from one 512-bit vector, as
// 16-bit values.
TULM_TARGET_AVX512 inline __m256i texel_index_words_avx512(FixedLanes start, FixedLanes step) {
  const __m512i ramp = _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  const __m512i u = _mm512_add_epi32(_mm512_broadcastd_epi32(start),
                                     _mm512_mullo_epi32(ramp, _mm512_broadcastd_epi32(step)));
  const __m512i v =
      _mm512_add_epi32(_mm512_broadcastd_epi32(_mm_srli_si128(start, 4)),
                       _mm512_mullo_epi32(ramp, _mm512_broadcastd_epi32(_mm_srli_si128(step, 4))));
  // Bits 8 .. 15 from v >> 8, the rest from u >> 16 (whose bits 16 .. 31
  // are clear); bits 16 .. 31 of the result are dropped by the narrowing.
  const __m512i index = _mm512_ternarylogic_epi32(_mm512_set1_epi32(0xFF00), _mm512_srli_epi32(v, 8),
                                                  _mm512_srli_epi32(u, 16), 0xCA);
  return _mm512_cvtepi32_epi16(index);
}

TULM_TARGET_AVX512 inline void texel_indices16_avx512(FixedLanes start, FixedLanes step,
                                                      std::uint16_t* out) {
  store_narrowed(out, texel_index_words_avx512(start, step));
}

TULM_TARGET_AVX512 inline void levels16_avx512(FixedLanes start, FixedLanes step, std::int16_t* out) {
  const __m512i ramp = _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  const __m512i l = _mm512_add_epi32(_mm512_broadcastd_epi32(start),
                                     _mm512_mullo_epi32(ramp, _mm512_broadcastd_epi32(step)));
  store_narrowed(out, _mm512_cvtepi32_epi16(_mm512_srai_epi32(l, 16)));
}
#endif

template <RasterPath P>
inline void indices16(FixedLanes start, FixedLanes step, std::uint16_t* out) {
#if TULM_RASTER_X86
  if constexpr (P == RasterPath::Avx512) {
    texel_indices16_avx512(start, step, out);
  } else if constexpr (P == RasterPath::Avx2) {
    texel_indices16_avx2(start, step, out);
  } else if constexpr (P == RasterPath::Sse2) {
    texel_indices16(start, step, out);
  } else {
    raster_detail::texel_indices16_plain(start, step, out);
  }
#else
  raster_detail::texel_indices16_plain(start, step, out);
#endif
}

template <RasterPath P>
inline void levels16(FixedLanes start, FixedLanes step, std::int16_t* out) {
#if TULM_RASTER_X86
  if constexpr (P == RasterPath::Avx512) {
    levels16_avx512(start, step, out);
  } else if constexpr (P == RasterPath::Avx2) {
    levels16_avx2(start, step, out);
  } else if constexpr (P == RasterPath::Sse2) {
    raster_detail::levels16(start, step, out);
  } else {
    raster_detail::levels16_plain(start, step, out);
  }
#else
  raster_detail::levels16_plain(start, step, out);
#endif
}

// The 16 pixels of a full base run from their texel indices, four 16-bit
// indices to a word.
inline void base_pixels16(const std::uint8_t* tex, const std::uint64_t (&q)[4], std::uint8_t* p) {
  _Pragma("GCC unroll 4") for (int j = 0; j < 4; ++j) {
    const std::uint64_t x = q[j];
    p[4 * j] = tex[x & 0xFFFFu];
    p[4 * j + 1] = tex[(x >> 16) & 0xFFFFu];
    p[4 * j + 2] = tex[(x >> 32) & 0xFFFFu];
    p[4 * j + 3] = tex[x >> 48];
  }
}

#if TULM_RASTER_X86
// A full run of the base rule on AVX-512: the indices taken out of the
// vector four at a time into a general register (cheaper than one at a
// time), and kept in `kept` (entries 0 .. 15 of the run inputs) for a final
// run that follows.
TULM_TARGET_AVX512 inline void base_full_run_avx512(const std::uint8_t* tex, std::uint16_t* kept,
                                                    std::uint8_t* p, FixedLanes c, FixedLanes d) {
  const __m256i w = texel_index_words_avx512(c, d);
  store_narrowed(kept, w);
  const __m128i lo = _mm256_castsi256_si128(w), hi = _mm256_extracti128_si256(w, 1);
  const std::uint64_t q[4] = {static_cast<std::uint64_t>(_mm_cvtsi128_si64(lo)),
                              static_cast<std::uint64_t>(_mm_extract_epi64(lo, 1)),
                              static_cast<std::uint64_t>(_mm_cvtsi128_si64(hi)),
                              static_cast<std::uint64_t>(_mm_extract_epi64(hi, 1))};
  base_pixels16(tex, q, p);
}
#endif

template <RasterPath P, typename Len>
inline void base_run(const std::uint8_t* tex, RunInputs& in, std::uint8_t* p, Len len,
                     FixedLanes c, FixedLanes d) {
#if TULM_RASTER_X86
  if constexpr (P == RasterPath::Avx512 && std::is_same_v<Len, raster_detail::FullRun>) {
    base_full_run_avx512(tex, in.tex, p, c, d);
    return;
  }
#endif
  if constexpr (P != RasterPath::Plain && std::is_same_v<Len, raster_detail::FullRun>) {
    // The same four at a time on the other vector paths, through memory.
    indices16<P>(c, d, in.tex);
    std::uint64_t q[4];
    std::memcpy(q, in.tex, sizeof q);
    base_pixels16(tex, q, p);
    return;
  }
  indexed_run(
      p, len, [&](int o) { indices16<P>(c, d, in.tex + o); },
      [&](int k) { return tex[in.tex[k]]; });
}

template <std::int32_t Mode>
inline std::uint8_t dual_pixel(const SpanTables& t, std::uint32_t ti, std::uint32_t s) {
  if constexpr (Mode == kSpanTexture) {
    return t.tex[ti];
  } else if constexpr (Mode == kSpanShadeEnv) {
    return t.shade[t.tex[ti] * 128u + (t.intensity[s] & 127u)];
  } else if constexpr (Mode == kSpanBumpEnv) {
    return t.tex[(s - static_cast<std::uint32_t>(t.bump[ti])) & 0xFFFFu];
  } else if constexpr (Mode == kSpanBumpShadeEnv) {
    return t.shade[t.tex[ti] * 128u +
                   (t.intensity[(s - static_cast<std::uint32_t>(t.bump[ti])) & 0xFFFFu] & 127u)];
  } else if constexpr (Mode == kSpanReflect) {
    return t.refl[t.tex[ti] * 256u + t.env[s]];
  } else {
    static_assert(Mode == kSpanBumpReflect);
    return t.refl[t.tex[ti] * 256u + t.env[(s - static_cast<std::uint32_t>(t.bump[ti])) & 0xFFFFu]];
  }
}

// `t` by value: a local copy, so that the byte stores cannot make the
// compiler reload the table pointers.
template <std::int32_t Mode, RasterPath P, typename Len>
inline void dual_run(const SpanTables t, RunInputs& in, std::uint8_t* p, Len len, FixedLanes c,
                     FixedLanes d) {
  // A full run of the rules without a bump look-up takes its indices four
  // at a time (the bump rules run slower that way).
  if constexpr (P != RasterPath::Plain &&
                (Mode == kSpanShadeEnv || Mode == kSpanBumpEnv || Mode == kSpanReflect) &&
                std::is_same_v<Len, raster_detail::FullRun>) {
    indices16<P>(c, d, in.tex);
    indices16<P>(raster_detail::lanes_from<2>(c), raster_detail::lanes_from<2>(d), in.env);
    std::uint64_t a[4], b[4];
    std::memcpy(a, in.tex, sizeof a);
    std::memcpy(b, in.env, sizeof b);
    _Pragma("GCC unroll 4") for (int j = 0; j < 4; ++j) {
      const std::uint64_t x = a[j], y = b[j];
      p[4 * j] = dual_pixel<Mode>(t, x & 0xFFFFu, y & 0xFFFFu);
      p[4 * j + 1] = dual_pixel<Mode>(t, (x >> 16) & 0xFFFFu, (y >> 16) & 0xFFFFu);
      p[4 * j + 2] = dual_pixel<Mode>(t, (x >> 32) & 0xFFFFu, (y >> 32) & 0xFFFFu);
      p[4 * j + 3] = dual_pixel<Mode>(t, static_cast<std::uint32_t>(x >> 48),
                                      static_cast<std::uint32_t>(y >> 48));
    }
    return;
  }
  indexed_run(
      p, len,
      [&](int o) {
        indices16<P>(c, d, in.tex + o);
        if constexpr (Mode != kSpanTexture) {
          indices16<P>(raster_detail::lanes_from<2>(c), raster_detail::lanes_from<2>(d), in.env + o);
        }
      },
      [&](int k) { return dual_pixel<Mode>(t, in.tex[k], in.env[k]); });
}

// A run of any length, one pixel at a time (write_dual_run).
template <std::int32_t Mode>
void dual_pixels(const SpanTables t, std::uint8_t* p, std::ptrdiff_t len, const Coords& c,
                 const Coords& d) {
  std::uint32_t u = static_cast<std::uint32_t>(c[0]);
  std::uint32_t v = static_cast<std::uint32_t>(c[1]);
  std::uint32_t eu = static_cast<std::uint32_t>(c[2]);
  std::uint32_t ev = static_cast<std::uint32_t>(c[3]);
  for_pixels(p, len, [&](std::uint8_t& out) {
    out = dual_pixel<Mode>(t, texel_index(u, v), texel_index(eu, ev));
    u += static_cast<std::uint32_t>(d[0]);
    v += static_cast<std::uint32_t>(d[1]);
    eu += static_cast<std::uint32_t>(d[2]);
    ev += static_cast<std::uint32_t>(d[3]);
  });
}

template <std::int32_t Mode>
inline std::uint8_t lit_pixel(const SpanTables& t, std::uint32_t ti, std::int32_t level) {
  if constexpr (Mode == kSpanTexture) {
    return t.tex[ti];
  } else if constexpr (Mode == kSpanLit) {
    // Levels outside 0 .. 127 count as 0.
    const std::uint32_t lv = static_cast<std::uint32_t>(level) <= 127u ? level : 0;
    return t.shade[t.tex[ti] * 128u + lv];
  } else {
    static_assert(Mode == kSpanBumpLit);
    return t.shade[t.tex[ti] * 128u + (static_cast<std::uint32_t>(level - (t.bump[ti] >> 1)) & 127u)];
  }
}

// Lanes: level, u, v.
template <std::int32_t Mode, RasterPath P, typename Len>
inline void lit_run(const SpanTables t, RunInputs& in, std::uint8_t* p, Len len, FixedLanes c,
                    FixedLanes d) {
  indexed_run(
      p, len,
      [&](int o) {
        indices16<P>(raster_detail::lanes_from<1>(c), raster_detail::lanes_from<1>(d), in.tex + o);
        if constexpr (Mode != kSpanTexture) levels16<P>(c, d, in.level + o);
      },
      [&](int k) { return lit_pixel<Mode>(t, in.tex[k], in.level[k]); });
}

// The rules: the interpolants a rule's runs read, in lane order, and how it
// writes a run with the pixel loops of path P.
struct BaseRule {
  static constexpr Gradient RasterState::*kLanes[] = {&RasterState::grad_u, &RasterState::grad_v};
  const std::uint8_t* tex;
  template <RasterPath P, typename Len>
  void write(RunInputs& in, std::uint8_t* p, Len len, FixedLanes c, FixedLanes d) const {
    base_run<P>(tex, in, p, len, c, d);
  }
};

template <std::int32_t Mode>
struct DualRule {
  static constexpr Gradient RasterState::*kLanes[] = {&RasterState::grad_u, &RasterState::grad_v,
                                                      &RasterState::grad_e1, &RasterState::grad_e2};
  const SpanTables* t;
  template <RasterPath P, typename Len>
  void write(RunInputs& in, std::uint8_t* p, Len len, FixedLanes c, FixedLanes d) const {
    dual_run<Mode, P>(*t, in, p, len, c, d);
  }
};

template <std::int32_t Mode>
struct LitRule {
  static constexpr Gradient RasterState::*kLanes[] = {&RasterState::grad_l, &RasterState::grad_u,
                                                      &RasterState::grad_v};
  const SpanTables* t;
  template <RasterPath P, typename Len>
  void write(RunInputs& in, std::uint8_t* p, Len len, FixedLanes c, FixedLanes d) const {
    lit_run<Mode, P>(*t, in, p, len, c, d);
  }
};

template <typename Rule>
constexpr int kLaneCount = static_cast<int>(std::size(Rule::kLanes));

// Hands `walk` the rule's gradients in lane order and a run writer of path
// P. The writer holds a copy of the rule, so that the byte stores cannot make
// the compiler reload the rule's table pointers.
template <RasterPath P, typename Rule, typename Walk>
inline void with_runs(const Rule& rule, Walk&& walk) {
  const Gradient* grads[kLaneCount<Rule>];
  for (int i = 0; i < kLaneCount<Rule>; ++i) grads[i] = &(Raster.*Rule::kLanes[i]);
  RunInputs in;
  const Rule r = rule;
  walk(grads, [r, &in](std::uint8_t* p, auto len, FixedLanes c, FixedLanes d) {
    r.template write<P>(in, p, len, c, d);
  });
}

// The jobs: one span or one whole polygon of one rule; run<P>() does it with
// the pixel loops of path P.
template <typename Rule>
struct SpanJob {
  Rule rule;
  std::uint8_t* dst;
  std::int32_t n;
  float start[kLaneCount<Rule>];  // the interpolants at the first pixel, in lane order
  float a;
  template <RasterPath P>
  void run() const {
    with_runs<P>(rule, [this](const auto& grads, const auto& write) { span_from(dst, n, start, a, grads, write); });
  }
};

template <typename Rule>
struct PolygonJob {
  Rule rule;
  template <RasterPath P>
  void run() const {
    with_runs<P>(rule, [](const auto& grads, const auto& write) { walk_spans(grads, write); });
  }
};

// One entry point per path and job, compiled for that path with everything
// it calls inlined into it. (Not under AddressSanitizer, where inlining all
// of it makes this file take minutes to compile; the code stays the same,
// only the calls into the path's kernels remain calls.)
#if defined(__SANITIZE_ADDRESS__)
#define TULM_FLATTEN
#else
#define TULM_FLATTEN __attribute__((flatten))
#endif
template <typename Job>
TULM_FLATTEN void run_plain(const Job& job) {
  job.template run<RasterPath::Plain>();
}
#if TULM_RASTER_X86
template <typename Job>
TULM_FLATTEN void run_sse2(const Job& job) {
  job.template run<RasterPath::Sse2>();
}
template <typename Job>
TULM_TARGET_AVX2 TULM_FLATTEN void run_avx2(const Job& job) {
  job.template run<RasterPath::Avx2>();
}
template <typename Job>
TULM_TARGET_AVX512 TULM_FLATTEN void run_avx512(const Job& job) {
  job.template run<RasterPath::Avx512>();
}
#endif

RasterPath CurrentPath = raster_best_path();

template <typename Job>
void on_path(const Job& job) {
  switch (CurrentPath) {
#if TULM_RASTER_X86
    case RasterPath::Avx512: run_avx512(job); return;
    case RasterPath::Avx2: run_avx2(job); return;
    case RasterPath::Sse2: run_sse2(job); return;
#endif
    default: run_plain(job); return;
  }
}

// Calls f with std::integral_constant<std::int32_t, Mode> for `rule`, the
// result of dual_rule or lit_rule; returns false, calling nothing, for 0.
template <typename F>
bool with_dual_rule(std::int32_t rule, F&& f) {
  using Mode = std::int32_t;
  switch (rule) {
    case kSpanTexture: f(std::integral_constant<Mode, kSpanTexture>{}); return true;
    case kSpanShadeEnv: f(std::integral_constant<Mode, kSpanShadeEnv>{}); return true;
    case kSpanBumpEnv: f(std::integral_constant<Mode, kSpanBumpEnv>{}); return true;
    case kSpanBumpShadeEnv: f(std::integral_constant<Mode, kSpanBumpShadeEnv>{}); return true;
    case kSpanReflect: f(std::integral_constant<Mode, kSpanReflect>{}); return true;
    case kSpanBumpReflect: f(std::integral_constant<Mode, kSpanBumpReflect>{}); return true;
    default: return false;
  }
}

template <typename F>
bool with_lit_rule(std::int32_t rule, F&& f) {
  using Mode = std::int32_t;
  switch (rule) {
    case kSpanTexture: f(std::integral_constant<Mode, kSpanTexture>{}); return true;
    case kSpanLit: f(std::integral_constant<Mode, kSpanLit>{}); return true;
    case kSpanBumpLit: f(std::integral_constant<Mode, kSpanBumpLit>{}); return true;
    default: return false;
  }
}

void install_colour_tables() {
  Raster.shade_table = ShadeTable;
  Raster.intensity_table = IntensityTable;
}

}  // namespace

bool raster_path_supported(RasterPath path) {
  switch (path) {
    case RasterPath::Plain: return true;
#if TULM_RASTER_X86
    case RasterPath::Sse2: return true;
    case RasterPath::Avx2:
      __builtin_cpu_init();
      return __builtin_cpu_supports("avx2");
    case RasterPath::Avx512:
      __builtin_cpu_init();
      return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("avx512f") &&
             __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl");
#endif
    default: return false;
  }
}

RasterPath raster_best_path() {
  RasterPath best = RasterPath::Plain;
  for (RasterPath p : kRasterPaths) {
    if (raster_path_supported(p)) best = p;
  }
  return best;
}

RasterPath raster_path() { return CurrentPath; }

bool raster_use_path(RasterPath path) {
  if (!raster_path_supported(path)) return false;
  CurrentPath = path;
  return true;
}

const char* raster_path_name(RasterPath path) {
  switch (path) {
    case RasterPath::Plain: return "plain";
    case RasterPath::Sse2: return "sse2";
    case RasterPath::Avx2: return "avx2";
    case RasterPath::Avx512: return "avx512";
  }
  return "?";
}

std::int32_t fill_textured(const Face* face) {
  const std::uint8_t* tex = Raster.tex_pixels;
  if (!face || !tex) return 0;
  if (!setup_edges(face->corners)) return 0;
  on_path(PolygonJob<BaseRule>{{tex}});
  return 1;
}

void span_textured(std::uint8_t* dst, std::int32_t n, float u, float v, float a) {
  if (!Raster.tex_pixels || n < 1) return;
  on_path(SpanJob<BaseRule>{{Raster.tex_pixels}, dst, n, {u, v}, a});
}

std::int32_t fill_dual(const Face* face) {
  if (!face) return 0;
  if (!setup_edges(face->corners)) return 0;
  if (!setup_gradients_dual(face)) return 0;
  install_colour_tables();
  const SpanTables t = current_tables();
  return with_dual_rule(dual_rule(Raster.span_mode, t), [&t](auto mode) {
           on_path(PolygonJob<DualRule<decltype(mode)::value>>{{&t}});
         })
             ? 1
             : 0;
}

void span_dual(std::uint8_t* dst, std::int32_t n, float u, float v, float e1, float e2, float a) {
  if (n < 1) return;
  const SpanTables t = current_tables();
  with_dual_rule(dual_rule(Raster.span_mode, t), [&](auto mode) {
    on_path(SpanJob<DualRule<decltype(mode)::value>>{{&t}, dst, n, {u, v, e1, e2}, a});
  });
}

void write_dual_run(std::int32_t u, std::int32_t v, std::int32_t eu, std::int32_t ev,
                    std::int32_t du, std::int32_t dv, std::int32_t deu, std::int32_t dev,
                    std::uint8_t* first, std::uint8_t* end) {
  if (!first || end <= first) return;
  const SpanTables t = current_tables();
  const Coords c = {u, v, eu, ev};
  const Coords d = {du, dv, deu, dev};
  // Runs may be longer than 16 pixels here; the count is a pointer difference.
  const std::ptrdiff_t len = end - first;
  with_dual_rule(dual_rule(Raster.span_mode, t),
            [&](auto mode) { dual_pixels<decltype(mode)::value>(t, first, len, c, d); });
}

std::int32_t fill_lit(const Face* face) {
  if (!face) return 0;
  if (!setup_edges(face->corners)) return 0;
  if (!setup_gradients_lit(face)) return 0;
  Raster.tex_pixels = face->material ? raster_picture(face->material->texture) : nullptr;
  Raster.shade_table = ShadeTable;
  const SpanTables t = current_tables();
  return with_lit_rule(lit_rule(Raster.span_mode, t), [&t](auto mode) {
           on_path(PolygonJob<LitRule<decltype(mode)::value>>{{&t}});
         })
             ? 1
             : 0;
}

void span_lit(std::uint8_t* dst, std::int32_t n, float l, float u, float v, float a) {
  if (n < 1) return;
  const SpanTables t = current_tables();
  with_lit_rule(lit_rule(Raster.span_mode, t), [&](auto mode) {
    on_path(SpanJob<LitRule<decltype(mode)::value>>{{&t}, dst, n, {l, u, v}, a});
  });
}
