// One frame of the 3D renderer: the per-frame reset, the faces of every mesh
// through the view pipeline into a tree ordered by depth, and the walk from the
// farthest polygon to the nearest, each handed to the fill that its render
// mode and the render options choose. Hidden surfaces are resolved only by
// this painter's order; there is no depth buffer.
#pragma once

#include <cstddef>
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

// Render options, set by the part set-up; 0 unless set there.
extern int FlatShading;          // every polygon flat (mode 2)
extern int RestrictRenderModes;  // modes reduced to their bits 0x80 and 0x08
extern int GouraudOverride;      // bit 0x10 replaced by bit 0x20
extern int SpritePart;           // mode-10 polygons become the sprite

// One node of the depth tree.
struct SortNode {
  float key;        // the polygon's depth: the largest view depth of its corners
  Face* poly;       // a loaded face or a clipped copy in polygon_buf
  SortNode* far;    // keys greater than this key
  SortNode* near;   // keys less than or equal to this key
};

constexpr std::size_t kSortNodeCapacity = 65536;
extern SortNode* bin_tree_buf;          // kSortNodeCapacity nodes; null until render_init
extern std::size_t bin_tree_capacity;   // nodes usable (0 until render_init)
extern std::size_t bin_tree_cursor;     // nodes handed out this frame
extern SortNode* sort_root;             // null when the tree is empty
extern std::uint8_t* frame_target;      // the frame buffer of the frame being drawn

// Allocates the two per-frame arenas ("polygon buf", "bin-tree-buf").
// Ends through fatal_error when memory is short.
void render_init();

// Gives every face of every mesh its render mode from its material.
void assign_render_modes(Scene* scene);

// Draws one frame of `scene` seen by `view` into `frame_buffer` (FrameWidth x
// FrameHeight bytes, FramePitch per row); `environment` (the view camera when
// null) orients the environment maps.
void render_scene(Scene* scene, Camera* view, Camera* environment, std::uint8_t* frame_buffer);

// Empties both arenas and the tree and opens a new frame_count.
void frame_begin(std::uint8_t* frame_buffer);

// Puts a surviving polygon into the tree. A frame that needs more nodes than
// the arena holds ends through the standard abort ("Abort!").
void tree_insert(Face* poly, float key);

// Draws every polygon of the tree, farthest first; equal keys in insertion order.
void draw_tree();

// Draws one polygon with the fill its mode and the options choose; returns the
// fill's result (1 drawn, 0 nothing drawn).
int draw_polygon(Face* poly, std::uint8_t* frame_buffer);

// The mode that reaches the fill table after the render options (before the
// check that the material holds the pictures the fill needs).
RenderMode render_effective_mode(const Face* face);

// 1 when draw_polygon sends this face to the outline fill.
int render_draws_outline(const Face* face);
