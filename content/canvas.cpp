/*
 * Draws shapes, dithered ramps and copies into a canvas of one byte per pixel, stored row by row.
 * Shapes with fractional coordinates are decided at pixel centres, x + 0.5 and y + 0.5, and go
 * through canvas_put, which drops whatever falls outside; fill_rect clips its bounds first and
 * writes directly. Lines become polygons, frames become rectangles, and gradients ask ramp_dither
 * for each pixel. The canvas passed in is the only state changed.
 */
#include "canvas.h"

#include <algorithm>
#include <cmath>

Canvas canvas_make(int width, int height, std::uint8_t fill) {
  Canvas c;
  c.width = width;
  c.height = height;
  c.pixels.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), fill);
  return c;
}

void canvas_put(Canvas& c, int x, int y, std::uint8_t colour) {
  // Both axes need checking before the index is formed: x = -1 on row 1 would otherwise land on
  // the last pixel of row 0.
  if (x < 0 || y < 0 || x >= c.width || y >= c.height) return;
  c.pixels[static_cast<std::size_t>(y) * c.width + x] = colour;
}

std::uint8_t canvas_get(const Canvas& c, int x, int y) {
  if (x < 0 || y < 0 || x >= c.width || y >= c.height) return 0;
  return c.pixels[static_cast<std::size_t>(y) * c.width + x];
}

void fill_rect(Canvas& c, int x0, int y0, int x1, int y1, std::uint8_t colour) {
  x0 = std::max(x0, 0);
  y0 = std::max(y0, 0);
  x1 = std::min(x1, c.width);
  y1 = std::min(y1, c.height);
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) c.pixels[static_cast<std::size_t>(y) * c.width + x] = colour;
}

void frame_rect(Canvas& c, int x0, int y0, int x1, int y1, int thickness, std::uint8_t colour) {
  fill_rect(c, x0, y0, x1, y0 + thickness, colour);
  fill_rect(c, x0, y1 - thickness, x1, y1, colour);
  fill_rect(c, x0, y0, x0 + thickness, y1, colour);
  fill_rect(c, x1 - thickness, y0, x1, y1, colour);
}

void fill_ellipse(Canvas& c, double cx, double cy, double rx, double ry, std::uint8_t colour) {
  if (rx <= 0 || ry <= 0) return;
  int y0 = static_cast<int>(std::floor(cy - ry));
  int y1 = static_cast<int>(std::ceil(cy + ry));
  for (int y = y0; y <= y1; ++y) {
    double dy = (y + 0.5 - cy) / ry;
    if (dy * dy > 1.0) continue;
    double half = rx * std::sqrt(1.0 - dy * dy);
    // First and last pixels whose centres lie in the chord: for cx = 5 and half = 2 these are 3
    // and 6, with centres 3.5 and 6.5.
    int xa = static_cast<int>(std::ceil(cx - half - 0.5));
    int xb = static_cast<int>(std::floor(cx + half - 0.5));
    for (int x = xa; x <= xb; ++x) canvas_put(c, x, y, colour);
  }
}

void fill_ring(Canvas& c, double cx, double cy, double r_outer, double r_inner, std::uint8_t colour) {
  int y0 = static_cast<int>(std::floor(cy - r_outer));
  int y1 = static_cast<int>(std::ceil(cy + r_outer));
  int x0 = static_cast<int>(std::floor(cx - r_outer));
  int x1 = static_cast<int>(std::ceil(cx + r_outer));
  for (int y = y0; y <= y1; ++y)
    for (int x = x0; x <= x1; ++x) {
      double dx = x + 0.5 - cx, dy = y + 0.5 - cy;
      double d2 = dx * dx + dy * dy;
      if (d2 <= r_outer * r_outer && d2 >= r_inner * r_inner) canvas_put(c, x, y, colour);
    }
}

void fill_polygon(Canvas& c, const double* xy, int points, std::uint8_t colour) {
  if (points < 3) return;
  double ymin = xy[1], ymax = xy[1];
  for (int i = 1; i < points; ++i) {
    ymin = std::min(ymin, xy[2 * i + 1]);
    ymax = std::max(ymax, xy[2 * i + 1]);
  }
  std::vector<double> cuts;
  for (int y = static_cast<int>(std::floor(ymin)); y <= static_cast<int>(std::ceil(ymax)); ++y) {
    double sy = y + 0.5;
    cuts.clear();
    for (int i = 0; i < points; ++i) {
      double ax = xy[2 * i], ay = xy[2 * i + 1];
      int j = (i + 1) % points;
      double bx = xy[2 * j], by = xy[2 * j + 1];
      // An edge counts its end with the smaller y but not the other, so a vertex where the outline
      // passes through a row is cut once. Horizontal edges never match, which keeps by - ay from
      // being zero.
      if ((ay <= sy && by > sy) || (by <= sy && ay > sy)) cuts.push_back(ax + (sy - ay) * (bx - ax) / (by - ay));
    }
    std::sort(cuts.begin(), cuts.end());
    for (std::size_t k = 0; k + 1 < cuts.size(); k += 2) {
      int xa = static_cast<int>(std::ceil(cuts[k] - 0.5));
      // The right end is exclusive, so shapes sharing an edge do not both paint a centre lying on
      // it: cuts 2.0 and 5.0 fill pixels 2 to 4.
      int xb = static_cast<int>(std::ceil(cuts[k + 1] - 0.5)) - 1;
      for (int x = xa; x <= xb; ++x) canvas_put(c, x, y, colour);
    }
  }
}

void thick_line(Canvas& c, double x0, double y0, double x1, double y1, double width, std::uint8_t colour) {
  double dx = x1 - x0, dy = y1 - y0;
  double len = std::sqrt(dx * dx + dy * dy);
  if (len <= 0) return;
  // Normal to the line, half the width long: a direction of (3, 4) with width 2 gives (-0.8, 0.6).
  double nx = -dy / len * width * 0.5, ny = dx / len * width * 0.5;
  double quad[8] = {x0 + nx, y0 + ny, x1 + nx, y1 + ny, x1 - nx, y1 - ny, x0 - nx, y0 - ny};
  fill_polygon(c, quad, 4, colour);
}

int bayer4(int x, int y) {
  static constexpr int kMatrix[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
  return kMatrix[y & 3][x & 3];
}

std::uint8_t ramp_dither(int first, int count, double t, int x, int y) {
  t = std::clamp(t, 0.0, 1.0);
  double pos = t * (count - 1);
  int base = static_cast<int>(std::floor(pos));
  double frac = pos - base;
  // Quantised to 16ths so that equal fractions give equal patterns.
  int level = static_cast<int>(frac * 16.0);
  if (base >= count - 1) return static_cast<std::uint8_t>(first + count - 1);
  // With first 10, count 5 and t 0.3, pos is 1.2 and level 3, so 3 of every 16 cells take entry 12
  // and the rest 11.
  return static_cast<std::uint8_t>(first + base + (bayer4(x, y) < level ? 1 : 0));
}

void vertical_gradient(Canvas& c, int x0, int y0, int x1, int y1, int first, int count, double t0, double t1,
                       int band) {
  if (y1 <= y0) return;
  band = std::max(band, 1);
  for (int y = std::max(y0, 0); y < std::min(y1, c.height); ++y) {
    // Rounds down to the band's first row: with y0 = 10 and band = 4, row 17 uses row 14.
    int yb = y0 + ((y - y0) / band) * band;
    double t = t0 + (t1 - t0) * (yb - y0) / std::max(1, y1 - y0 - 1);
    for (int x = std::max(x0, 0); x < std::min(x1, c.width); ++x) canvas_put(c, x, y, ramp_dither(first, count, t, x, y));
  }
}

void blit(Canvas& dst, const Canvas& src, int sx, int sy, int w, int h, int dx, int dy) {
  // Source positions outside src read as 0 and are still written, and 0 is copied like any other
  // index.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) canvas_put(dst, dx + x, dy + y, canvas_get(src, sx + x, sy + y));
}
