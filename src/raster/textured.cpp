// Perspective-correct textured fills: the base texture fill, the dual-map
// fill (a second look-up through the environment coordinates) and the lit
// fill (an interpolated light level through the shade table).
//
// Each fill picks its per-pixel rule once per polygon; the rule is a template
// parameter, so the pixel loops carry no test of the mode.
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

template <typename Len>
inline void base_run(const std::uint8_t* tex, RunInputs& in, std::uint8_t* p, Len len,
                     FixedLanes c, FixedLanes d) {
  indexed_run(
      p, len, [&](int o) { texel_indices16(c, d, in.tex + o); },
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
template <std::int32_t Mode, typename Len>
inline void dual_run(const SpanTables t, RunInputs& in, std::uint8_t* p, Len len, FixedLanes c,
                     FixedLanes d) {
  indexed_run(
      p, len,
      [&](int o) {
        texel_indices16(c, d, in.tex + o);
        texel_indices16(raster_detail::lanes_from<2>(c), raster_detail::lanes_from<2>(d), in.env + o);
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
template <std::int32_t Mode, typename Len>
inline void lit_run(const SpanTables t, RunInputs& in, std::uint8_t* p, Len len, FixedLanes c,
                    FixedLanes d) {
  indexed_run(
      p, len,
      [&](int o) {
        texel_indices16(raster_detail::lanes_from<1>(c), raster_detail::lanes_from<1>(d), in.tex + o);
        raster_detail::levels16(c, d, in.level + o);
      },
      [&](int k) { return lit_pixel<Mode>(t, in.tex[k], in.level[k]); });
}

// Span writers and whole polygons: the subdivision with one rule.

void base_span(const std::uint8_t* tex, std::uint8_t* dst, std::int32_t n, float u, float v,
               float a) {
  const RasterState& rs = Raster;
  const Gradient* const grads[2] = {&rs.grad_u, &rs.grad_v};
  const float start[2] = {u, v};
  RunInputs in;
  span_from<2>(dst, n, start, a, grads, [tex, &in](std::uint8_t* p, auto len, FixedLanes c, FixedLanes d) {
    base_run(tex, in, p, len, c, d);
  });
}

template <std::int32_t Mode>
void dual_span(const SpanTables& t, std::uint8_t* dst, std::int32_t n, float u, float v, float e1,
               float e2, float a) {
  const RasterState& rs = Raster;
  const Gradient* const grads[4] = {&rs.grad_u, &rs.grad_v, &rs.grad_e1, &rs.grad_e2};
  const float start[4] = {u, v, e1, e2};
  RunInputs in;
  span_from<4>(dst, n, start, a, grads, [&t, &in](std::uint8_t* p, auto len, FixedLanes c, FixedLanes d) {
    dual_run<Mode>(t, in, p, len, c, d);
  });
}

template <std::int32_t Mode>
void lit_span(const SpanTables& t, std::uint8_t* dst, std::int32_t n, float l, float u, float v,
              float a) {
  const RasterState& rs = Raster;
  const Gradient* const grads[3] = {&rs.grad_l, &rs.grad_u, &rs.grad_v};
  const float start[3] = {l, u, v};
  RunInputs in;
  span_from<3>(dst, n, start, a, grads, [&t, &in](std::uint8_t* p, auto len, FixedLanes c, FixedLanes d) {
    lit_run<Mode>(t, in, p, len, c, d);
  });
}

template <std::int32_t Mode>
void dual_polygon(const SpanTables& t) {
  const RasterState& rs = Raster;
  const Gradient* const grads[4] = {&rs.grad_u, &rs.grad_v, &rs.grad_e1, &rs.grad_e2};
  RunInputs in;
  walk_spans<4>(grads, [&t, &in](std::uint8_t* p, auto len, FixedLanes c, FixedLanes d) {
    dual_run<Mode>(t, in, p, len, c, d);
  });
}

template <std::int32_t Mode>
void lit_polygon(const SpanTables& t) {
  const RasterState& rs = Raster;
  const Gradient* const grads[3] = {&rs.grad_l, &rs.grad_u, &rs.grad_v};
  RunInputs in;
  walk_spans<3>(grads, [&t, &in](std::uint8_t* p, auto len, FixedLanes c, FixedLanes d) {
    lit_run<Mode>(t, in, p, len, c, d);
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
  RunInputs in;
  walk_spans<2>(grads, [tex, &in](std::uint8_t* p, auto len, FixedLanes c, FixedLanes d) {
    base_run(tex, in, p, len, c, d);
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
  const Coords c = {u, v, eu, ev};
  const Coords d = {du, dv, deu, dev};
  // Runs may be longer than 16 pixels here; the count is a pointer difference.
  const std::ptrdiff_t len = end - first;
  switch (dual_rule(Raster.span_mode, t)) {
    case kSpanTexture: dual_pixels<kSpanTexture>(t, first, len, c, d); break;
    case kSpanShadeEnv: dual_pixels<kSpanShadeEnv>(t, first, len, c, d); break;
    case kSpanBumpEnv: dual_pixels<kSpanBumpEnv>(t, first, len, c, d); break;
    case kSpanBumpShadeEnv: dual_pixels<kSpanBumpShadeEnv>(t, first, len, c, d); break;
    case kSpanReflect: dual_pixels<kSpanReflect>(t, first, len, c, d); break;
    case kSpanBumpReflect: dual_pixels<kSpanBumpReflect>(t, first, len, c, d); break;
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
