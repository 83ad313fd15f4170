// What the draw dispatch drew, for tools that report on a show: per fill
// chosen and per stored render mode, the faces handed to the fill, the faces
// it drew, the spans and pixels its row walk filled, and how many of those
// pixels lie in a rectangle of the frame the tool names (the show's window).
// Counting is per polygon, never per pixel, and only while DrawCounting
// points somewhere; null, the default, counts nothing.
#pragma once

#include <cstdint>

#include "scene/scene.h"

// The fills draw_polygon chooses between.
enum class FillKind {
  Sprite,      // draw_sprite
  SpriteSkip,  // kModeTextureShade1 in a sprite part once the sprite is drawn: nothing
  Flat,
  Textured,    // setup_gradients with the texture pair, fill_textured
  EnvTextured, // setup_gradients with the environment pair, fill_textured
  Dual,
  Lit,
  Outline,
};

// A fill as the dispatch chose it: its kind and, for the span fills, the span
// mode (which picture combination the span draws).
enum DrawFill : int {
  kDrawOutline,
  kDrawFlat,
  kDrawTexture,             // texture
  kDrawReflection,          // the reflection picture by environment coordinates
  kDrawTextureReflection,   // texture blended with the reflection picture
  kDrawTextureShade,        // texture lit by the intensity map
  kDrawBumpReflection,
  kDrawBumpShade,
  kDrawBumpTextureReflection,
  kDrawLit,
  kDrawBumpLit,
  kDrawSprite,
  kDrawNothing,             // a sprite part's skipped faces
  kDrawFillCount,
};
const char* draw_fill_name(DrawFill fill);
DrawFill draw_fill_of(FillKind kind, std::uint8_t span_mode);

struct DrawTally {
  std::uint64_t faces = 0;          // handed to the fill
  std::uint64_t drawn = 0;          // the fill reported drawing
  std::uint64_t spans = 0;          // row walk: spans filled
  std::uint64_t pixels = 0;         // row walk: pixels filled
  std::uint64_t area_pixels = 0;    // the polygons' screen area inside `area` (estimate)
  std::uint64_t line_pixels = 0;    // the outline fill's edge lines, written over its cleared rows
  std::uint64_t nanoseconds = 0;    // in the fill, set-up included (steady clock per polygon)
};

struct DrawCounts {
  std::uint64_t frames = 0;  // render_scene calls
  // The rectangle area_pixels measures (inclusive pixel bounds).
  int area_left = 0, area_top = 0, area_right = -1, area_bottom = -1;
  DrawTally fill[kDrawFillCount];
  DrawTally mode[256];  // by the face's stored render mode (low 8 bits)
};
extern DrawCounts* DrawCounting;

// Adds one polygon's draw: `fill` chosen, `drawn` the fill's result, `spans`
// and `pixels` as the row walk counted them.
void draw_counts_add(DrawCounts& counts, const Face* poly, DrawFill fill, int drawn, std::uint64_t spans,
                     std::uint64_t pixels);

// Adds what draw_counts_add leaves out: the outline's line pixels and the
// fill's time.
void draw_counts_add_lines_and_time(DrawCounts& counts, const Face* poly, DrawFill fill, std::uint64_t line_pixels,
                                    std::uint64_t nanoseconds);

// The area of the polygon's projected corners inside the rectangle, in
// pixels (the polygon clipped to the rectangle's outer pixel edges).
double draw_polygon_area_in(const Face* poly, int left, int top, int right, int bottom);
