// The draw dispatch: each face's render mode from its material, and the fill
// that draws a polygon, chosen from that mode, the render options and the
// pictures its material holds.
//
// A polygon reaches draw_polygon with its corners projected (screen position,
// view depth, texels and environment coordinates set). The fills read the
// current tables (colour.h) and the raster state; draw_polygon sets the
// pictures and tables the chosen fill reads, and leaves the rest alone.
#pragma once

#include <cstdint>

#include "scene/scene.h"

// A face's render mode, chosen once after loading from its material.
using RenderMode = std::int32_t;

constexpr RenderMode kModeFlat = 2;             // only from FlatShading
constexpr RenderMode kModeTexture = 8;          // only from RestrictRenderModes
constexpr RenderMode kModeNoMaterial = 1;
constexpr RenderMode kModeNoPicture = 9;        // material without texture or reflection
constexpr RenderMode kModeTextureShade1 = 10;   // texture, shading 1
constexpr RenderMode kModeTextureLit = 40;      // texture, shading 2
constexpr RenderMode kModeTextureEnv = 24;      // texture, other shading
constexpr RenderMode kModeBumpLit = 104;        // texture and bump, shading 2
constexpr RenderMode kModeBumpEnv = 88;         // texture and bump, shading 3
constexpr RenderMode kModeReflection = 128;     // reflection only
constexpr RenderMode kModeTextureReflection = 136;
constexpr RenderMode kModeBumpReflection = 80;  // reflection and bump
constexpr RenderMode kModeAllMaps = 200;        // reflection, bump and texture

// The mode bits the render options work on.
constexpr RenderMode kModeRestrictBits = kModeReflection | kModeTexture;  // kept by RestrictRenderModes
constexpr RenderMode kModeBitEnvShade = 0x10;  // kModeTextureEnv's shading, by environment coordinates
constexpr RenderMode kModeBitLit = 0x20;       // kModeTextureLit's shading, by the light

// Render options, set by the part set-up; 0 unless set there. They change the
// fill, never the stored mode.
extern int FlatShading;          // every polygon flat (kModeFlat)
extern int RestrictRenderModes;  // modes reduced to their kModeRestrictBits
extern int GouraudOverride;      // kModeBitEnvShade replaced by kModeBitLit
extern int SpritePart;           // kModeTextureShade1 polygons become the sprite

// Gives every face of every mesh its render mode from its material. A null
// scene, mesh list, mesh or face list is skipped.
void assign_render_modes(Scene* scene);

// The mode that reaches the fill table after the render options (before the
// check that the material holds the pictures the fill needs).
RenderMode render_effective_mode(const Face* face);

// 1 when draw_polygon sends this face to the outline fill: an unknown mode,
// or a material without the picture the fill maps (absent, failed to load or
// not 256x256). The view lights such faces, whose edges show the light.
int render_draws_outline(const Face* face);

// Draws one polygon into `frame_buffer` (the raster's frame size) with the
// fill its mode and the options choose; returns the fill's result (1 drawn,
// 0 nothing drawn). While DrawCounting (draw_counts.h) is set, the draw is
// counted there.
int draw_polygon(Face* poly, std::uint8_t* frame_buffer);
