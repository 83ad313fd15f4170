// The fills without interpolation: flat colour, outline, line and sprite.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "raster/raster.h"
#include "raster/span_internal.h"
#include "scene/scene.h"

namespace {

// A face without a plane counts as light 0, which flat_colour maps to 198.
float face_light(const Face* face) { return face->plane ? plane_light(*face->plane) : 0.0f; }

// Floor and ceiling of a / b for b > 0.
std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  // Integer division truncates towards zero, so negative a is negated and rounded up first: -7 / 2
  // goes through (7 + 1) / 2 = 4 and gives -4.
  return a >= 0 ? a / b : -((-a + b - 1) / b);
}
std::int64_t ceil_div(std::int64_t a, std::int64_t b) { return -floor_div(-a, b); }

// Narrows [klo, khi] to the steps k at which 0 <= p + k * s < limit.
void clip_steps(std::int64_t p, std::int64_t s, std::int64_t limit, std::int64_t& klo,
                std::int64_t& khi) {
  // With no movement every step has the same p, so the range either stays whole or is emptied by
  // putting khi just below klo.
  if (s == 0) {
    if (p < 0 || p >= limit) khi = klo - 1;
    return;
  }
  if (s > 0) {
    // With p = -5, s = 2 and limit = 10, klo becomes 3 (value 1) and khi becomes 7 (value 9).
    klo = std::max(klo, ceil_div(-p, s));
    khi = std::min(khi, floor_div(limit - 1 - p, s));
  } else {
    // A falling value meets the upper limit first, so the two bounds swap roles; -s keeps the
    // divisor positive, as floor_div requires.
    klo = std::max(klo, ceil_div(p - (limit - 1), -s));
    khi = std::min(khi, floor_div(p, -s));
  }
}

}  // namespace

std::uint8_t flat_colour(float light) {
  // Lights outside -1 .. 1 (or NaN) would leave the ramp; hold them to its ends.
  if (!(light >= -1.0f)) light = -1.0f;
  if (light > 1.0f) light = 1.0f;
  // The cast drops the fraction: light 0.5 gives 226.5 and so index 226.
  return static_cast<std::uint8_t>(static_cast<std::int32_t>((light + 1.0f) * 57.0f + 141.0f));
}

std::int32_t fill_flat(const Face* face) {
  if (!face) return 0;
  const std::uint8_t colour = flat_colour(face_light(face));
  // walk_rows reads the first edge of both lists unchecked, so it may run only after setup_edges
  // has returned 1.
  if (!setup_edges(face->corners)) return 0;
  raster_detail::walk_rows([colour](std::uint8_t* dst, std::int32_t, std::int32_t n, std::int32_t) {
    std::memset(dst, colour, static_cast<std::size_t>(n));
  });
  // Rows are clipped in set-up but columns only in the walk, so a polygon wholly left or right of
  // the frame still returns 1.
  return 1;
}

std::int32_t fill_outline(const Face* face) {
  if (!face) return 0;
  const std::uint8_t colour = flat_colour(face_light(face));
  if (!setup_edges(face->corners)) return 0;
  // The interior is cleared before the lines are drawn; the other order would erase edge pixels.
  raster_detail::walk_rows([](std::uint8_t* dst, std::int32_t, std::int32_t n, std::int32_t) {
    std::memset(dst, 0, static_cast<std::size_t>(n));
  });
  // setup_edges has checked every corner's vertex and coordinates.
  const FaceCorner* first = face->corners;
  for (const FaceCorner* c = first; c; c = c->next) {
    const FaceCorner* n = c->next ? c->next : first;
    draw_line(static_cast<std::int32_t>(c->vertex->sx), static_cast<std::int32_t>(c->vertex->sy),
              static_cast<std::int32_t>(n->vertex->sx), static_cast<std::int32_t>(n->vertex->sy),
              colour);
  }
  return 1;
}

void draw_line(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1,
               std::uint8_t colour) {
  const RasterState& rs = Raster;
  const std::int64_t width = rs.frame_width;
  const std::int64_t height = rs.frame_height;
  const std::int64_t dx = static_cast<std::int64_t>(x1) - x0;
  const std::int64_t dy = static_cast<std::int64_t>(y1) - y0;
  const std::int64_t adx = dx < 0 ? -dx : dx;
  const std::int64_t ady = dy < 0 ? -dy : dy;
  // Stepping along the longer axis moves at most one pixel per step on the other, so the line has
  // no gaps.
  const std::int64_t n = adx > ady ? adx : ady;
  if (n == 0) return;
  if ((y0 < 0 && y1 < 0) || (x0 < 0 && x1 < 0) || (x0 > width - 1 && x1 > width - 1) ||
      (y0 > height - 1 && y1 > height - 1)) {
    return;
  }
  // 64-bit so that end points far off the frame cannot overflow.
  const std::int64_t xs = dx * 65536 / n;
  const std::int64_t ys = dy * 65536 / n;
  // The added half pixel makes the later shift round to the nearest pixel. From (0, 0) to (4, 2)
  // the steps write (0, 0), (1, 1), (2, 1) and (3, 2).
  const std::int64_t x = static_cast<std::int64_t>(x0) * 65536 + 32768;
  const std::int64_t y = static_cast<std::int64_t>(y0) * 65536 + 32768;
  // Only the steps that land inside the frame are walked.
  std::int64_t klo = 0;
  // The end point is left out, so in a closed outline the next edge writes it as its own start.
  std::int64_t khi = n - 1;
  clip_steps(x, xs, width * 65536, klo, khi);
  clip_steps(y, ys, height * 65536, klo, khi);
  if (FillCounts* counts = FillCounting; counts && khi >= klo) counts->line_pixels += static_cast<std::uint64_t>(khi - klo + 1);
  for (std::int64_t k = klo; k <= khi; ++k) {
    const std::int64_t col = (x + k * xs) >> 16;
    const std::int64_t row = (y + k * ys) >> 16;
    if (col >= 0 && col < width && row >= 0 && row < height) {
      rs.raster_dst[row * rs.frame_pitch + col] = colour;
    }
  }
}

std::int32_t draw_sprite(const Face* face) {
  // Cleared ahead of the early returns, so a request is used up even when nothing can be drawn.
  sprite_request = 0;
  if (!face || !face->material || !face->corners || !face->corners->vertex) return 1;
  const std::uint8_t* pic = raster_picture(face->material->texture);
  if (!pic) return 1;
  const float fx = face->corners->vertex->sx;
  const float fy = face->corners->vertex->sy;
  // Written as negated comparisons so that NaN is refused too, before the casts to integer.
  if (!(std::fabs(fx) < kRasterCoordLimit) || !(std::fabs(fy) < kRasterCoordLimit)) return 1;
  const RasterState& rs = Raster;
  // With fx = 100, left is -28: copying starts at frame column 0 from picture column 28 and stops
  // before column 228.
  const std::int32_t left = static_cast<std::int32_t>(fx) - 128;
  const std::int32_t top = static_cast<std::int32_t>(fy) - 128;
  const std::int32_t x_begin = std::max(left, 0);
  const std::int32_t x_end = std::min(left + 256, rs.frame_width);
  const std::int32_t y_begin = std::max(top, 0);
  const std::int32_t y_end = std::min(top + 256, rs.frame_height);
  // An empty overlap must leave here, since a negative width would turn into a huge memcpy size.
  if (x_begin >= x_end || y_begin >= y_end) return 1;
  for (std::int32_t y = y_begin; y < y_end; ++y) {
    std::memcpy(rs.raster_dst + static_cast<std::ptrdiff_t>(y) * rs.frame_pitch + x_begin,
                pic + (y - top) * 256 + (x_begin - left), static_cast<std::size_t>(x_end - x_begin));
  }
  return 1;
}
