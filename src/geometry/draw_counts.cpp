/*
 * Adds up what each counted polygon cost and estimates how much of it fell inside a chosen
 * rectangle. draw_polygon reports a draw in two calls, and both add to the fill's tally and to the
 * tally of the face's stored mode, so either table sums to the same totals. The estimate clips the
 * projected corners to the rectangle and takes the area of what is left, without looking at the
 * pixels themselves.
 */
#include "geometry/draw_counts.h"

#include <algorithm>
#include <cmath>

#include "raster/raster.h"

DrawCounts* DrawCounting = nullptr;

const char* draw_fill_name(DrawFill fill) {
  switch (fill) {
    case kDrawOutline: return "outline";
    case kDrawFlat: return "flat";
    case kDrawTexture: return "texture";
    case kDrawReflection: return "reflection";
    case kDrawTextureReflection: return "texture+reflection";
    case kDrawTextureShade: return "texture+shade";
    case kDrawBumpReflection: return "bump reflection";
    case kDrawBumpShade: return "bump+shade";
    case kDrawBumpTextureReflection: return "texture+bump reflection";
    case kDrawLit: return "lit texture";
    case kDrawBumpLit: return "bump lit texture";
    case kDrawSprite: return "sprite";
    case kDrawNothing: return "skipped";
    default: return "?";
  }
}

// The span mode matters only for Lit and Dual. Under Dual, whatever the four cases do not name
// counts as kDrawBumpTextureReflection, which is how kSpanBumpReflect gets there.
DrawFill draw_fill_of(FillKind kind, std::uint8_t span_mode) {
  switch (kind) {
    case FillKind::Sprite: return kDrawSprite;
    case FillKind::SpriteSkip: return kDrawNothing;
    case FillKind::Flat: return kDrawFlat;
    case FillKind::Textured: return kDrawTexture;
    case FillKind::EnvTextured: return kDrawReflection;
    case FillKind::Lit: return span_mode == kSpanBumpLit ? kDrawBumpLit : kDrawLit;
    case FillKind::Dual:
      switch (span_mode) {
        case kSpanShadeEnv: return kDrawTextureShade;
        case kSpanBumpEnv: return kDrawBumpReflection;
        case kSpanBumpShadeEnv: return kDrawBumpShade;
        case kSpanReflect: return kDrawTextureReflection;
        default: return kDrawBumpTextureReflection;
      }
    default: return kDrawOutline;
  }
}

namespace {

constexpr int kMaxClipCorners = 64;

struct Point {
  double x, y;
};

// One Sutherland-Hodgman step: keeps the side of the line where
// inside(p) >= 0; `at` gives the crossing of an edge.
template <typename Inside>
int clip_side(const Point* in, int n, Point* out, Inside inside) {
  int m = 0;
  // One pass can write two points, so going on only while m is below 63 keeps within the 64
  // entries. An empty input skips the loop and with it the % n.
  for (int i = 0; i < n && m < kMaxClipCorners - 1; ++i) {
    const Point a = in[i], b = in[(i + 1) % n];
    const double da = inside(a), db = inside(b);
    if (da >= 0) out[m++] = a;
    if ((da >= 0) != (db >= 0)) {
      // The ends lie on different sides, so the divisor is not zero: da = 3 and db = -1 give t =
      // 0.75.
      const double t = da / (da - db);
      out[m++] = {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t};
    }
  }
  return m;
}

}  // namespace

double draw_polygon_area_in(const Face* poly, int left, int top, int right, int bottom) {
  if (!poly || right < left || bottom < top) return 0;
  Point a[kMaxClipCorners], b[kMaxClipCorners];
  int n = 0;
  for (const FaceCorner* c = poly->corners; c && n < kMaxClipCorners / 2; c = c->next) {
    if (!c->vertex) return 0;
    a[n++] = {c->vertex->sx, c->vertex->sy};
  }
  // The bounds are inclusive pixels, so the far edges lie one further: left 0 and right 9 span 10
  // units.
  const double x0 = left, y0 = top, x1 = right + 1.0, y1 = bottom + 1.0;
  n = clip_side(a, n, b, [&](Point p) { return p.x - x0; });
  n = clip_side(b, n, a, [&](Point p) { return x1 - p.x; });
  n = clip_side(a, n, b, [&](Point p) { return p.y - y0; });
  n = clip_side(b, n, a, [&](Point p) { return y1 - p.y; });
  double twice = 0;
  // The shoelace sum gives twice the signed area; fabs then makes the winding irrelevant.
  for (int i = 0; i < n; ++i) {
    const Point p = a[i], q = a[(i + 1) % n];
    twice += p.x * q.y - q.x * p.y;
  }
  const double area = std::fabs(twice) * 0.5;
  return std::isfinite(area) ? area : 0;
}

void draw_counts_add(DrawCounts& counts, const Face* poly, DrawFill fill, int drawn, std::uint64_t spans,
                     std::uint64_t pixels) {
  // The area only where the fill put pixels, so that culled or empty
  // polygons add nothing.
  const std::uint64_t area =
      pixels == 0 ? 0
                  : static_cast<std::uint64_t>(std::llround(draw_polygon_area_in(
                        poly, counts.area_left, counts.area_top, counts.area_right, counts.area_bottom)));
  // A null polygon goes to mode 0, and & 0xFF keeps the index within the 256 entries. The estimate
  // is capped by the pixels filled: an area of 50 with 47 pixels adds 47.
  for (DrawTally* t : {&counts.fill[fill], &counts.mode[poly ? (poly->render_mode & 0xFF) : 0]}) {
    ++t->faces;
    if (drawn) ++t->drawn;
    t->spans += spans;
    t->pixels += pixels;
    t->area_pixels += std::min(area, pixels);
  }
}

void draw_counts_add_lines_and_time(DrawCounts& counts, const Face* poly, DrawFill fill, std::uint64_t line_pixels,
                                    std::uint64_t nanoseconds) {
  for (DrawTally* t : {&counts.fill[fill], &counts.mode[poly ? (poly->render_mode & 0xFF) : 0]}) {
    t->line_pixels += line_pixels;
    t->nanoseconds += nanoseconds;
  }
}
