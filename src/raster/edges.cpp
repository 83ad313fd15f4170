// Rasterizer state, edge set-up and the gradient planes of the interpolants.
#include <algorithm>
#include <cmath>

#include "base/messages.h"
#include "image/image.h"
#include "raster/raster.h"
#include "raster/span_internal.h"
#include "scene/scene.h"

RasterState Raster{};
FillCounts* FillCounting = nullptr;
std::int32_t sprite_request = 0;
std::int32_t NormalLighting = 1;
float LightFalloff = 0.1f;
float LightPosition[3] = {0.0f, 0.0f, 0.0f};

namespace {

// A corner list longer than this is taken as broken (a clipped triangle has
// at most seven corners).
constexpr int kMaxCorners = 256;

bool coord_ok(float c) { return std::fabs(c) < kRasterCoordLimit; }

const FaceCorner* next_corner(const FaceCorner* c, const FaceCorner* first) {
  return c->next ? c->next : first;
}

// Prepares the edge from the top end (x0, y0) to the bottom end (x1, y1),
// clipped to the rows [lo, hi]; `stored` tells whether it covers any row.
void add_edge(EdgeStep& slot, bool& stored, float x0, float y0, float x1, float y1,
              std::int32_t lo, std::int32_t hi) {
  stored = false;
  const float c0 = std::ceil(y0);
  const float c1 = std::ceil(y1);
  if (!(c1 > c0)) return;
  const std::int32_t r0 = std::max(static_cast<std::int32_t>(c0), lo);
  const std::int32_t r1 = std::min(static_cast<std::int32_t>(c1), hi + 1);
  if (r1 <= r0) return;
  const float slope = (x1 - x0) / (y1 - y0);
  const float x = x0 + (static_cast<float>(r0) - y0) * slope;
  // A one-row edge never steps, so its slope may be huge; keep it in range.
  const float step = std::clamp(slope * 65536.0f, -1073741824.0f, 1073741824.0f);
  slot.x = static_cast<std::int32_t>(x * 65536.0f);
  slot.first_row = r0;
  slot.rows = r1 - r0;
  slot.x_step = static_cast<std::int32_t>(step);
  stored = true;
}

// Screen triangle of the first three corners, for the gradient planes.
struct GradientBasis {
  float x0, y0;
  float dx1, dy1, dx2, dy2;  // corner 1 and 2 relative to corner 0
  float det;
  float a[3];                // 1 / vz at each corner
  const FaceCorner* c[3];
};

// Fills `b` from the first three corners; false when they are missing,
// collinear on screen, or a depth is not positive.
bool gradient_basis(const Face* face, GradientBasis& b) {
  if (!face) return false;
  const FaceCorner* c = face->corners;
  for (int i = 0; i < 3; ++i) {
    if (!c || !c->vertex) return false;
    const float vz = c->vertex->vz;
    if (!(vz > 0.0f) || !std::isfinite(vz)) return false;
    b.c[i] = c;
    b.a[i] = 1.0f / vz;
    c = c->next;
  }
  const Vertex& v0 = *b.c[0]->vertex;
  const Vertex& v1 = *b.c[1]->vertex;
  const Vertex& v2 = *b.c[2]->vertex;
  b.x0 = v0.sx;
  b.y0 = v0.sy;
  b.dx1 = v1.sx - v0.sx;
  b.dy1 = v1.sy - v0.sy;
  b.dx2 = v2.sx - v0.sx;
  b.dy2 = v2.sy - v0.sy;
  b.det = b.dx1 * b.dy2 - b.dy1 * b.dx2;
  return b.det != 0.0f && std::isfinite(b.det);
}

Gradient plane(const GradientBasis& b, float q0, float q1, float q2) {
  const float d1 = q1 - q0;
  const float d2 = q2 - q0;
  Gradient g;
  g.per_x = (d1 * b.dy2 - d2 * b.dy1) / b.det;
  g.per_y = (d2 * b.dx1 - d1 * b.dx2) / b.det;
  g.origin = q0 - b.x0 * g.per_x - b.y0 * g.per_y;
  g.per_16x = 16.0f * g.per_x;
  return g;
}

void texel_of(const FaceCorner* c, float& u, float& v) {
  u = c->texel ? c->texel->u : 0.0f;
  v = c->texel ? c->texel->v : 0.0f;
}

void env_of(const FaceCorner* c, float& u, float& v) {
  u = c->normal ? c->normal->eu : 0.0f;
  v = c->normal ? c->normal->ev : 0.0f;
}

// The planes of 256 * s / vz and 256 * t / vz for a coordinate pair.
void pair_planes(const GradientBasis& b, const float (&s)[3], const float (&t)[3],
                 Gradient& gs, Gradient& gt) {
  gs = plane(b, 256.0f * s[0] * b.a[0], 256.0f * s[1] * b.a[1], 256.0f * s[2] * b.a[2]);
  gt = plane(b, 256.0f * t[0] * b.a[0], 256.0f * t[1] * b.a[1], 256.0f * t[2] * b.a[2]);
}

// The corner's light level (0 .. 127) for the lit fill.
float corner_light(const FaceCorner* c) {
  if (NormalLighting != 0) {
    float e = 1.0f - (c->normal ? c->normal->ew : 0.0f);
    e = e >= LightFalloff ? e - LightFalloff : 0.0f;
    return e * 128.0f;
  }
  const Vertex& v = *c->vertex;
  const float dx = v.x - LightPosition[0];
  const float dy = v.y - LightPosition[1];
  const float dz = v.z - LightPosition[2];
  const float d = std::sqrt(dx * dx + dy * dy + dz * dz);
  const float e = 127.0f - LightFalloff * d * d;
  return std::clamp(e, 0.0f, 127.0f);
}

}  // namespace

void raster_set_frame(std::int32_t width, std::int32_t height, std::int32_t pitch) {
  if (width <= 0 || height <= 0 || pitch < width) {
    fatal_error("raster_set_frame: bad frame size %dx%d, pitch %d\n", width, height, pitch);
  }
  Raster.frame_width = width;
  Raster.frame_height = height;
  Raster.frame_pitch = pitch;
}

const std::uint8_t* raster_picture(const Image* image) {
  if (!image || !image->pixels || image->width != 256 || image->height != 256) return nullptr;
  return image->pixels;
}

std::int32_t setup_edges(const FaceCorner* first) {
  RasterState& rs = Raster;
  rs.right_count = 0;
  rs.left_count = 0;
  if (!first) return 0;

  // Top corner: the first with the smallest sy; bottom: the first with the largest.
  float min_y = 16384.0f;
  float max_y = -16384.0f;
  const FaceCorner* top = nullptr;
  const FaceCorner* bottom = nullptr;
  int count = 0;
  for (const FaceCorner* c = first; c; c = c->next) {
    if (++count > kMaxCorners || !c->vertex) return 0;
    const float sx = c->vertex->sx;
    const float sy = c->vertex->sy;
    if (!coord_ok(sx) || !coord_ok(sy)) return 0;
    if (sy < min_y) {
      min_y = sy;
      top = c;
    }
    if (sy > max_y) {
      max_y = sy;
      bottom = c;
    }
  }
  const std::int32_t first_row = static_cast<std::int32_t>(std::ceil(min_y));
  const std::int32_t last_row = static_cast<std::int32_t>(std::ceil(max_y)) - 1;
  if (first_row > last_row) return 0;
  // Rows outside the frame are cut here, once per edge, not per row.
  const std::int32_t lo = std::max(first_row, 0);
  const std::int32_t hi = std::min(last_row, rs.frame_height - 1);
  if (lo > hi) return 0;

  std::int32_t right_rows = 0;
  for (const FaceCorner* c = top; c != bottom;) {
    const FaceCorner* n = next_corner(c, first);
    if (rs.right_count == kEdgeSlots) return 0;
    EdgeStep& slot = rs.right[static_cast<std::size_t>(rs.right_count)];
    bool stored = false;
    add_edge(slot, stored, c->vertex->sx, c->vertex->sy, n->vertex->sx, n->vertex->sy, lo, hi);
    if (stored) {
      right_rows += slot.rows;
      ++rs.right_count;
    }
    c = n;
  }
  std::int32_t left_rows = 0;
  for (const FaceCorner* c = bottom; c != top;) {
    const FaceCorner* n = next_corner(c, first);
    if (rs.left_count == kEdgeSlots) return 0;
    EdgeStep& slot = rs.left[static_cast<std::size_t>(kEdgeSlots - 1 - rs.left_count)];
    bool stored = false;
    add_edge(slot, stored, n->vertex->sx, n->vertex->sy, c->vertex->sx, c->vertex->sy, lo, hi);
    if (stored) {
      left_rows += slot.rows;
      ++rs.left_count;
    }
    c = n;
  }
  // An outline that is not monotone in y (never produced by clipping a
  // convex face) would let the walk run past one side's list: refuse it.
  const std::int32_t rows = hi - lo + 1;
  if (right_rows != rows || left_rows != rows) {
    rs.right_count = 0;
    rs.left_count = 0;
    return 0;
  }
  rs.first_row = lo;
  rs.last_row = hi;
  rs.right_cursor = 0;
  rs.left_cursor = kEdgeSlots - rs.left_count;
  return 1;
}

std::int32_t setup_gradients(const Face* face, std::int32_t source) {
  GradientBasis b;
  if (!gradient_basis(face, b)) return 0;
  float s[3];
  float t[3];
  for (int i = 0; i < 3; ++i) {
    if (source == kCoordEnvironment) {
      env_of(b.c[i], s[i], t[i]);
    } else {
      texel_of(b.c[i], s[i], t[i]);
    }
  }
  pair_planes(b, s, t, Raster.grad_u, Raster.grad_v);
  Raster.grad_a = plane(b, b.a[0], b.a[1], b.a[2]);
  return 1;
}

std::int32_t setup_gradients_dual(const Face* face) {
  GradientBasis b;
  if (!gradient_basis(face, b)) return 0;
  float s[3], t[3], es[3], et[3];
  for (int i = 0; i < 3; ++i) {
    texel_of(b.c[i], s[i], t[i]);
    env_of(b.c[i], es[i], et[i]);
  }
  pair_planes(b, s, t, Raster.grad_u, Raster.grad_v);
  pair_planes(b, es, et, Raster.grad_e1, Raster.grad_e2);
  Raster.grad_a = plane(b, b.a[0], b.a[1], b.a[2]);
  return 1;
}

std::int32_t setup_gradients_lit(const Face* face) {
  GradientBasis b;
  if (!gradient_basis(face, b)) return 0;
  float s[3], t[3], l[3];
  for (int i = 0; i < 3; ++i) {
    texel_of(b.c[i], s[i], t[i]);
    l[i] = corner_light(b.c[i]) * b.a[i];
  }
  Raster.grad_l = plane(b, l[0], l[1], l[2]);
  pair_planes(b, s, t, Raster.grad_u, Raster.grad_v);
  Raster.grad_a = plane(b, b.a[0], b.a[1], b.a[2]);
  return 1;
}
