// One frame of the 3D renderer: the per-frame reset, the faces of every mesh
// through the view (view.h) into the depth tree (sort.h), and the walk from
// the farthest polygon to the nearest, each handed to the fill that its
// render mode and the render options choose (dispatch.h). Hidden surfaces are
// resolved only by this painter's order; there is no depth buffer.
//
// Start-up: pipeline_set_frame_size and the projection (view.h), then
// render_init; after loading a scene, assign_render_modes (dispatch.h).
#pragma once

#include <cstdint>

#include "scene/scene.h"

// Allocates the per-frame arenas (arena.h). Ends through fatal_error when
// memory is short.
void render_init();

// Draws one frame of `scene` seen by `view` into `frame_buffer` (FrameWidth x
// FrameHeight bytes, FramePitch per row); `environment` (the view camera when
// null) orients the environment maps. A null scene, mesh list or view draws
// nothing; null meshes and face lists are skipped. The arenas hold the
// frames of the scene they were reserved for (arena.h).
void render_scene(Scene* scene, Camera* view, Camera* environment, std::uint8_t* frame_buffer);

// The reset render_scene starts with: empties both arenas and the tree, names
// `frame_buffer` the frame's target and opens a new frame_count.
void frame_begin(std::uint8_t* frame_buffer);
