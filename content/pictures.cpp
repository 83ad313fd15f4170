#include "pictures.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>

#include "font.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// A fixed pseudo-random sequence, so the pictures are the same on every run.
struct Lcg {
  std::uint32_t state;
};

std::uint32_t lcg_next(Lcg& g) {
  g.state = g.state * 1664525u + 1013904223u;
  return g.state >> 8;
}

int lcg_range(Lcg& g, int n) { return static_cast<int>(lcg_next(g) % static_cast<std::uint32_t>(n)); }

// A filled ellipse turned by `angle` (radians), as a polygon.
void fill_rotated_ellipse(Canvas& c, double cx, double cy, double rx, double ry, double angle, std::uint8_t colour) {
  constexpr int kPoints = 28;
  double xy[kPoints * 2];
  double ca = std::cos(angle), sa = std::sin(angle);
  for (int i = 0; i < kPoints; ++i) {
    double t = 2.0 * kPi * i / kPoints;
    double ex = rx * std::cos(t), ey = ry * std::sin(t);
    xy[2 * i] = cx + ex * ca - ey * sa;
    xy[2 * i + 1] = cy + ex * sa + ey * ca;
  }
  fill_polygon(c, xy, kPoints, colour);
}

void stars(Canvas& c, int x0, int y0, int x1, int y1, int count, std::uint32_t seed) {
  Lcg g{seed};
  for (int i = 0; i < count; ++i) {
    int x = x0 + lcg_range(g, x1 - x0);
    int y = y0 + lcg_range(g, y1 - y0);
    int kind = lcg_range(g, 10);
    if (kind < 7) {
      canvas_put(c, x, y, ramp_at(kGreyRamp, 8 + lcg_range(g, 6)));
    } else if (kind < 9) {
      canvas_put(c, x, y, kWhite);
      canvas_put(c, x + 1, y, ramp_at(kGreyRamp, 9));
      canvas_put(c, x, y + 1, ramp_at(kGreyRamp, 9));
    } else {
      // A small four-pointed star.
      canvas_put(c, x, y, kWhite);
      canvas_put(c, x - 1, y, ramp_at(kBlueRamp, 11));
      canvas_put(c, x + 1, y, ramp_at(kBlueRamp, 11));
      canvas_put(c, x, y - 1, ramp_at(kBlueRamp, 11));
      canvas_put(c, x, y + 1, ramp_at(kBlueRamp, 11));
    }
  }
}

// A raised panel: light top-left edge, dark bottom-right edge, flat face.
void bevel_panel(Canvas& c, int x0, int y0, int x1, int y1, int edge, Ramp r, int face) {
  fill_rect(c, x0, y0, x1, y1, ramp_at(r, face));
  for (int i = 0; i < edge; ++i) {
    fill_rect(c, x0 + i, y0 + i, x1 - i, y0 + i + 1, ramp_at(r, face + 3));
    fill_rect(c, x0 + i, y0 + i, x0 + i + 1, y1 - i, ramp_at(r, face + 2));
    fill_rect(c, x0 + i, y1 - i - 1, x1 - i, y1 - i, ramp_at(r, face - 3));
    fill_rect(c, x1 - i - 1, y0 + i, x1 - i, y1 - i, ramp_at(r, face - 2));
  }
}

// Big title lettering: each font row its own colour from a ramp, over a
// drop shadow, with a thin highlight on top of every stroke row.
void title_text(Canvas& c, int x, int y, std::string_view text, int scale, Ramp fill, double t_top, double t_bottom,
                std::uint8_t shadow, int shadow_offset) {
  draw_text(c, x + shadow_offset, y + shadow_offset, text, scale, shadow);
  for (std::size_t i = 0; i < text.size(); ++i) {
    int gx = x + static_cast<int>(i) * 6 * scale;
    for (int row = 0; row < kGlyphHeight; ++row) {
      double t = t_top + (t_bottom - t_top) * row / (kGlyphHeight - 1);
      std::uint8_t colour = ramp_frac(fill, t);
      std::uint8_t light = ramp_frac(fill, std::min(1.0, t + 0.12));
      for (int col = 0; col < kGlyphWidth; ++col) {
        if (!glyph_bit(text[i], col, row)) continue;
        int px = gx + col * scale, py = y + row * scale;
        fill_rect(c, px, py, px + scale, py + scale, colour);
        if (!glyph_bit(text[i], col, row - 1)) fill_rect(c, px, py, px + scale, py + std::max(1, scale / 5), light);
      }
    }
  }
}

void skyline(Canvas& c, int x0, int x1, int base, std::uint32_t seed) {
  Lcg g{seed};
  int x = x0;
  while (x < x1) {
    int w = 10 + lcg_range(g, 26);
    int h = 12 + lcg_range(g, 46);
    fill_rect(c, x, base - h, std::min(x + w, x1), base, ramp_at(kVioletRamp, 1 + lcg_range(g, 2)));
    // Lit windows on a regular grid, a few of them on.
    for (int wy = base - h + 4; wy < base - 3; wy += 6)
      for (int wx = x + 3; wx < std::min(x + w, x1) - 2; wx += 5)
        if (lcg_range(g, 7) == 0) fill_rect(c, wx, wy, wx + 2, wy + 2, ramp_at(kOliveRamp, 9 + lcg_range(g, 3)));
    x += w + lcg_range(g, 3);
  }
}

// The figure's stage: a curtain of vertical folds under a pelmet, exactly
// filling the rectangle the figure sequence draws over, so the sequence
// covers nothing but the closed curtain and shows the stage behind it.
void curtain(Canvas& c, int x0, int y0, int w, int h) {
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      std::uint8_t colour;
      if (y < 12) {
        // The pelmet, with a scalloped lower edge.
        colour = (y < 2 || y == 10) ? ramp_at(kRedRamp, kStageShades[3]) : ramp_at(kRedRamp, kStageShades[2]);
        const int scallop = x % 10;
        if (y >= 10 && (scallop < 2 || scallop > 7)) colour = ramp_at(kRedRamp, kStageShades[0]);
      } else {
        // Folds every 12 columns: lit crest, shaded trough.
        const double fold = 0.5 + 0.5 * std::cos(2.0 * kPi * (x + 3) / 12.0);
        const int level = std::clamp(static_cast<int>(fold * 3.999 + (bayer4(x, y) - 7.5) / 24.0), 0, 3);
        colour = ramp_at(kRedRamp, kStageShades[level]);
      }
      canvas_put(c, x0 + x, y0 + y, colour);
    }
}

// The stage's bevelled frame around the figure's rectangle, and the curtain.
void stage(Canvas& c) {
  constexpr int e = kStageFrame;
  bevel_panel(c, kFigureX - e, kFigureY - e, kFigureX + kFigureW + e, kFigureY + kFigureH + e, e - 1, kGreyRamp, 6);
  curtain(c, kFigureX, kFigureY, kFigureW, kFigureH);
}

}  // namespace

bool is_stage_colour(std::uint8_t colour) {
  for (int level : kStageShades)
    if (colour == ramp_at(kRedRamp, level)) return true;
  return false;
}

Canvas make_background() {
  Canvas c = canvas_make(kScreenWidth, kScreenHeight, kBlack);
  // Sky over the whole picture; the window shows the same night behind the scene.
  vertical_gradient(c, 0, 0, kScreenWidth, 240, kSkyRamp.first, kSkyRamp.count, 0.0, 0.30, 6);
  vertical_gradient(c, 0, 240, kScreenWidth, 430, kSkyRamp.first, kSkyRamp.count, 0.30, 0.50, 5);
  stars(c, 0, 0, kScreenWidth, 200, 110, 7);
  stars(c, 0, 240, 515, 360, 60, 11);
  skyline(c, 0, kScreenWidth, 240, 5);

  title_text(c, 30, 40, "TULM", 10, kSkyRamp, 0.92, 0.62, ramp_at(kVioletRamp, 2), 5);
  draw_text_shadow(c, 28, 132, "A REAL-TIME 3D SHOW", 2, ramp_at(kTealRamp, 11), ramp_at(kVioletRamp, 1), 2);

  // The specimen box that the fly sprite lives in.
  bevel_panel(c, kSpriteX - 8, kSpriteY - 8, kSpriteX + kSpriteW + 8, kSpriteY + kSpriteH + 8, 4, kGreyRamp, 6);
  fill_rect(c, kSpriteX - 2, kSpriteY - 2, kSpriteX + kSpriteW + 2, kSpriteY + kSpriteH + 2, ramp_at(kGreyRamp, 1));
  fill_rect(c, kSpriteX, kSpriteY, kSpriteX + kSpriteW, kSpriteY + kSpriteH, ramp_at(kTealRamp, 1));
  draw_text_centred(c, kSpriteX + kSpriteW / 2, kSpriteY + kSpriteH + 12, "MUSCA", 1, ramp_at(kGreyRamp, 13));

  int cx = 380;
  draw_text_shadow(c, cx, 40, "CREDITS", 3, ramp_frac(kSkyRamp, 0.85), ramp_at(kVioletRamp, 1), 2);
  const char* lines[] = {"CODE...... TULM TEAM", "PICTURES.. IN CODE", "3D SCENE.. IN CODE", "MUSIC..... SYNTH",
                         "FONT...... HOMEMADE", "COLOURS... 256"};
  for (int i = 0; i < 6; ++i)
    draw_text_shadow(c, cx, 78 + i * 18, lines[i], 2, ramp_at(kGreyRamp, 13), ramp_at(kVioletRamp, 1), 1);

  // Side panel right of the window, above and beside the stage: a name
  // plate and a key to what the window shows. Nothing on it pretends to move.
  const int px0 = kFigureX + kFigureW + kStageFrame;
  bevel_panel(c, 515, 240, 640, 430, 4, kGreyRamp, 5);
  fill_rect(c, 527, 252, 628, 300, ramp_at(kGreyRamp, 1));
  draw_text(c, 534, 260, "TULM", 3, ramp_at(kTealRamp, 10));
  draw_text(c, 535, 286, "3D VIEW", 1, ramp_at(kGreyRamp, 11));
  const char* key[] = {"PANELS", "CHROME", "GILT", "WIRE"};
  const std::uint8_t swatch[] = {ramp_at(kBronzeRamp, 8), ramp_frac(kSkyRamp, 0.8), ramp_at(kOliveRamp, 11),
                                 ramp_frac(kSkyRamp, 0.55)};
  for (int i = 0; i < 4; ++i) {
    const int y = 340 + i * 20;
    fill_rect(c, px0 + 5, y, px0 + 15, y + 10, ramp_at(kGreyRamp, 1));
    fill_rect(c, px0 + 6, y + 1, px0 + 14, y + 9, swatch[i]);
    draw_text(c, px0 + 20, y + 2, key[i], 1, ramp_at(kGreyRamp, 12));
  }

  // Bottom strip, its lettering clear of the stage.
  bevel_panel(c, 0, 430, kScreenWidth, kScreenHeight, 3, kGreyRamp, 4);
  draw_text(c, 14, 436, "MADE IN CODE BY THE TULM TEAM", 2, ramp_at(kGreyRamp, 14));
  draw_text_centred(c, 320, 461, "640 X 480 IN 256 COLOURS  -  PRESS ESC TO LEAVE", 2, ramp_frac(kSkyRamp, 0.78));
  stage(c);
  return c;
}

Canvas make_foreground() {
  Canvas c = canvas_make(kScreenWidth, kScreenHeight, ramp_at(kGreyRamp, 4));
  const int x0 = kWindowLeft, y0 = kWindowTop, x1 = kWindowRight + 1, y1 = kWindowBottom + 1;
  bevel_panel(c, x0, y0, x1, y1, 6, kGreyRamp, 6);
  // The opening, with rounded corners.
  const int ix0 = x0 + 8, iy0 = y0 + 8, ix1 = x1 - 8, iy1 = y1 - 8;
  fill_rect(c, ix0 - 2, iy0 - 2, ix1 + 2, iy1 + 2, ramp_at(kGreyRamp, 1));
  fill_rect(c, ix0, iy0, ix1, iy1, kBlack);
  const int radius = 14;
  for (int y = 0; y < radius; ++y)
    for (int x = 0; x < radius; ++x) {
      double dx = radius - x - 0.5, dy = radius - y - 0.5;
      if (dx * dx + dy * dy <= static_cast<double>(radius * radius)) continue;
      std::uint8_t edge = ramp_at(kGreyRamp, 1);
      canvas_put(c, ix0 + x, iy0 + y, edge);
      canvas_put(c, ix1 - 1 - x, iy0 + y, edge);
      canvas_put(c, ix0 + x, iy1 - 1 - y, edge);
      canvas_put(c, ix1 - 1 - x, iy1 - 1 - y, edge);
    }
  // Viewfinder brackets and a label.
  const std::uint8_t hud = ramp_at(kTealRamp, 11);
  const int b = 24, inset = 16;
  auto bracket = [&](int x, int y, int sx, int sy) {
    fill_rect(c, std::min(x, x + sx * b), y, std::max(x, x + sx * b) + 1, y + 2, hud);
    fill_rect(c, x, std::min(y, y + sy * b), x + 2, std::max(y, y + sy * b) + 1, hud);
  };
  bracket(ix0 + inset, iy0 + inset, 1, 1);
  bracket(ix1 - inset - 2, iy0 + inset, -1, 1);
  bracket(ix0 + inset, iy1 - inset - 2, 1, -1);
  draw_text(c, ix0 + inset + 8, iy0 + inset + 6, "CAM 1", 1, hud);
  // Ticks along the bottom edge of the opening, up to the stage.
  for (int x = ix0 + 32; x < kFigureX - kStageFrame - 8; x += 32)
    fill_rect(c, x, iy1 - 5, x + 1, iy1, ramp_at(kGreyRamp, 9));
  // The stage stands in the window's lower right corner, as in the background.
  stage(c);
  return c;
}

Canvas make_light_map() {
  Canvas c = canvas_make(kScreenWidth, kScreenHeight, 140);
  const double cx = (kWindowLeft + kWindowRight) * 0.5, cy = (kWindowTop + kWindowBottom) * 0.5 - 10;
  for (int y = kWindowTop; y <= kWindowBottom; ++y)
    for (int x = kWindowLeft; x <= kWindowRight; ++x) {
      double nx = (x - cx) / 300.0, ny = (y - cy) / 130.0;
      double r2 = nx * nx + ny * ny;
      double v = 150.0 - 78.0 * r2;
      int level = std::clamp(static_cast<int>(v) & ~3, 60, kLightMax);
      c.pixels[static_cast<std::size_t>(y) * kScreenWidth + x] = static_cast<std::uint8_t>(level);
    }
  return c;
}

Palette make_light_palette() {
  Palette p{};
  for (int i = 0; i < 256; ++i) {
    int v = std::min(255, i * 255 / kLightMax);
    p[i * 3] = p[i * 3 + 1] = p[i * 3 + 2] = static_cast<std::uint8_t>(v);
  }
  return p;
}

Canvas make_sprite_sheet(const Canvas& background) {
  Canvas sheet = canvas_make(kSpriteW, kSpriteH * kSpriteFrames, kBlack);
  for (int f = 0; f < kSpriteFrames; ++f) {
    Canvas frame = canvas_make(kSpriteW, kSpriteH, kBlack);
    blit(frame, background, kSpriteX, kSpriteY, kSpriteW, kSpriteH, 0, 0);
    double phase = 2.0 * kPi * f / kSpriteFrames;
    double cx = 25.0 + 3.0 * std::sin(phase * 0.5 + 0.4);
    double cy = 60.0 + 16.0 * std::sin(phase);
    // Shadow dot far below: a fly seen through glass.
    // Legs first, so the body covers their roots.
    const std::uint8_t leg = ramp_at(kGreyRamp, 3);
    for (int side = -1; side <= 1; side += 2)
      for (int k = 0; k < 3; ++k) {
        double ax = cx + side * 3.0, ay = cy - 5.0 + k * 4.0;
        double kx = cx + side * (10.0 + k), ky = ay + (k - 1) * 5.0 + 2.0;
        double fx = kx + side * 3.0, fy = ky + 7.0;
        thick_line(frame, ax, ay, kx, ky, 1.4, leg);
        thick_line(frame, kx, ky, fx, fy, 1.2, leg);
      }
    // Abdomen with stripes, thorax, head and eyes.
    fill_ellipse(frame, cx, cy + 11.0, 6.5, 11.0, ramp_at(kGreyRamp, 3));
    for (int s = 0; s < 3; ++s) fill_rect(frame, static_cast<int>(cx) - 6, static_cast<int>(cy) + 6 + s * 5,
                                          static_cast<int>(cx) + 7, static_cast<int>(cy) + 8 + s * 5, ramp_at(kOliveRamp, 4));
    fill_ellipse(frame, cx, cy + 11.0, 3.0, 9.0, ramp_at(kGreyRamp, 2));
    fill_ellipse(frame, cx, cy - 4.0, 7.5, 8.0, ramp_at(kGreenRamp, 3));
    fill_ellipse(frame, cx - 2.0, cy - 7.0, 2.5, 2.5, ramp_at(kGreenRamp, 7));
    fill_ellipse(frame, cx, cy - 15.0, 5.5, 4.5, ramp_at(kGreyRamp, 2));
    fill_ellipse(frame, cx - 4.5, cy - 16.0, 3.4, 3.8, ramp_at(kRedRamp, 8));
    fill_ellipse(frame, cx + 4.5, cy - 16.0, 3.4, 3.8, ramp_at(kRedRamp, 8));
    canvas_put(frame, static_cast<int>(cx - 5.5), static_cast<int>(cy - 18.0), ramp_at(kRedRamp, 13));
    canvas_put(frame, static_cast<int>(cx + 3.5), static_cast<int>(cy - 18.0), ramp_at(kRedRamp, 13));
    // Wings beat with the frame.
    double open = 0.3 + 0.7 * (0.5 + 0.5 * std::cos(phase));
    for (int side = -1; side <= 1; side += 2) {
      double a = side * open - kPi / 2.0;  // from straight up, swinging outwards
      double len = 15.0;
      double wx = cx + side * 3.0 + std::cos(a) * len * 0.9, wy = cy - 4.0 + std::sin(a) * len * 0.9;
      fill_rotated_ellipse(frame, wx, wy + 14.0, len, 5.5, a + kPi, ramp_at(kBlueRamp, 12));
      fill_rotated_ellipse(frame, wx, wy + 14.0, len - 3.0, 3.0, a + kPi, ramp_at(kAccentRamp, 7));
    }
    blit(sheet, frame, 0, 0, kSpriteW, kSpriteH, 0, f * kSpriteH);
  }
  return sheet;
}

namespace {

struct Pose {
  double x, y;                     // hip position in the frame
  double thigh[2], shin[2];        // leg angles from straight down (radians, + forwards)
  double upper[2], fore[2];        // arm angles from straight down
  double lean;                     // torso lean forwards
};

void draw_figure(Canvas& c, const Pose& p) {
  const double thigh = 15, shin = 15, torso = 24, upper = 12, fore = 11;
  double sx = p.x + std::sin(p.lean) * torso, sy = p.y - std::cos(p.lean) * torso;  // shoulders
  auto limb = [&](double ox, double oy, double a1, double l1, double a2, double l2, double w, std::uint8_t col,
                  std::uint8_t end_col) {
    double kx = ox + std::sin(a1) * l1, ky = oy + std::cos(a1) * l1;
    double ex = kx + std::sin(a2) * l2, ey = ky + std::cos(a2) * l2;
    thick_line(c, ox, oy, kx, ky, w, col);
    fill_ellipse(c, kx, ky, w * 0.5, w * 0.5, col);
    thick_line(c, kx, ky, ex, ey, w * 0.9, col);
    fill_ellipse(c, ex, ey, w * 0.55, w * 0.5, end_col);
  };
  // Far limbs first, darker.
  limb(sx, sy + 2, p.upper[1], upper, p.fore[1], fore, 4.0, ramp_at(kRedRamp, 6), ramp_at(kSkinRamp, 6));
  limb(p.x, p.y, p.thigh[1], thigh, p.shin[1], shin, 5.5, ramp_at(kBlueRamp, 4), ramp_at(kGreyRamp, 2));
  // Torso and head.
  thick_line(c, p.x, p.y, sx, sy, 10.0, ramp_at(kRedRamp, 9));
  fill_ellipse(c, p.x, p.y, 5.5, 4.0, ramp_at(kBlueRamp, 6));
  fill_ellipse(c, sx, sy, 5.5, 4.0, ramp_at(kRedRamp, 9));
  double hx = sx + std::sin(p.lean) * 9, hy = sy - std::cos(p.lean) * 9;
  fill_ellipse(c, hx, hy, 6.0, 6.5, ramp_at(kSkinRamp, 9));
  fill_ellipse(c, hx - 0.5, hy - 4.0, 6.2, 3.2, ramp_at(kBronzeRamp, 3));  // hair
  canvas_put(c, static_cast<int>(hx + 2.5), static_cast<int>(hy), ramp_at(kGreyRamp, 1));
  // Near limbs.
  limb(p.x, p.y, p.thigh[0], thigh, p.shin[0], shin, 5.5, ramp_at(kBlueRamp, 7), ramp_at(kGreyRamp, 3));
  limb(sx, sy + 2, p.upper[0], upper, p.fore[0], fore, 4.0, ramp_at(kRedRamp, 10), ramp_at(kSkinRamp, 9));
}

Pose figure_pose(int f) {
  Pose p{};
  const double floor_y = 104;
  const double leg = 30;
  if (f < 22) {
    // Walking in from the left: a stride cycle of 8 frames.
    double ph = 2.0 * kPi * f / 8.0;
    p.x = -6 + f * 2.7;
    p.thigh[0] = 0.45 * std::sin(ph);
    p.thigh[1] = -p.thigh[0];
    p.shin[0] = p.thigh[0] - 0.55 * std::max(0.0, -std::cos(ph));
    p.shin[1] = p.thigh[1] - 0.55 * std::max(0.0, std::cos(ph));
    p.upper[0] = -0.5 * std::sin(ph);
    p.upper[1] = -p.upper[0];
    p.fore[0] = p.upper[0] + 0.5;
    p.fore[1] = p.upper[1] + 0.5;
    p.lean = 0.08;
    p.y = floor_y - leg + 1.5 * std::fabs(std::cos(ph));
  } else if (f < 36) {
    // Stops and waves.
    double ph = 2.0 * kPi * (f - 22) / 5.0;
    p.x = -6 + 21 * 2.7 + 0.0;
    p.thigh[0] = 0.12;
    p.thigh[1] = -0.12;
    p.shin[0] = 0.12;
    p.shin[1] = -0.12;
    p.upper[0] = 2.5;
    p.fore[0] = 3.0 + 0.45 * std::sin(ph);
    p.upper[1] = -0.15;
    p.fore[1] = 0.1;
    p.lean = 0.0;
    p.y = floor_y - leg;
  } else {
    // Two jumps with the arms up.
    int k = f - 36;
    double s = (k % 7) / 7.0;
    double height = k < 14 ? 16.0 * 4.0 * s * (1.0 - s) : 0.0;
    double crouch = (k % 7 == 0) ? 5.0 : 0.0;
    p.x = -6 + 21 * 2.7;
    double spread = 0.25 + 0.35 * std::sin(kPi * s);
    p.thigh[0] = spread;
    p.thigh[1] = -spread;
    p.shin[0] = spread * 0.6 - (crouch > 0 ? 0.6 : 0.0);
    p.shin[1] = -spread * 0.6 - (crouch > 0 ? 0.6 : 0.0);
    p.upper[0] = 2.6 + 0.3 * std::sin(kPi * s);
    p.upper[1] = -(2.6 + 0.3 * std::sin(kPi * s));
    p.fore[0] = p.upper[0] + 0.2;
    p.fore[1] = p.upper[1] - 0.2;
    p.lean = 0.0;
    p.y = floor_y - leg - height + crouch;
  }
  return p;
}

}  // namespace

Canvas make_figure_sheet() {
  Canvas sheet = canvas_make(kFigureW, kFigureH * kFigureFrames, kBlack);
  for (int f = 0; f < kFigureFrames; ++f) {
    Canvas frame = canvas_make(kFigureW, kFigureH, kBlack);
    // A small stage: a lit wall in bands, a floor, a frame.
    vertical_gradient(frame, 0, 0, kFigureW, 106, kTealRamp.first, 9, 0.15, 0.9, 8);
    fill_rect(frame, 0, 106, kFigureW, kFigureH, ramp_at(kBronzeRamp, 3));
    for (int x = -f * 3 % 20 - 20; x < kFigureW; x += 20) fill_rect(frame, x, 106, x + 2, kFigureH, ramp_at(kBronzeRamp, 2));
    fill_rect(frame, 0, 106, kFigureW, 108, ramp_at(kBronzeRamp, 6));
    Pose p = figure_pose(f);
    double lift = 104 - 30 - p.y;
    fill_ellipse(frame, p.x + 2, 108, std::max(5.0, 12.0 - lift * 0.2), 2.0, ramp_at(kBronzeRamp, 1));
    draw_figure(frame, p);
    // The stage's curtain, drawn open: gathered at both sides (the figure
    // walks in from behind the left one) under the same pelmet.
    Canvas closed = canvas_make(kFigureW, kFigureH, kBlack);
    curtain(closed, 0, 0, kFigureW, kFigureH);
    const int open = std::min(kFigureW / 2 - 12, 12 + f * 4);  // opens over the first frames
    const int drape = kFigureW / 2 - open;
    for (int y = 0; y < kFigureH; ++y)
      for (int x = 0; x < kFigureW; ++x) {
        const bool pelmet = y < 12;
        // Each half gathered into `drape` columns, narrowing towards the top.
        const int w = y < 12 ? 0 : drape + (kFigureH - y) / 16;
        if (pelmet || x < w || x >= kFigureW - w) canvas_put(frame, x, y, canvas_get(closed, x * 3 % kFigureW, y));
      }
    blit(sheet, frame, 0, 0, kFigureW, kFigureH, 0, f * kFigureH);
  }
  return sheet;
}

Canvas make_end_picture() {
  Canvas c = canvas_make(kScreenWidth, kScreenHeight, kBlack);
  // The sky down to the horizon, and at the horizon's colour below it, where
  // the sun's bands and the dips between the hills show it: nothing of the
  // canvas's black may be left uncovered.
  constexpr int kHorizon = 330;
  vertical_gradient(c, 0, 0, kScreenWidth, kHorizon, kEndSkyRamp.first, kEndSkyRamp.count, 0.0, 1.0, 3);
  fill_rect(c, 0, kHorizon, kScreenWidth, kScreenHeight, ramp_at(kEndSkyRamp, kEndSkyRamp.count - 1));
  // The rising sun, cut by a few thin bands of sky.
  const double sun_x = 430, sun_y = 300, sun_r = 70;
  for (int y = static_cast<int>(sun_y - sun_r); y <= static_cast<int>(sun_y + sun_r); ++y) {
    double dy = y + 0.5 - sun_y;
    if (y > sun_y - 10 && (y / 4) % 3 == 0) continue;
    double half = std::sqrt(std::max(0.0, sun_r * sun_r - dy * dy));
    std::uint8_t col = ramp_at(kEndInkRamp, static_cast<int>(kEndInkRamp.count - 1 - (y - (sun_y - sun_r)) / 20));
    fill_rect(c, static_cast<int>(sun_x - half), y, static_cast<int>(sun_x + half), y + 1, col);
  }
  // Three ranges of hills, far to near.
  const double phase[3] = {0.3, 1.7, 4.1};
  for (int layer = 0; layer < 3; ++layer) {
    double base = 300 + layer * 55;
    std::uint8_t col = ramp_at(kEndHillRamp, 30 - layer * 13);
    for (int x = 0; x < kScreenWidth; ++x) {
      double h = 26 * std::sin(x * 0.011 + phase[layer]) + 14 * std::sin(x * 0.027 + phase[layer] * 2.0) +
                 6 * std::sin(x * 0.061 + layer);
      int top = static_cast<int>(base - h);
      fill_rect(c, x, top, x + 1, kScreenHeight, col);
    }
  }
  title_text(c, 320 - text_width("TULM", 12) / 2, 40, "TULM", 12, kEndInkRamp, 0.95, 0.62, ramp_at(kEndHillRamp, 2), 5);
  draw_text_shadow(c, 320 - text_width("THANKS FOR WATCHING", 3) / 2, 150, "THANKS FOR WATCHING", 3,
                   ramp_at(kEndInkRamp, 40), ramp_at(kEndSkyRamp, 20), 2);
  const char* credits[] = {"CODE ......... THE TULM TEAM", "PICTURES + 3D ...... IN CODE",
                           "MUSIC .......... SYNTHESISED", "MADE FROM ITS OWN SOURCES"};
  for (int i = 0; i < 4; ++i)
    draw_text_shadow(c, 320 - text_width(credits[i], 2) / 2, 392 + i * 20, credits[i], 2,
                     ramp_at(kEndInkRamp, i == 3 ? 30 : 42), ramp_at(kEndHillRamp, 0), 2);
  return c;
}

Canvas make_panel_texture() {
  Canvas c = canvas_make(kTextureSize, kTextureSize, ramp_at(kBronzeRamp, 1));
  const char letters[] = "TULM";
  for (int ty = 0; ty < 4; ++ty)
    for (int tx = 0; tx < 4; ++tx) {
      int x0 = tx * 64, y0 = ty * 64;
      bevel_panel(c, x0 + 1, y0 + 1, x0 + 64, y0 + 64, 3, kBronzeRamp, 7);
      vertical_gradient(c, x0 + 4, y0 + 4, x0 + 61, y0 + 61, kBronzeRamp.first + 5, 4, 0.8, 0.2, 4);
      // Rivets.
      for (int k = 0; k < 4; ++k) {
        int rx = x0 + ((k & 1) ? 56 : 9), ry = y0 + ((k & 2) ? 56 : 9);
        fill_ellipse(c, rx + 0.5, ry + 0.5, 2.5, 2.5, ramp_at(kBronzeRamp, 3));
        fill_ellipse(c, rx, ry, 1.5, 1.5, ramp_at(kBronzeRamp, 12));
      }
      // An engraved letter: highlight below-right, dark cut above it.
      char text[2] = {letters[(tx + ty) & 3], 0};
      int gx = x0 + 32 - 14, gy = y0 + 32 - 21;
      draw_text(c, gx + 1, gy + 1, text, 6, ramp_at(kBronzeRamp, 11));
      draw_text(c, gx, gy, text, 6, ramp_at(kBronzeRamp, 2));
    }
  return c;
}

Canvas make_environment_map() {
  Canvas c = canvas_make(kTextureSize, kTextureSize, kBlack);
  const int horizon = 118;
  // Ground (low rows): dark violet with a glowing grid in perspective.
  vertical_gradient(c, 0, 0, kTextureSize, horizon, kVioletRamp.first, 5, 0.0, 1.0, 6);
  for (int k = 1; k < 12; ++k) {
    int y = horizon - static_cast<int>(horizon * 1.0 / (1.0 + k * 0.5) * 1.6) + 40;
    y = std::clamp(horizon - static_cast<int>(118.0 / (k * 0.7)), 0, horizon - 2);
    fill_rect(c, 0, y, kTextureSize, y + 1, ramp_frac(kSkyRamp, 0.48));
  }
  for (int k = -8; k <= 8; ++k) thick_line(c, 128, horizon, 128 + k * 60, -2, 1.2, ramp_frac(kSkyRamp, 0.48));
  // Sky (high rows): warm at the horizon, deep blue at the zenith.
  vertical_gradient(c, 0, horizon, kTextureSize, kTextureSize, kSkyRamp.first, kSkyRamp.count, 0.95, 0.05, 4);
  fill_rect(c, 0, horizon, kTextureSize, horizon + 3, kWhite);
  // A striped sun just above the horizon.
  const double sx = 128, sy = horizon + 44, r = 34;
  for (int y = static_cast<int>(sy - r); y <= static_cast<int>(sy + r); ++y) {
    double dy = y + 0.5 - sy;
    if (y < sy && ((y - horizon) % 7) < 2) continue;
    double half = std::sqrt(std::max(0.0, r * r - dy * dy));
    double t = 0.72 + 0.25 * (y - (sy - r)) / (2 * r);
    fill_rect(c, static_cast<int>(sx - half), y, static_cast<int>(sx + half), y + 1, ramp_frac(kSkyRamp, t));
  }
  return c;
}
