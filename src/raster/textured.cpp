// Perspective-correct textured fills: the base texture fill, the dual-map
// fill (a second look-up through the environment coordinates) and the lit
// fill (an interpolated light level through the shade table).
//
// Each fill picks its per-pixel rule once per polygon; the rule is a template
// parameter, so the pixel loops carry no test of the mode.
#include <type_traits>

#include "colour/colour.h"
#include "raster/raster.h"
#include "raster/span.h"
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

// Pixel rules. c and d hold the run's start coordinates and per-pixel steps;
// len is a FullRun (16) or the pixel count of a final run.
using raster_detail::FixedLanes;
using Coords = std::int32_t[4];

// The base rule keeps the texel indices of the last full run in `idx`
// (entries 0 .. 15) so that a final run can write the 16 pixels ending at its
// end: entries len .. len + 15 of the 32 are the window's indices.
template <typename Len>
inline void base_run(const std::uint8_t* tex, std::uint16_t (&idx)[32], std::uint8_t* p, Len len,
                     FixedLanes c, FixedLanes d) {
  if constexpr (std::is_same_v<Len, raster_detail::FullRun>) {
    raster_detail::texel_indices16(c, d, idx);
    _Pragma("GCC unroll 16") for (int k = 0; k < 16; ++k) p[k] = tex[idx[k]];
  } else if constexpr (std::is_same_v<Len, raster_detail::TailRun>) {
    raster_detail::texel_indices16(c, d, idx + 16);
    std::uint8_t* const w = p + len.len - 16;
    const std::uint16_t* const wi = idx + len.len;
    _Pragma("GCC unroll 16") for (int k = 0; k < 16; ++k) w[k] = tex[wi[k]];
  } else {
    // A span shorter than 16: indices past its end are not used.
    raster_detail::texel_indices16(c, d, idx);
    for (std::int32_t k = 0; k < len; ++k) p[k] = tex[idx[k]];
  }
}

template <std::int32_t Mode, typename Len>
inline void dual_run(const SpanTables& t, std::uint8_t* p, Len len, FixedLanes start,
                     FixedLanes step) {
  Coords c, d;
  raster_detail::store(c, start);
  raster_detail::store(d, step);
  // Locals, so that the byte stores cannot make the compiler reload them.
  const std::uint8_t* const tex = t.tex;
  const std::uint8_t* const env = t.env;
  const std::uint8_t* const refl = t.refl;
  const std::uint8_t* const shade = t.shade;
  const std::uint8_t* const intensity = t.intensity;
  const std::int32_t* const bump = t.bump;
  std::uint32_t u = static_cast<std::uint32_t>(c[0]);
  std::uint32_t v = static_cast<std::uint32_t>(c[1]);
  std::uint32_t eu = static_cast<std::uint32_t>(c[2]);
  std::uint32_t ev = static_cast<std::uint32_t>(c[3]);
  const std::uint32_t du = static_cast<std::uint32_t>(d[0]);
  const std::uint32_t dv = static_cast<std::uint32_t>(d[1]);
  const std::uint32_t deu = static_cast<std::uint32_t>(d[2]);
  const std::uint32_t dev = static_cast<std::uint32_t>(d[3]);
  for_pixels(p, len, [&](std::uint8_t& out) {
    const std::uint32_t ti = texel_index(u, v);
    const std::uint32_t s = texel_index(eu, ev);
    if constexpr (Mode == kSpanTexture) {
      out = tex[ti];
    } else if constexpr (Mode == kSpanShadeEnv) {
      out = shade[tex[ti] * 128u + (intensity[s] & 127u)];
    } else if constexpr (Mode == kSpanBumpEnv) {
      out = tex[(s - static_cast<std::uint32_t>(bump[ti])) & 0xFFFFu];
    } else if constexpr (Mode == kSpanBumpShadeEnv) {
      out = shade[tex[ti] * 128u +
                  (intensity[(s - static_cast<std::uint32_t>(bump[ti])) & 0xFFFFu] & 127u)];
    } else if constexpr (Mode == kSpanReflect) {
      out = refl[tex[ti] * 256u + env[s]];
    } else if constexpr (Mode == kSpanBumpReflect) {
      out = refl[tex[ti] * 256u + env[(s - static_cast<std::uint32_t>(bump[ti])) & 0xFFFFu]];
    }
    u += du;
    v += dv;
    eu += deu;
    ev += dev;
  });
  (void)env, (void)refl, (void)shade, (void)intensity, (void)bump;
}

template <std::int32_t Mode, typename Len>
inline void lit_run(const SpanTables& t, std::uint8_t* p, Len len, FixedLanes start,
                    FixedLanes step) {
  Coords c, d;
  raster_detail::store(c, start);
  raster_detail::store(d, step);
  const std::uint8_t* const tex = t.tex;
  const std::uint8_t* const shade = t.shade;
  const std::int32_t* const bump = t.bump;
  std::uint32_t l = static_cast<std::uint32_t>(c[0]);
  std::uint32_t u = static_cast<std::uint32_t>(c[1]);
  std::uint32_t v = static_cast<std::uint32_t>(c[2]);
  const std::uint32_t dl = static_cast<std::uint32_t>(d[0]);
  const std::uint32_t du = static_cast<std::uint32_t>(d[1]);
  const std::uint32_t dv = static_cast<std::uint32_t>(d[2]);
  for_pixels(p, len, [&](std::uint8_t& out) {
    const std::uint32_t ti = texel_index(u, v);
    const std::int32_t level = static_cast<std::int32_t>(l) >> 16;
    if constexpr (Mode == kSpanTexture) {
      out = tex[ti];
    } else if constexpr (Mode == kSpanLit) {
      // Levels outside 0 .. 127 count as 0.
      const std::uint32_t lv = static_cast<std::uint32_t>(level) <= 127u ? level : 0;
      out = shade[tex[ti] * 128u + lv];
    } else if constexpr (Mode == kSpanBumpLit) {
      out = shade[tex[ti] * 128u + (static_cast<std::uint32_t>(level - (bump[ti] >> 1)) & 127u)];
    }
    l += dl;
    u += du;
    v += dv;
  });
  (void)shade, (void)bump;
}

// Span writers and whole polygons: the subdivision with one rule.

void base_span(const std::uint8_t* tex, std::uint8_t* dst, std::int32_t n, float u, float v,
               float a) {
  const RasterState& rs = Raster;
  const Gradient* const grads[2] = {&rs.grad_u, &rs.grad_v};
  const float start[2] = {u, v};
  alignas(16) std::uint16_t idx[32];
  span_from<2>(dst, n, start, a, grads, [tex, &idx](std::uint8_t* p, auto len, FixedLanes c, FixedLanes d) {
    base_run(tex, idx, p, len, c, d);
  });
}

template <std::int32_t Mode>
void dual_span(const SpanTables& t, std::uint8_t* dst, std::int32_t n, float u, float v, float e1,
               float e2, float a) {
  const RasterState& rs = Raster;
  const Gradient* const grads[4] = {&rs.grad_u, &rs.grad_v, &rs.grad_e1, &rs.grad_e2};
  const float start[4] = {u, v, e1, e2};
  span_from<4>(dst, n, start, a, grads, [&t](std::uint8_t* p, auto len, FixedLanes c, FixedLanes d) {
    dual_run<Mode>(t, p, len, c, d);
  });
}

template <std::int32_t Mode>
void lit_span(const SpanTables& t, std::uint8_t* dst, std::int32_t n, float l, float u, float v,
              float a) {
  const RasterState& rs = Raster;
  const Gradient* const grads[3] = {&rs.grad_l, &rs.grad_u, &rs.grad_v};
  const float start[3] = {l, u, v};
  span_from<3>(dst, n, start, a, grads, [&t](std::uint8_t* p, auto len, FixedLanes c, FixedLanes d) {
    lit_run<Mode>(t, p, len, c, d);
  });
}

template <std::int32_t Mode>
void dual_polygon(const SpanTables& t) {
  const RasterState& rs = Raster;
  const Gradient* const grads[4] = {&rs.grad_u, &rs.grad_v, &rs.grad_e1, &rs.grad_e2};
  walk_spans<4>(grads, [&t](std::uint8_t* p, auto len, FixedLanes c, FixedLanes d) {
    dual_run<Mode>(t, p, len, c, d);
  });
}

template <std::int32_t Mode>
void lit_polygon(const SpanTables& t) {
  const RasterState& rs = Raster;
  const Gradient* const grads[3] = {&rs.grad_l, &rs.grad_u, &rs.grad_v};
  walk_spans<3>(grads, [&t](std::uint8_t* p, auto len, FixedLanes c, FixedLanes d) {
    lit_run<Mode>(t, p, len, c, d);
  });
}

void install_colour_tables() {
  Raster.shade_table = ShadeTable;
  Raster.intensity_table = IntensityTable;
}

}  // namespace

std::int32_t fill_textured(const Face* face) {
  const std::uint8_t* tex = Raster.tex_pixels;
  if (!face || !tex) return 0;
  if (!setup_edges(face->corners)) return 0;
  const RasterState& rs = Raster;
  const Gradient* const grads[2] = {&rs.grad_u, &rs.grad_v};
  alignas(16) std::uint16_t idx[32];
  walk_spans<2>(grads, [tex, &idx](std::uint8_t* p, auto len, FixedLanes c, FixedLanes d) {
    base_run(tex, idx, p, len, c, d);
  });
  return 1;
}

void span_textured(std::uint8_t* dst, std::int32_t n, float u, float v, float a) {
  if (!Raster.tex_pixels || n < 1) return;
  base_span(Raster.tex_pixels, dst, n, u, v, a);
}

std::int32_t fill_dual(const Face* face) {
  if (!face) return 0;
  if (!setup_edges(face->corners)) return 0;
  if (!setup_gradients_dual(face)) return 0;
  install_colour_tables();
  const SpanTables t = current_tables();
  switch (dual_rule(Raster.span_mode, t)) {
    case kSpanTexture: dual_polygon<kSpanTexture>(t); return 1;
    case kSpanShadeEnv: dual_polygon<kSpanShadeEnv>(t); return 1;
    case kSpanBumpEnv: dual_polygon<kSpanBumpEnv>(t); return 1;
    case kSpanBumpShadeEnv: dual_polygon<kSpanBumpShadeEnv>(t); return 1;
    case kSpanReflect: dual_polygon<kSpanReflect>(t); return 1;
    case kSpanBumpReflect: dual_polygon<kSpanBumpReflect>(t); return 1;
    default: return 0;
  }
}

void span_dual(std::uint8_t* dst, std::int32_t n, float u, float v, float e1, float e2, float a) {
  if (n < 1) return;
  const SpanTables t = current_tables();
  switch (dual_rule(Raster.span_mode, t)) {
    case kSpanTexture: dual_span<kSpanTexture>(t, dst, n, u, v, e1, e2, a); break;
    case kSpanShadeEnv: dual_span<kSpanShadeEnv>(t, dst, n, u, v, e1, e2, a); break;
    case kSpanBumpEnv: dual_span<kSpanBumpEnv>(t, dst, n, u, v, e1, e2, a); break;
    case kSpanBumpShadeEnv: dual_span<kSpanBumpShadeEnv>(t, dst, n, u, v, e1, e2, a); break;
    case kSpanReflect: dual_span<kSpanReflect>(t, dst, n, u, v, e1, e2, a); break;
    case kSpanBumpReflect: dual_span<kSpanBumpReflect>(t, dst, n, u, v, e1, e2, a); break;
    default: break;
  }
}

void write_dual_run(std::int32_t u, std::int32_t v, std::int32_t eu, std::int32_t ev,
                    std::int32_t du, std::int32_t dv, std::int32_t deu, std::int32_t dev,
                    std::uint8_t* first, std::uint8_t* end) {
  if (!first || end <= first) return;
  const SpanTables t = current_tables();
  const Coords cs = {u, v, eu, ev};
  const Coords ds = {du, dv, deu, dev};
  const FixedLanes c = raster_detail::load(cs);
  const FixedLanes d = raster_detail::load(ds);
  // Runs may be longer than 16 pixels here; the count is a pointer difference.
  const std::ptrdiff_t len = end - first;
  switch (dual_rule(Raster.span_mode, t)) {
    case kSpanTexture: dual_run<kSpanTexture>(t, first, len, c, d); break;
    case kSpanShadeEnv: dual_run<kSpanShadeEnv>(t, first, len, c, d); break;
    case kSpanBumpEnv: dual_run<kSpanBumpEnv>(t, first, len, c, d); break;
    case kSpanBumpShadeEnv: dual_run<kSpanBumpShadeEnv>(t, first, len, c, d); break;
    case kSpanReflect: dual_run<kSpanReflect>(t, first, len, c, d); break;
    case kSpanBumpReflect: dual_run<kSpanBumpReflect>(t, first, len, c, d); break;
    default: break;
  }
}

std::int32_t fill_lit(const Face* face) {
  if (!face) return 0;
  if (!setup_edges(face->corners)) return 0;
  if (!setup_gradients_lit(face)) return 0;
  Raster.tex_pixels = face->material ? raster_picture(face->material->texture) : nullptr;
  Raster.shade_table = ShadeTable;
  const SpanTables t = current_tables();
  switch (lit_rule(Raster.span_mode, t)) {
    case kSpanTexture: lit_polygon<kSpanTexture>(t); return 1;
    case kSpanLit: lit_polygon<kSpanLit>(t); return 1;
    case kSpanBumpLit: lit_polygon<kSpanBumpLit>(t); return 1;
    default: return 0;
  }
}

void span_lit(std::uint8_t* dst, std::int32_t n, float l, float u, float v, float a) {
  if (n < 1) return;
  const SpanTables t = current_tables();
  switch (lit_rule(Raster.span_mode, t)) {
    case kSpanTexture: lit_span<kSpanTexture>(t, dst, n, l, u, v, a); break;
    case kSpanLit: lit_span<kSpanLit>(t, dst, n, l, u, v, a); break;
    case kSpanBumpLit: lit_span<kSpanBumpLit>(t, dst, n, l, u, v, a); break;
    default: break;
  }
}
