// The view: per-mesh set-up, then each face through the back-face test, the
// trivial reject, clipping, lighting and projection into the depth tree.
//
// Faces are culled and clipped in the mesh's own coordinates: the eye, the
// four side planes of the view pyramid and the light are brought into the
// mesh, so a corner is transformed to the screen only when it belongs to a
// polygon that is drawn. Per-corner results carry the frame stamp
// (frame_count) of the frame that computed them and are computed at most once
// per frame. The planes, the light and every clipped face and corner live in
// the polygon arena until the next frame.
//
// The view volume has no near or far plane: the four side planes pass through
// the eye and together admit only points in front of it. A corner at or behind
// the eye (view depth <= 0, which rounding can let through at the apex) is
// never projected; a polygon holding one is dropped.
#pragma once

#include <cstdint>

#include "scene/scene.h"

// Projection: a view-space point (x, y, z) lands on (CentreX + ScaleX*x/z,
// CentreY + ScaleY*y/z), x right and y down in pixels. ScaleY is negative.
// Set by the graphics start-up; the defaults are the 640x480 values.
extern float CentreX;
extern float CentreY;
extern float ScaleX;
extern float ScaleY;

// The pipeline's copies of the frame size (pixels; bytes per row), handed over
// once by the graphics start-up through pipeline_set_frame_size, which passes
// them on to the rasterizers (raster_set_frame) as well. The side planes stand
// at columns 0.1 and FrameWidth - 1.1, rows 0.1 and FrameHeight - 1.1.
extern int FrameWidth;
extern int FrameHeight;
extern int FramePitch;
void pipeline_set_frame_size(int width, int height, int pitch);

// Sets up the view of one mesh from the viewing camera's matrix, the
// environment camera's matrix and the mesh matrix (all local -> world, 4x4,
// row vectors). Takes its planes and light from the polygon arena, so it
// follows the frame's arena_begin_frame.
void begin_mesh(const float view_matrix[16], const float env_matrix[16],
                const float mesh_matrix[16]);

// One face of the mesh last set up through the back-face test, trivial
// reject, clipping, lighting and projection into the depth tree, keyed by its
// farthest corner. Returns 1 when inserted, 0 when dropped.
int process_face(Face* face);
