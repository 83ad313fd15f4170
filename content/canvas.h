// 8-bit drawing surfaces for the show's generated pictures.
//
// Pictures are drawn straight in palette indices. The primitives favour what
// LZW packs well: flat fills, horizontal bands, and ordered dither patterns
// that repeat every few pixels along a row.
#pragma once

#include <cstdint>
#include <vector>

struct Canvas {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;  // width * height indices, rows top to bottom
};

Canvas canvas_make(int width, int height, std::uint8_t fill);

// Writes one pixel; positions outside the canvas are ignored.
void canvas_put(Canvas& c, int x, int y, std::uint8_t colour);
std::uint8_t canvas_get(const Canvas& c, int x, int y);  // 0 outside

// Inclusive-exclusive rectangle [x0, x1) x [y0, y1), clipped to the canvas.
void fill_rect(Canvas& c, int x0, int y0, int x1, int y1, std::uint8_t colour);
// Rectangle outline of the given thickness, inside [x0, x1) x [y0, y1).
void frame_rect(Canvas& c, int x0, int y0, int x1, int y1, int thickness, std::uint8_t colour);

// Filled ellipse centred at (cx, cy) with radii rx, ry (pixel centres inside).
void fill_ellipse(Canvas& c, double cx, double cy, double rx, double ry, std::uint8_t colour);
// Ring between two ellipses of the same centre.
void fill_ring(Canvas& c, double cx, double cy, double r_outer, double r_inner, std::uint8_t colour);

// Filled convex or concave polygon (even-odd rule, pixel centres).
void fill_polygon(Canvas& c, const double* xy, int points, std::uint8_t colour);
// A thick line as a filled quad with round-free square ends.
void thick_line(Canvas& c, double x0, double y0, double x1, double y1, double width, std::uint8_t colour);

// 4x4 ordered-dither threshold, 0..15, for pixel (x, y).
int bayer4(int x, int y);

// One of a ramp of `count` consecutive palette entries starting at `first`,
// chosen for the fraction t in 0..1 with ordered dithering between neighbours.
std::uint8_t ramp_dither(int first, int count, double t, int x, int y);

// Vertical gradient over rows [y0, y1) and columns [x0, x1): row y gets
// fraction t0..t1 of the ramp, dithered. `band` rows share one value, so the
// picture is made of flat or patterned horizontal bands.
void vertical_gradient(Canvas& c, int x0, int y0, int x1, int y1, int first, int count, double t0, double t1,
                       int band);

// Copies a rectangle of `src` into `dst` at (dx, dy).
void blit(Canvas& dst, const Canvas& src, int sx, int sy, int w, int h, int dx, int dy);
